#ifndef VESK_COMMON_ASCIICASE_H
#define VESK_COMMON_ASCIICASE_H

// Keys, names, schemes, hosts and file extensions that ignore letter case do so for ASCII letters
// alone, as under the C locale, whatever locale the host has set: strcasecmp and tolower follow
// the locale of the process, and under a Turkish one "title" and "TITLE" differ.

#include <string>
#include <string_view>

namespace vesk {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

inline bool endsIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         equalsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

inline std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

}  // namespace vesk

#endif
