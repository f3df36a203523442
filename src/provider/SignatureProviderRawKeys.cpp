// The provider's raw key operations: digests and data signed, RSA blocks decrypted with the key of
// a sign session, through the SSL family.

#include <veskapi/core/SignatureProvider.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DecryptInput.h>
#include <veskapi/core/DecryptResult.h>
#include <veskapi/core/SignHashInput.h>
#include <veskapi/core/SignHashResult.h>
#include <veskapi/core/SignSession.h>

#include "foundation/Log.h"
#include "provider/PlatformFailure.h"
#include "provider/RecordBytes.h"

#include <vesk/rawkey.h>

#include <vector>

namespace veskapi::core {

namespace {

// The platform's output buffer for one call, wiped when it goes: it may hold decrypted bytes.
class OutputBuffer {
 public:
  OutputBuffer() : m_bytes(VESK_RAW_OUTPUT_CAPACITY) {}
  ~OutputBuffer() { detail::wipeBytes(m_bytes.data(), m_bytes.size()); }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  unsigned char* data() { return m_bytes.data(); }

 private:
  std::vector<unsigned char> m_bytes;
};

// The open session's handle, or null for no session or a closed one.
void* sessionHandle(CSignSession* session) {
  if (!session || !session->isSessionOpen()) return nullptr;
  VLOG_DEBUG(CSignatureProvider::m_logger, "using existing sign session");
  return session->getSessionHandle();
}

// Runs one raw operation: `call(output, &length)` gives the platform's code, `keep(output,
// length)` takes a successful output. 8003 for a null argument or with the SSL switch clear,
// without a platform call.
template <typename Call, typename Keep>
int runRaw(bool sslActive, bool argumentsGiven, const char* operation, const char* notImplemented, Call call,
           Keep keep) {
  if (!argumentsGiven) {
    VLOG_ERROR(CSignatureProvider::m_logger,
               "CSignatureProvider::" << operation << "(): input, certificate or result is null");
    return SIGN_FATAL;
  }
  if (!sslActive) {
    VLOG_ERROR(CSignatureProvider::m_logger, notImplemented);
    return SIGN_FATAL;
  }
  OutputBuffer output;
  unsigned int length = 0;
  const int code = call(output.data(), &length);
  if (code != 0) return code;
  if (length > VESK_RAW_OUTPUT_CAPACITY) {
    VLOG_ERROR(CSignatureProvider::m_logger, "CSignatureProvider::" << operation << "(): output too long");
    return SIGN_FATAL;
  }
  keep(output.data(), length);
  return code;
}

// A failure carries why the session given did not open, and a platform code the card layer's
// reason, into the log and the description; the provider's own 8003 has no reason of the card.
CSignatureStatus withCardFailure(CSignatureStatus status, const char* operation,
                                 const CSignSession* session) {
  detail::addSessionFailure(status, CSignatureProvider::m_logger, operation, session);
  if (status.getErrorCode() != SIGN_OK && status.getErrorCode() != SIGN_FATAL)
    detail::addFailureReason(status, CSignatureProvider::m_logger, operation, detail::FailedAt::Card);
  return status;
}

}  // namespace

CSignatureStatus CSignatureProvider::SignHash(CSignHashInput* input, CCertRaw* cert, CSignHashResult* result,
                                              CSignSession* session) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::SignHash()");
  void* handle = sessionHandle(session);
  return withCardFailure(
      statusOf(runRaw(
          m_bSSLActive, input && cert && result, "SignHash", "SignHashRaw not implemented",
          [&](unsigned char* output, unsigned int* length) {
            return SignHashRawSSL(input->GetDataValue(), input->GetDataSize(), output, length,
                                  cert->getSSLx509Cert(), handle, input->GetHashAlgorithm(),
                                  input->IsRASSignatuePadding() ? 1 : 0);
          },
          [&](unsigned char* output, unsigned int length) { result->AssignData(output, length); })),
      "SignHash", session);
}

CSignatureStatus CSignatureProvider::SignData(CSignDataInput* input, CCertRaw* cert, CSignDataResult* result,
                                              CSignSession* session) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::SignData()");
  void* handle = sessionHandle(session);
  return withCardFailure(
      statusOf(runRaw(
          m_bSSLActive, input && cert && result, "SignData", "SignDataRaw not implemented",
          [&](unsigned char* output, unsigned int* length) {
            return SignDataRawSSL(input->GetDataValue(), input->GetDataSize(), output, length,
                                  cert->getSSLx509Cert(), handle, input->GetHashAlgorithm(),
                                  input->IsRASSignatuePadding() ? 1 : 0);
          },
          [&](unsigned char* output, unsigned int length) { result->AssignData(output, length); })),
      "SignData", session);
}

CSignatureStatus CSignatureProvider::RSADecrypt(CDecryptInput* input, CCertRaw* cert, CDecryptResult* result,
                                                CSignSession* session) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::RSADecrypt()");
  void* handle = sessionHandle(session);
  return withCardFailure(
      statusOf(runRaw(
          m_bSSLActive, input && cert && result, "RSADecrypt", "RSADecryptBlob not implemented",
          [&](unsigned char* output, unsigned int* length) {
            return RSADecryptBlobSSL(input->GetDataValue(), input->GetDataSize(), output, length,
                                     cert->getSSLx509Cert(), handle, input->IsRSAOAEP() ? 1 : 0);
          },
          [&](unsigned char* output, unsigned int length) { result->AssignData(output, length); })),
      "RSADecrypt", session);
}

}  // namespace veskapi::core
