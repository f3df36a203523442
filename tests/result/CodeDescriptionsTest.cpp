// The description every result class gives a negative error code: the code's own text in the
// report's language, in the getter and in both report forms, never texts of findings read from
// the code's bits.

#include <vesk/pdf.h>
#include <vesk/platform.h>
#include <veskapi/core/CertificateVerificationResult.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/TimestampVerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>

#include "support/Language.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace veskapi::core;
using testutil::B;

namespace {

// The timestamp result leaves its writer form to a subclass.
class BareTimestampResult : public CTimestampVerificationResult {
 public:
  explicit BareTimestampResult(int code) : CTimestampVerificationResult(nullptr, code, wxString()) {}
  void appendToXMLWriter(veskapi::core::CXMLWriter*) override {}
};

struct CodeCase {
  const char* name;
  int code;
  const char* text;  // English
};

const CodeCase kCodes[] = {
    {"pkcs7_structure", -22, "PKCS7 structure incorrect"},
    {"memory", VESK_E_MEMORY, "Processing error (code -4)"},
    {"pdf_damaged", VESK_PDF_E_DAMAGED, "Processing error (code -1003)"},
    {"pdf_certificate_encrypted", VESK_PDF_E_CERT_ENCRYPTED,
     "The document is encrypted for certificate holders and cannot be opened without the key of a recipient"},
};

// Each result class built with `code`: its description, and its text report.
struct Described {
  wxString description;
  wxString report;
};

struct ResultClass {
  const char* name;
  std::function<Described(int code)> build;
};

const ResultClass kClasses[] = {
    {"detached",
     [](int code) {
       CDetachedVerificationResult r(nullptr, code, wxString());
       return Described{r.getDescription(), r.toXML()};
     }},
    {"timestamp",
     [](int code) {
       BareTimestampResult r(code);
       return Described{r.getDescription(), wxString()};
     }},
    {"certificate",
     [](int code) {
       CCertificateVerificationResult r(nullptr, code, wxString());
       return Described{r.getDescription(), r.toXML()};
     }},
    {"signature_item",
     [](int code) {
       CVerificationResultItem r(static_cast<unsigned int>(code));
       return Described{r.getDescription(), wxString()};
     }},
    {"demail_check_code",
     [](int code) {
       CDeMailVerificationResult r(nullptr, code, 0, wxString());
       return Described{r.getDescription(), wxString()};
     }},
    {"demail_code",
     [](int code) {
       CDeMailVerificationResult r(nullptr, 0, code, wxString());
       return Described{r.getDeMailDescription(), r.toXML()};
     }},
};

class CodeDescriptions : public testutil::EnglishTest {};

TEST_F(CodeDescriptions, EveryResultClassDescribesANegativeCodeByItself) {
  for (const ResultClass& c : kClasses) {
    for (const CodeCase& code : kCodes) {
      const Described d = c.build(code.code);
      EXPECT_EQ(B(d.description), code.text) << c.name << " " << code.name;
      if (d.report.empty()) continue;
      EXPECT_NE(B(d.report).find("<resultdescription>" + std::string(code.text) + "</resultdescription>"),
                std::string::npos)
          << c.name << " " << code.name << "\n"
          << B(d.report);
      EXPECT_EQ(B(d.report).find("De-Mail"), std::string::npos) << c.name << " " << code.name;
    }
  }
}

// A De-Mail result asked in another language than the one it was built in answers in that one:
// its texts follow its codes, not the moment it was made.
TEST_F(CodeDescriptions, DeMailTextsAreThoseOfTheLanguageAsked) {
  CDeMailVerificationResult r(nullptr, -22, VESK_E_MEMORY, wxString());
  EXPECT_EQ(B(r.getAllDescription()), "Processing error (code -4), PKCS7 structure incorrect");
  testutil::Language german(0);
  EXPECT_EQ(B(r.getDescription()), "PKCS7 Struktur fehlerhaft");
}

}  // namespace
