#ifndef VESK_COMMON_BASE64_H
#define VESK_COMMON_BASE64_H

// Base64 texts that callers hand in (DSS records, remote signature values).

#include <optional>
#include <string>

namespace vesk {

// Strict Base64: the standard alphabet, length a multiple of four, "=" only as padding at the end,
// no white space; "" decodes to nothing. Nothing for any other text.
std::optional<std::string> decodeBase64(const std::string& text);

}  // namespace vesk

#endif
