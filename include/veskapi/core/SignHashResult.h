#ifndef VESKAPI_CORE_SIGNHASHRESULT_H
#define VESKAPI_CORE_SIGNHASHRESULT_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/object.h>
#include <wx/string.h>

#include <cstdint>

namespace veskapi::core {

// The signature that CSignatureProvider::SignHash or SignData made: PKCS#1 (v1.5 or PSS) for RSA
// keys, DER-encoded ECDSA for EC keys. Owns one byte buffer as CSignHashInput does.
class VESKAPI_EXPORT CSignHashResult : public wxObject {
 public:
  CSignHashResult();
  // A copy of `size` bytes of `data`; empty for null data or size 0.
  CSignHashResult(unsigned char* data, uint32_t size);
  CSignHashResult(const CSignHashResult& other);
  CSignHashResult& operator=(const CSignHashResult& other);
  virtual ~CSignHashResult();

  unsigned char* GetSignatureData() const;
  uint32_t GetSignatureSize() const;
  // Replaces the held bytes with a copy of `size` bytes of `data`; null data or size 0 empties.
  void AssignData(unsigned char* data, unsigned int size);
  // Writes the bytes to `file` whole or not at all (a new file gets 0666 less the umask, a
  // replaced one keeps its permissions). False for an empty record, which creates no file, and
  // for any failure, which leaves an existing file as it was.
  bool SaveToFile(wxString file);
  // Standard Base64 of the bytes; "" when empty.
  wxString GetSignatureBase64();

  static log4cxx::LoggerPtr m_logger;

 private:
  unsigned char* m_pSignatureData;
  uint32_t m_uiSignatureSize;
};

// SignData answers under this name.
typedef CSignHashResult CSignDataResult;

}  // namespace veskapi::core

#endif
