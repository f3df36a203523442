#ifndef VESKAPI_TIMESTAMP_ENTITIES_TSRINFO_H
#define VESKAPI_TIMESTAMP_ENTITIES_TSRINFO_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/string.h>

namespace veskapi::timestamp::entities {

// The bytes of an RFC 3161 timestamp response (or of its bare token) and the outcome of their
// verification.
//
// getError() is 0 when the token's signature verifies with the certificate it carries; it says
// nothing about who that certificate belongs to: judge the signer's chain before trusting the
// time.
class VESKAPI_EXPORT CTsrInfo {
 public:
  // No bytes, error 0, nothing verified.
  CTsrInfo();
  // Reads the response from `file` and verifies it. The first, third and fourth arguments are
  // not read. A file that does not exist or cannot be opened or read gives 0x81000002; only the
  // bytes the file really yields are held.
  CTsrInfo(wxString, wxString file, bool, wxString);
  // Copies `length` bytes of `data` and verifies them. NULL data or a length of 0 holds no bytes,
  // which do not verify either.
  CTsrInfo(unsigned char* data, unsigned int length);
  virtual ~CTsrInfo();
  CTsrInfo(const CTsrInfo&) = delete;
  CTsrInfo& operator=(const CTsrInfo&) = delete;

  // Verifies the held bytes and keeps the outcome as the error: 0, or the non-zero code of the
  // platform's verification (no bytes give its code for a missing argument).
  void Init();
  // 0 for a response that verifies (and for the empty record of the default constructor);
  // 0x81000002 for a response file that could not be read; -22 for a response too large to be
  // handed to the verification; otherwise the code of the failed verification.
  int getError();

 private:
  static log4cxx::LoggerPtr m_logger;

  void readFile(const wxString& file);

  int m_error = 0;
  wxString m_text;
  unsigned char* m_response = nullptr;
  unsigned int m_length = 0;
};

}  // namespace veskapi::timestamp::entities

#endif
