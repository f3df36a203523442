// Document timestamps and the older single-call signing operations: the authority judged by the
// timestamp rule before anything is written, the input read whole within the platform's 32-bit
// sizes, the single-call signatures always through the plain family with this provider's
// timestamp server.

#include <veskapi/core/SignatureProvider.h>

#include <veskapi/Msg.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include <vesk/signing.h>
#include <vesk/timestamp.h>

#include "cert/DnValue.h"
#include "foundation/Log.h"
#include "foundation/ReadFile.h"
#include "foundation/ReplaceFile.h"
#include "provider/PlatformFailure.h"
#include "sigdata/TimestampAuthority.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <unistd.h>

namespace veskapi::core {
namespace {

// What CPkcs7info reports for a structure it cannot take; also the code of a token that is no
// timestamp.
constexpr int kTokenNotTimestamp = -22;

// A NUL-terminated UTF-8 copy for the length of one library call.
class Utf8Text {
 public:
  explicit Utf8Text(const wxString& text) : m_text(I18N::CMsg::toMbEx(text)) {}
  ~Utf8Text() { std::free(m_text); }
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;
  const char* get() const { return m_text ? m_text : ""; }

 private:
  char* m_text;
};

// The whole content of `file`, or false when it cannot be opened or read, is no regular file, or
// is too large for the 32-bit lengths of the timestamp calls (its bytes would be stamped only in
// part).
bool readInput(const wxString& file, std::vector<unsigned char>* bytes) {
  const wxScopedCharBuffer name = file.utf8_str();
  unsigned long long size = 0;
  const int fd = detail::openRegularFile(name.data(), &size);
  if (fd < 0) return false;
  bool ok = size <= UINT_MAX;
  if (ok) {
    try {
      bytes->resize(static_cast<size_t>(size));
      ok = detail::readFully(fd, bytes->data(), bytes->size());
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  ::close(fd);
  return ok;
}

wxString subjectCN(CCertRaw* cert) { return cert ? cert->getDisplayname() : wxString(); }

}  // namespace

CSignatureStatus CSignatureProvider::TimestampDocument(wxString inFile, wxString outFile,
                                                       CSignatureDescriptor* descriptor) {
  VLOG_INFO(m_logger,
            "entering CSignatureProvider::TimestampDocument(strInput" << inFile << ", strOutput=" << outFile);
  SetTimeStampSignCert(nullptr);
  if (!descriptor) {
    VLOG_ERROR(m_logger, "TimestampDocument needs a signature descriptor");
    return statusOf(SIGN_FATAL);
  }
  if (inFile == outFile) return statusOf(SIGN_TS_SAME_FILE);
  std::vector<unsigned char> input;
  if (!readInput(inFile, &input)) return statusOf(SIGN_TS_INPUT);
  // Before the server is asked: its answer could never be kept.
  if (!detail::writableTarget(outFile)) return statusOf(SIGN_TS_OUTPUT);

  const bool ssl = getSSLActive();
  const Utf8Text url(descriptor->getTimestampURL());
  std::vector<unsigned char> response(VESK_TIMESTAMP_CAPACITY), token(VESK_TIMESTAMP_CAPACITY);
  unsigned int responseLen = 0, tokenLen = 0;
  const unsigned int inputLen = static_cast<unsigned int>(input.size());
  const int hash = descriptor->getSignatureHashAlgo();
  int code = ssl ? GetTimestampRFC3161SSL(input.data(), inputLen, url.get(), hash, response.data(),
                                          &responseLen, token.data(), &tokenLen)
                 : GetTimestampRFC3161(input.data(), inputLen, url.get(), hash, response.data(), &responseLen,
                                       token.data(), &tokenLen);
  if (code != SIGN_OK) {
    CSignatureStatus status = statusOf(code);
    detail::addFailureReason(status, m_logger, "TimestampDocument", detail::FailedAt::Network);
    return status;
  }

  // The signing library checks the token but knows no trust anchors: the authority must chain to
  // one of this provider's before the answer is kept, and its chain must have been valid at the
  // token's time.
  CPkcs7info parsed(token.data(), tokenLen, ssl, getCApath());
  CCertRaw* authority = parsed.getError() == 0 && parsed.isTimeStamp() ? parsed.getSignerCert(0) : nullptr;
  if (!authority) {
    VLOG_ERROR(m_logger, "TimestampDocument: the token does not parse as a timestamp");
    return statusOf(parsed.getError() != 0 ? parsed.getError() : kTokenNotTimestamp);
  }
  code = detail::timestampAuthorityFinding(parsed);
  if (code == 0) code = authority->CheckChain(SHELL_MODEL, parsed.getSigningTime());
  if (code != 0) {
    VLOG_ERROR(m_logger, "TimestampDocument: the token's authority is refused: " << detail::hex(code));
    return statusOf(code);
  }
  if (!detail::replaceFile(outFile, reinterpret_cast<const char*>(response.data()), responseLen,
                           detail::FileAccess::Shared))
    return statusOf(SIGN_TS_OUTPUT);
  SetTimeStampSignCert(authority);
  return statusOf(SIGN_OK);
}

CSignatureStatus CSignatureProvider::CreateEmbeddedSignature(wxString inFile, wxString outFile,
                                                             wxString reason, wxString location,
                                                             CCertRaw* signer, CSignSession* session) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::CreateEmbeddedSignature(strInput"
                          << inFile << ", strOutput=" << outFile << ", strReason=" << reason
                          << ", strLocation=" << location << ", Cert=" << subjectCN(signer) << ")");
  int code = SIGN_FATAL;
  if (signer) {
    const Utf8Text in(inFile), out(outFile), why(reason), where(location);
    void* handle = session ? static_cast<void*>(session->getSessionHandle()) : nullptr;
    const vesk::CallTimestampServer server(0, m_plainTimestampServer);
    code = SignPDFDocument(in.get(), out.get(), signer->getCryptoApiID(), why.get(), where.get(), nullptr,
                           nullptr, handle);
  }
  CSignatureStatus status = statusOf(code);
  detail::addSessionFailure(status, m_logger, "SignPDFDocument", session);
  detail::addSigningFailure(status, m_logger, "SignPDFDocument");
  VLOG_INFO(m_logger,
            "leaving CSignatureProvider::CreateEmbeddedSignature, result=" << status.getErrorDescription());
  return status;
}

CSignatureStatus CSignatureProvider::CreateEmbeddedVisSignature(wxString inFile, wxString outFile,
                                                                wxString reason, wxString location, int first,
                                                                int second, int third, CCertRaw* signer) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::CreateEmbeddedVisSignature(strInput"
                          << inFile << ", strOutput=" << outFile << ", strReason=" << reason
                          << ", strLocation=" << location << ", Cert=" << subjectCN(signer) << ")");
  int code = SIGN_FATAL;
  if (signer) {
    const Utf8Text in(inFile), out(outFile), why(reason), where(location),
        name(detail::dnValueAsHeld(signer->getDisplayname()));
    const vesk::CallTimestampServer server(0, m_plainTimestampServer);
    code = SignPDFDocumentVisible(in.get(), out.get(), 0, first, second, third, 250, 50,
                                  signer->getCryptoApiID(), 0, why.get(), where.get(), name.get(), nullptr,
                                  nullptr);
    if (code == SIGN_OK) detail::logAppearanceNote(m_logger, "CreateEmbeddedVisSignature");
  }
  CSignatureStatus status = statusOf(code);
  detail::addSigningFailure(status, m_logger, "SignPDFDocumentVisible");
  VLOG_INFO(m_logger, "leaving CSignatureProvider::CreateEmbeddedVisSignature, result="
                          << status.getErrorDescription());
  return status;
}

CSignatureStatus CSignatureProvider::CreateDetachedSignature(wxString inFile, CCertRaw* signer) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::CreateDetachedSignature(strInput="
                          << inFile << ",Cert=" << subjectCN(signer) << ")");
  int code = SIGN_FATAL;
  if (signer) {
    const Utf8Text in(inFile), out(inFile + wxS(".p7s"));
    const vesk::CallTimestampServer server(0, m_plainTimestampServer);
    code = SignDocumentDetached(in.get(), out.get(), signer->getCryptoApiID(), nullptr);
  }
  CSignatureStatus status = statusOf(code);
  detail::addSigningFailure(status, m_logger, "SignDocumentDetached");
  VLOG_INFO(m_logger,
            "leaving CSignatureProvider::CreateDetachedSignature, result=" << status.getErrorDescription());
  return status;
}

}  // namespace veskapi::core
