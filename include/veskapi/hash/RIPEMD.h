#ifndef VESKAPI_HASH_RIPEMD_H
#define VESKAPI_HASH_RIPEMD_H

#include <veskapi/Export.h>
#include <veskapi/IMessageDigest.h>

#include <cstdint>

namespace veskapi::hash {

// RIPEMD-128 (method 0) or RIPEMD-160 (method 1). FinalDigest throws unless data were added since
// construction, Reset or the last FinalDigest (AddData of length 0 counts).
class VESKAPI_EXPORT CRIPEMD : public IMessageDigest {
 public:
  // Any method other than 0 or 1 throws.
  explicit CRIPEMD(int iMethod);
  ~CRIPEMD() override;

  void AddData(const char* data, int len) override;
  void FinalDigest(char* out) override;
  void Reset() override;
  void Transform() override;

  // 20 for RIPEMD-160, else 16: the number of bytes FinalDigest writes.
  int DigestLength();

 private:
  std::uint32_t m_auiState[5];
  // Message length in bits, modulo 2^64.
  std::uint64_t m_uiBitCount;
  alignas(16) unsigned char m_aucBlock[64];
  int m_iMethod;
};

}  // namespace veskapi::hash

#endif
