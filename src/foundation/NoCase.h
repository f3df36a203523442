#ifndef VESKAPI_FOUNDATION_NOCASE_H
#define VESKAPI_FOUNDATION_NOCASE_H

// Names compared ignoring case, whatever the host's locale. wxString's own comparison folds case
// through towlower(), which under the C locale a host program starts in folds ASCII alone, so
// "ŁUKASZ" and "Łukasz" would match in one host and not in another.

#include <wx/string.h>

#include <clocale>
#include <cwctype>

namespace veskapi::detail {

// glibc's built-in C.UTF-8 folds every letter that has a one-character lower case; it needs no
// locale files installed.
inline locale_t unicodeCaseLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

inline bool sameIgnoringCase(const wxString& a, const wxString& b) {
  const locale_t locale = unicodeCaseLocale();
  if (!locale) return a.IsSameAs(b, false);
  if (a.length() != b.length()) return false;
  const wchar_t* x = a.wc_str();
  const wchar_t* y = b.wc_str();
  for (size_t i = 0; i < a.length(); ++i) {
    if (x[i] != y[i] &&
        towlower_l(static_cast<wint_t>(x[i]), locale) != towlower_l(static_cast<wint_t>(y[i]), locale))
      return false;
  }
  return true;
}

}  // namespace veskapi::detail

#endif
