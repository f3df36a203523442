#ifndef VESK_COMMON_SHA256_H
#define VESK_COMMON_SHA256_H

#include <array>
#include <cstddef>
#include <optional>

namespace vesk {

using Sha256Digest = std::array<unsigned char, 32>;

// SHA-256 of the bytes through OpenSSL; nothing when OpenSSL fails.
std::optional<Sha256Digest> sha256(const unsigned char* data, size_t len) noexcept;

}  // namespace vesk

#endif
