#ifndef VESKAPI_SIGDATA_SIGNERMATCH_H
#define VESKAPI_SIGDATA_SIGNERMATCH_H

// How a signer record names its certificate: by issuer name and serial number, as texts of the
// certificate fields. Inline, so that tests can state the rule's cases directly.

#include <wx/string.h>

#include <optional>

namespace veskapi::core {

// A serial number text read as a hexadecimal number of any length: its digits without leading
// zeros, in upper case, after an optional "-". Nothing for a text without digits or with anything
// but hexadecimal digits (an unresolved signer has no serial): it names no number and matches
// none.
inline std::optional<wxString> serialNumberOf(const wxString& text) {
  wxString digits = text;
  digits.Trim(true).Trim(false);
  wxString sign;
  if (digits.StartsWith(wxS("-"))) {
    sign = wxS("-");
    digits.Remove(0, 1);
  }
  if (digits.empty()) return std::nullopt;
  for (wxUniChar c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  }
  size_t first = 0;
  while (first + 1 < digits.length() && digits[first] == '0') ++first;
  digits = digits.Mid(first).Upper();
  return digits == wxS("0") ? digits : sign + digits;
}

// The two texts denote the same serial number.
inline bool sameSerialNumber(const wxString& a, const wxString& b) {
  const std::optional<wxString> x = serialNumberOf(a);
  return x && x == serialNumberOf(b);
}

// The two issuer name texts are equal, letter case ignored.
inline bool sameIssuer(const wxString& a, const wxString& b) { return a.CmpNoCase(b) == 0; }

}  // namespace veskapi::core

#endif
