#ifndef VESKAPI_DIGEST_BLOCKFEED_H
#define VESKAPI_DIGEST_BLOCKFEED_H

// Byte order helpers and the block buffering shared by the digest classes.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace veskapi::hash::detail {

inline std::uint32_t load32le(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline std::uint32_t load32be(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline std::uint64_t load64be(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void store32le(unsigned char* p, std::uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, 4);
}

inline void store32be(unsigned char* p, std::uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, 4);
}

inline void store64le(unsigned char* p, std::uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, 8);
}

inline void store64be(unsigned char* p, std::uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, 8);
}

inline std::uint32_t rotl32(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }
inline std::uint32_t rotr32(std::uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }
inline std::uint64_t rotr64(std::uint64_t x, unsigned n) { return (x >> n) | (x << (64 - n)); }

// Feeds `len` bytes into a digest whose partial block holds `index` bytes. Whole blocks of the
// input are compressed where they lie, in one call; only a partial block is copied into `block`.
template <std::size_t B, typename Compress>
inline void feedBlocks(unsigned char* block, std::size_t index, const unsigned char* data, std::size_t len,
                       Compress&& compress) {
  if (index != 0) {
    const std::size_t fill = B - index;
    if (len < fill) {
      if (len != 0) std::memcpy(block + index, data, len);
      return;
    }
    std::memcpy(block + index, data, fill);
    compress(block, 1);
    data += fill;
    len -= fill;
  }
  if (len >= B) {
    const std::size_t n = len / B;
    compress(data, n);
    data += n * B;
    len -= n * B;
  }
  if (len != 0) std::memcpy(block, data, len);
}

// The first half of the final padding of a Merkle-Damgard digest whose partial block holds `index`
// bytes: the 0x80 marker, then zeros up to the length field of `L` bytes at the end of the
// block, compressing one extra block when the marker leaves no room for the field. The caller
// writes the length in its own byte order and compresses the last block.
template <std::size_t B, std::size_t L, typename CompressBlock>
inline void padToLengthField(unsigned char* block, std::size_t index, CompressBlock&& compressBlock) {
  block[index] = 0x80;
  if (index < B - L) {
    std::memset(block + index + 1, 0, B - L - 1 - index);
  } else {
    std::memset(block + index + 1, 0, B - 1 - index);
    compressBlock();
    std::memset(block, 0, B - L);
  }
}

}  // namespace veskapi::hash::detail

#endif
