// DSS data: validation items written into a signed PDF, and the DSS step after PDF signing.

#include <veskapi/core/SignatureProvider.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/CertificateVerificationResult.h>
#include <veskapi/core/DSSCertItem.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/RevokationCache.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include <vesk/signing.h>

#include "foundation/Log.h"
#include "foundation/ReadFile.h"
#include "foundation/ReplaceFile.h"
#include "provider/PlatformFailure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace veskapi::core {
namespace {

static_assert(sizeof(DSSCertRecord) == sizeof(vesk_dss_record), "DSS record layouts differ");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(DSSCertRecord, signatureIndex) == offsetof(vesk_dss_record, signatureIndex) &&
                  offsetof(DSSCertRecord, certificate) == offsetof(vesk_dss_record, certificate) &&
                  offsetof(DSSCertRecord, ocspResponse) == offsetof(vesk_dss_record, ocspResponse) &&
                  offsetof(DSSCertRecord, crl) == offsetof(vesk_dss_record, crl),
              "DSS record layouts differ");
#pragma GCC diagnostic pop

std::string utf8(const wxString& text) { return std::string(text.utf8_str().data()); }

// Copies the document `from` to `to` with its permissions, whole: a new file replaces `to` once
// complete.
bool copyDocument(const std::string& from, const std::string& to) {
  const detail::RegularFile in(from.c_str());
  struct stat st {};
  if (!in.ok() || ::fstat(in.fd(), &st) != 0) return false;
  const std::unique_ptr<detail::PendingFile> out =
      detail::PendingFile::create(to, detail::PendingFile::Mode::AsSet);
  if (!out || ::fchmod(out->fd(), st.st_mode & 0777) != 0) return false;
  std::vector<char> block(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in.fd(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!detail::writeFully(out->fd(), block.data(), static_cast<size_t>(n))) return false;
  }
  return out->commit();
}

}  // namespace

CSignatureStatus CSignatureProvider::AppendDSSInformationToPDF(wxString inFile, wxString outFile,
                                                               CDSSCertItemList* list, bool) {
  VLOG_INFO(m_logger, "entering AppendDSSInformationToPDF");
  int code = SIGN_OK;
  const std::string in = utf8(inFile);
  const std::string out = utf8(outFile);
  if (!list || list->IsEmpty()) {
    // Nothing to append, but a caller that names another output finds the document there.
    if (!out.empty() && out != in && !detail::sameFile(in, out) && !copyDocument(in, out))
      VLOG_ERROR(m_logger, "AppendDSSInformationToPDF: no copy of the document in " << outFile);
    return statusOf(code);
  }

  std::vector<DSSCertRecord> records;
  records.reserve(list->GetCount());
  for (CDSSCertItem* item : *list) {
    DSSCertRecord r{};
    r.signatureIndex = item ? item->GetSignatureIndex() : -1;
    if (item) {
      r.certificate = item->GetCertdataBase64String();
      r.ocspResponse = item->GetOCSPRespdataBase64String();
      r.crl = item->GetX509CRLdataBase64String();
    }
    records.push_back(std::move(r));
  }
  code = PDFAppendDSS(in.c_str(), out.c_str(), reinterpret_cast<const vesk_dss_record*>(records.data()),
                      static_cast<int>(records.size()), 1);
  CSignatureStatus status = statusOf(code);
  if (code != SIGN_OK)
    detail::addFailureReason(status, m_logger, "AppendDSSInformationToPDF", detail::FailedAt::Signing);
  return status;
}

CSignatureStatus CSignatureProvider::appendDSSAfterSigning(const wxString& outFile, CCertRaw* signer,
                                                           CSignSession* session,
                                                           CSignatureDescriptor* descriptor,
                                                           const wxDateTime& now) {
  CDSSCertItemList list;
  list.DeleteContents(true);
  CInputDescriptor input{wxString()};
  CVerificationDescriptor verification;
  verification.setSSLActive(true);
  verification.setSslCaPath(getCApath());
  verification.setVerificationMethod(OCSP_CHECK);
  verification.setVerificationModel(CHAIN_MODEL);
  verification.setVerificationObject(VO_INTEGRITY | VO_CERT_VALIDITY | VO_REVOCATION);
  wxDateTime checkTime = now;
  if (m_pRevocationList) checkTime -= wxTimeSpan::Seconds(m_pRevocationList->getValitidy());

  std::unique_ptr<CCertificateVerificationResult> result(
      CheckCertificateAt(&input, signer, &verification, checkTime));
  const bool added = AddVerifyResultToDSSCertList(result.get(), &list);

  if (added && IsAddCACertDSSInformationToPDF()) {
    std::unique_ptr<CCertRaw> ca;
    const CertificateChainEntry* chain = session ? session->getCertificateChainList() : nullptr;
    if (chain && session->getCertificateChainListSize() >= 1) {
      // The first entry is the signer's nearest issuer.
      ca = std::make_unique<CCertRaw>(const_cast<unsigned char*>(chain[0].data),
                                      static_cast<long>(chain[0].length), 0, -1, -1, wxString(), false, -1,
                                      nullptr);
      ca->setSSLActive(signer->getSSLActive());
    } else {
      ca.reset(signer->GetCaCert(signer));
    }
    if (ca && !ca->isSelfsigned()) {
      result.reset(CheckCertificateAt(&input, ca.get(), &verification, checkTime));
      AddVerifyResultToDSSCertList(result.get(), &list);
    }
  }

  if (list.IsEmpty()) {
    VLOG_ERROR(m_logger, "AppendDSSInformationToPDF: No DSS Information found!");
    if (!result) return statusOf(SIGN_DSS_NO_DATA);
    VLOG_ERROR(m_logger, "CheckCertificate: " << result->getErrorMsg());
    CSignatureStatus status = statusOf(result->getErrorCode());
    status.setErrorDescription(result->getDescription());
    // The check's findings name the servers; without a CA directory no answer of theirs could
    // have counted, whatever they said.
    if (status.getErrorCode() != SIGN_OK && getCApath().empty()) {
      const wxString reason = wxS(
          "no CA directory is set (setCApath): the signer's issuer and the trust in its revocation answers "
          "come from it");
      VLOG_ERROR(m_logger, "AppendDSSInformationToPDF: " << reason);
      detail::appendToDescription(status, reason);
    }
    return status;
  }

  if (descriptor->isTimestampedSignature() && GetTimeStampSignCert()) {
    CCertRaw* tsa = GetTimeStampSignCert();
    auto item = std::make_unique<CDSSCertItem>();
    item->SetCertdata(tsa->getCertblob(), tsa->getCertsize());
    list.Append(item.release());
  }

  // The DSS version is written in place: the platform writes it to a new file beside the signed
  // output, which replaces the output only when complete. Until then the signed output stays as
  // it is, and a process killed meanwhile leaves no file behind.
  const CSignatureStatus appended = AppendDSSInformationToPDF(outFile, outFile, &list, true);
  if (appended.getErrorCode() == VESK_SIGN_E_OUTPUT) {
    VLOG_ERROR(m_logger, "AppendDSSInformationToPDF: the DSS version cannot replace " << outFile);
    CSignatureStatus status = statusOf(SIGN_DSS_COPY);
    detail::appendToDescription(status, detail::failureReason(detail::FailedAt::Signing));
    return status;
  }
  if (!appended.wasSuccesful()) {
    VLOG_ERROR(m_logger, "Error on  AppendDSSInformationToPDF: " << appended.getErrorDescription());
    return appended;
  }
  return statusOf(SIGN_OK);
}

}  // namespace veskapi::core
