// Verification of a PKCS#7 signature kept in a file of its own: a detached signature beside its
// document, an enveloping file carrying its document, or a timestamp response over a document.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/IProgressMonitor.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignatureInfo.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include "foundation/Log.h"
#include "foundation/PinnedFile.h"
#include "provider/VerificationSteps.h"
#include "sigdata/TimestampAuthority.h"

#include <memory>
#include <string>
#include <vector>

namespace veskapi::core {

namespace {

// The signature file holds no PKCS#7 structure.
constexpr int kNoPkcs7Structure = -22;

wxString fileNameOf(CInputDescriptor* input) { return input ? input->getFilename() : wxString(); }

}  // namespace

CDetachedVerificationResult* CSignatureProvider::CheckSMIMESignature(CInputDescriptor* input,
                                                                     CVerificationDescriptor* descriptor,
                                                                     bool enveloped) {
  VLOG_INFO(m_logger,
            "entering CSignatureProvider::CheckSMIMESignature(strInput=" << fileNameOf(input) << ")");
  if (!input || !descriptor) {
    auto* result = new CDetachedVerificationResult(input, 0, wxString());
    detail::flagMissingArgument(*result, input != nullptr, m_pErrorCodeResolver);
    return result;
  }
  VLOG_INFO(m_logger, "collect signature information");

  const wxString document = input->getFilename();
  // One version of the document and of the signature file for every read of the call.
  const detail::PinnedFile documentVersion(document);
  const detail::PinnedFile signatureVersion(enveloped ? wxString() : input->getSigname());
  const std::unique_ptr<CSignatureInfo> signatures(
      new CSignatureInfo(document, enveloped ? document : input->getSigname(), descriptor->isSSLActive(),
                         descriptor->getSslCaPath(), false, false, nullptr));
  const bool listed = signatures->getSignaturesNum() >= 1 && signatures->getError() == 0;
  CSignatureInfoItem* signature = listed ? signatures->getSignature(0) : nullptr;
  CPkcs7info* record = signature ? signature->getPkcs7Info() : nullptr;

  detail::SuitabilityValues suitability;
  int code = 0;
  wxString note;  // what the description adds about CA certificates and later signers
  if (!listed) {
    code = detail::kIntegrityWrong;
  } else if (!record) {
    code = kNoPkcs7Structure;
  } else {
    detail::SignerRecord signer;
    const bool hasSigner = detail::signerRecordOf(record, &signer);
    if (hasSigner) suitability = suitabilityOf(signer, false);
    const bool token = record->isTimeStamp();
    const int integrity =
        descriptor->hasVerificationObject(VO_INTEGRITY) ? detail::integrityFinding(*signature) : 0;
    const bool intact = integrity == 0;
    code |= integrity;
    // Why a signer's certificate is not settled, in the log: the code says no more than integrity.
    if (!intact || !hasSigner) detail::signerIdentityFindings(record);
    if (integrity == detail::kIntegrityWrong) note = detail::weakKeyFindings(record);
    if (!hasSigner) {
      // Without the signer's certificate nothing ties the signature to a signer: as unusable as
      // a broken one, and chain, validity and revocation have nothing to judge.
      code |= detail::kIntegrityWrong;
    } else {
      const wxDateTime signing = signature->getDate();
      if (descriptor->hasVerificationObject(VO_CERT_CHAIN)) {
        code |= detail::signerChainStep(*signer.cert, descriptor->getVerificationModel(), signing, !token);
        // A timestamp counts only when a timestamp authority made it.
        code |= detail::timestampAuthorityFinding(*record);
      }
      if (descriptor->hasVerificationObject(VO_CERT_VALIDITY) &&
          !signature->CheckTime(descriptor->getVerificationModel(), nullptr))
        code |= detail::kSignedOutsideValidity;
      if (descriptor->hasVerificationObject(VO_REVOCATION)) {
        signer.cert->setRevocationList(m_pRevocationList);
        signer.cert->setSignatureTime(signing);
        const std::vector<std::string> carried = detail::carriedOcspAnswers(record, *descriptor);
        code |= detail::revocationStep(*signer.cert, signing, *descriptor, IsUseProxy(), &note, &carried);
      }
      // A timestamp token has one signer by its own rule, judged as the token it is.
      if (!token) {
        wxString later;
        code |=
            detail::laterSignerChecks(*record, signing, *descriptor, m_pRevocationList, IsUseProxy(), &later);
        if (!later.empty()) note += (note.empty() ? wxString() : wxString(wxS("; "))) + later;
      }
    }
  }

  std::unique_ptr<CDetachedVerificationResult> result(
      new CDetachedVerificationResult(input, code, wxString()));
  result->appendDescription(note);
  applyRunSettings(result.get(), descriptor, true);
  detail::flagTrustStoreLimit(*result, *descriptor, code != 0);
  result->setDigestAlgoName(suitability.digestName);
  result->setCipherAlgoName(suitability.cipherName);
  result->setDigestAlgoSuitability(&suitability.digestUntil);
  result->setCipherAlgoSuitability(&suitability.cipherUntil);
  result->setDigestAlgoSuitabilityVerify(&suitability.digestUntilVerify);
  result->setCipherAlgoSuitabilityVerify(&suitability.cipherUntilVerify);
  if (record) {
    result->setCertificate(record->getSignerCert(0));
    result->setPKCS7(record);
  }
  // Asked after the last read, the result's file facts.
  if (documentVersion.changed() || signatureVersion.changed()) {
    // What was read may mix two versions: no verdict on it.
    VLOG_ERROR(m_logger, "file " << document << " or its signature changed while it was read");
    result.reset(new CDetachedVerificationResult(input, 0, wxString()));
    applyRunSettings(result.get(), descriptor, true);
    result->setAppErrorOccured(true);
    result->setAppErrorMessage(detail::kFileChanged);
  }
  return result.release();
}

CDetachedVerificationResult* CSignatureProvider::CheckDetachedSignature(CInputDescriptor* input,
                                                                        CVerificationDescriptor* descriptor) {
  VLOG_INFO(m_logger,
            "entering CSignatureProvider::CheckDetachedSignature(strInput=" << fileNameOf(input) << ")");
  return CheckSMIMESignature(input, descriptor, false);
}

CDetachedVerificationResult* CSignatureProvider::CheckEnvelopedSignature(
    CInputDescriptor* input, CVerificationDescriptor* descriptor) {
  VLOG_INFO(m_logger,
            "entering CSignatureProvider::CheckEnvelopedSignature(strInput=" << fileNameOf(input) << ")");
  return CheckSMIMESignature(input, descriptor, true);
}

CDetachedVerificationResult* CSignatureProvider::CheckTSR(CInputDescriptor* input,
                                                          CVerificationDescriptor* descriptor,
                                                          IProgressMonitor*) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::CheckTSR(strInput=" << fileNameOf(input) << ")");
  return CheckSMIMESignature(input, descriptor, false);
}

}  // namespace veskapi::core
