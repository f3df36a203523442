#ifndef VESK_COMMON_LOGTEXT_H
#define VESK_COMMON_LOGTEXT_H

#include <string>

namespace vesk {

// A text from outside (a card's label, a path, a name) for a line of the log: each control
// character, which could end the line and forge the next, as '?'.
inline std::string withoutControls(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

}  // namespace vesk

#endif
