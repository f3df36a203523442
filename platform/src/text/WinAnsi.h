#ifndef VESK_TEXT_WINANSI_H
#define VESK_TEXT_WINANSI_H

// The repertoire of WinAnsiEncoding, which the Base-14 fonts draw without anything embedded.

#include <string>

namespace vesk::text {

bool inWinAnsi(char32_t c);

// The UTF-8 text with every character that WinAnsi cannot show replaced by "?" (ill-formed UTF-8
// first read as U+FFFD).
std::string winAnsiOnly(const std::string& utf8);

}  // namespace vesk::text

#endif
