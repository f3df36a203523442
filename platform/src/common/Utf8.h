#ifndef VESK_COMMON_UTF8_H
#define VESK_COMMON_UTF8_H

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF)
// and holds no NUL byte.
bool isCleanUtf8(std::string_view s) noexcept;

// `s` with every ill-formed sequence and every NUL byte replaced by U+FFFD.
std::string repairUtf8(std::string_view s);

// The characters of `s`, each ill-formed sequence and NUL byte read as U+FFFD.
std::u32string decodeUtf8(std::string_view s);

// The UTF-8 of a character (no surrogate, nothing beyond U+10FFFF), appended to `out`.
void appendUtf8(std::string& out, char32_t c);
// The UTF-8 of characters (none of them a surrogate or beyond U+10FFFF).
std::string encodeUtf8(const std::u32string& text);

// How many of the first `limit` bytes of `s` hold whole characters: a character that the limit,
// or the end of `s`, cuts in part is left out whole.
std::size_t wholeCharacterBytes(std::string_view s, std::size_t limit) noexcept;

}  // namespace vesk

#endif
