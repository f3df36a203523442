#ifndef VESKAPI_CERT_VALIDITYMESSAGE_H
#define VESKAPI_CERT_VALIDITYMESSAGE_H

#include <veskapi/Export.h>

#include <wx/datetime.h>
#include <wx/string.h>

namespace veskapi::detail {

// The localized sentence that a validity period from `from` to `to` does not cover `time`, every
// date in local time in the language's date-time pattern. All three dates must be set.
VESKAPI_EXPORT wxString validityMessage(const wxDateTime& from, const wxDateTime& to, const wxDateTime& time);

}  // namespace veskapi::detail

#endif
