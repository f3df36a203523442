#ifndef VESK_COMMON_UTF8_H
#define VESK_COMMON_UTF8_H

#include <string>
#include <string_view>

namespace vesk {

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF)
// and holds no NUL byte.
bool isCleanUtf8(std::string_view s) noexcept;

// `s` with every ill-formed sequence and every NUL byte replaced by U+FFFD.
std::string repairUtf8(std::string_view s);

}  // namespace vesk

#endif
