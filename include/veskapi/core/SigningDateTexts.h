#ifndef VESKAPI_CORE_SIGNINGDATETEXTS_H
#define VESKAPI_CORE_SIGNINGDATETEXTS_H

#include <veskapi/Export.h>

#include <wx/datetime.h>
#include <wx/string.h>

namespace veskapi::core {

// The date moved by the whole minutes of `hours` when 0.01 < |hours| < 24, else unchanged.
VESKAPI_EXPORT wxDateTime AddTimeOffset(wxDateTime date, double hours);
// The label of a UTC time shown with that offset: " [UTC]", " [UTC+1]", " [UTC-3½]", " [UTC+2.3]".
VESKAPI_EXPORT wxString FormatUTCString(double hours);

// PDF date texts, "D:YYYYMMDDHHmmSS" and the UTC offset as "+HH'mm'" or "-HH'mm'" (23 characters).
// They read the process's time zone anew at every call.
//
// The clock time of `date` moved by the offset, in the local zone, labelled with that offset. An
// offset outside the range of AddTimeOffset counts as 0. The empty text for a date that is not set
// or beyond the year 9999.
VESKAPI_EXPORT wxString buildPDFSigningDateTimeStr(wxDateTime date, double offsetHours);
// Writes the local clock time of `date`, labelled with the local zone's offset at that moment, into
// the first 24 bytes of `buffer`, which it clears first. Dates before 1970 are written as the
// second before 1970. -1 for a NULL buffer (nothing written), for a date that is not set or
// beyond the year 9999 (the buffer left cleared); else 0.
VESKAPI_EXPORT int buildPDFSigningDateTimeChr(char* buffer, wxDateTime date);

}  // namespace veskapi::core

#endif
