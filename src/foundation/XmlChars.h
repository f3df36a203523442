#ifndef VESKAPI_FOUNDATION_XMLCHARS_H
#define VESKAPI_FOUNDATION_XMLCHARS_H

// What an XML 1.0 document can hold, for both forms of a report.

#include <wx/string.h>

#include <cstdint>

namespace veskapi::detail {

// Characters that an XML 1.0 document cannot hold in any form, not even as a reference: the
// control characters but tab, line feed and carriage return, surrogates, U+FFFE, U+FFFF and what
// lies beyond Unicode. Both forms write "?" in their place.
inline bool forbiddenInXml(std::uint32_t c) {
  if (c < 0x20) return c != 0x09 && c != 0x0A && c != 0x0D;
  return (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF;
}

inline constexpr wxChar kXmlReplacement = wxS('?');

// "&#N;": the character by its decimal number.
inline void appendCharacterReference(wxString& out, std::uint32_t c) {
  out << wxS("&#") << static_cast<unsigned long>(c) << wxS(';');
}

}  // namespace veskapi::detail

#endif
