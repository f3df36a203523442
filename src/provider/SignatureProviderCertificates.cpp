// Verification of a single certificate, given as an object or as a file, at a given time or now.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/CertificateVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include "foundation/Log.h"
#include "foundation/PinnedFile.h"
#include "foundation/ReadFile.h"
#include "provider/VerificationSteps.h"

#include <wx/file.h>
#include <wx/filefn.h>

#include <memory>
#include <vector>

namespace veskapi::core {

namespace {

// The code reported when the validity dates are unknown, or when a requested validity check finds
// the check time outside them.
constexpr int kNotValidAtCheckTime = 8002;
// A certificate is a few KiB; a larger file is not read.
constexpr wxFileOffset kMaxCertificateFile = 1024 * 1024;

// The whole file, or nothing when it is missing, unreadable, empty or too large.
std::vector<unsigned char> certificateFileBytes(const wxString& path) {
  std::vector<unsigned char> bytes;
  wxFile file(detail::openRegularFile(path));
  if (!file.IsOpened()) return bytes;
  const wxFileOffset length = file.Length();
  // A failed length query or an empty file reads as no certificate, the same as a missing file.
  if (length <= 0 || length > kMaxCertificateFile) return bytes;
  bytes.resize(static_cast<size_t>(length));
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = file.Read(bytes.data() + filled, bytes.size() - filled);
    // A read that ends early or fails drops everything, so a partly read certificate is never
    // parsed.
    if (got <= 0) return {};
    filled += static_cast<size_t>(got);
  }
  return bytes;
}

}  // namespace

CCertificateVerificationResult* CSignatureProvider::CheckCertificateAt(CInputDescriptor* input,
                                                                       CCertRaw* cert,
                                                                       CVerificationDescriptor* descriptor,
                                                                       wxDateTime at) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::CheckCertificateAt()");
  // A missing input or descriptor gives a result with code 0 that carries only an application
  // error naming what is missing.
  if (!input || !descriptor) {
    auto* result = new CCertificateVerificationResult(input, 0, wxString());
    detail::flagMissingArgument(*result, input != nullptr, m_pErrorCodeResolver);
    return result;
  }
  // The checks run on a copy that takes the descriptor's SSL settings, the check time and the
  // provider's revocation cache.
  std::unique_ptr<CCertRaw> copy(new CCertRaw(cert));
  copy->setSSLActive(descriptor->isSSLActive());
  copy->setSSLCaPath(descriptor->getSslCaPath());
  copy->setSignatureTime(at);
  copy->setRevocationList(m_pRevocationList);

  int code = 0;
  const wxDateTime from = copy->getValidFrom();
  const wxDateTime to = copy->getValidTo();
  // Unknown validity dates (no certificate, whose dates are the 1970 defaults, or bytes that do
  // not parse) mean not valid, whatever the steps: nothing else can be judged on such an object.
  const bool unknownDates = copy->getCertsize() <= 0 || !from.IsValid() || !to.IsValid();
  const bool outside =
      !at.IsValid() || unknownDates || at.GetValue() < from.GetValue() || at.GetValue() > to.GetValue();
  // Unknown dates always give the not-valid code. Dates outside the validity period give it only
  // when validity is requested. Otherwise the chain and revocation steps still run on a
  // certificate that has expired.
  if (unknownDates || (descriptor->hasVerificationObject(VO_CERT_VALIDITY) && outside)) {
    code = kNotValidAtCheckTime;
  } else {
    if (descriptor->hasVerificationObject(VO_CERT_CHAIN))
      code = copy->CheckChain(descriptor->getVerificationModel(), copy->getSignatureTime());
    // Revocation findings are OR-ed onto the chain code, so both sets of bits can show.
    if (descriptor->hasVerificationObject(VO_REVOCATION))
      code |= revocationStep(copy.get(), copy->getSignatureTime(), descriptor);
  }

  auto* result = new CCertificateVerificationResult(input, code, getErrorMessage(code));
  result->setCertificate(copy.get());
  // Not full: the result gets no algorithm catalogue and no report settings.
  applyRunSettings(result, descriptor, false);
  // A trust-store or CRL-store limit is reported only when there are findings and no application
  // error was set before.
  detail::flagTrustStoreLimit(*result, *descriptor, code != 0);
  return result;
}

CCertificateVerificationResult* CSignatureProvider::CheckCertificate(CInputDescriptor* input, CCertRaw* cert,
                                                                     CVerificationDescriptor* descriptor) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::CheckCertificate()");
  return CheckCertificateAt(input, cert, descriptor, wxDateTime::Now());
}

CCertificateVerificationResult* CSignatureProvider::CheckCertificateFileAt(
    CInputDescriptor* input, CVerificationDescriptor* descriptor, wxDateTime at) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::CheckCertificateFileAt()");
  // A missing argument goes straight to CheckCertificateAt, which builds the missing-argument
  // result.
  if (!input || !descriptor) return CheckCertificateAt(input, nullptr, descriptor, at);
  // The certificate and the result's file facts are read from one version of the file.
  const detail::PinnedFile pinned(input->getFilename());
  std::vector<unsigned char> bytes = certificateFileBytes(input->getFilename());
  std::unique_ptr<CCertRaw> cert;
  // An empty read leaves the certificate null, which CheckCertificateAt treats as unknown dates,
  // so the result is not valid.
  if (!bytes.empty())
    cert = std::make_unique<CCertRaw>(bytes.data(), static_cast<long>(bytes.size()), CCertRaw::CERT, -1, -1,
                                      wxString(), descriptor->isSSLActive(), -1, nullptr);
  std::unique_ptr<CCertificateVerificationResult> result(
      CheckCertificateAt(input, cert.get(), descriptor, at));
  // When the file changed while it was read, the verdict is thrown away. The result is replaced by
  // one with code 0 that carries only the file-changed application error.
  if (pinned.changed()) {
    VLOG_ERROR(m_logger, "file " << input->getFilename() << " changed while it was read");
    result.reset(new CCertificateVerificationResult(input, 0, wxString()));
    applyRunSettings(result.get(), descriptor, false);
    result->setAppErrorOccured(true);
    result->setAppErrorMessage(detail::kFileChanged);
  }
  // The caller owns the returned result.
  return result.release();
}

CCertificateVerificationResult* CSignatureProvider::CheckCertificateFile(
    CInputDescriptor* input, CVerificationDescriptor* descriptor) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::CheckCertificateFile()");
  return CheckCertificateFileAt(input, descriptor, wxDateTime::Now());
}

}  // namespace veskapi::core
