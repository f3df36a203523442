#ifndef VESKAPI_TESTS_EMBEDDED_EMBEDDEDSUPPORT_H
#define VESKAPI_TESTS_EMBEDDED_EMBEDDEDSUPPORT_H

// What the embedded-signature tests share: the PDFs of tests/pki/make-embedded.sh over the
// loopback peer's PKI, pdfsig's verdicts on them, a progress monitor that records its calls, a
// resolver with recognisable texts, and the outcome of a result read from its report.

#include <veskapi/Msg.h>
#include <veskapi/core/IErrorCodeResolver.h>
#include <veskapi/core/IProgressMonitor.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>

#include "result/ResultForms.h"
#include "support/Language.h"
#include "support/LogLines.h"
#include "support/ReportCompare.h"
#include "support/RevocationStores.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace embedded {

constexpr unsigned int kIntegrityWrong = 0x80000001u;
constexpr int kAllSteps = 0x1F;

inline wxString wx(const std::string& s) { return wxString::FromUTF8(s.c_str()); }
inline std::string str(const wxString& s) { return std::string(s.utf8_str()); }

// The folder of make-embedded.sh's documents, made at the first call over the peer's PKI.
const std::string& pdfDir();
std::string pdf(const std::string& name);
// The folder of tests/pki/frame-pdfs.py's documents over pdfDir()'s (signatures whose byte ranges
// frame their value or do not), made at the first call and kept alike.
const std::string& framePdfDir();
std::string framePdf(const std::string& name);

// pdfsig's verdict on each signature of `file` in its order, checked with the NSS database that
// trusts the peer's root and asking the peer about revocation: true for "Signature is Valid.",
// false for "Digest Mismatch." or "Signature is Invalid.", none for anything else (a kind it
// cannot check). `output` receives what it printed.
std::vector<std::optional<bool>> pdfsigIntegrity(const std::string& file, std::string* output = nullptr);
// pdfsig's opinion whether each signature of `file`, in its order, covers the whole document: true
// for "Total document signed", false for "Not total document signed".
std::vector<bool> pdfsigWholeDocument(const std::string& file, std::string* output = nullptr);

// Records every call as a short text ("total 9", "update", "text 6", "step 8", "finish") and the
// step texts; throws from the n-th setStepText when told to.
class RecordingMonitor : public veskapi::core::IProgressMonitor {
 public:
  enum class Throw { Nothing, Standard, Int };
  RecordingMonitor() = default;
  RecordingMonitor(Throw kind, int onText) : m_kind(kind), m_onText(onText) {}

  void setTotalSteps(int total) override { calls.push_back("total " + std::to_string(total)); }
  void update() override { calls.push_back("update"); }
  void finish() override { calls.push_back("finish"); }
  void setStepText(int step, wxString text) override {
    calls.push_back("text " + std::to_string(step));
    texts.push_back(text);
    if (static_cast<int>(texts.size()) != m_onText) return;
    if (m_kind == Throw::Standard) throw std::runtime_error("monitor gave up");
    if (m_kind == Throw::Int) throw 7;
  }
  void setStep(int step) override { calls.push_back("step " + std::to_string(step)); }

  std::vector<std::string> calls;
  std::vector<wxString> texts;

 private:
  Throw m_kind = Throw::Nothing;
  int m_onText = 0;
};

// "text of <code>" for every code, severity 3.
class NamingResolver : public veskapi::core::IErrorCodeResolver {
 public:
  wxString getLanguage() const override { return wxS("en"); }
  wxString getMessage(int code) const override { return wxString::Format(wxS("text of %d"), code); }
  int getSeverity(int) const override { return 3; }
};

// A result as a report shows it and as its items say it, both report forms compared on the way.
struct Outcome {
  std::vector<std::string> codes;  // "resultcode" of each signature element, "0x80000001"
  std::vector<int> positions;      // getSignaturIndex of each item
  std::vector<bool> detailed;      // hasSignature of each item
  std::vector<veskapi::core::CVerificationResultItem*> items;  // the result's own: valid while it lives
  testutil::XmlElement root;
};
Outcome outcomeOf(veskapi::core::CVerificationResult& result,
                  testutil::FormDifferences allowed = testutil::FormDifferences());

// The code as the report writes it.
std::string hexCode(unsigned int code);

// Whether `log` holds a line of exactly `text`.
bool logged(const testutil::LogLines& log, const std::string& text);

// Sets the message language for one test.
using LanguageGuard = testutil::Language;

using Result = std::unique_ptr<veskapi::core::CVerificationResult>;
using Calls = std::vector<std::string>;

// A provider (with NamingResolver) and a descriptor that check every step, revocation by OCSP at
// the peer, in the family `configure` names, with the peer's PKI trusted in both families.
class EmbeddedFixture {
 protected:
  void configure(bool ssl);
  // The input stays with the fixture: a result borrows it.
  veskapi::core::CInputDescriptor* input(const std::string& file, const std::string& signatureFile = "");
  Result checkAll(const std::string& file, veskapi::core::IProgressMonitor* monitor = nullptr);
  Result checkOne(const std::string& file, int index, veskapi::core::IProgressMonitor* monitor = nullptr);

  testutil::RevocationStores stores{false};
  NamingResolver resolver;
  veskapi::core::CSignatureProvider provider{wxS("tests")};
  veskapi::core::CVerificationDescriptor descriptor;
  std::vector<std::unique_ptr<veskapi::core::CInputDescriptor>> inputs;
};

}  // namespace embedded

#endif
