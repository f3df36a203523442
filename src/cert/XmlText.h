#ifndef VESKAPI_CERT_XMLTEXT_H
#define VESKAPI_CERT_XMLTEXT_H

#include <wx/string.h>

namespace veskapi::core::cert {

// `text` with the five characters that XML reserves written as entities. Nothing else changes:
// umlauts and other letters stay characters.
inline wxString xmlEscaped(const wxString& text) {
  wxString out;
  out.reserve(text.length());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    switch ((*it).GetValue()) {
      case '&':
        out << wxS("&amp;");
        break;
      case '<':
        out << wxS("&lt;");
        break;
      case '>':
        out << wxS("&gt;");
        break;
      case '"':
        out << wxS("&quot;");
        break;
      case '\'':
        out << wxS("&apos;");
        break;
      default:
        out << *it;
        break;
    }
  }
  return out;
}

}  // namespace veskapi::core::cert

#endif
