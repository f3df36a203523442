// What the library can do so far, end to end: set up the log file, hash a document, judge the
// algorithms of a signature against the algorithm catalogue, judge certificates (fields, EU
// qualification, chain to a trust anchor of the key store, revocation by the key store's CRL),
// sign with the key store's own key (an invisible PDF signature and a detached signature of the
// document), verify signed PDFs (ours and others') with progress reports and the detached signature
// end to end, and write the findings with the verification reports as one XML report, with the
// result-code texts in the three languages.
//
// usage: veskapi-demo <algorithm-catalogue.xml> <document> <report.xml> <log-file>
//                     [--sign <one-page.pdf> <signed.pdf> <document.p7s>] [--verify <signed.pdf>]...
//                     [certificate.der ...]
//
// Everything works on the directory key store named by VESKAPI_KEYSTORE: its ca/ folder holds the
// trust anchors and intermediates, its crl/ folder the CRLs, its my/ folder the signer's PKCS#12
// file (unprotected, owned by the user with mode 0600).
#include <veskapi/AlgoSuitabilityChecker.h>
#include <veskapi/Msg.h>
#include <veskapi/core/AlgorithmSuitability.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/IProgressMonitor.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/Log4CxxModule.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/SignatureStatus.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationError.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>
#include <veskapi/core/VerificationTypes.h>
#include <veskapi/core/XMLWriter.h>
#include <veskapi/hash/FileHash.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using veskapi::core::CCertRaw;
using veskapi::core::CSignatureProvider;
using veskapi::core::CSignatureStatus;
using veskapi::core::CVerificationError;
using veskapi::core::CXMLWriter;
using veskapi::core::SHELL_MODEL;

std::string utf8(const wxString& s) { return std::string(s.utf8_str().data()); }

wxString suitableUntil(const wxDateTime& date) {
  if (!date.IsValid()) return wxS("not suitable");
  if (date.GetYear() == 9999) return wxS("no end");
  return date.Format(wxS("%Y-%m-%d"));
}

void judgeAlgorithms(veskapi::core::CAlgorithmSuitability& catalogue, CXMLWriter& report) {
  AlgoSuitabilityChecker checker(&catalogue, SUITABILITYTYPE_SIGNATURE);
  const wxString rsa = wxS("1.2.840.113549.1.1.1");
  const wxString ec = wxS("1.2.840.10045.2.1");
  std::printf("Algorithms for new signatures (%s model):\n", utf8(checker.getSuitabilityModelName()).c_str());
  report.addOpenTag(wxS("algorithms"),
                    report.buildStrProperty(wxS("model"), checker.getSuitabilityModelName()));

  for (int id : {1, 4, 6}) {
    const wxDateTime until = checker.getDigestAlgoSuitability(id);
    std::printf("  %-14s %s\n", utf8(checker.getDigestAlgoNameEx(id)).c_str(),
                utf8(suitableUntil(until)).c_str());
    report.addPropTag(wxS("digest"), report.buildStrProperty(wxS("name"), checker.getDigestAlgoNameEx(id)),
                      suitableUntil(until));
  }
  const struct {
    int bits;
    const wxString& oid;
  } keys[] = {{2048, rsa}, {3072, rsa}, {8192, rsa}, {256, ec}};
  for (const auto& k : keys) {
    const std::string oid = utf8(k.oid);
    const wxString name = checker.getCipherAlgoName(k.bits, oid, false);
    const wxDateTime until = checker.getCipherAlgoSuitability(k.bits, oid, false);
    std::printf("  %-14s %s\n", utf8(name).c_str(), utf8(suitableUntil(until)).c_str());
    report.addPropTag(wxS("key"), report.buildStrProperty(wxS("name"), name), suitableUntil(until));
  }
  report.addCloseTag(wxString());
}

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One certificate of the key store's family: its fields, qualification, chain and revocation.
void judgeCertificate(const char* path, CXMLWriter& report) {
  std::string der = readFile(path);
  CCertRaw cert(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()), CCertRaw::CERT);
  std::printf("Certificate %s\n", path);
  if (cert.getCertsize() == 0 || cert.getSubject().IsEmpty()) {
    std::printf("  not a certificate\n\n");
    return;
  }
  const wxDateTime now = wxDateTime::Now();
  std::printf("  subject        %s\n", utf8(cert.getSubject()).c_str());
  std::printf("  issuer         %s\n", utf8(cert.getIssuer()).c_str());
  std::printf("  serial         %s\n", utf8(cert.getSerialNum()).c_str());
  std::printf("  valid          %s .. %s (UTC)\n", utf8(cert.getValidFrom().FormatISOCombined(' ')).c_str(),
              utf8(cert.getValidTo().FormatISOCombined(' ')).c_str());
  std::printf("  SHA-256        %s\n", utf8(cert.getHashSHA256()).c_str());
  std::printf("  key usage      %s\n", utf8(cert.getKeyUsage()).c_str());
  std::printf("  qualification  %s\n",
              utf8(CCertRaw::getEUQualificationLevelDesc(cert.getEUQualificationLevel())).c_str());

  const int chain = cert.CheckChain(SHELL_MODEL, now);
  std::printf("  chain          %s\n",
              utf8(chain == 0 ? wxString(wxS("ends at a trust anchor of the key store"))
                              : CVerificationError::GetCertErrorString(chain, 0))
                  .c_str());

  wxDateTime revokedAt;
  const int revocation =
      cert.CheckRevocation(1, wxString(), &revokedAt, wxString(), wxString(), wxString(), 0, true);
  wxString revocationText = CVerificationError::GetCertErrorString(revocation, 0);
  if (CVerificationError::IscrlCheckFailed(revocation) && revokedAt.IsValid()) {
    revocationText << wxS(" (") << revokedAt.FormatISOCombined(' ') << wxS(" UTC)");
  }
  std::printf("  revocation     %s\n\n", utf8(revocationText).c_str());

  report.addOpenTag(wxS("judgement"), report.buildStrProperty(wxS("file"), wxString::FromUTF8(path)));
  report.addStrTag(wxS("chain"), wxString::Format(wxS("0x%X"), chain));
  report.addStrTag(wxS("revocation"), wxString::Format(wxS("0x%X"), revocation));
  cert.appendToXMLWriter(&report, nullptr);
  report.addCloseTag(wxString());
}

// ---- Signing with the key store's own key, and reading the signatures back.

struct SignFiles {
  const char* pdf = nullptr;        // a one-page PDF to sign
  const char* signedPdf = nullptr;  // where its signed copy goes
  const char* document = nullptr;   // the document signed detached
  const char* detached = nullptr;   // where that signature goes
};

// The key store's own certificates (my/), CA certificates left out.
std::vector<std::unique_ptr<CCertRaw>> ownCertificates(CSignatureProvider& provider) {
  std::vector<std::unique_ptr<CCertRaw>> certs;
  wxList* list = provider.GetCertificates(true);
  for (wxList::compatibility_iterator node = list->GetFirst(); node; node = node->GetNext())
    certs.emplace_back(static_cast<CCertRaw*>(node->GetData()));
  delete list;
  std::printf("Own certificates of the key store (my/): %zu\n", certs.size());
  for (const auto& cert : certs)
    std::printf("  %s, valid until %s\n", utf8(cert->getSubject()).c_str(),
                utf8(cert->getValidTo().FormatISODate()).c_str());
  return certs;
}

void printStatus(const char* what, const char* file, const CSignatureStatus& status) {
  std::printf("  %-24s code %d, %s%s\n    into %s\n", what, status.getErrorCode(),
              status.wasSuccesful() ? "signed" : "failed", utf8(status.getErrorDescription()).c_str(), file);
}

CSignatureStatus signFile(CSignatureProvider& provider, veskapi::core::CSignSession* session,
                          CCertRaw* signer, const char* in, const char* out, int properties) {
  veskapi::core::CSignatureDescriptor descriptor;
  descriptor.setProperties(properties);
  descriptor.setSignatureHashAlgo(veskapi::core::SIG_HASH_SHA256);
  descriptor.setReason(wxS("Demonstration"));
  descriptor.setLocation(wxS("Test laboratory"));
  return provider.SignDocument(wxString::FromUTF8(in), wxString::FromUTF8(out), &descriptor, signer, session);
}

// Signs the PDF invisibly and the document detached with the first own certificate; true when
// both were signed.
bool signWithKeyStore(const SignFiles& files) {
  CSignatureProvider provider(wxS("veskapi-demo"));
  // The signatures carry the signer's chain, taken from the key store's ca/ folder.
  provider.SetAddCertChainToSignature(true);
  if (const char* keyStore = std::getenv("VESKAPI_KEYSTORE"))
    provider.setCApath(wxString::FromUTF8(keyStore) + wxS("/ca"));
  const auto certs = ownCertificates(provider);
  if (certs.empty()) {
    std::printf("  nothing to sign with\n\n");
    return false;
  }
  CCertRaw* signer = certs.front().get();
  // The key in my/ is unprotected, so the session opens without asking for a passphrase.
  veskapi::core::CSignSession* session = provider.OpenSignSessionSilent(signer, wxString());
  std::printf("Sign session with the first of them: %s\n", session->isSessionOpen() ? "open" : "not open");
  const CSignatureStatus pdf =
      signFile(provider, session, signer, files.pdf, files.signedPdf, veskapi::core::SP_EMBEDDED);
  printStatus("invisible PDF signature", files.signedPdf, pdf);
  const CSignatureStatus detached = signFile(provider, session, signer, files.document, files.detached, 0);
  printStatus("detached signature", files.detached, detached);
  provider.CloseSignSession(session);
  std::printf("\n");
  return pdf.wasSuccesful() && detached.wasSuccesful();
}

// Prints the progress reports of a long verification, one line per step text.
class PrintingMonitor : public veskapi::core::IProgressMonitor {
 public:
  void setTotalSteps(int total) override { total_ = total; }
  void update() override {}
  void finish() override { std::printf("    (%d of %d steps done)\n", done_, total_); }
  void setStepText(int step, wxString text) override {
    text.Replace(wxS("\n"), wxS(" "));
    std::printf("    step %d: %s\n", step, utf8(text).c_str());
  }
  void setStep(int step) override { done_ = step + 1; }

 private:
  int total_ = 0;
  int done_ = 0;
};

wxString suitabilityText(const wxDateTime* until) {
  return until ? suitableUntil(*until) : wxString(wxS("unknown"));
}

// The words for a check status: 0 success, 1 warning, 2 (or anything else) failure.
const char* verdictText(int status) {
  static const char* const words[] = {"valid", "valid with a warning", "not valid"};
  return words[status == 0 || status == 1 ? status : 2];
}

void printItem(veskapi::core::CVerificationResultItem& item) {
  std::printf("  Signature %d\n", item.getSignaturIndex() + 1);
  std::printf("    signer         %s\n", utf8(item.getName()).c_str());
  std::printf("    issuer         %s\n", utf8(item.getIssuerName()).c_str());
  std::printf("    reason         %s\n", utf8(item.getReason()).c_str());
  std::printf("    signed at      %s\n", utf8(item.getSignatureTime().FormatISOCombined(' ')).c_str());
  std::printf("    algorithms     %s with %s (suitable until %s / %s)\n",
              utf8(item.getCipherAlgoName()).c_str(), utf8(item.getDigestAlgoName()).c_str(),
              utf8(suitabilityText(item.getCipherAlgoSuitability())).c_str(),
              utf8(suitabilityText(item.getDigestAlgoSuitability())).c_str());
  std::printf("    verdict        %s: %s\n", verdictText(item.getResult()),
              utf8(item.getDescription()).c_str());
}

// Every check step: integrity, signer name, chain to a trust anchor of the key store (shell
// model), validity, revocation by the key store's CRL.
void keyStoreChecks(veskapi::core::CVerificationDescriptor& descriptor) {
  descriptor.setVerificationObject(veskapi::core::VO_ALL_STEPS);
  descriptor.setVerificationModel(SHELL_MODEL);
  descriptor.setVerificationMethod(veskapi::core::CSP_CHECK);
}

// Verifies every signature embedded in `pdf` end to end and adds the verification report to the
// demonstration's report.
void verifyPdf(const char* pdf, veskapi::core::CAlgorithmSuitability& catalogue, CXMLWriter& report) {
  CSignatureProvider provider(wxS("veskapi-demo"));
  provider.AttachAlgorithmSuitability(&catalogue);
  veskapi::core::CVerificationDescriptor descriptor;
  keyStoreChecks(descriptor);
  veskapi::core::CInputDescriptor input(wxString::FromUTF8(pdf));
  PrintingMonitor monitor;

  std::printf("Verifying %s\n", pdf);
  std::unique_ptr<veskapi::core::CVerificationResult> result(
      provider.CheckEmbeddedSignatures(&input, &descriptor, &monitor));
  wxList* items = result->getResults();
  for (wxList::compatibility_iterator node = items->GetFirst(); node; node = node->GetNext())
    printItem(*static_cast<veskapi::core::CVerificationResultItem*>(node->GetData()));
  std::printf("  document: %s (code 0x%X)\n\n", verdictText(result->getCheckStatus()),
              static_cast<unsigned>(result->getErrorCode()));
  result->setClient(wxS("veskapi-demo"));
  result->appendToXMLWriter(&report);
}

// Verifies a detached signature over `document` the same way.
void verifyDetached(const char* document, const char* signature,
                    veskapi::core::CAlgorithmSuitability& catalogue, CXMLWriter& report) {
  CSignatureProvider provider(wxS("veskapi-demo"));
  provider.AttachAlgorithmSuitability(&catalogue);
  veskapi::core::CVerificationDescriptor descriptor;
  keyStoreChecks(descriptor);
  veskapi::core::CInputDescriptor input(wxString::FromUTF8(document), wxString::FromUTF8(signature));

  std::printf("Verifying %s over %s\n", signature, document);
  std::unique_ptr<veskapi::core::CDetachedVerificationResult> result(
      provider.CheckDetachedSignature(&input, &descriptor));
  if (CCertRaw* signer = result->getCertificate())
    std::printf("    signer         %s\n", utf8(signer->getSubject()).c_str());
  std::printf("    algorithms     %s with %s\n", utf8(result->getCipherAlgoName()).c_str(),
              utf8(result->getDigestAlgoName()).c_str());
  std::printf("    verdict        %s: %s\n\n", verdictText(result->getCheckStatus()),
              utf8(result->getDescription()).c_str());
  result->setClient(wxS("veskapi-demo"));
  result->appendToXMLWriter(&report);
}

}  // namespace

int main(int argc, char** argv) {
  using veskapi::core::CLog4CxxModule;

  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: %s <algorithm-catalogue.xml> <document> <report.xml> <log-file>\n"
                 "       [--sign <one-page.pdf> <signed.pdf> <document.p7s>] [--verify <signed.pdf>]...\n"
                 "       [certificate.der ...]\n",
                 argv[0]);
    return 2;
  }
  const wxString catalogueFile = wxString::FromUTF8(argv[1]);
  const wxString document = wxString::FromUTF8(argv[2]);
  const wxString reportFile = wxString::FromUTF8(argv[3]);
  const std::string logFile = argv[4];

  CLog4CxxModule::Initialize(logFile, CLog4CxxModule::LOGLEVEL_DEBUG, "");
  std::printf("Log file: %s\n\n", logFile.c_str());

  CXMLWriter report(reportFile);
  report.getFileEncoding(wxS("UTF-8"));
  report.addOpenTag(wxS("demo"), wxString());

  // The document's hashes, streamed from the file.
  veskapi::hash::CFileHash hasher;
  report.addOpenTag(wxS("document"), report.buildStrProperty(wxS("file"), document));
  std::printf("Document %s\n", argv[2]);
  const struct {
    int id;
    const char* name;
  } hashes[] = {{2, "SHA-256"}, {4, "SHA-512"}, {6, "RIPEMD-160"}};
  for (const auto& h : hashes) {
    wxString hex;
    try {
      hex = hasher.getHashString(document, h.id);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cannot hash %s: %s\n", argv[2], e.what());
      return 1;
    }
    std::printf("  %-11s %s\n", h.name, utf8(hex).c_str());
    report.addPropTag(wxS("hash"), report.buildStrProperty(wxS("algorithm"), wxString::FromUTF8(h.name)),
                      hex);
  }
  report.addCloseTag(wxString());
  std::printf("\n");

  // Algorithm suitability under the shipped catalogue.
  veskapi::core::CAlgorithmSuitability catalogue;
  if (!catalogue.Initialize(catalogueFile)) {
    std::fprintf(stderr, "cannot load the algorithm catalogue %s\n", argv[1]);
    return 1;
  }
  catalogue.setModel(SUITABILITYMODEL_BNETZA);
  std::printf("Catalogue \"%s\" %s, issued %s, %zu entries\n", utf8(catalogue.getPolicyname()).c_str(),
              utf8(catalogue.getPolicyversion()).c_str(), utf8(catalogue.getPolicyissuedate()).c_str(),
              catalogue.getAlgorithmDescCount());
  judgeAlgorithms(catalogue, report);
  std::printf("\n");

  // Signing with the key store's own key, then the signed PDF and any PDF named by --verify
  // verified end to end.
  int next = 5;
  std::vector<const char*> toVerify;
  const char* detached = nullptr;
  if (argc > next + 3 && std::strcmp(argv[next], "--sign") == 0) {
    const SignFiles files{argv[next + 1], argv[next + 2], argv[2], argv[next + 3]};
    detached = files.detached;
    next += 4;
    if (!signWithKeyStore(files)) {
      std::fprintf(stderr, "signing failed\n");
      return 1;
    }
    toVerify.push_back(files.signedPdf);
  }
  for (; argc > next + 1 && std::strcmp(argv[next], "--verify") == 0; next += 2)
    toVerify.push_back(argv[next + 1]);
  if (!toVerify.empty()) {
    report.addOpenTag(wxS("verifications"), wxString());
    for (const char* pdf : toVerify) verifyPdf(pdf, catalogue, report);
    if (detached) verifyDetached(argv[2], detached, catalogue, report);
    report.addCloseTag(wxString());
  }
  const int firstCertificate = next;

  // Certificates against the directory key store.
  if (argc > firstCertificate) {
    report.addOpenTag(wxS("certificates"), wxString());
    for (int i = firstCertificate; i < argc; ++i) judgeCertificate(argv[i], report);
    report.addCloseTag(wxString());
  }

  // Result codes and their texts in the three languages.
  const struct {
    const char* title;
    int code;
    bool deMail;
    bool cert;
  } codes[] = {
      {"0 (signature)", 0, false, false},
      {"0x80040000 (warning)", static_cast<int>(0x80040000u), false, false},
      {"0x80000005", static_cast<int>(0x80000005u), false, false},
      {"0x80010008 (certificate)", static_cast<int>(0x80010008u), false, true},
      {"0x40000020 (De-Mail)", static_cast<int>(0x40000020u), true, false},
  };
  const char* languages[] = {"de", "en", "sv"};
  report.addOpenTag(wxS("codes"), wxString());
  for (int language = 0; language < 3; ++language) {
    I18N::CMsg::iLanguage = language;
    std::printf("Result codes (%s):\n", languages[language]);
    for (const auto& c : codes) {
      const wxString text = CVerificationError::GetErrorString(c.code, 0, c.deMail, c.cert);
      std::printf("  %-26s %s\n", c.title, utf8(text).c_str());
      report.addPropTag(wxS("text"),
                        report.buildStrProperty(wxS("code"), wxString::Format(wxS("0x%X"), c.code)) +
                            wxS(" ") +
                            report.buildStrProperty(wxS("lang"), wxString::FromUTF8(languages[language])),
                        text);
    }
  }
  I18N::CMsg::iLanguage = 0;
  report.addCloseTag(wxString());
  report.addCloseTag(wxString());

  if (!report.writeXMLFile()) {
    std::fprintf(stderr, "cannot write %s\n", utf8(reportFile).c_str());
    return 1;
  }
  std::printf("\nReport written to %s\n", utf8(reportFile).c_str());
  return 0;
}
