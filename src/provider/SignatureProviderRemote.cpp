// Remote two-step PDF signing: the signer's validity at the signing time, the prepared document
// laid out from the descriptor, and the completion with the client's signature value. The
// platform does the PDF work and keeps the signer chosen here beside the prepared document for
// the second step; the provider keeps nothing between the steps.

#include <veskapi/core/SignatureProvider.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/RemoteSignCertificate.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureFormField.h>
#include <veskapi/core/SigningDateTexts.h>

#include <vesk/signing.h>

#include "cert/DnValue.h"
#include "foundation/Log.h"
#include "provider/PlatformFailure.h"
#include "provider/VisibleSignatureContent.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace veskapi::core {
namespace {

std::string utf8(const wxString& text) { return std::string(text.utf8_str().data()); }

// The held certificate's DER; "" without one.
std::string certificateBytes(const CRemoteSignCertificate& remote) {
  const CCertRaw* cert = remote.getCertRaw();
  if (!cert || !cert->getCertblob() || cert->getCertsize() <= 0) return std::string();
  return std::string(reinterpret_cast<const char*>(cert->getCertblob()),
                     static_cast<size_t>(cert->getCertsize()));
}

// The subject's names a remote signer without certificate is known by, by attribute type. The
// display name is the one the signature's /Name shows, which for a held certificate is its
// commonName.
std::vector<std::pair<std::string, std::string>> subjectNames(const CRemoteSignCertificate& remote) {
  return {{"CN", utf8(remote.getDisplayName())},     {"CN", utf8(remote.getCommonName())},
          {"O", utf8(remote.getOrganization())},     {"OU", utf8(remote.getOrganizationalUnit())},
          {"emailAddress", utf8(remote.getEmail())}, {"C", utf8(remote.getCountry())},
          {"ST", utf8(remote.getState())},           {"L", utf8(remote.getLocation())}};
}

}  // namespace

CSignatureStatus CSignatureProvider::SignDocumentRemotePrepare(wxString inFile, wxString outFile,
                                                               CSignatureDescriptor* descriptor,
                                                               CRemoteSignCertificate* remoteCertificate,
                                                               uint32_t hashAlgorithm, uint32_t* outValue) {
  VLOG_INFO(m_logger, "entering SignDocumentRemotePrepare");
  auto leave = [&](CSignatureStatus status) {
    VLOG_INFO(m_logger,
              "leaving SignDocumentRemotePrepare, result = " << status.getErrorDescription() << "\n");
    return status;
  };

  wxDateTime signingTime = wxDateTime::Now();
  if (remoteCertificate && remoteCertificate->getSigningTimeOffsetSecs() > 0)
    signingTime += wxTimeSpan::Seconds(remoteCertificate->getSigningTimeOffsetSecs());

  if (remoteCertificate) {
    wxString validity;
    if (!remoteCertificate->isValidSigningTime(signingTime, true, 10, &validity)) {
      CSignatureStatus status = statusOf(SIGN_CERT_NOT_VALID);
      detail::appendToDescription(status, validity);
      return status;
    }
  }
  if (!descriptor) {
    VLOG_ERROR(m_logger, "SignDocumentRemotePrepare needs a signature descriptor");
    return leave(statusOf(SIGN_FATAL));
  }

  const std::string in = utf8(inFile);
  const std::string out = utf8(outFile);
  if (!descriptor->isEmbeddedSignature()) return leave(statusOf(SIGN_OK));
  // The signer's name goes into the signature dictionary; without the remote signer there is none.
  if (!remoteCertificate) {
    VLOG_ERROR(m_logger,
               "SignDocumentRemotePrepare needs the remote signer's certificate for a PDF signature");
    return leave(statusOf(SIGN_FATAL));
  }

  const std::string reason = utf8(descriptor->getReason());
  const std::string location = utf8(descriptor->getLocation());
  // A held certificate's display name is its DN value, with "=" and "\" escaped; /Name carries
  // the value as the certificate holds it, which the signer-name check compares with.
  const std::string name =
      utf8(remoteCertificate->getCertRaw() ? detail::dnValueAsHeld(remoteCertificate->getSubjectDisplayname())
                                           : remoteCertificate->getSubjectDisplayname());
  // The second step accepts only a signature by the signer chosen here.
  const vesk::CallRemoteSigner chosen(certificateBytes(*remoteCertificate), subjectNames(*remoteCertificate));
  const int lock = descriptor->getLockAfterSignLockAction();
  const CSignatureFormField* layout = descriptor->getFormfields();
  int code = SIGN_OK;
  if (descriptor->isVisibleSignature() && layout && layout->getSignature()) {
    detail::VisibleSignatureContent content;
    try {
      content = detail::visibleSignatureContent(layout, descriptor, remoteCertificate, signingTime);
    } catch (const std::exception& e) {
      VLOG_FATAL(m_logger, "fatal execution error occured on processing document "
                               << inFile << " -> " << wxString::FromUTF8(e.what()));
      return leave(statusOf(SIGN_FATAL));
    } catch (...) {
      VLOG_FATAL(m_logger, "fatal execution error occured on processing document " << inFile);
      return leave(statusOf(SIGN_FATAL));
    }
    try {
      code = SignPDFDocument_RidiDiz_Step1(
          in.c_str(), out.c_str(), detail::pdfPageArgument(*descriptor), descriptor->getFormfieldAnchor(),
          descriptor->getFormfieldXOrigin(), descriptor->getFormfieldYOrigin(),
          descriptor->getFormfieldBoxWidth(), descriptor->getFormfieldBoxHeight(), 0, 0, reason.c_str(),
          location.c_str(), name.c_str(), content.signingTime, 0, hashAlgorithm, outValue,
          content.recordArray(), content.recordCount(), descriptor->isShowAdobeLayer() ? 1 : 0,
          content.backgroundFlag, content.backgroundText, lock, 0);
      if (code == SIGN_OK) detail::logAppearanceNote(m_logger, "SignDocumentRemotePrepare");
    } catch (...) {
      VLOG_FATAL(m_logger, "fatal execution error occured on processing document " << inFile);
      code = SIGN_FATAL;
    }
  } else {
    VLOG_DEBUG(m_logger, "creating an invisible signature object");
    try {
      code = SignPDFDocument_RidiDiz_Step1(in.c_str(), out.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, reason.c_str(),
                                           location.c_str(), name.c_str(), nullptr, 0, hashAlgorithm,
                                           outValue, nullptr, 0, 0, 0, nullptr, lock, 0);
    } catch (...) {
      VLOG_FATAL(m_logger, "fatal execution error occured on processing document " << inFile);
      code = SIGN_FATAL;
    }
  }
  CSignatureStatus status = statusOf(code);
  if (code != SIGN_OK && code != SIGN_FATAL)
    detail::addFailureReason(status, m_logger, "SignDocumentRemotePrepare", detail::FailedAt::Signing);
  return leave(status);
}

CSignatureStatus CSignatureProvider::SignDocumentRemoteComplete(wxString outFile, char* signature,
                                                                uint32_t first, uint32_t second,
                                                                uint32_t third) {
  VLOG_INFO(m_logger, "entering SignDocumentRemoteComplete");
  const std::string out = utf8(outFile);
  int code = SIGN_OK;
  try {
    code = SignPDFDocument_RidiDiz_Step2(out.c_str(), third, second, first, signature);
  } catch (...) {
    VLOG_FATAL(m_logger,
               "fatal execution error occured on processing document " << wxString::FromUTF8(out.c_str()));
    code = SIGN_FATAL;
  }
  CSignatureStatus status = statusOf(code);
  // Which check refused the answer, or which file could not be read or written.
  if (code != SIGN_OK && code != SIGN_FATAL)
    detail::addFailureReason(status, m_logger, "SignDocumentRemoteComplete", detail::FailedAt::Signing);
  VLOG_INFO(m_logger,
            "leaving SignDocumentRemoteComplete, result = " << status.getErrorDescription() << "\n");
  return status;
}

}  // namespace veskapi::core
