// Verification of the signatures embedded in PDF and TIFF documents: every signature, the one at
// a position, the TIFF form, and the bare integrity question. The three result-building forms share
// one walk over the signature list; a WalkForm says where they differ.

#include <veskapi/AlgoSuitabilityChecker.h>
#include <veskapi/Msg.h>
#include <veskapi/core/IProgressMonitor.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureInfo.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>
#include <veskapi/core/VerificationTypes.h>

#include "foundation/Log.h"
#include "foundation/PinnedFile.h"
#include "provider/VerificationSteps.h"
#include "result/RecordHandover.h"

#include <exception>
#include <memory>
#include <optional>

namespace veskapi::core {

namespace {

// Message ids of the progress text: "Check the signature %d of %d on the document." and "Extract
// the signature field.".
constexpr unsigned int kMsgCheckSignature = 1;
constexpr unsigned int kMsgExtractField = 4;

// Where the three result-building forms differ.
struct WalkForm {
  const char* operation;      // for the entry log
  bool tiff;                  // TIFF reader and result profile; the input's signature file
  bool catalogueNames;        // suitability in catalogue form, else the built-in short names
  bool detailsWithoutSigner;  // a signature without signer record still gives a detailed item
  bool logNoSignatures;       // the log line for a document without signatures
  bool catchAll;              // exceptions that are not standard ones are caught too
};

constexpr WalkForm kEveryPdfSignature{"CheckEmbeddedSignatures", false, true, false, true, false};
constexpr WalkForm kOnePdfSignature{"CheckEmbeddedSignature", false, true, true, false, true};
constexpr WalkForm kEveryTiffSignature{"CheckTiffSignatures", true, false, true, false, false};

// The provider's attachments that the walk hands to the steps and the result.
struct Attachments {
  detail::RunSettings settings;
  CRevokationCache* cache = nullptr;
  bool useProxy = false;
};

Attachments attachmentsOf(IErrorCodeResolver* resolver, CAlgorithmSuitability* catalogue,
                          const wxString& client, const wxString& host, CRevokationCache* cache,
                          bool useProxy) {
  Attachments a;
  a.settings.resolver = resolver;
  a.settings.catalogue = catalogue;
  a.settings.client = client;
  a.settings.host = host;
  a.settings.full = true;
  a.cache = cache;
  a.useProxy = useProxy;
  return a;
}

// What an exception says, for the result's application-error message: UTF-8 when it is, else
// read as ISO-8859-1 so that no text is lost.
wxString exceptionText(const char* what) {
  if (!what) return wxString();
  const wxString utf8 = wxString::FromUTF8(what);
  if (!utf8.empty() || *what == '\0') return utf8;
  return wxString(what, wxConvISO8859_1);
}

wxString progressText(int position, int count) {
  return wxString::Format(I18N::CMsg::GetRessString(kMsgCheckSignature), position + 1, count) + wxS("\n") +
         I18N::CMsg::GetRessString(kMsgExtractField);
}

// One walk over the signature list of one input: the list is read, its error recorded, and the
// signatures checked into items of `result` with progress on `monitor`.
class Walk {
 public:
  Walk(CSignatureProvider& provider, const Attachments& attachments, const WalkForm& form,
       CVerificationResult& result, CInputDescriptor& input, CVerificationDescriptor& descriptor,
       IProgressMonitor* monitor)
      : m_provider(provider),
        m_attachments(attachments),
        m_form(form),
        m_result(result),
        m_input(input),
        m_descriptor(descriptor),
        m_monitor(monitor),
        m_signing(attachments.settings.catalogue, SUITABILITYTYPE_SIGNATURE),
        m_verification(attachments.settings.catalogue, SUITABILITYTYPE_VERIFICATION) {}

  // Every signature (or the last), or only the one at `position`.
  void run(std::optional<int> position) {
    const wxString file = m_input.getFilename();
    VLOG_INFO(CSignatureProvider::m_logger, "collect signature information");
    m_list.reset(new CSignatureInfo(file, m_form.tiff ? m_input.getSigname() : wxString(),
                                    m_descriptor.isSSLActive(), m_descriptor.getSslCaPath(), m_form.tiff,
                                    false, nullptr));
    const int error = m_list->getError();
    if (error != 0) {
      VLOG_ERROR(CSignatureProvider::m_logger, "file " << file << " caused Error " << error);
      m_result.setErrorCode(error);
      m_result.setErrorDescription(m_provider.getErrorMessage(error));
    }
    const int n = m_list->getSignaturesNum();
    if (m_monitor) {
      m_monitor->setTotalSteps(3 * n);
      m_monitor->update();
    }
    VLOG_INFO(CSignatureProvider::m_logger, "file " << file << " contains " << n << " signatures");
    if (n == 0 && m_form.logNoSignatures)
      VLOG_INFO(CSignatureProvider::m_logger, "no signatures found in document ");

    int first = m_descriptor.isCheckOnlyLastSignature() ? n - 1 : 0;
    int last = n - 1;
    if (position) {
      if (*position < 0 || *position >= n) {
        VLOG_ERROR(CSignatureProvider::m_logger, "file " << file << " has no signature at position "
                                                         << *position << " (" << n << " signatures)");
        return;
      }
      first = last = *position;
    }
    for (int i = first; i <= last; ++i) check(i, n);
  }

  // A signature checked so far had a finding.
  bool findings() const { return m_findings; }

 private:
  void check(int i, int n) {
    if (m_monitor) m_monitor->setStepText(3 * i, progressText(i, n));
    CSignatureInfoItem* signature = m_list->getSignature(i);
    detail::SignerRecord signer;
    const bool hasSigner = detail::signerRecordOf(signature, &signer);
    std::unique_ptr<CVerificationResultItem> item;
    wxString note;  // what the description adds about CA certificates and later signers
    if (!hasSigner && signature && signature->getSigType() != SIGKIND_PDF_PKCS1)
      detail::signerIdentityFindings(signature->getPkcs7Info());
    if (!hasSigner && !m_form.detailsWithoutSigner) {
      m_findings = true;
      item.reset(new CVerificationResultItem(static_cast<unsigned int>(detail::kIntegrityWrong)));
    } else {
      detail::SuitabilityValues values;
      int code = detail::kIntegrityWrong;
      if (hasSigner) {
        values = detail::suitabilityOf(signer, m_signing, m_verification, m_form.catalogueNames);
        VLOG_INFO(CSignatureProvider::m_logger, "sig.id=" << i << " -> Name=" << signature->getSignername()
                                                          << ", Reason=" << signature->getReason()
                                                          << ", Location=" << signature->getLocation());
        code = detail::signatureChecks(*signature, *signer.cert, m_descriptor, m_attachments.cache,
                                       m_attachments.useProxy, &note);
      }
      // The record moves into its item: the list is not read at this position again.
      if (code != 0) m_findings = true;
      item.reset(detail::RecordHandover::itemOf(static_cast<unsigned int>(code), *m_list, i));
      item->setDigestAlgoName(values.digestName);
      item->setCipherAlgoName(values.cipherName);
      item->setDigestAlgoSuitability(&values.digestUntil);
      item->setCipherAlgoSuitability(&values.cipherUntil);
      item->setDigestAlgoSuitabilityVerify(&values.digestUntilVerify);
      item->setCipherAlgoSuitabilityVerify(&values.cipherUntilVerify);
    }
    item->appendDescription(note);
    item->setSignaturIndex(i);
    m_result.appendResultItem(item.release());
    if (m_monitor) m_monitor->setStep(3 * i + 2);
  }

  CSignatureProvider& m_provider;
  const Attachments& m_attachments;
  const WalkForm& m_form;
  CVerificationResult& m_result;
  CInputDescriptor& m_input;
  CVerificationDescriptor& m_descriptor;
  IProgressMonitor* m_monitor;
  const AlgoSuitabilityChecker m_signing;
  const AlgoSuitabilityChecker m_verification;
  std::unique_ptr<CSignatureInfo> m_list;
  bool m_findings = false;
};

// The result of one form: run settings applied, the walk under the form's exception handling,
// the monitor finished.
CVerificationResult* walkResult(CSignatureProvider& provider, const Attachments& attachments,
                                const WalkForm& form, CInputDescriptor* input,
                                CVerificationDescriptor* descriptor, IProgressMonitor* monitor,
                                std::optional<int> position) {
  VLOG_INFO(CSignatureProvider::m_logger,
            "entering CSignatureProvider::" << form.operation << "(strInput="
                                            << (input ? input->getFilename() : wxString()) << ")");
  // Every read of the call, the result's file facts included, goes to one version of the document
  // and of a TIFF's signature file.
  const detail::PinnedFile document(input ? input->getFilename() : wxString());
  const detail::PinnedFile signatures(input && form.tiff ? input->getSigname() : wxString());
  std::unique_ptr<CVerificationResult> result(new CVerificationResult(input, form.tiff));
  if (!input || !descriptor) {
    detail::flagMissingArgument(*result, input != nullptr, attachments.settings.resolver);
    return result.release();
  }
  detail::applyRunSettings(*result, *descriptor, attachments.settings);
  bool findings = false;
  try {
    Walk walk(provider, attachments, form, *result, *input, *descriptor, monitor);
    walk.run(position);
    findings = walk.findings();
  } catch (const std::exception& e) {
    VLOG_ERROR(CSignatureProvider::m_logger, "Exception occured " << e.what());
    result->setAppErrorOccured(true);
    result->setAppErrorMessage(wxString::Format(wxS("Exception occured %s"), exceptionText(e.what())));
  } catch (...) {
    if (!form.catchAll) throw;
    VLOG_ERROR(CSignatureProvider::m_logger, "unknown exception occured");
    result->setAppErrorOccured(true);
    result->setAppErrorMessage(wxString());
  }
  detail::flagTrustStoreLimit(*result, *descriptor, findings);
  if (document.changed() || signatures.changed()) {
    // What was read may mix two versions: no verdict on it.
    VLOG_ERROR(CSignatureProvider::m_logger, "file " << input->getFilename() << " changed while it was read");
    result.reset(new CVerificationResult(input, form.tiff));
    detail::applyRunSettings(*result, *descriptor, attachments.settings);
    result->setAppErrorOccured(true);
    result->setAppErrorMessage(detail::kFileChanged);
  }
  if (monitor) monitor->finish();
  return result.release();
}

}  // namespace

CVerificationResult* CSignatureProvider::CheckEmbeddedSignatures(CInputDescriptor* input,
                                                                 CVerificationDescriptor* descriptor,
                                                                 IProgressMonitor* monitor) {
  const Attachments attachments =
      attachmentsOf(m_pErrorCodeResolver, m_pAlgorithmSuitability, m_strClientName, m_strHostName,
                    m_pRevocationList, IsUseProxy());
  return walkResult(*this, attachments, kEveryPdfSignature, input, descriptor, monitor, std::nullopt);
}

CVerificationResult* CSignatureProvider::CheckEmbeddedSignature(CInputDescriptor* input, int index,
                                                                CVerificationDescriptor* descriptor,
                                                                IProgressMonitor* monitor) {
  const Attachments attachments =
      attachmentsOf(m_pErrorCodeResolver, m_pAlgorithmSuitability, m_strClientName, m_strHostName,
                    m_pRevocationList, IsUseProxy());
  return walkResult(*this, attachments, kOnePdfSignature, input, descriptor, monitor, index);
}

CVerificationResult* CSignatureProvider::CheckTiffSignatures(CInputDescriptor* input,
                                                             CVerificationDescriptor* descriptor) {
  const Attachments attachments =
      attachmentsOf(m_pErrorCodeResolver, m_pAlgorithmSuitability, m_strClientName, m_strHostName,
                    m_pRevocationList, IsUseProxy());
  return walkResult(*this, attachments, kEveryTiffSignature, input, descriptor, nullptr, std::nullopt);
}

bool CSignatureProvider::CheckEmbeddedSignatureIntegrity(wxString file, int index,
                                                         IProgressMonitor* monitor) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::CheckEmbeddedSignatureIntegrity()");
  VLOG_INFO(m_logger, "collect signature information");
  const detail::PinnedFile document(file);
  CSignatureInfo list(file, wxString(), false, wxString(), false, false, nullptr);
  const int n = list.getSignaturesNum();
  if (index < 0 || index >= n) return false;
  const bool intact =
      list.getError() == 0 && list.getSignature(index)->CheckIntegrity() && !document.changed();
  if (monitor) {
    monitor->setTotalSteps(3 * n);
    monitor->update();
    monitor->finish();
  }
  return intact;
}

}  // namespace veskapi::core
