/*
 * Computes MD5 digests incrementally. AddData advances a running bit count and hands its input to
 * detail::feedBlocks together with the 64-byte m_aucBlock buffer and a callback that runs
 * md5Compress over whole blocks. FinalDigest pads through padToLengthField, writes the bit count,
 * compresses the last block and emits the four state words little-endian. Reset restores the
 * starting state after each FinalDigest, so one object can digest several messages in turn.
 * FinalDigest requires at least one AddData call before it.
 */
#include <veskapi/hash/MD5.h>

#include "digest/BlockFeed.h"

#include <stdexcept>

namespace veskapi::hash {

namespace {

using detail::load32le;
using detail::rotl32;

// Each step is written so that the value computed by the step before (b) enters as late as
// possible: everything that does not depend on it is added first.
#define MD5_F(a, b, c, d, x, t, s)              \
  a += (x) + (t) + ((((c) ^ (d)) & (b)) ^ (d)); \
  a = rotl32(a, s) + (b)
// The terms c & ~d and b & d share no bit, so adding them separately equals their OR. This lets
// the part that does not depend on b go in first.
#define MD5_G(a, b, c, d, x, t, s) \
  a += (x) + (t) + ((c) & ~(d));   \
  a += (b) & (d);                  \
  a = rotl32(a, s) + (b)
#define MD5_H(a, b, c, d, x, t, s)    \
  a += (x) + (t) + ((b) ^ (c) ^ (d)); \
  a = rotl32(a, s) + (b)
#define MD5_I(a, b, c, d, x, t, s)       \
  a += (x) + (t) + ((c) ^ ((b) | ~(d))); \
  a = rotl32(a, s) + (b)

// Runs blocks consecutive 64-byte blocks starting at p. The state stays in locals across blocks
// and is written back once at the end, and blocks equal to 0 leaves it unchanged.
void md5Compress(std::uint32_t* state, const unsigned char* p, std::size_t blocks) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks != 0; --blocks, p += 64) {
    const std::uint32_t x0 = load32le(p), x1 = load32le(p + 4), x2 = load32le(p + 8), x3 = load32le(p + 12),
                        x4 = load32le(p + 16), x5 = load32le(p + 20), x6 = load32le(p + 24),
                        x7 = load32le(p + 28), x8 = load32le(p + 32), x9 = load32le(p + 36),
                        x10 = load32le(p + 40), x11 = load32le(p + 44), x12 = load32le(p + 48),
                        x13 = load32le(p + 52), x14 = load32le(p + 56), x15 = load32le(p + 60);
    // These copies of the incoming state are added back after the 64 steps of the block.
    const std::uint32_t aa = a, bb = b, cc = c, dd = d;

    // Each step writes its first argument, and the next step names the variables one place later.
    // So a, d, c and b take turns as the target, and no values are moved between them.
    MD5_F(a, b, c, d, x0, 0xd76aa478, 7);
    MD5_F(d, a, b, c, x1, 0xe8c7b756, 12);
    MD5_F(c, d, a, b, x2, 0x242070db, 17);
    MD5_F(b, c, d, a, x3, 0xc1bdceee, 22);
    MD5_F(a, b, c, d, x4, 0xf57c0faf, 7);
    MD5_F(d, a, b, c, x5, 0x4787c62a, 12);
    MD5_F(c, d, a, b, x6, 0xa8304613, 17);
    MD5_F(b, c, d, a, x7, 0xfd469501, 22);
    MD5_F(a, b, c, d, x8, 0x698098d8, 7);
    MD5_F(d, a, b, c, x9, 0x8b44f7af, 12);
    MD5_F(c, d, a, b, x10, 0xffff5bb1, 17);
    MD5_F(b, c, d, a, x11, 0x895cd7be, 22);
    MD5_F(a, b, c, d, x12, 0x6b901122, 7);
    MD5_F(d, a, b, c, x13, 0xfd987193, 12);
    MD5_F(c, d, a, b, x14, 0xa679438e, 17);
    MD5_F(b, c, d, a, x15, 0x49b40821, 22);

    // From here the message words are taken in a different order, with a different mixing function
    // and a different set of rotation amounts.
    MD5_G(a, b, c, d, x1, 0xf61e2562, 5);
    MD5_G(d, a, b, c, x6, 0xc040b340, 9);
    MD5_G(c, d, a, b, x11, 0x265e5a51, 14);
    MD5_G(b, c, d, a, x0, 0xe9b6c7aa, 20);
    MD5_G(a, b, c, d, x5, 0xd62f105d, 5);
    MD5_G(d, a, b, c, x10, 0x02441453, 9);
    MD5_G(c, d, a, b, x15, 0xd8a1e681, 14);
    MD5_G(b, c, d, a, x4, 0xe7d3fbc8, 20);
    MD5_G(a, b, c, d, x9, 0x21e1cde6, 5);
    MD5_G(d, a, b, c, x14, 0xc33707d6, 9);
    MD5_G(c, d, a, b, x3, 0xf4d50d87, 14);
    MD5_G(b, c, d, a, x8, 0x455a14ed, 20);
    MD5_G(a, b, c, d, x13, 0xa9e3e905, 5);
    MD5_G(d, a, b, c, x2, 0xfcefa3f8, 9);
    MD5_G(c, d, a, b, x7, 0x676f02d9, 14);
    MD5_G(b, c, d, a, x12, 0x8d2a4c8a, 20);

    MD5_H(a, b, c, d, x5, 0xfffa3942, 4);
    MD5_H(d, a, b, c, x8, 0x8771f681, 11);
    MD5_H(c, d, a, b, x11, 0x6d9d6122, 16);
    MD5_H(b, c, d, a, x14, 0xfde5380c, 23);
    MD5_H(a, b, c, d, x1, 0xa4beea44, 4);
    MD5_H(d, a, b, c, x4, 0x4bdecfa9, 11);
    MD5_H(c, d, a, b, x7, 0xf6bb4b60, 16);
    MD5_H(b, c, d, a, x10, 0xbebfbc70, 23);
    MD5_H(a, b, c, d, x13, 0x289b7ec6, 4);
    MD5_H(d, a, b, c, x0, 0xeaa127fa, 11);
    MD5_H(c, d, a, b, x3, 0xd4ef3085, 16);
    MD5_H(b, c, d, a, x6, 0x04881d05, 23);
    MD5_H(a, b, c, d, x9, 0xd9d4d039, 4);
    MD5_H(d, a, b, c, x12, 0xe6db99e5, 11);
    MD5_H(c, d, a, b, x15, 0x1fa27cf8, 16);
    MD5_H(b, c, d, a, x2, 0xc4ac5665, 23);

    MD5_I(a, b, c, d, x0, 0xf4292244, 6);
    MD5_I(d, a, b, c, x7, 0x432aff97, 10);
    MD5_I(c, d, a, b, x14, 0xab9423a7, 15);
    MD5_I(b, c, d, a, x5, 0xfc93a039, 21);
    MD5_I(a, b, c, d, x12, 0x655b59c3, 6);
    MD5_I(d, a, b, c, x3, 0x8f0ccc92, 10);
    MD5_I(c, d, a, b, x10, 0xffeff47d, 15);
    MD5_I(b, c, d, a, x1, 0x85845dd1, 21);
    MD5_I(a, b, c, d, x8, 0x6fa87e4f, 6);
    MD5_I(d, a, b, c, x15, 0xfe2ce6e0, 10);
    MD5_I(c, d, a, b, x6, 0xa3014314, 15);
    MD5_I(b, c, d, a, x13, 0x4e0811a1, 21);
    MD5_I(a, b, c, d, x4, 0xf7537e82, 6);
    MD5_I(d, a, b, c, x11, 0xbd3af235, 10);
    MD5_I(c, d, a, b, x2, 0x2ad7d2bb, 15);
    MD5_I(b, c, d, a, x9, 0xeb86d391, 21);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

}  // namespace

CMD5::CMD5() { Reset(); }

CMD5::~CMD5() {}

void CMD5::Reset() {
  m_auiState[0] = 0x67452301;
  m_auiState[1] = 0xefcdab89;
  m_auiState[2] = 0x98badcfe;
  m_auiState[3] = 0x10325476;
  m_uiBitCount = 0;
  m_bAddData = false;
}

// Compresses the buffered block; FinalDigest uses it for the padded tail.
void CMD5::Transform() { md5Compress(m_auiState, m_aucBlock, 1); }

int CMD5::DigestLength() { return 16; }

void CMD5::AddData(const char* data, int len) {
  if (len < 0) throw std::runtime_error("FileDigest ERROR: in CMD5::AddData(), Data Length should be >= 0!");
  // The number of bytes already waiting in the buffer, taken before the count grows. After 100
  // bytes the count is 800 bits, 800 >> 3 = 100 and 100 % 64 = 36.
  const std::size_t index = static_cast<std::size_t>(m_uiBitCount >> 3) % 64;
  m_uiBitCount += static_cast<std::uint64_t>(len) << 3;
  detail::feedBlocks<64>(m_aucBlock, index, reinterpret_cast<const unsigned char*>(data),
                         static_cast<std::size_t>(len),
                         [this](const unsigned char* p, std::size_t n) { md5Compress(m_auiState, p, n); });
  // Also set for len 0, which is enough to let FinalDigest run.
  m_bAddData = true;
}

void CMD5::FinalDigest(char* out) {
  if (!m_bAddData)
    throw std::runtime_error("FileDigest ERROR: in CMD5::FinalDigest(), No data Added before call!");
  const std::size_t index = static_cast<std::size_t>(m_uiBitCount >> 3) % 64;
  // Transform is passed in so that the padding step can compress the buffer when it needs to.
  detail::padToLengthField<64, 8>(m_aucBlock, index, [this] { Transform(); });
  // The message length in bits, little-endian, fills the last eight bytes of the final block.
  detail::store64le(m_aucBlock + 56, m_uiBitCount);
  Transform();
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  for (int i = 0; i < 4; ++i) detail::store32le(o + 4 * i, m_auiState[i]);
  // Clears the state and the flag so that the object is ready for a new message.
  Reset();
}

}  // namespace veskapi::hash
