/*
 * Computes SHA digests in four variants chosen at construction by iMethod 0 to 3, with outputs of
 * 20, 32, 48 and 64 bytes. Methods 0 and 1 keep 32-bit chaining words in m_auiH and a 64-bit bit
 * count, and work on 64-byte blocks. Methods 2 and 3 keep 64-bit words in m_aoH64 and a two-word
 * bit count, and work on 128-byte blocks. Blocks are compressed by the kernels that
 * detail::sha1Kernel, sha256Kernel and sha512Kernel return. Words and lengths are stored
 * big-endian.
 */
#include <veskapi/hash/SHA.h>

#include "digest/BlockFeed.h"
#include "digest/ShaKernels.h"

#include <stdexcept>
#include <string>

namespace veskapi::hash {

const std::uint32_t CSHA::sm_H160[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
const std::uint32_t CSHA::sm_H256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
// Methods 2 and 3 share one kernel; only these starting words and the output length set them
// apart.
const std::uint64_t CSHA::sm_H384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                        0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                        0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
const std::uint64_t CSHA::sm_H512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                        0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                        0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// Reset runs after m_iMethod is set, because it picks the starting words from it.
CSHA::CSHA(int iMethod) : m_iMethod(iMethod) {
  if (iMethod < 0 || iMethod > 3)
    throw std::runtime_error("FileDigest ERROR: in CSHA() Constructor, Illegal Method " +
                             std::to_string(iMethod) + "!");
  Reset();
}

CSHA::~CSHA() {}

// Both bit counts are cleared whichever variant is in use.
void CSHA::Reset() {
  switch (m_iMethod) {
    case 0:
      std::memcpy(m_auiH, sm_H160, sizeof sm_H160);
      break;
    case 1:
      std::memcpy(m_auiH, sm_H256, sizeof sm_H256);
      break;
    case 2:
      std::memcpy(m_aoH64, sm_H384, sizeof sm_H384);
      break;
    default:
      std::memcpy(m_aoH64, sm_H512, sizeof sm_H512);
      break;
  }
  m_uiBitCount = 0;
  m_aoCount64[0] = 0;
  m_aoCount64[1] = 0;
  m_bAddData = false;
}

int CSHA::DigestLength() {
  // Indexed by m_iMethod, whose range the constructor enforces.
  static const int lengths[4] = {20, 32, 48, 64};
  return lengths[m_iMethod];
}

void CSHA::compress(const unsigned char* blocks, std::size_t count) {
  switch (m_iMethod) {
    case 0:
      detail::sha1Kernel()(m_auiH, blocks, count);
      break;
    case 1:
      detail::sha256Kernel()(m_auiH, blocks, count);
      break;
    default:
      detail::sha512Kernel()(m_aoH64, blocks, count);
      break;
  }
}

// For methods 2 and 3, m_aucBlock serves as a 128-byte block.
void CSHA::Transform() { compress(m_aucBlock, 1); }

void CSHA::AddData(const char* data, int len) {
  if (len < 0) throw std::runtime_error("FileDigest ERROR: in CSHA::AddData(), Data Length should be >= 0!");
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  const std::uint64_t bits = static_cast<std::uint64_t>(len) << 3;
  if (m_iMethod < 2) {
    const std::size_t index = static_cast<std::size_t>(m_uiBitCount >> 3) % 64;
    m_uiBitCount += bits;
    // The kernel is chosen once per call and captured by value in the callback.
    const detail::Sha32Compress kernel = m_iMethod == 0 ? detail::sha1Kernel() : detail::sha256Kernel();
    detail::feedBlocks<64>(m_aucBlock, index, bytes, static_cast<std::size_t>(len),
                           [this, kernel](const unsigned char* p, std::size_t n) { kernel(m_auiH, p, n); });
  } else {
    const std::size_t index = static_cast<std::size_t>(m_aoCount64[0] >> 3) % 128;
    m_aoCount64[0] += bits;
    // Carries into the high word when the low word wraps. If the low word held 2^64 - 8 and 16
    // bits are added, it becomes 8, which is below 16, so m_aoCount64[1] grows by one.
    if (m_aoCount64[0] < bits) ++m_aoCount64[1];
    const detail::Sha64Compress kernel = detail::sha512Kernel();
    detail::feedBlocks<128>(m_aucBlock, index, bytes, static_cast<std::size_t>(len),
                            [this, kernel](const unsigned char* p, std::size_t n) { kernel(m_aoH64, p, n); });
  }
  m_bAddData = true;
}

// Unlike CMD5 and CRIPEMD, this does not check that AddData ran first.
void CSHA::FinalDigest(char* out) {
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  if (m_iMethod < 2) {
    const std::size_t index = static_cast<std::size_t>(m_uiBitCount >> 3) % 64;
    detail::padToLengthField<64, 8>(m_aucBlock, index, [this] { Transform(); });
    detail::store64be(m_aucBlock + 56, m_uiBitCount);
    Transform();
    const int words = m_iMethod == 0 ? 5 : 8;
    for (int i = 0; i < words; ++i) detail::store32be(o + 4 * i, m_auiH[i]);
  } else {
    const std::size_t index = static_cast<std::size_t>(m_aoCount64[0] >> 3) % 128;
    // Methods 2 and 3 reserve a 16-byte length field, with the high word at offset 112 and the low
    // word at 120.
    detail::padToLengthField<128, 16>(m_aucBlock, index, [this] { Transform(); });
    detail::store64be(m_aucBlock + 112, m_aoCount64[1]);
    detail::store64be(m_aucBlock + 120, m_aoCount64[0]);
    Transform();
    // Method 2 outputs only the first six of its eight words, 48 bytes.
    const int words = m_iMethod == 2 ? 6 : 8;
    for (int i = 0; i < words; ++i) detail::store64be(o + 8 * i, m_aoH64[i]);
  }
  Reset();
}

}  // namespace veskapi::hash
