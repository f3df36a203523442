// The signer-name step on names in every script and with every separator a distinguished name
// knows (tests/pki/make-texts.sh: certificates by the openssl tool, PDF signatures by openssl cms):
// the signature's /Name, decoded from whichever encoding its signer chose, against the common name
// as the certificate holds it, which openssl's own rendering gives; case ignored as before. The
// provider's check judges such a signature valid, and the provider's own signatures name their
// signer so that the step passes.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/RemoteSignCertificate.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationTypes.h>

#include "foundation/NoCase.h"
#include "provider/VerificationSteps.h"
#include "support/TestCms.h"
#include "support/TestKeyStore.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestTexts.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace veskapi::core;
using testutil::B;
using testutil::textsPath;
using testutil::U;

namespace {

constexpr int kNameWrong = static_cast<int>(0x80000020u);
// Integrity, signer name and validity: the chain and revocation are judged elsewhere.
constexpr int kNameSteps = VO_INTEGRITY | VO_SIGNER_NAME | VO_CERT_VALIDITY;

std::unique_ptr<CSignatureInfoItem> namedItem(const std::string& pdf) {
  return std::make_unique<CSignatureInfoItem>(U(pdf), 0, false, wxString(), false, false, nullptr);
}

// The common name of a certificate file as openssl shows it: one attribute a line, no character
// escaped.
std::string opensslCommonName(const std::string& pem) {
  const std::string out = testutil::openssl(
      {"x509", "-in", pem, "-noout", "-subject", "-nameopt", "sep_multiline,lname,space_eq,utf8"});
  const std::string key = "commonName";
  const size_t at = out.find(key);
  if (at == std::string::npos) return "<none>";
  const size_t value = out.find("= ", at) + 2;
  return out.substr(value, out.find('\n', value) - value);
}

struct NameCase {
  const char* name;
  const char* pdf;
  const char* signer;  // the name case whose certificate signed
  const char* read;    // /Name as the item reads it
  bool passes;
};

std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << c.name; }

class SignerNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SignerNames, NameAgainstTheCommonNameAsHeld) {
  const NameCase& c = GetParam();
  const auto item = namedItem(textsPath(c.pdf));
  ASSERT_EQ(item->getError(), 0);
  EXPECT_EQ(B(item->getSignername()), c.read);
  const std::string cn = opensslCommonName(textsPath(std::string("name-") + c.signer + ".pem"));
  EXPECT_EQ(veskapi::detail::sameIgnoringCase(U(cn), U(c.read)), c.passes) << "openssl: " << cn;
  EXPECT_EQ(item->CheckPerson(), c.passes);
  veskapi::detail::SignerRecord signer;
  ASSERT_TRUE(veskapi::detail::signerRecordOf(item.get(), &signer));
  CVerificationDescriptor d;
  d.setVerificationObject(kNameSteps);
  EXPECT_EQ(veskapi::detail::signatureChecks(*item, *signer.cert, d, nullptr, false),
            c.passes ? 0 : kNameWrong);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SignerNames,
    ::testing::Values(
        NameCase{"polish", "name-polish.pdf", "polish", "\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87",
                 true},
        NameCase{"polish_pdfdoc", "name-polish_pdfdoc.pdf", "polish_pdfdoc", "\xC5\x81ukasz", true},
        NameCase{"greek_utf16le", "name-greek.pdf", "greek",
                 "\xCE\x93\xCE\xB5\xCF\x8E\xCF\x81\xCE\xB3\xCE\xB9\xCE\xBF\xCF\x82 "
                 "\xCE\xA0\xCE\xB1\xCF\x80\xCE\xB1\xCE\xB4\xCF\x8C\xCF\x80\xCE\xBF\xCF\x85\xCE\xBB\xCE\xBF"
                 "\xCF\x82",
                 true},
        NameCase{"cyrillic_utf8", "name-cyrillic.pdf", "cyrillic",
                 "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2", true},
        NameCase{"cjk_utf8_without_mark", "name-cjk.pdf", "cjk",
                 "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E", true},
        NameCase{"beyond_bmp", "name-beyond_bmp.pdf", "beyond_bmp",
                 "\xF0\x9D\x94\x84\xF0\x9D\x94\xA9\xF0\x9D\x94\xA6\xF0\x9D\x94\xA0\xF0\x9D\x94\xA2 "
                 "\xF0\x9F\x98\x80",
                 true},
        NameCase{"rtl_combining", "name-rtl_combining.pdf", "rtl_combining",
                 "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D e\xCC\x81", true},
        NameCase{"equals", "name-equals.pdf", "equals", "a=b", true},
        NameCase{"backslash", "name-backslash.pdf", "backslash", "C:\\Temp\\x", true},
        NameCase{"plus", "name-plus.pdf", "plus", "Anna+Berg", true},
        NameCase{"comma", "name-comma.pdf", "comma", "Muster, Max", true},
        NameCase{"all_separators", "name-all_separators.pdf", "all_separators",
                 "O'Brien, \"Dr.\" <a=b\\c+d/e>", true},
        NameCase{"other_case", "other-plus_other_case.pdf", "plus", "ANNA+berg", true},
        // Folded alike in every host locale, the C locale of a test program included.
        NameCase{"polish_other_case", "other-polish_other_case.pdf", "polish",
                 "\xC5\x81UKASZ \xC5\xBC\xC3\x93\xC5\x81\xC4\x86", true},
        NameCase{"polish_unaccented", "other-polish_unaccented.pdf", "polish", "Lukasz Zolc", false},
        // The distinguished name's text form of "a=b", and the common name cut at its ", ": what
        // the step compared with before, and no name the certificate gives.
        NameCase{"equals_escaped", "other-equals_escaped.pdf", "equals", "a\\3Db", false},
        NameCase{"comma_first_part", "other-comma_first_part.pdf", "comma", "Muster", false}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// The provider's whole check: a signer named in another script is valid.
TEST(SignerNameCheck, ProviderJudgesTheSignaturesValid) {
  CSignatureProvider provider{wxS("tests")};
  CVerificationDescriptor d;
  d.setVerificationObject(kNameSteps);
  for (const char* pdf :
       {"name-polish.pdf", "name-beyond_bmp.pdf", "name-all_separators.pdf", "other-equals_escaped.pdf"}) {
    SCOPED_TRACE(pdf);
    const bool named = std::string(pdf).rfind("name-", 0) == 0;
    CInputDescriptor input(U(textsPath(pdf)));
    std::unique_ptr<CVerificationResult> result(provider.CheckEmbeddedSignatures(&input, &d, nullptr));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getCheckStatus(), named ? 0 : 2);
    ASSERT_EQ(result->getSignatureCount(), 1);
    const wxString report = result->toXML();
    EXPECT_NE(
        report.Find(named ? wxS("<resultcode>0x0</resultcode>") : wxS("<resultcode>0x80000020</resultcode>")),
        wxNOT_FOUND);
  }
}

// A signature the provider makes names its signer as the certificate holds the common name, in
// any script and with "=" or "\" in it, so that its own check of it passes; pdfsig finds it valid.
TEST(SignerNameCheck, OwnSignaturesPassTheStep) {
  testutil::ActiveKeyStore store;
  const char* cases[] = {"polish", "all_separators"};
  for (int i = 0; i < 2; ++i) {
    // Key files are listed in the order of their names.
    bool ok = false;
    testutil::openssl({"pkcs12", "-export", "-in", textsPath(std::string("name-") + cases[i] + ".pem"),
                       "-inkey", testutil::pkiPath("signer.key"), "-passout", "pass:", "-out",
                       store.path("my", std::to_string(i) + ".p12")},
                      &ok);
    ASSERT_TRUE(ok);
  }
  testutil::TempDir dir;
  const std::string in = testutil::onePagePdf(dir.path());
  CSignatureProvider provider{wxS("tests")};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i]);
    std::string der = testutil::readFile(textsPath(std::string("name-") + cases[i] + ".der"));
    CCertRaw signer(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()),
                    CCertRaw::CERT, -1, -1, wxEmptyString, false, i);
    CSignatureDescriptor descriptor;
    descriptor.setProperties(SP_EMBEDDED);
    descriptor.setSignatureHashAlgo(SIG_HASH_SHA256);
    const std::string out = dir.file(std::string(cases[i]) + ".pdf");
    ASSERT_EQ(provider.SignDocument(U(in), U(out), &descriptor, &signer, nullptr).getErrorCode(), 0);
    const auto item = namedItem(out);
    EXPECT_EQ(B(item->getSignername()),
              opensslCommonName(textsPath(std::string("name-") + cases[i] + ".pem")));
    EXPECT_TRUE(item->CheckPerson());
    EXPECT_EQ(testutil::validPdfSignatures(out), 1);
  }
}

// The remote signature's first step names the held certificate's signer as the certificate holds
// the common name too, "=" and "\" included, so that the step passes once the answer is in.
TEST(SignerNameCheck, RemotePreparationNamesTheSignerAsHeld) {
  testutil::TempDir dir;
  const std::string in = testutil::onePagePdf(dir.path());
  const std::string out = dir.file("prepared.pdf");
  std::string der = testutil::readFile(textsPath("name-all_separators.der"));
  CCertRaw signer(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()), CCertRaw::CERT,
                  -1, -1, wxEmptyString, false, -1);
  CRemoteSignCertificate remote(&signer);
  CSignatureDescriptor descriptor;
  descriptor.setProperties(SP_EMBEDDED);
  CSignatureProvider provider{wxS("tests")};
  uint32_t capacity = 0;
  ASSERT_EQ(
      provider.SignDocumentRemotePrepare(U(in), U(out), &descriptor, &remote, SIG_HASH_SHA256, &capacity)
          .getErrorCode(),
      0);
  EXPECT_EQ(B(namedItem(out)->getSignername()), opensslCommonName(textsPath("name-all_separators.pem")));
}

}  // namespace
