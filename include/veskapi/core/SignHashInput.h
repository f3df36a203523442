#ifndef VESKAPI_CORE_SIGNHASHINPUT_H
#define VESKAPI_CORE_SIGNHASHINPUT_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/object.h>
#include <wx/string.h>

#include <cstdint>

namespace veskapi::core {

// What CSignatureProvider::SignHash signs (a digest the client made) or SignData digests and
// signs (the data itself), with the SignatureHashAlgo and the RSA padding to use.
//
// The record owns one byte buffer of exactly its size, null exactly when the size is 0; every way
// in (constructors, assignment, LoadFromFile) copies. Getters hand out the record's own pointer,
// valid until the record changes or dies.
class VESKAPI_EXPORT CSignHashInput : public wxObject {
 public:
  // Empty; hash algorithm 1 (SHA-256); padding 0 (PKCS#1 v1.5).
  CSignHashInput();
  // A copy of `size` bytes of `data` (empty for null data or size 0), the algorithm and padding
  // as given.
  CSignHashInput(unsigned char* data, uint32_t size, int hashAlgorithm, int padding);
  CSignHashInput(const CSignHashInput& other);
  CSignHashInput& operator=(const CSignHashInput& other);
  virtual ~CSignHashInput();

  unsigned char* GetDataValue() const;
  uint32_t GetDataSize() const;
  // SignatureHashAlgo: 0 SHA-1, 1 SHA-256, 2 SHA-384, 3 SHA-512, 4 RIPEMD-160, 5 a 16-byte digest.
  int GetHashAlgorithm() const;
  void SetHashAlgorithm(int hashAlgorithm);
  // Any value other than 0 asks for RSASSA-PSS.
  int GetRASSignatuePadding() const;
  void SetRASSignatuePadding(int padding);
  bool IsRASSignatuePadding() const;

  // Replaces the bytes with the whole content of `file`. A missing, unreadable or empty file, a
  // short read or a file of 4 GiB or more leaves the record empty and gives false. A negative
  // `hashAlgorithm` accepts any size and keeps the record's algorithm; otherwise the size must be
  // the digest size of `hashAlgorithm` (6 and above taken as SHA-256), which the record then
  // takes, else false with the bytes kept and the algorithm unchanged.
  bool LoadFromFile(wxString file, int hashAlgorithm);

  static log4cxx::LoggerPtr m_logger;

 private:
  unsigned char* m_pData;
  uint32_t m_uiSize;
  int m_iHashAlgorithm;
  int m_iRSASignaturePadding;
};

// SignData takes the data under this name.
typedef CSignHashInput CSignDataInput;

}  // namespace veskapi::core

#endif
