#ifndef VESKAPI_HASH_MD5_H
#define VESKAPI_HASH_MD5_H

#include <veskapi/Export.h>
#include <veskapi/IMessageDigest.h>

#include <cstdint>

namespace veskapi::hash {

// MD5 (RFC 1321). FinalDigest throws unless data were added since construction, Reset or the
// last FinalDigest (AddData of length 0 counts).
class VESKAPI_EXPORT CMD5 : public IMessageDigest {
 public:
  CMD5();
  ~CMD5() override;

  void AddData(const char* data, int len) override;
  void FinalDigest(char* out) override;
  void Reset() override;
  void Transform() override;

  // 16: the number of bytes FinalDigest writes.
  int DigestLength();

 private:
  std::uint32_t m_auiState[4];
  // Message length in bits, modulo 2^64.
  std::uint64_t m_uiBitCount;
  alignas(16) unsigned char m_aucBlock[64];
};

}  // namespace veskapi::hash

#endif
