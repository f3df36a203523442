#ifndef VESKAPI_CORE_SIGNATURESTATUS_H
#define VESKAPI_CORE_SIGNATURESTATUS_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/object.h>
#include <wx/string.h>

// Status code of a signing-type operation: 0 success, one of the provider's own codes below, or a
// signing library's code passed through unchanged.
typedef int SignErrorCode;

namespace veskapi::core {

constexpr SignErrorCode SIGN_OK = 0;
// The signer certificate is not valid at the signing time.
constexpr SignErrorCode SIGN_CERT_NOT_VALID = 8002;
// The operation failed as a whole: an exception while it prepared or made a library call, an
// operation of the SSL family while the provider's SSL switch is clear, a digest file that cannot
// be loaded or a signature that cannot be saved.
constexpr SignErrorCode SIGN_FATAL = 8003;
// Timestamping: input and output name the same file.
constexpr SignErrorCode SIGN_TS_SAME_FILE = -35;
// Timestamping: the output cannot be opened or written.
constexpr SignErrorCode SIGN_TS_OUTPUT = -36;
// Timestamping: the input cannot be opened or read.
constexpr SignErrorCode SIGN_TS_INPUT = -1012;
// DSS after signing: no DSS data gathered and no certificate check result to report.
constexpr SignErrorCode SIGN_DSS_NO_DATA = -1409;
// DSS after signing: kept for clients that test for it. The DSS version is written beside the
// signed output by the signing library itself, so a file that cannot be made there gives
// SIGN_DSS_COPY.
constexpr SignErrorCode SIGN_DSS_NO_TEMP_FILE = -1410;
// DSS after signing: the signed output cannot be removed to be replaced.
constexpr SignErrorCode SIGN_DSS_REMOVE = -1411;
// DSS after signing: the DSS version cannot be written beside the signed output or cannot take
// its place; the signed output stays as it was.
constexpr SignErrorCode SIGN_DSS_COPY = -1412;

// The outcome of a signing-type operation (signing, hash and data signing, decryption,
// timestamping, DSS), returned by value: a code, its text and its severity. The provider fills the
// text and severity from its error-code resolver ("" and 3 without one). Nothing is checked: any
// int is accepted as code and severity. Copies are independent.
class VESKAPI_EXPORT CSignatureStatus : public wxObject {
 public:
  // Code 0, description "", severity 0 (a severity nobody filled).
  CSignatureStatus();
  CSignatureStatus(int code, wxString description, int severity);
  CSignatureStatus(const CSignatureStatus& other);
  CSignatureStatus& operator=(const CSignatureStatus& other);
  virtual ~CSignatureStatus();

  void setErrorCode(int code);
  int getErrorCode() const;
  void setErrorDescription(wxString description);
  wxString getErrorDescription() const;
  // ErrorSeverity: 1 INFO, 2 WARNING, 3 ERROR, 4 FATAL.
  void setSeverity(int severity);
  int getSeverity() const;

  // True exactly when the code is 0; every other code, positive or negative, is a failure.
  bool wasSuccesful() const;

  static log4cxx::LoggerPtr m_logger;

 private:
  int m_iErrorCode;
  wxString m_strErrorDescription;
  int m_iSeverity;
};

}  // namespace veskapi::core

#endif
