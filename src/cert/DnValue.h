#ifndef VESKAPI_CERT_DNVALUE_H
#define VESKAPI_CERT_DNVALUE_H

#include <wx/string.h>

#include "foundation/AsciiCase.h"

namespace veskapi::detail {

// A value of a DN text as the certificate holds it. The platform writes "\" and "=" inside DN
// values as "\5C" and "\3D", so that no value can pose as an attribute: shown to a person or
// written into a document, the value has them back. Matching DNs uses the escaped text.
inline wxString dnValueAsHeld(const wxString& value) {
  if (value.find(wxS('\\')) == wxString::npos) return value;
  wxString out;
  out.reserve(value.length());
  for (size_t i = 0; i < value.length(); ++i) {
    if (value[i] == wxS('\\') && i + 2 < value.length()) {
      const wxString code = asciiUpperCase(value.substr(i + 1, 2));
      if (code == wxS("5C") || code == wxS("3D")) {
        out += code == wxS("5C") ? wxS('\\') : wxS('=');
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

}  // namespace veskapi::detail

#endif
