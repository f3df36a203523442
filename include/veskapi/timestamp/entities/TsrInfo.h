#ifndef VESKAPI_TIMESTAMP_ENTITIES_TSRINFO_H
#define VESKAPI_TIMESTAMP_ENTITIES_TSRINFO_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/string.h>

namespace veskapi::timestamp::entities {

// The bytes of an RFC 3161 timestamp response (or of its bare token) and the outcome of their
// verification.
//
// getError() is 0 when the token's signature verifies and its signer is a timestamp authority:
// the certificate the token's signing-certificate attribute names, with the extended key usage
// timeStamping alone and critical, valid at the token's genTime and chained to a trust anchor of
// the configured store (the key store's ca/ folder; the CA directory given to the file
// constructor with its SSL flag). Whether the token's imprint fits a document is not asked.
class VESKAPI_EXPORT CTsrInfo {
 public:
  // No bytes, error 0, nothing verified.
  CTsrInfo();
  // Reads the response from `file` and verifies it; with `ssl` set the authority must chain to a
  // trust anchor of the CA directory `caPath`, else of the key store's ca/ folder. The first
  // argument is not read. A file that does not exist or cannot be opened or read gives
  // 0x81000002; only the bytes the file really yields are held.
  CTsrInfo(wxString, wxString file, bool ssl, wxString caPath);
  // Copies `length` bytes of `data` and verifies them, the authority anchored in the key store's
  // ca/ folder. NULL data or a length of 0 holds no bytes, which do not verify either.
  CTsrInfo(unsigned char* data, unsigned int length);
  virtual ~CTsrInfo();
  CTsrInfo(const CTsrInfo&) = delete;
  CTsrInfo& operator=(const CTsrInfo&) = delete;

  // Verifies the held bytes and keeps the outcome as the error: 0, or the non-zero code of the
  // platform's verification (no bytes give its code for a missing argument).
  void Init();
  // 0 for a response that verifies (and for the empty record of the default constructor);
  // 0x81000002 for a response file that could not be read; -22 for a response too large to be
  // handed to the verification; the code of the platform's verification when the signature does
  // not verify; else, when the signer is no timestamp authority, the verification finding
  // CheckTSR reports: 0x80000001 (the token does not name the certificate that signed it),
  // 0x80000002 (no timestamping certificate), 0x80004000 (not valid at genTime) or 0x80010000
  // (no chain to a trust anchor); and 0x80100000 when all of that holds but the token's
  // signature is of a key or digest that no signature is verified with (not judged, never 0).
  int getError();

 private:
  static log4cxx::LoggerPtr m_logger;

  void readFile(const wxString& file);

  int m_error = 0;
  wxString m_text;
  unsigned char* m_response = nullptr;
  unsigned int m_length = 0;
  bool m_ssl = false;
  wxString m_caPath;
};

}  // namespace veskapi::timestamp::entities

#endif
