#ifndef VESKAPI_CORE_DECRYPTRESULT_H
#define VESKAPI_CORE_DECRYPTRESULT_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/object.h>
#include <wx/string.h>

#include <cstdint>

namespace veskapi::core {

// The plain data that CSignatureProvider::RSADecrypt recovered, typically a content key. Owns one
// byte buffer as CSignHashInput does, and wipes it whenever it releases or replaces it.
class VESKAPI_EXPORT CDecryptResult : public wxObject {
 public:
  CDecryptResult();
  // A copy of `size` bytes of `data`; empty for null data or size 0.
  CDecryptResult(unsigned char* data, uint32_t size);
  CDecryptResult(const CDecryptResult& other);
  CDecryptResult& operator=(const CDecryptResult& other);
  virtual ~CDecryptResult();

  unsigned char* GetDecryptedData() const;
  uint32_t GetDecryptedSize() const;
  // Replaces the held bytes with a copy of `size` bytes of `data`; null data or size 0 empties.
  void AssignData(unsigned char* data, unsigned int size);
  // Writes the bytes to `file` whole or not at all, readable by the owner only (0600), also where
  // it replaces a file that others could read. False for an empty record, which creates no file,
  // and for any failure, which leaves an existing file as it was.
  bool SaveToFile(wxString file);
  // Standard Base64 of the bytes; "" when empty.
  wxString GetDecryptedBase64();

  static log4cxx::LoggerPtr m_logger;

 private:
  unsigned char* m_pDecryptedData;
  uint32_t m_uiDecryptedSize;
};

}  // namespace veskapi::core

#endif
