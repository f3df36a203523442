// The check steps shared by every verification: how a revocation answer becomes findings, the
// choice of responder address, the signer record of PKCS#7 signatures made by openssl cms
// (PKCS#1 v1.5, RSASSA-PSS, EC, an unknown digest), the suitability values in catalogue and plain
// form, and the run settings as a result's summary shows them.

#include <veskapi/AlgoSuitabilityChecker.h>
#include <veskapi/core/AlgorithmSuitability.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/OcspURLTable.h>
#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/ReportSettings.h>
#include <veskapi/core/RevokationCache.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/VerificationDescriptor.h>

#include "provider/VerificationSteps.h"
#include "result/FakeResult.h"
#include "support/TestCms.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <wx/list.h>

#include <memory>
#include <string>

using veskapi::core::CAlgorithmSuitability;
using veskapi::core::CInputDescriptor;
using veskapi::core::COcspURLTable;
using veskapi::core::CPkcs7info;
using veskapi::core::CReportSettings;
using veskapi::core::CRevokationCache;
using veskapi::core::CSignatureInfoItem;
using veskapi::core::CVerificationDescriptor;
using veskapi::detail::kRevokedAfterSigning;
using veskapi::detail::kRevokedBeforeSigning;
using veskapi::detail::revocationFindings;
using veskapi::detail::SignerRecord;
using veskapi::detail::SuitabilityValues;

using testutil::U;
namespace {

// Codes that signatureChecks is expected to return in the SignatureSequence cases, written as
// unsigned hex and cast so they compare equal to the int result.
constexpr int kIntegrityWrongCode = static_cast<int>(0x80000001u);
constexpr int kSignerNameWrongCode = static_cast<int>(0x80000020u);
constexpr int kOutsideCode = static_cast<int>(0x80004000u);

// Converts a wxString to std::string through UTF-8, for gtest comparisons and substring searches.
std::string str(const wxString& s) { return std::string(s.utf8_str()); }

// ---- revocation answer to findings

const wxDateTime kNoTime(wxLongLong(0));
const wxDateTime kRevokedAt(wxLongLong(1717243200) * 1000);  // 2024-06-01 12:00:00 UTC
// One second before and one second after the revocation instant, to test each side of the
// boundary; kRevokedAt itself is also used as a signing time.
const wxDateTime kBefore(wxLongLong(1717243199) * 1000);
const wxDateTime kAfter(wxLongLong(1717243201) * 1000);
// Default-constructed and therefore invalid, unlike kNoTime, which is a valid time at the epoch;
// the cases treat the two differently.
const wxDateTime kUnset;

// answer is the raw revocation result, revoked and signing are the two times, and findings is the
// expected output of revocationFindings.
struct FindingCase {
  const char* name;
  int answer;
  wxDateTime revoked;
  wxDateTime signing;
  int findings;
};

// Printing only the name keeps gtest's output readable for a struct holding wxDateTime values.
std::ostream& operator<<(std::ostream& os, const FindingCase& c) { return os << c.name; }

class RevocationFindings : public ::testing::TestWithParam<FindingCase> {};

TEST_P(RevocationFindings, FromAnswerRevocationTimeAndSigningTime) {
  const FindingCase& c = GetParam();
  EXPECT_EQ(revocationFindings(c.answer, c.revoked, c.signing), c.findings);
}

// The table states the rule: a kRevokedBeforeSigning answer with valid times becomes
// kRevokedAfterSigning when signing is at or before the revocation (kRevokedAt, kBefore) and stays
// before-signing when signing is later (kAfter); an invalid revocation or signing time yields
// kRevokedBeforeSigning, even from a kRevokedAfterSigning answer; a revocation time at the epoch
// keeps the answer as given; any other code passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Steps, RevocationFindings,
    ::testing::Values(
        FindingCase{"Good", 0, kNoTime, kAfter, 0},
        FindingCase{"RevokedAtSigning", kRevokedBeforeSigning, kRevokedAt, kRevokedAt, kRevokedAfterSigning},
        FindingCase{"RevokedAfterSigning", kRevokedBeforeSigning, kRevokedAt, kBefore, kRevokedAfterSigning},
        FindingCase{"RevokedBeforeSigning", kRevokedBeforeSigning, kRevokedAt, kAfter, kRevokedBeforeSigning},
        FindingCase{"RevokedUnsetTime", kRevokedBeforeSigning, kUnset, kBefore, kRevokedBeforeSigning},
        FindingCase{"RevokedUnsetTimeUnknownSigning", kRevokedBeforeSigning, kUnset, kUnset,
                    kRevokedBeforeSigning},
        FindingCase{"UnknownSigningTime", kRevokedBeforeSigning, kRevokedAt, kUnset, kRevokedBeforeSigning},
        FindingCase{"WarningAnswerUnknownSigningTime", kRevokedAfterSigning, kRevokedAt, kUnset,
                    kRevokedBeforeSigning},
        FindingCase{"RevokedWithoutTimeKeepsVerdict", kRevokedBeforeSigning, kNoTime, kAfter,
                    kRevokedBeforeSigning},
        FindingCase{"WarningWithoutTimeKeepsVerdict", kRevokedAfterSigning, kNoTime, kAfter,
                    kRevokedAfterSigning},
        FindingCase{"OtherCodeAsItIs", static_cast<int>(0x80000080u), kRevokedAt, kAfter,
                    static_cast<int>(0x80000080u)},
        FindingCase{"OtherBitsOrRevokedBitIgnoreTime", static_cast<int>(0x80000414u), kRevokedAt, kBefore,
                    static_cast<int>(0x80000414u)}),
    [](const ::testing::TestParamInfo<FindingCase>& info) { return std::string(info.param.name); });

// ---- responder address

struct UrlCase {
  const char* name;
  // Each tuple becomes one COcspURLTable row: the issuer name, the responder URL and whether the
  // row is enabled.
  std::vector<std::tuple<const char*, const char*, bool>> rows;  // issuer, url, enabled
  const char* descriptorUrl;
  const char* expected;
};

std::ostream& operator<<(std::ostream& os, const UrlCase& c) { return os << c.name; }

class ResponderUrl : public ::testing::TestWithParam<UrlCase> {};

// responderUrl picks the URL for the issuer Test Intermediate CA from the descriptor's row table
// when one is set, and otherwise falls back to the descriptor's own URL.
TEST_P(ResponderUrl, ChosenForTheIssuer) {
  const UrlCase& c = GetParam();
  CVerificationDescriptor descriptor;
  descriptor.setURL(U(c.descriptorUrl));
  wxList rows;
  // wxList stores raw pointers only, so the rows are owned here and must outlive the call to
  // responderUrl.
  std::vector<std::unique_ptr<COcspURLTable>> owned;
  for (const auto& [issuer, url, enabled] : c.rows) {
    owned.push_back(std::make_unique<COcspURLTable>(U(issuer), U(url), wxString(), enabled));
    rows.Append(owned.back().get());
  }
  // With no rows the table is left unset, which is what makes the NoRows cases fall back to the
  // descriptor URL.
  if (!c.rows.empty()) descriptor.setOcspUrl(&rows);
  EXPECT_EQ(str(veskapi::detail::responderUrl(descriptor, wxS("Test Intermediate CA"))), c.expected);
}

// The cases show that matching ignores letter case, skips disabled rows and takes the first
// enabled match, and that a table with no match yields an empty URL instead of the descriptor's.
INSTANTIATE_TEST_SUITE_P(
    Steps, ResponderUrl,
    ::testing::Values(UrlCase{"NoRowsDescriptorUrl", {}, "http://127.0.0.1:1/crl", "http://127.0.0.1:1/crl"},
                      UrlCase{"NoRowsNoUrl", {}, "", ""},
                      UrlCase{"RowsWithoutMatchSendNothing",
                              {{"Other CA", "http://127.0.0.1:2/ocsp", true}},
                              "http://127.0.0.1:1/crl",
                              ""},
                      UrlCase{"DisabledMatchSkipped",
                              {{"test intermediate ca", "http://127.0.0.1:3/off", false},
                               {"TEST INTERMEDIATE CA", "http://127.0.0.1:4/on", true}},
                              "http://127.0.0.1:1/crl",
                              "http://127.0.0.1:4/on"},
                      UrlCase{"FirstEnabledMatch",
                              {{"Test Intermediate CA", "http://127.0.0.1:5/a", true},
                               {"Test Intermediate CA", "http://127.0.0.1:6/b", true}},
                              "",
                              "http://127.0.0.1:5/a"}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

// ---- signer record and suitability

std::unique_ptr<CPkcs7info> record(const std::string& file) {
  // The CMS fixture is parsed from memory; a nonzero getError is reported with the file name, but
  // the record is returned anyway.
  std::string bytes = testutil::cmsFile(file);
  auto r = std::make_unique<CPkcs7info>(reinterpret_cast<unsigned char*>(bytes.data()),
                                        static_cast<unsigned int>(bytes.size()), false, wxString());
  EXPECT_EQ(r->getError(), 0) << file;
  return r;
}

CAlgorithmSuitability& shippedCatalogue() {
  // Built once on first use and never freed, so every test that needs it shares one parsed
  // catalogue; a failing Initialize is reported in whichever test calls first.
  static CAlgorithmSuitability* catalogue = [] {
    auto* c = new CAlgorithmSuitability();
    EXPECT_TRUE(c->Initialize(wxString::FromUTF8(VESKAPI_SOURCE_DIR "/data/algorithm-catalogue.xml")));
    return c;
  }();
  return *catalogue;
}

// digestId is the identifier that signerRecordOf should report, 0 for the digest the cases call
// unknown; pss says whether the RSASSA-PSS scheme was detected.
struct SignerCase {
  const char* file;
  int digestId;
  bool pss;
  const char* digestName;  // plain form
  const char* cipherName;  // plain form
};

std::ostream& operator<<(std::ostream& os, const SignerCase& c) { return os << c.file; }

class SignerSteps : public ::testing::TestWithParam<SignerCase> {};

TEST_P(SignerSteps, RecordAndPlainNames) {
  const SignerCase& c = GetParam();
  auto r = record(c.file);
  SignerRecord signer;
  // The record's certificate must be the very pointer the CMS record returns for signer 0.
  ASSERT_TRUE(veskapi::detail::signerRecordOf(r.get(), &signer));
  EXPECT_EQ(signer.cert, r->getSignerCert(0));
  EXPECT_EQ(signer.digestId, c.digestId);
  EXPECT_EQ(signer.pss, c.pss);

  // Checkers without a catalogue, one per suitability type, so plain defaults are the only source
  // of names and dates.
  const AlgoSuitabilityChecker signing(nullptr, SUITABILITYTYPE_SIGNATURE);
  const AlgoSuitabilityChecker verification(nullptr, SUITABILITYTYPE_VERIFICATION);
  // The last argument selects catalogue form; false asks for the plain names that the case lists.
  const SuitabilityValues plain = veskapi::detail::suitabilityOf(signer, signing, verification, false);
  EXPECT_EQ(str(plain.digestName), c.digestName);
  EXPECT_EQ(str(plain.cipherName), c.cipherName);
  // Without a catalogue both forms agree.
  const SuitabilityValues catalogueForm = veskapi::detail::suitabilityOf(signer, signing, verification, true);
  EXPECT_EQ(catalogueForm.digestName, plain.digestName);
  EXPECT_EQ(catalogueForm.cipherName, plain.cipherName);
  EXPECT_EQ(catalogueForm.digestUntil.IsValid(), plain.digestUntil.IsValid());
  // For a known digest the plain dates equal the checker's own answer for that id; for id 0 all
  // four until-dates stay invalid.
  if (signer.digestId > 0) {
    EXPECT_TRUE(plain.digestUntil.IsSameDate(signing.getDigestAlgoSuitability(signer.digestId)));
    EXPECT_TRUE(plain.digestUntilVerify.IsSameDate(verification.getDigestAlgoSuitability(signer.digestId)));
  } else {
    EXPECT_FALSE(plain.digestUntil.IsValid());
    EXPECT_FALSE(plain.cipherUntil.IsValid());
    EXPECT_FALSE(plain.digestUntilVerify.IsValid());
    EXPECT_FALSE(plain.cipherUntilVerify.IsValid());
  }
}

// Ids 4 and 5 go with SHA256 and SHA384 here; the cipher name carries the key size for RSA, a PSS
// prefix for RSASSA-PSS, and no size for ECDSA.
INSTANTIATE_TEST_SUITE_P(Steps, SignerSteps,
                         ::testing::Values(SignerCase{"detached.p7s", 4, false, "SHA256", "RSA2048"},
                                           SignerCase{"pss.p7s", 4, true, "SHA256", "RSASSA-PSS2048"},
                                           SignerCase{"ec.p7s", 5, false, "SHA384", "ECDSA"},
                                           SignerCase{"md-sha3-256.p7s", 0, false, "unknown", "unknown"}),
                         [](const ::testing::TestParamInfo<SignerCase>& info) {
                           // The file name, passed through testutil::caseName, becomes the test's
                           // suffix.
                           return testutil::caseName(info.param.file);
                         });

TEST(Steps, NoSignerRecordWithoutCertificate) {
  // The signer's certificate is not in the set: a parsed record without signer certificate.
  auto r = record("keyid-missing.p7s");
  SignerRecord signer;
  // A record that parsed but lacks the signer certificate gives false and leaves cert null.
  EXPECT_FALSE(veskapi::detail::signerRecordOf(r.get(), &signer));
  EXPECT_EQ(signer.cert, nullptr);
  // The cast picks the CPkcs7info overload; a null record also gives false.
  EXPECT_FALSE(veskapi::detail::signerRecordOf(static_cast<const CPkcs7info*>(nullptr), &signer));
}

// With the shipped catalogue, catalogue form takes the signing digest's name and end date from the
// catalogue entry for id 4, while plain form keeps SHA256 and RSA2048; the verification dates come
// out the same in both forms.
TEST(Steps, CatalogueFormPrefersTheCatalogueEntry) {
  auto r = record("detached.p7s");
  SignerRecord signer;
  ASSERT_TRUE(veskapi::detail::signerRecordOf(r.get(), &signer));
  CAlgorithmSuitability& catalogue = shippedCatalogue();
  const AlgoSuitabilityChecker signing(&catalogue, SUITABILITYTYPE_SIGNATURE);
  const AlgoSuitabilityChecker verification(&catalogue, SUITABILITYTYPE_VERIFICATION);
  const SuitabilityValues withEntry = veskapi::detail::suitabilityOf(signer, signing, verification, true);
  const SuitabilityValues plain = veskapi::detail::suitabilityOf(signer, signing, verification, false);
  const AlgoSuitabilityInfo digestEntry = signing.getDigestAlgoSuitabilityInfo(4);
  // The comparison means something only if id 4 really comes from the catalogue, so this
  // precondition stops the test otherwise.
  ASSERT_TRUE(digestEntry.fromCatalogue);
  EXPECT_EQ(withEntry.digestName, digestEntry.name);
  EXPECT_TRUE(withEntry.digestUntil.IsSameDate(digestEntry.endOfValidity));
  EXPECT_EQ(str(plain.digestName), "SHA256");
  EXPECT_EQ(str(plain.cipherName), "RSA2048");
  EXPECT_TRUE(withEntry.digestUntilVerify.IsSameDate(plain.digestUntilVerify));
  EXPECT_TRUE(withEntry.cipherUntilVerify.IsSameDate(plain.cipherUntilVerify));
}

// ---- the checks of one signature (PDFs of tests/pki/make-pdfs.sh)

std::unique_ptr<CSignatureInfoItem> pdfItem(const std::string& file, int n) {
  // Signature number n of a PDF fixture; the other constructor arguments are false, empty or null
  // in every use here.
  return std::make_unique<CSignatureInfoItem>(U(testutil::pdfPath(file)), n, false, wxString(), false, false,
                                              nullptr);
}

// steps is the verification object mask handed to the descriptor, and code is the expected result
// of signatureChecks.
struct SequenceCase {
  const char* name;
  const char* file;
  int signature;
  int steps;
  int code;
};

std::ostream& operator<<(std::ostream& os, const SequenceCase& c) { return os << c.name; }

class SignatureSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SignatureSequence, FindingsOfTheChosenSteps) {
  const SequenceCase& c = GetParam();
  auto item = pdfItem(c.file, c.signature);
  SignerRecord signer;
  ASSERT_TRUE(veskapi::detail::signerRecordOf(item.get(), &signer));
  CVerificationDescriptor d;
  d.setVerificationObject(c.steps);
  // Called without a revocation cache, so the mask alone selects which findings can show up in the
  // code.
  EXPECT_EQ(veskapi::detail::signatureChecks(*item, *signer.cert, d, nullptr, false), c.code);
}

// cades.pdf: intact, /Name the signer's, dated 2025-03-01 by its dictionary. cades2.pdf #1: /Name
// "Second". flipped.pdf: cades.pdf with a byte of the signed range changed. rsa-sha1.pdf: PKCS#1
// without any date, so 1970, before the certificate.
INSTANTIATE_TEST_SUITE_P(
    Steps, SignatureSequence,
    ::testing::Values(SequenceCase{"Intact", "cades.pdf", 0, 0x0B, 0},
                      SequenceCase{"NameMismatch", "cades2.pdf", 1, 0x03, kSignerNameWrongCode},
                      SequenceCase{"NameStepOff", "cades2.pdf", 1, 0x01, 0},
                      SequenceCase{"FlippedByte", "flipped.pdf", 0, 0x03, kIntegrityWrongCode},
                      SequenceCase{"FlippedByteIntegrityOff", "flipped.pdf", 0, 0x0A, 0},
                      SequenceCase{"Pkcs1OutsideValidity", "rsa-sha1.pdf", 0, 0x0B, kOutsideCode},
                      SequenceCase{"Pkcs1ValidityOff", "rsa-sha1.pdf", 0, 0x03, 0}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// Even with mask 0, signatureChecks returns 0, still hangs the given cache on the signer
// certificate and sets the item's date as its signature time.
TEST(Steps, NoStepsStillAttachCacheAndSigningTime) {
  auto item = pdfItem("cades.pdf", 0);
  SignerRecord signer;
  ASSERT_TRUE(veskapi::detail::signerRecordOf(item.get(), &signer));
  CVerificationDescriptor d;
  d.setVerificationObject(0);
  CRevokationCache cache;
  EXPECT_EQ(veskapi::detail::signatureChecks(*item, *signer.cert, d, &cache, false), 0);
  EXPECT_EQ(signer.cert->getRevocationList(), &cache);
  EXPECT_EQ(signer.cert->getSignatureTime(), item->getDate());
}

// One SignerRecord is reused across items, so each successful call overwrites it: a PKCS#1 item
// yields its certificate and id 1, a CAdES item its first CMS signer and id 4, and an unreadable
// PDF gives false with a fresh record's cert still null.
TEST(Steps, SignerRecordOfItems) {
  auto pkcs1 = pdfItem("rsa-sha1.pdf", 0);
  SignerRecord signer;
  ASSERT_TRUE(veskapi::detail::signerRecordOf(pkcs1.get(), &signer));
  EXPECT_EQ(signer.cert, pkcs1->getPkcs1Info()->getSignerCert());
  EXPECT_EQ(signer.digestId, 1);
  EXPECT_FALSE(signer.pss);

  auto cades = pdfItem("cades.pdf", 0);
  ASSERT_TRUE(veskapi::detail::signerRecordOf(cades.get(), &signer));
  EXPECT_EQ(signer.cert, cades->getPkcs7Info()->getSignerCert(0));
  EXPECT_EQ(signer.digestId, 4);

  SignerRecord none;
  EXPECT_FALSE(veskapi::detail::signerRecordOf(pdfItem("garbage.pdf", 0).get(), &none));
  EXPECT_EQ(none.cert, nullptr);
}

// ---- run settings

TEST(Steps, RunSettingsInTheSummary) {
  CInputDescriptor input(wxS("/nowhere/doc.pdf"));
  CVerificationDescriptor descriptor;
  // With these descriptor values, the summary must show revocation as true and the descriptor's
  // URL as revocationurl.
  descriptor.setVerificationModel(1);
  descriptor.setVerificationObject(0x1F);
  descriptor.setVerificationMethod(4);
  descriptor.setURL(wxS("http://127.0.0.1:1/inter.crl"));
  CReportSettings report;
  // Attached to the descriptor so that applyRunSettings can hand it to the result, which it must
  // do only in full mode.
  descriptor.setReportSettings(&report);
  CAlgorithmSuitability catalogue;
  catalogue.setPolicyname(wxS("Policy P"));

  // Both modes share the host, application and revocation fields; only full mode adds the
  // catalogue's policy name and hands over the report settings.
  for (bool full : {true, false}) {
    // A fresh result for each mode, so fields written in the first pass cannot satisfy the second.
    FakeResult result(&input);
    veskapi::detail::RunSettings settings;
    settings.catalogue = &catalogue;
    settings.client = wxS("Client C");
    settings.host = wxS("Host H");
    settings.full = full;
    veskapi::detail::applyRunSettings(result, descriptor, settings);
    const std::string summary = str(result.getPreamble());
    EXPECT_NE(summary.find("<host>Host H</host>"), std::string::npos) << summary;
    EXPECT_NE(summary.find("<application>Client C</application>"), std::string::npos) << summary;
    EXPECT_NE(summary.find("<revocation>true</revocation>"), std::string::npos) << summary;
    EXPECT_NE(summary.find("<revocationurl>http://127.0.0.1:1/inter.crl</revocationurl>"), std::string::npos)
        << summary;
    EXPECT_EQ(summary.find("<policyname>Policy P</policyname>") != std::string::npos, full) << summary;
    EXPECT_EQ(result.getReportSettings(), full ? &report : nullptr);
  }
}

}  // namespace
