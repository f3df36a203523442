#ifndef VESKAPI_HASH_SHA_H
#define VESKAPI_HASH_SHA_H

#include <veskapi/Export.h>
#include <veskapi/IMessageDigest.h>
#include <veskapi/hash/SUI64.h>

#include <cstdint>

namespace veskapi::hash {

// SHA-1 (method 0), SHA-256 (1), SHA-384 (2) and SHA-512 (3). Unlike CMD5 and CRIPEMD, FinalDigest
// on a fresh object gives the digest of the empty message.
class VESKAPI_EXPORT CSHA : public IMessageDigest {
 public:
  // Any method other than 0 to 3 throws.
  explicit CSHA(int iMethod);
  ~CSHA() override;

  void AddData(const char* data, int len) override;
  void FinalDigest(char* out) override;
  void Reset() override;
  void Transform() override;

  // 20, 32, 48 or 64 by method: the number of bytes FinalDigest writes.
  int DigestLength();

 private:
  int blockSize() const { return m_iMethod < 2 ? 64 : 128; }
  void compress(const unsigned char* blocks, std::size_t count);

  int m_iMethod;
  // Hash words of SHA-1 (the first five) and SHA-256.
  std::uint32_t m_auiH[8];
  // Message length in bits of SHA-1 and SHA-256, modulo 2^64.
  std::uint64_t m_uiBitCount;
  alignas(16) unsigned char m_aucBlock[128];
  // Hash words of SHA-384 and SHA-512.
  std::uint64_t m_aoH64[8];
  // Message length in bits of SHA-384 and SHA-512, modulo 2^128: the low 64 bits first.
  std::uint64_t m_aoCount64[2];

  static const std::uint32_t sm_H160[5];
  static const std::uint32_t sm_H256[8];
  static const std::uint64_t sm_H384[8];
  static const std::uint64_t sm_H512[8];
};

}  // namespace veskapi::hash

#endif
