#ifndef VESK_TEXT_UTF32_H
#define VESK_TEXT_UTF32_H

#include <string>
#include <string_view>

namespace vesk::text {

// The characters of a UTF-8 text, ill-formed sequences and NUL bytes each read as U+FFFD.
std::u32string decodeUtf8(std::string_view utf8);

// The UTF-8 of characters (none of them a surrogate or beyond U+10FFFF).
std::string encodeUtf8(const std::u32string& text);

}  // namespace vesk::text

#endif
