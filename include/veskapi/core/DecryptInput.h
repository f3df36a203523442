#ifndef VESKAPI_CORE_DECRYPTINPUT_H
#define VESKAPI_CORE_DECRYPTINPUT_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/object.h>

#include <cstdint>

namespace veskapi::core {

// One RSA cipher block for CSignatureProvider::RSADecrypt and its padding: PKCS#1 v1.5, or OAEP
// with SHA-1 and an empty label. Owns one byte buffer as CSignHashInput does.
class VESKAPI_EXPORT CDecryptInput : public wxObject {
 public:
  // Empty; OAEP off.
  CDecryptInput();
  // A copy of `size` bytes of `data` (empty for null data or size 0); the flag as given.
  CDecryptInput(unsigned char* data, uint32_t size, bool oaep);
  // The bytes and the flag; a copy of an empty input is empty with the flag off.
  CDecryptInput(const CDecryptInput& other);
  CDecryptInput& operator=(const CDecryptInput& other);
  virtual ~CDecryptInput();

  unsigned char* GetDataValue() const;
  uint32_t GetDataSize() const;
  bool IsRSAOAEP() const;
  void SetRSAOAEP(bool oaep);

  static log4cxx::LoggerPtr m_logger;

 private:
  unsigned char* m_pData;
  uint32_t m_uiSize;
  bool m_bRSAOAEP;
};

}  // namespace veskapi::core

#endif
