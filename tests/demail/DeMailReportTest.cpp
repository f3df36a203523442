/*
 * Tests the XML report that CDeMailVerificationResult renders for a checked mail. One golden text
 * covers the whole body for a signed mailbox part with a chain of two. A table of situations fills
 * a fresh result through setters, then checks the parsed tree. Further tests cover hostile header
 * values and a null writer. Most checks go through agreeingForms, which takes the result and the
 * differences that deMailDifferences allows between the report's two forms, and returns the parsed
 * root that the checks read. The fixture supplies the checked input file and the Berlin zone in
 * which send times are printed.
 */
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/MailBoxItem.h>
#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/VerificationError.h>
#include <veskapi/core/XMLTools.h>

#include "demail/DeMailFixture.h"
#include "result/ResultForms.h"
#include "support/TestCms.h"
#include "support/TestPki.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using testutil::XmlElement;
using veskapi::core::CCertRaw;
using veskapi::core::CDeMailVerificationResult;
using veskapi::core::CMailBoxItem;
using veskapi::core::CPkcs1info;
using veskapi::core::CVerificationError;
using veskapi::core::XMLTools;

namespace {

// The differences the De-Mail report allows between its two forms besides the rendering time.
testutil::FormDifferences deMailDifferences(const std::string& body = "/verification") {
  // Each entry is a path below the report body where the two forms may differ. The mustbesigned
  // flag and every check flag, two or three levels below checkflags, may differ in boolean text.
  // securitysuitableverify under each algorithm may be absent from the text form.
  testutil::FormDifferences allowed;
  allowed.boolText(body + "/demail/mustbesigned");
  const std::string flags = body + "/signatures/signature/status/checkflags";
  allowed.boolText(flags + "/*/*");
  allowed.boolText(flags + "/revocation/*/*");
  allowed.absentFromTextForm(body + "/signatures/signature/details/algorithms/*/securitysuitableverify");
  return allowed;
}

std::vector<std::string> childNames(const XmlElement& e) {
  std::vector<std::string> names;
  for (const XmlElement& c : e.children) names.push_back(c.name);
  return names;
}

std::string text(const XmlElement& root, const std::string& path) {
  const XmlElement* e = root.find(path);
  // A missing element yields a marker naming the path instead of "". That way, an expected ""
  // tells an empty element apart from an absent one.
  return e ? e->text : "<missing " + path + ">";
}

// A De-Mail header signature record: nothing read, no signing time.
CPkcs1info deMailRecord() { return CPkcs1info(wxString(), 0, false, false, wxString(), true, nullptr); }

class DeMailReport : public DeMailFixture {
 protected:
  // Expected texts go through the same special-character replacement the report uses, so markup
  // characters in names and messages compare equal.
  wxString escaped(const wxString& value) { return XMLTools::replaceSpecialChars(value); }
};

TEST_F(DeMailReport, GoldenSignedMailboxPartWithAChainOfTwo) {
  testutil::ActiveKeyStore store;
  store.addFile("ca", "root.der", testutil::pkiDer("root"));
  store.addFile("ca", "inter.der", testutil::pkiDer("inter"));
  std::unique_ptr<CCertRaw> signer = pkiCert("signer");
  // The chain of two is found through the root and intermediate placed in the active key store's
  // ca folder. Pinning its size makes the two cacerts checked below certain.
  ASSERT_EQ(signer->GetChainSize(), 2);

  CDeMailVerificationResult r(&input, 0, 0, wxString());
  CMailBoxItem item(100, 900, wxS("From a@b.de"));
  // Index 2 is reported as partindex 3. The report counts parts from one, just as index 0 becomes
  // 1 in the FirstMailboxPart situation.
  item.setIndex(2);
  r.setMailBoxItem(&item);
  r.setDeMailVersion(wxS("2.0"));
  r.setDeMailMustBeSigned(true);
  // 10:30:05 at +0000 is printed as sendtime 11:30:05, because the fixture's Berlin zone is UTC+1
  // in January. The date is written day.month.year.
  r.setDeMailDate(wxS("Tue, 14 Jan 2025 10:30:05 +0000"));
  r.appendDeMailHeader(wxS("From"), wxS("a@b.de"));
  // Received is not among the reported headers, so it appears nowhere in the expected body. From
  // fills <from>, and every other listed header stays empty.
  r.appendDeMailHeader(wxS("Received"), wxS("never reported"));
  r.setHashAlgo(wxS("sha256"));
  r.setHeaderHash(wxS("AB"));
  r.setCalculatedHeaderHash(wxS("AB"));
  r.setBodyHash(wxS("CD"));
  r.setCalculatedBodyHash(wxS("CD"));
  wxDateTime end = testutil::utcInstant(2030, 12, 31, 12);
  // The hash algorithm's end date feeds demail/algorithm/digest, and the digest algorithm's feeds
  // the signature's algorithms/digest; both print 31.12.2030. The cipher has no date, so its
  // securitysuitable is self-closed. The hash name sha256 is printed as SHA256, while the digest
  // name is printed as given.
  r.setHashAlgoSuitability(&end);
  r.setDigestAlgoSuitability(&end);
  r.setDigestAlgoName(wxS("SHA-256"));
  r.setCipherAlgoName(wxS("RSA"));
  CPkcs1info record = deMailRecord();
  r.setPKCS1(&record);
  r.setCertificate(signer.get());

  // The texts for code 0 are fetched here, so the expected body holds whatever the current
  // language gives. An empty text is written as a self-closed element.
  const wxString okText =
      escaped(CVerificationError::GetErrorString(0, 0, false, false).Trim(true).Trim(false));
  const wxString deMailText = escaped(CVerificationError::GetDeMailErrorString(0, 0).Trim(true));
  wxString expected;
  expected << "\t<mailbox>\n"
           << "\t\t<partindex>3</partindex>\n"
           << "\t\t<partheader>From a@b.de</partheader>\n"
           << "\t\t<partbegin>100</partbegin>\n"
           << "\t\t<partend>900</partend>\n"
           << "\t</mailbox>\n"
           << "\t<demail>\n"
           << "\t\t<checkresult>SUCCESS</checkresult>\n"
           << "\t\t<resultcode>0x0</resultcode>\n"
           << (deMailText.empty() ? wxString("\t\t<resultdescription/>\n")
                                  : "\t\t<resultdescription>" + deMailText + "</resultdescription>\n")
           << "\t\t<version>2.0</version>\n"
           << "\t\t<mustbesigned>1</mustbesigned>\n"
           << "\t\t<sendtime>14.01.2025, 11:30:05</sendtime>\n"
           << "\t\t<from>a@b.de</from>\n";
  // Every header that was never appended still gets an element of its own, empty and self-closed,
  // in this fixed order.
  for (const char* name :
       {"to", "subject", "message-id", "x-de-mail-originator-provider", "x-de-mail-message-type",
        "x-de-mail-message-id", "x-de-mail-chosen-recipient", "x-de-mail-confirmation-of-dispatch",
        "x-de-mail-authoritative", "x-de-mail-confirmation-of-retrieve", "x-de-mail-confirmation-of-receipt",
        "x-de-mail-private", "x-de-mail-sender", "x-de-mail-auth-mechanism", "x-de-mail-auth-level",
        "x-de-mail-actual-recipient", "x-de-mail-private-id"}) {
    expected << "\t\t<" << name << "/>\n";
  }
  expected << "\t\t<algorithm>\n"
           << "\t\t\t<digest>\n"
           << "\t\t\t\t<name>SHA256</name>\n"
           << "\t\t\t\t<securitysuitable>31.12.2030</securitysuitable>\n"
           << "\t\t\t\t<headerhash>\n"
           << "\t\t\t\t\t<value>AB</value>\n"
           << "\t\t\t\t\t<calculated>AB</calculated>\n"
           << "\t\t\t\t</headerhash>\n"
           << "\t\t\t\t<bodyhash>\n"
           << "\t\t\t\t\t<value>CD</value>\n"
           << "\t\t\t\t\t<calculated>CD</calculated>\n"
           << "\t\t\t\t</bodyhash>\n"
           << "\t\t\t</digest>\n"
           << "\t\t</algorithm>\n"
           << "\t</demail>\n"
           << "\t<signatures>\n"
           << "\t\t<signature id=\"1\">\n"
           << "\t\t\t<status>\n"
           << "\t\t\t\t<signature>VALID</signature>\n"
           << "\t\t\t\t<checkresult>SUCCESS</checkresult>\n"
           << "\t\t\t\t<resultcode>0x0</resultcode>\n"
           << (okText.empty() ? wxString("\t\t\t\t<resultdescription/>\n")
                              : "\t\t\t\t<resultdescription>" + okText + "</resultdescription>\n")
           << "\t\t\t\t<checkflags>\n"
           << "\t\t\t\t\t<integrity>\n";
  // Writes one flag per name at the given tab depth. Every flag is 0 because both result codes are
  // 0.
  const auto flags = [&expected](std::initializer_list<const char*> names, int tabs) {
    for (const char* name : names) {
      expected << wxString(wxUniChar('\t'), tabs) << "<" << name << ">0</" << name << ">\n";
    }
  };
  flags({"integrityFailed", "certificateInvalid", "signAfterCertValidity", "signAfterCACertValidity",
         "certRevokedAfterSign"},
        6);
  expected << "\t\t\t\t\t</integrity>\n\t\t\t\t\t<certificatechain>\n";
  flags({"rootCertMissing", "certIntegrityFailed", "certChainIntegrityFailed", "certSubjectWrong",
         "certTimeWrong"},
        6);
  expected << "\t\t\t\t\t</certificatechain>\n\t\t\t\t\t<revocation>\n";
  flags({"serverConnectionFailed"}, 6);
  expected << "\t\t\t\t\t\t<crl>\n";
  flags({"failed", "unreadable", "expired", "mismatch"}, 7);
  expected << "\t\t\t\t\t\t</crl>\n\t\t\t\t\t\t<ocsp>\n";
  flags({"communicationError", "wrongResponse", "responseError", "responderUrlMissing"}, 7);
  expected << "\t\t\t\t\t\t</ocsp>\n"
           << "\t\t\t\t\t</revocation>\n"
           << "\t\t\t\t</checkflags>\n"
           << "\t\t\t</status>\n"
           << "\t\t\t<details>\n"
           << "\t\t\t\t<timestamp/>\n"
           << "\t\t\t\t<signer>" << escaped(signer->getDisplayname()) << "</signer>\n"
           << "\t\t\t\t<issuer>" << escaped(signer->getIssuerCN()) << "</issuer>\n"
           << "\t\t\t\t<location/>\n"
           << "\t\t\t\t<reason/>\n"
           << "\t\t\t\t<algorithms>\n"
           << "\t\t\t\t\t<digest>\n"
           << "\t\t\t\t\t\t<name>SHA-256</name>\n"
           << "\t\t\t\t\t\t<securitysuitable>31.12.2030</securitysuitable>\n"
           << "\t\t\t\t\t</digest>\n"
           << "\t\t\t\t\t<cipher>\n"
           << "\t\t\t\t\t\t<name>RSA</name>\n"
           << "\t\t\t\t\t\t<securitysuitable/>\n"
           << "\t\t\t\t\t</cipher>\n"
           << "\t\t\t\t</algorithms>\n"
           << "\t\t\t</details>\n"
           << "\t\t\t<certchain>\n"
           << signer->toXML(1, nullptr) << "\t\t\t\t<cacerts>\n"
           << signer->ChainToXML(2, nullptr) << "\t\t\t\t</cacerts>\n"
           << "\t\t\t</certchain>\n"
           << "\t\t</signature>\n"
           << "\t</signatures>\n";
  EXPECT_EQ(testutil::B(r.toXMLElem(1)), testutil::B(expected));

  // The parsed form puts summary and document before the body's elements. The profile
  // DeMail.MailBox reflects the mailbox part; plain DeMail is used when there is none.
  const XmlElement root = agreeingForms(r, deMailDifferences());
  EXPECT_EQ(childNames(root),
            (std::vector<std::string>{"summary", "document", "mailbox", "demail", "signatures"}));
  EXPECT_EQ(text(root, "summary/checkprofile"), "DeMail.MailBox");
  EXPECT_EQ(text(root, "summary/signaturecount"), "1");
  const XmlElement* cacerts = root.find("signatures/signature/certchain/cacerts");
  ASSERT_NE(cacerts, nullptr);
  // Two cacerts children match the chain of two asserted above.
  EXPECT_EQ(cacerts->children.size(), 2u);

  // Rendering changes nothing: the body comes out the same again.
  EXPECT_EQ(testutil::B(r.toXMLElem(1)), testutil::B(expected));
}

// The two codes go to the constructor as the check code and the De-Mail code. fill then sets up
// the result, and check inspects the parsed root of both forms.
struct Situation {
  const char* name;
  int checkCode;
  int deMailCode;
  void (*fill)(CDeMailVerificationResult&);
  void (*check)(const XmlElement& root);
};

class DeMailSituations : public DeMailFixture, public ::testing::WithParamInterface<Situation> {};

TEST_P(DeMailSituations, BothFormsAgree) {
  const Situation& s = GetParam();
  CDeMailVerificationResult r(&input, s.checkCode, s.deMailCode, wxString());
  s.fill(r);
  s.check(agreeingForms(r, deMailDifferences()));
}

// A signatures element appears only with both a De-Mail record and mustbesigned. Either one alone
// leaves it out, as two of the situations below show.
void signedPart(CDeMailVerificationResult& r) {
  CPkcs1info record = deMailRecord();
  r.setPKCS1(&record);
  r.setDeMailMustBeSigned(true);
}

const Situation kSituations[] = {
    {"NoPartNoRecord", 0, 0, [](CDeMailVerificationResult&) {},
     [](const XmlElement& root) {
       EXPECT_EQ(childNames(root), (std::vector<std::string>{"summary", "document", "demail"}));
       EXPECT_EQ(text(root, "demail/resultcode"), "0x0");
       EXPECT_EQ(text(root, "demail/checkresult"), "SUCCESS");
       EXPECT_EQ(text(root, "demail/mustbesigned"), "0");
       // Even with nothing set, demail has 25 children. Seven are checkresult, resultcode,
       // resultdescription, version, mustbesigned, sendtime and from; 17 are the header elements;
       // and one is algorithm.
       EXPECT_EQ(root.find("demail")->children.size(), 25u);
       EXPECT_EQ(text(root, "summary/checkprofile"), "DeMail");
       EXPECT_EQ(text(root, "summary/signaturecount"), "0");
     }},
    {"NotADeMail", 0, 0x40002000, [](CDeMailVerificationResult&) {},
     [](const XmlElement& root) {
       // A non-zero De-Mail code makes both demail and the summary fail, even with check code 0.
       EXPECT_EQ(text(root, "demail/resultcode"), "0x40002000");
       EXPECT_EQ(text(root, "demail/checkresult"), "FAILURE");
       EXPECT_EQ(text(root, "summary/status"), "FAILURE");
     }},
    {"FirstMailboxPart", 0, 0,
     [](CDeMailVerificationResult& r) {
       // The string form "5:77" gives partbegin 5 and partend 77.
       CMailBoxItem item(wxS("5:77"), wxS("From x@y.de"));
       item.setIndex(0);
       r.setMailBoxItem(&item);
     },
     [](const XmlElement& root) {
       EXPECT_EQ(childNames(*root.find("mailbox")),
                 (std::vector<std::string>{"partindex", "partheader", "partbegin", "partend"}));
       EXPECT_EQ(text(root, "mailbox/partindex"), "1");
       EXPECT_EQ(text(root, "mailbox/partbegin"), "5");
       EXPECT_EQ(text(root, "mailbox/partend"), "77");
     }},
    {"MustBeSignedWithoutRecord", 0, 0, [](CDeMailVerificationResult& r) { r.setDeMailMustBeSigned(true); },
     [](const XmlElement& root) {
       EXPECT_EQ(root.find("signatures"), nullptr);
       EXPECT_EQ(text(root, "demail/mustbesigned"), "1");
     }},
    {"RecordWithoutMustBeSigned", 0, 0,
     [](CDeMailVerificationResult& r) {
       CPkcs1info record = deMailRecord();
       r.setPKCS1(&record);
     },
     [](const XmlElement& root) {
       EXPECT_EQ(root.find("signatures"), nullptr);
       // signaturecount counts the record even though no signatures element is written for it.
       EXPECT_EQ(text(root, "summary/signaturecount"), "1");
     }},
    {"IntegrityAndCertTimeWithAnIssuerlessCertificate", static_cast<int>(0x80000041), 0,
     [](CDeMailVerificationResult& r) {
       signedPart(r);
       std::unique_ptr<CCertRaw> cert = pkiCert("signer");
       r.setCertificate(cert.get());
     },
     [](const XmlElement& root) {
       EXPECT_EQ(text(root, "signatures/signature/status/signature"), "INVALID");
       EXPECT_EQ(text(root, "signatures/signature/status/checkresult"), "FAILURE");
       EXPECT_EQ(text(root, "signatures/signature/status/resultcode"), "0x80000041");
       const XmlElement* flags = root.find("signatures/signature/status/checkflags");
       ASSERT_NE(flags, nullptr);
       // Only leaf elements reading "1" are counted, so group elements such as integrity or crl
       // never add to the total. This check code must set exactly the two flags named below.
       int set = 0;
       const std::function<void(const XmlElement&)> count = [&](const XmlElement& e) {
         if (e.children.empty() && e.text == "1") ++set;
         for (const XmlElement& c : e.children) count(c);
       };
       count(*flags);
       EXPECT_EQ(set, 2);
       EXPECT_EQ(text(*flags, "integrity/integrityFailed"), "1");
       EXPECT_EQ(text(*flags, "certificatechain/certTimeWrong"), "1");
       EXPECT_EQ(flags->find("sigcoversdoc"), nullptr);
       // The signer here has no CA files in a key store, so certchain holds only the certificate
       // and no cacerts.
       EXPECT_EQ(childNames(*root.find("signatures/signature/certchain")),
                 std::vector<std::string>{"certificate"});
       EXPECT_EQ(text(root, "signatures/signature/details/timestamp"), "");
       // The failing signature leaves demail at SUCCESS but turns the summary to FAILURE.
       EXPECT_EQ(text(root, "demail/checkresult"), "SUCCESS");
       EXPECT_EQ(text(root, "summary/status"), "FAILURE");
     }},
    {"DigestSuitabilityHeldCipherNot", 0, 0,
     [](CDeMailVerificationResult& r) {
       signedPart(r);
       wxDateTime end = testutil::utcInstant(2029, 12, 31, 12);
       r.setDigestAlgoSuitability(&end);
       r.setDigestAlgoSuitabilityVerify(&end);
       // An unset wxDateTime prints as an empty securitysuitable. The demail digest takes its date
       // from the hash algorithm, which is unset here, while the signature's digest takes the
       // digest algorithm's date.
       wxDateTime unset;
       r.setHashAlgoSuitability(&unset);
       r.setCipherAlgoSuitabilityVerify(&unset);
     },
     [](const XmlElement& root) {
       EXPECT_EQ(text(root, "signatures/signature/details/algorithms/digest/securitysuitable"), "31.12.2029");
       EXPECT_EQ(text(root, "signatures/signature/details/algorithms/cipher/securitysuitable"), "");
       EXPECT_EQ(text(root, "demail/algorithm/digest/securitysuitable"), "");
       // Without a certificate there is no certchain and the signer element is empty.
       EXPECT_EQ(root.find("signatures/signature/certchain"), nullptr);
       EXPECT_EQ(text(root, "signatures/signature/details/signer"), "");
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, DeMailSituations, ::testing::ValuesIn(kSituations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeMailReport, HostileAndForeignHeaderValuesStayWellFormed) {
  CDeMailVerificationResult r(&input, 0, 0, wxString());
  // The value mixes markup, a comment opener, a control byte and a letter outside Latin-1.
  const wxString value = testutil::U("<!-- & \x01 \xC5\x81ukasz");
  r.appendDeMailHeader(wxS("From"), value);
  r.appendDeMailHeader(wxS("Subject"), testutil::U("Gr\xC3\xBC\xC3\x9F"
                                                   "e"));
  r.setDeMailVersion(wxS("1<2"));
  const XmlElement root = agreeingForms(r, deMailDifferences());
  // After parsing, the markup comes back intact and the control byte \x01 becomes "?". The
  // non-ASCII letter survives in the tree but appears in toXML's text as the character reference
  // &#321;.
  EXPECT_EQ(text(root, "demail/from"), "<!-- & ? \xC5\x81ukasz");
  EXPECT_EQ(text(root, "demail/subject"),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  EXPECT_EQ(text(root, "demail/version"), "1<2");
  EXPECT_NE(r.toXML().Find(wxS("&#321;ukasz")), wxNOT_FOUND);
}

// Each append method must accept a null writer and return without writing. Reaching SUCCEED is the
// whole check.
TEST_F(DeMailReport, NullWriterWritesNothing) {
  CDeMailVerificationResult r(&input, 0, 0, wxString());
  r.appendToXMLWriter(nullptr);
  r.appendElemToXMLWriter(nullptr);
  r.appendDeMailHeaderToXMLWriter(nullptr, wxS("from"));
  SUCCEED();
}

}  // namespace
