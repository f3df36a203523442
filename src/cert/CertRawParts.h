#ifndef VESKAPI_CERT_CERTRAWPARTS_H
#define VESKAPI_CERT_CERTRAWPARTS_H

// What the source files of CCertRaw share.

#include <wx/datetime.h>
#include <wx/string.h>

namespace veskapi::core::detail {

extern const wxString OID_KEY_USAGE;

// The platform's description of an OID: ISO-8859-1 (in practice ASCII), empty when it has none.
wxString descriptionOf(const wxString& oid);

// `t` lies in [from, to]; a date that is not set is earlier than every other.
bool within(const wxDateTime& t, const wxDateTime& from, const wxDateTime& to);

}  // namespace veskapi::core::detail

#endif
