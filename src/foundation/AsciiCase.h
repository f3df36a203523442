#ifndef VESKAPI_FOUNDATION_ASCIICASE_H
#define VESKAPI_FOUNDATION_ASCIICASE_H

// The library's own words (content keywords, digest and algorithm names, the catalogue's words,
// DN keys, OIDs, encodings, header names, hexadecimal texts) ignore the case of ASCII letters
// alone, as under the C locale, whatever locale the host has set. wxString's CmpNoCase,
// IsSameAs(s, false), Upper() and Lower() fold through the locale of the process: under a
// Turkish one "I" lowers to a dotless "ı" and "i" uppers to "İ", so "sig:date" would not be
// "SIG:DATE" and "ETSI" would lower to "etsı". Names of people fold by foundation/NoCase.h.

#include <wx/string.h>

namespace veskapi::detail {

constexpr wchar_t asciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }
constexpr wchar_t asciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; }
constexpr bool isAsciiLetter(wxUniChar::value_type c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isAsciiDigit(wxUniChar::value_type c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiHexDigit(wxUniChar::value_type c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `text` begins with `prefix` but for the case of ASCII letters.
inline bool startsIgnoringAsciiCase(const wxString& text, const wxString& prefix) {
  if (text.length() < prefix.length()) return false;
  const wchar_t* x = text.wc_str();
  const wchar_t* y = prefix.wc_str();
  for (size_t i = 0; i < prefix.length(); ++i)
    if (x[i] != y[i] && asciiLower(x[i]) != asciiLower(y[i])) return false;
  return true;
}

// `a` and `b` are the same text but for the case of ASCII letters.
inline bool sameIgnoringAsciiCase(const wxString& a, const wxString& b) {
  return a.length() == b.length() && startsIgnoringAsciiCase(a, b);
}

// `text` with its ASCII letters in lower or upper case; every other character as it is.
inline wxString asciiLowerCase(const wxString& text) {
  wxString out(text);
  for (wxString::iterator it = out.begin(); it != out.end(); ++it)
    *it = asciiLower(static_cast<wchar_t>((*it).GetValue()));
  return out;
}
inline wxString asciiUpperCase(const wxString& text) {
  wxString out(text);
  for (wxString::iterator it = out.begin(); it != out.end(); ++it)
    *it = asciiUpper(static_cast<wchar_t>((*it).GetValue()));
  return out;
}

}  // namespace veskapi::detail

#endif
