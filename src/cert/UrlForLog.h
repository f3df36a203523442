#ifndef VESKAPI_CERT_URLFORLOG_H
#define VESKAPI_CERT_URLFORLOG_H

#include <wx/string.h>

namespace veskapi::detail {

// An address as it may appear in a log line: control characters removed (a CR or LF from a
// certificate would forge log lines), user information before the host replaced by "***" (it may
// hold a password), and cut after 1,024 characters.
wxString urlForLog(const wxString& url);

}  // namespace veskapi::detail

#endif
