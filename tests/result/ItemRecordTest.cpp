/*
 * Tests the report record of a single verification result item built from one signature of a PDF
 * test document. The tests check which elements it writes and their values, and that the text form
 * and the writer form agree through agreeingForms. They also check how the signing time is shown
 * with and without report settings that ask for UTC, and that items keep their own copy of the
 * signature record. The fixture puts two issuer certificates into a key store and sets TZ to
 * Berlin, so a time without a zone comes out with Berlin's winter offset.
 */
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/ReportSettings.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>
#include <veskapi/core/XMLWriter.h>

#include "ResultForms.h"
#include "support/ReportCompare.h"
#include "support/TestCms.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <wx/regex.h>

#include <memory>
#include <string>
#include <vector>

using testutil::FormDifferences;
using testutil::XmlElement;
using veskapi::core::CReportSettings;
using veskapi::core::CSignatureInfoItem;
using veskapi::core::CVerificationResult;
using veskapi::core::CVerificationResultItem;

namespace {

// Reads signature `number` of the file at `path`; every test passes the remaining constructor
// arguments as false, empty and null.
std::unique_ptr<CSignatureInfoItem> record(const std::string& path, int number) {
  return std::make_unique<CSignatureInfoItem>(wxString::FromUTF8(path.c_str()), number, false, wxString(),
                                              false, false, nullptr);
}

// Signed documents of the PDF test set, checked with the test signer's issuers in the key store.
class ItemRecords : public ::testing::Test {
 protected:
  // Both issuers are added before each test, so the certificate chain of the test signer can be
  // built; Pkcs7ItemWithChainInBothForms expects two certificates under cacerts.
  void SetUp() override {
    store.addFile("ca", "root.der", testutil::pkiDer("root"));
    store.addFile("ca", "inter.der", testutil::pkiDer("inter"));
  }

  // A result of one item built from signature `number` of `pdf`, with algorithm data as the
  // document check gives it.
  std::unique_ptr<CVerificationResult> resultOf(const std::string& pdf, int number, unsigned int code = 0) {
    // si is freed when resultOf returns, so the item must hold its own copy of the record, as
    // CopiesOwnTheirRecord shows.
    std::unique_ptr<CSignatureInfoItem> si = record(testutil::pdfPath(pdf), number);
    auto result = std::make_unique<CVerificationResult>(nullptr, false);
    // The item is handed to the result with appendResultItem and is not deleted here.
    auto* item = new CVerificationResultItem(code, si.get());
    item->setDigestAlgoName(wxS("SHA-256"));
    item->setCipherAlgoName(wxS("RSA"));
    // Written as "31.12.2030" in the report. Only the digest's suitability and the cipher's verify
    // suitability are set, so cipher/securitysuitable comes out empty.
    wxDateTime until(31, wxDateTime::Dec, 2030);
    item->setDigestAlgoSuitability(&until);
    item->setCipherAlgoSuitabilityVerify(&until);
    result->appendResultItem(item);
    return result;
  }

  // cades.pdf's reason ends in the euro sign, which the text form narrows to a blank.
  static XmlElement bothForms(CVerificationResult& r, FormDifferences allowed = FormDifferences()) {
    // The element path is absolute, while at() takes paths relative to the first signature.
    allowed.narrowedText("/verification/signatures/signature/details/reason");
    return agreeingForms(r, allowed);
  }

  // "(absent)" keeps a missing element apart from an empty one, such as cipher/securitysuitable,
  // which is present but empty.
  static std::string at(const XmlElement& root, const std::string& path) {
    const XmlElement* e = root.find("signatures/signature/" + path);
    return e ? e->text : std::string("(absent)");
  }

  // Keeps document order; a null element gives an empty list, so a failed comparison prints what
  // was expected.
  static std::vector<std::string> childNames(const XmlElement* e) {
    std::vector<std::string> names;
    if (e)
      for (const XmlElement& c : e->children) names.push_back(c.name);
    return names;
  }

  // Holds for the fixture's whole lifetime, including every Timestamps case.
  testutil::ScopedEnv tz{"TZ", "Europe/Berlin"};
  testutil::ActiveKeyStore store;
};

TEST_F(ItemRecords, Pkcs7ItemWithChainInBothForms) {
  std::unique_ptr<CVerificationResult> r = resultOf("pdfsig1.pdf", 0);
  // The result holds only the item made by resultOf, so its first entry is that item.
  auto* item = static_cast<CVerificationResultItem*>(r->getResults()->GetFirst()->GetData());
  ASSERT_TRUE(item->hasSignature());
  ASSERT_NE(item->getCertificate(), nullptr);
  const XmlElement root = bothForms(*r);
  EXPECT_EQ(childNames(root.find("signatures/signature")),
            (std::vector<std::string>{"status", "details", "certchain"}));
  EXPECT_EQ(childNames(root.find("signatures/signature/details")),
            (std::vector<std::string>{"timestamp", "signer", "issuer", "location", "reason", "signedhash",
                                      "calculatedhash", "subfilter", "algorithms"}));
  EXPECT_EQ(at(root, "status/checkflags/sigcoversdoc"), "true");
  EXPECT_EQ(at(root, "details/issuer"), "Test Issuing CA");
  EXPECT_EQ(at(root, "details/reason"), "peer test");
  EXPECT_EQ(at(root, "details/subfilter"), "adbe.pkcs7.detached");
  // 64 upper-case hex digits, the length of a SHA-256 hash.
  EXPECT_TRUE(
      wxRegEx(wxS("^[0-9A-F]{64}$")).Matches(wxString::FromUTF8(at(root, "details/calculatedhash").c_str())))
      << at(root, "details/calculatedhash");
  EXPECT_EQ(at(root, "details/signedhash"), at(root, "details/calculatedhash"));
  // Matches the form "15.02.2010, 10:30:00 +01'00\"": the date, the time, and the offset with
  // hours and minutes.
  EXPECT_TRUE(
      wxRegEx(wxS("^[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}, [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{2}'[0-9]{2}\"$"))
          .Matches(wxString::FromUTF8(at(root, "details/timestamp").c_str())))
      << at(root, "details/timestamp");
  EXPECT_EQ(at(root, "details/algorithms/digest/name"), "SHA-256");
  EXPECT_EQ(at(root, "details/algorithms/digest/securitysuitable"), "31.12.2030");
  EXPECT_EQ(at(root, "details/algorithms/cipher/securitysuitable"), "");
  EXPECT_EQ(at(root, "details/algorithms/cipher/securitysuitableverify"), "31.12.2030");
  // The signer's certificate comes first, then cacerts with one certificate for each issuer added
  // in SetUp.
  EXPECT_EQ(childNames(root.find("signatures/signature/certchain")),
            (std::vector<std::string>{"certificate", "cacerts"}));
  EXPECT_EQ(childNames(root.find("signatures/signature/certchain/cacerts")),
            (std::vector<std::string>{"certificate", "certificate"}));
}

TEST_F(ItemRecords, CoversDocumentFlagOfTheRecord) {
  std::unique_ptr<CVerificationResult> r = resultOf("appended.pdf", 0);
  // The record's flag is false for this document, and both forms must write it as "false".
  EXPECT_EQ(at(bothForms(*r), "status/checkflags/sigcoversdoc"), "false");
}

TEST_F(ItemRecords, Pkcs1ItemTakesThePkcs1Signer) {
  std::unique_ptr<CVerificationResult> r = resultOf("rsa-sha1.pdf", 0);
  auto* item = static_cast<CVerificationResultItem*>(r->getResults()->GetFirst()->GetData());
  ASSERT_NE(item->getCertificate(), nullptr);
  EXPECT_EQ(item->getIssuerName(), wxS("Test Issuing CA"));
  // Only the text form names the issuers of a PKCS#1 signer.
  FormDifferences allowed;
  // The two forms may differ only in this element; any other difference still fails.
  allowed.absentFromWriterForm("/verification/signatures/signature/certchain/cacerts");
  const XmlElement root = bothForms(*r, allowed);
  EXPECT_EQ(at(root, "details/subfilter"), "adbe.x509.rsa_sha1");
  EXPECT_EQ(childNames(root.find("signatures/signature/certchain")),
            (std::vector<std::string>{"certificate", "cacerts"}));
}

// A sub-filter is the document's text: markup in it stays text and hides nothing.
TEST_F(ItemRecords, SubFilterWithMarkupIsEscaped) {
  testutil::TempDir dir;
  std::string pdf = testutil::readFile(testutil::pdfPath("cades.pdf"));
  const std::string from = "/SubFilter /ETSI.CAdES.detached";
  // In PDF name syntax #3C reads as '<', so the record's sub-filter becomes "ETS<!--s.detached".
  // Keeping the length unchanged leaves every byte offset in the file valid.
  const std::string to = "/SubFilter /ETS#3C!--s.detached";  // same length: offsets stay
  ASSERT_EQ(from.size(), to.size());
  const size_t pos = pdf.find(from);
  ASSERT_NE(pos, std::string::npos);
  pdf.replace(pos, from.size(), to);
  testutil::writeFile(dir.file("markup.pdf"), pdf);

  std::unique_ptr<CSignatureInfoItem> si = record(dir.file("markup.pdf"), 0);
  ASSERT_EQ(si->getSubFilter(), wxS("ETS<!--s.detached"));
  auto result = std::make_unique<CVerificationResult>(nullptr, false);
  // With this code the item's checkresult must read FAILURE, as checked below.
  result->appendResultItem(new CVerificationResultItem(0x80000001u, si.get()));
  const wxString text = result->toXML();
  // The text form escapes '<' as &lt;, so the markup cannot open a comment that would hide the
  // following elements.
  EXPECT_NE(text.Find(wxS("<subfilter>ETS&lt;!--s.detached</subfilter>")), wxNOT_FOUND) << testutil::B(text);
  const XmlElement root = bothForms(*result);
  EXPECT_EQ(at(root, "details/subfilter"), "ETS<!--s.detached");
  EXPECT_EQ(at(root, "status/checkresult"), "FAILURE");
}

struct StampCase {
  int signature;  // of dates.pdf
  const char* withoutSettings;
  // Written without a zone suffix, unlike withoutSettings.
  const char* inUtc;  // with report settings that ask for UTC
};

class Timestamps : public ItemRecords, public ::testing::WithParamInterface<StampCase> {};

TEST_P(Timestamps, StatedZoneOrSettings) {
  const StampCase& c = GetParam();
  // For example, signature 1 at 10:30 with offset -05'30" is shown as 16:00 in UTC, and signature
  // 0 at 10:30 with +01'00" is shown as 09:30.
  std::unique_ptr<CVerificationResult> r = resultOf("dates.pdf", c.signature);
  EXPECT_EQ(at(bothForms(*r), "details/timestamp"), c.withoutSettings);
  CReportSettings utc;
  utc.setTimeUTC(true);
  r->AttachReportSettings(&utc);
  EXPECT_EQ(at(bothForms(*r), "details/timestamp"), c.inUtc);
}

INSTANTIATE_TEST_SUITE_P(
    DatesPdf, Timestamps,
    ::testing::Values(StampCase{0, "15.02.2010, 10:30:00 +01'00\"", "15.02.2010, 09:30:00"},
                      StampCase{1, "15.02.2010, 10:30:00 -05'30\"", "15.02.2010, 16:00:00"},
                      StampCase{2, "15.02.2010, 10:30:00 +00'00\"", "15.02.2010, 10:30:00"},
                      StampCase{3, "15.02.2010, 10:30:00 +01'00\"", "15.02.2010, 09:30:00"},
                      StampCase{4, "15.02.2010, 10:30:00 +01'00\"", "15.02.2010, 09:30:00"},
                      // No zone: Berlin's winter time, named as such.
                      StampCase{5, "15.02.2010, 10:30:00 +01'00\"", "15.02.2010, 09:30:00"},
                      // Month 13 names no date.
                      StampCase{7, "", ""},
                      StampCase{8, "15.02.2010, 10:30:00 +01'00\"", "15.02.2010, 09:30:00"}),
    [](const ::testing::TestParamInfo<StampCase>& info) {
      // Gives test names such as signature_0.
      return "signature_" + std::to_string(info.param.signature);
    });

TEST_F(ItemRecords, CopiesOwnTheirRecord) {
  std::unique_ptr<CSignatureInfoItem> si = record(testutil::pdfPath("pdfsig1.pdf"), 0);
  auto* item = new CVerificationResultItem(0u, si.get());
  // The record is gone before the copy is made, so the copy can only take it from the item.
  si.reset();
  CVerificationResultItem copy(item);
  EXPECT_NE(copy.getSI(), item->getSI());
  const wxString before = item->toXML(1, nullptr);
  // After the original is deleted, the copy must still give the same text form, so it owns its
  // record rather than sharing the original's.
  delete item;
  EXPECT_TRUE(copy.hasSignature());
  EXPECT_EQ(copy.toXML(1, nullptr), before);

  // setSI keeps a copy and ignores null; texts taken at construction stay.
  CVerificationResultItem plain(0u);
  std::unique_ptr<CSignatureInfoItem> other = record(testutil::pdfPath("rsa-sha1.pdf"), 0);
  plain.setSI(other.get());
  ASSERT_TRUE(plain.hasSignature());
  EXPECT_NE(plain.getSI(), other.get());
  // The item's own copy; passing null to setSI must keep this same record.
  CSignatureInfoItem* held = plain.getSI();
  plain.setSI(nullptr);
  EXPECT_EQ(plain.getSI(), held);
  // plain was built without a record, so it has no certificate even after setSI.
  EXPECT_EQ(plain.getCertificate(), nullptr);
}

TEST_F(ItemRecords, NullRecordGivesAnItemWithoutOne) {
  // The cast selects the constructor that takes a signature record and passes it null.
  CVerificationResultItem item(0u, static_cast<CSignatureInfoItem*>(nullptr));
  EXPECT_FALSE(item.hasSignature());
  EXPECT_EQ(item.getCertificate(), nullptr);
  // An item without a record gives the time at Unix time 0.
  EXPECT_EQ(item.getSignatureTime(), wxDateTime(static_cast<time_t>(0)));
}

}  // namespace
