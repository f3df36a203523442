// The "certificate" report element in its text form and its writer form: exact lines of the text
// form, both forms compared element by element, escaping of names that hold "&" and of every
// other value, revocation records with nested responder certificates, dates, and the chain.

#include <veskapi/Msg.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/ReportSettings.h>
#include <veskapi/core/Revokation.h>
#include <veskapi/core/XMLWriter.h>

#include "support/CertObjects.h"
#include "support/ChainPki.h"
#include "support/ReportCompare.h"
#include "support/TestPki.h"
#include "support/TestTexts.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

using testutil::B;
using testutil::chainDer;
using testutil::U;
using veskapi::core::CCertRaw;
using veskapi::core::CReportSettings;
using veskapi::core::CRevokation;
using veskapi::core::CXMLWriter;

namespace {

// English texts and UTC dates for each test.
class Report : public ::testing::Test {
 protected:
  // The message language is set to 1 for each test and restored in TearDown, so the texts below do
  // not depend on what an earlier test left set.
  void SetUp() override {
    m_language = I18N::CMsg::iLanguage;
    I18N::CMsg::iLanguage = 1;
  }
  void TearDown() override { I18N::CMsg::iLanguage = m_language; }

  // The writer form of one certificate as a whole document.
  static wxString writerForm(CCertRaw& cert, CReportSettings* settings) {
    // Writes one certificate into an empty writer with comments allowed and returns the whole
    // document the writer holds.
    CXMLWriter writer{wxString()};
    writer.setAllowComments(true);
    cert.appendToXMLWriter(&writer, settings);
    return writer.getXML();
  }

  // TZ stays UTC for the whole test; this member sets it when the fixture is built.
  testutil::ScopedEnv m_zone{"TZ", "UTC"};
  int m_language = 0;
};

// Splits a text into its lines (without the line feeds).
std::vector<std::string> linesOf(const wxString& text) {
  // Cuts at each line feed, and any text after the last line feed is not returned, which the
  // EXPECT reports. For example, "a\nb\n" gives {"a", "b"}, with start ending at 4, the size.
  std::vector<std::string> lines;
  std::string s = B(text);
  size_t start = 0;
  for (size_t nl = s.find('\n'); nl != std::string::npos; nl = s.find('\n', start)) {
    lines.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  EXPECT_EQ(start, s.size()) << "the last line has no line feed";
  return lines;
}

TEST_F(Report, ExactLinesOfTheTextForm) {
  // At indent 0 the element starts at four tabs, and each child is one tab deeper. The
  // fingerprints and signature value are taken from the object itself, so only their placement is
  // checked here.
  std::unique_ptr<CCertRaw> cert(testutil::certFromDer(chainDer("no-ext")));
  const std::string t4 = "\t\t\t\t", t5 = t4 + "\t", t6 = t5 + "\t";
  const std::string comment1 = "qualified signature certificate according to EU regulation 910/2014 (eIDAS).";
  const std::string comment2 = "qualified seal certificate according to EU regulation 910/2014 (eIDAS).";
  const std::string comment3 =
      "qualified certificate statement (QCS) claiming that the private key related to the certified public "
      "key "
      "resides in a qualified electronic Signature/Seal Creation Device according to EU regulation 910/2014 "
      "(eIDAS).";
  // The order is fixed: subject and issuer parts, fingerprints, each eIDAS flag after its comment,
  // the algorithms, public key, validity, the nine key-usage flags, and the empty restriction,
  // attributes and extensions elements.
  const std::vector<std::string> expected = {
      t4 + "<certificate>",
      t5 + "<type>KEYCERT</type>",
      t5 + "<version>3</version>",
      t5 + "<subject>",
      t6 + "<value>countryName=DE, organizationName=Chain Test, commonName=No Extensions</value>",
      t6 + "<cn>No Extensions</cn>",
      t6 + "<country>DE</country>",
      t6 + "<organization>Chain Test</organization>",
      t6 + "<organizationalunit></organizationalunit>",
      t6 + "<uniqueIdentifier></uniqueIdentifier>",
      t5 + "</subject>",
      t5 + "<issuer>",
      t6 + "<value>countryName=DE, organizationName=Chain Test, commonName=Chain Issuing CA A</value>",
      t6 + "<cn>Chain Issuing CA A</cn>",
      t6 + "<country>DE</country>",
      t6 + "<organization>Chain Test</organization>",
      t6 + "<organizationalunit></organizationalunit>",
      t6 + "<uniqueIdentifier></uniqueIdentifier>",
      t5 + "</issuer>",
      t5 + "<serialnumber>1082</serialnumber>",
      t5 + "<fingerprint>" + B(cert->getHashSHA1()) + "</fingerprint>",
      t5 + "<fingerprint_sha256>" + B(cert->getHashSHA256()) + "</fingerprint_sha256>",
      t5 + "<qualified>false</qualified>",
      t5 + "<eidas>",
      t6 + "<!-- " + comment1 + " -->",
      t6 + "<qctesign>false</qctesign>",
      t6 + "<!-- " + comment2 + " -->",
      t6 + "<qcteseal>false</qcteseal>",
      t6 + "<!-- " + comment3 + " -->",
      t6 + "<qctsscd>false</qctsscd>",
      t5 + "</eidas>",
      t5 + "<signaturealgo>",
      t6 + "<oid>1.2.840.10045.4.3.2</oid>",
      t6 + "<description>ecdsa-with-SHA256</description>",
      t5 + "</signaturealgo>",
      t5 + "<certsigalgo>",
      t6 + "<oid>1.2.840.10045.4.3.2</oid>",
      t6 + "<description>ecdsa-with-SHA256</description>",
      t6 + "<value>" + B(cert->getCertsigValue()) + "</value>",
      t5 + "</certsigalgo>",
      t5 + "<publickey>",
      t6 + "<algo>id-ecPublicKey (1.2.840.10045.2.1)</algo>",
      t6 + "<algoparam>prime256v1 (1.2.840.10045.3.1.7)</algoparam>",
      t6 + "<length>256</length>",
      t5 + "</publickey>",
      t5 + "<validityperiod>",
      t6 + "<beginning>01.01.2024, 00:00:00</beginning>",
      t6 + "<end>01.01.2030, 00:00:00</end>",
      t5 + "</validityperiod>",
      t5 + "<keyusage>",
      t6 + "<digitalSignature>false</digitalSignature>",
      t6 + "<nonRepudiation>false</nonRepudiation>",
      t6 + "<keyEncipherment>false</keyEncipherment>",
      t6 + "<dataEncipherment>false</dataEncipherment>",
      t6 + "<keyAgreement>false</keyAgreement>",
      t6 + "<keyCertSign>false</keyCertSign>",
      t6 + "<cRLSign>false</cRLSign>",
      t6 + "<encipherOnly>false</encipherOnly>",
      t6 + "<decipherOnly>false</decipherOnly>",
      t5 + "</keyusage>",
      t5 + "<restriction/>",
      t5 + "<attributes/>",
      t5 + "<extensions/>",
      t4 + "</certificate>",
  };
  // Vector equality checks the line count, the order and each line's tabs exactly.
  EXPECT_EQ(linesOf(cert->toXML(0, nullptr)), expected);
}

TEST_F(Report, IndentationPrefix) {
  std::unique_ptr<CCertRaw> cert(testutil::certFromDer(chainDer("leaf1")));
  const wxString flat = cert->toXML(0, nullptr);
  // Indent 1 gives the same text as indent 0, and indent 3 adds two tabs before every line,
  // putting <certificate> at six tabs, so the prefix is one tab fewer than the indent.
  EXPECT_EQ(cert->toXML(1, nullptr), flat);
  const std::vector<std::string> base = linesOf(flat);
  const std::vector<std::string> deeper = linesOf(cert->toXML(3, nullptr));
  ASSERT_EQ(deeper.size(), base.size());
  for (size_t i = 0; i < base.size(); ++i) EXPECT_EQ(deeper[i], "\t\t" + base[i]);
  EXPECT_EQ(deeper.front(), "\t\t\t\t\t\t<certificate>");
}

struct FormCase {
  const char* name;
  bool fromChainSet;
  int kind;
};

TEST_F(Report, BothFormsAgreeElementByElement) {
  // Certificates from both sets and the kinds CERT, ATTRIBUTE, SIGNER and 3 are written in both
  // forms, once without settings and once with a custom date format, a two-hour offset and UTC.
  const FormCase cases[] = {
      {"amp", true, CCertRaw::CERT},
      {"leaf1", true, CCertRaw::CERT},
      {"san-only", true, CCertRaw::CERT},
      {"no-ext", true, CCertRaw::CERT},
      {"qc-esign-sscd", true, CCertRaw::CERT},
      {"signer", false, CCertRaw::CERT},
      {"signer-ec", false, CCertRaw::CERT},
      {"forged", false, CCertRaw::CERT},
      {"attr", false, CCertRaw::ATTRIBUTE},
      {"signer", false, CCertRaw::SIGNER},
      {"signer", false, 3},
  };
  CReportSettings custom;
  custom.setDatetimeFormat(U("%Y-%m-%d %H:%M"));
  custom.setTimeOffset(2.0);
  custom.setTimeUTC(true);
  for (const FormCase& c : cases) {
    std::unique_ptr<CCertRaw> cert(
        testutil::certFromDer(c.fromChainSet ? chainDer(c.name) : testutil::pkiDer(c.name), c.kind));
    for (CReportSettings* settings : {static_cast<CReportSettings*>(nullptr), &custom}) {
      // The failure message names the certificate, the kind and whether settings were used.
      EXPECT_TRUE(testutil::ReportFormsAgree(cert->toXML(0, settings), writerForm(*cert, settings)))
          << c.name << " kind " << c.kind << (settings ? " with settings" : "");
    }
  }
}

TEST_F(Report, ANameHoldingAnAmpersand) {
  // The text form escapes "&", "<" and ">" in the DN parts, and parsing either form gives back the
  // original characters, quotes and apostrophes included.
  std::unique_ptr<CCertRaw> cert(testutil::certFromDer(chainDer("amp")));
  const wxString text = cert->toXML(0, nullptr);
  EXPECT_NE(text.Find(U("<organization>M\xC3\xBCller &amp; S\xC3\xB6hne &lt;GmbH&gt;</organization>")),
            wxNOT_FOUND);
  EXPECT_NE(text.Find(U("<cn>Anna &amp; Bert</cn>")), wxNOT_FOUND);
  for (const wxString& form : {text, writerForm(*cert, nullptr)}) {
    testutil::ParsedReport parsed;
    ASSERT_TRUE(testutil::ParseReport(form, &parsed));
    const testutil::XmlElement* subject = parsed.root.find("subject");
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->child("organization")->text, "M\xC3\xBCller & S\xC3\xB6hne <GmbH>");
    EXPECT_EQ(subject->child("organizationalunit")->text, "R&D \"Labs\" 'West'");
    EXPECT_EQ(
        subject->child("value")->text,
        "countryName=DE, organizationName=M\xC3\xBCller & S\xC3\xB6hne <GmbH>, organizationalUnitName=R&D "
        "\"Labs\" 'West', commonName=Anna & Bert");
  }
}

// The text form declares ISO-8859-1 and XML: a name's letters beyond Latin-1 are references, its
// carriage returns too, and what XML cannot hold is "?", in every name element alike.
TEST_F(Report, TextFormHoldsEveryNameAsItsDeclarationAllows) {
  // Letters beyond Latin-1 must appear as numeric character references, while letters that Latin-1
  // holds stay as characters.
  std::unique_ptr<CCertRaw> polish(
      testutil::certFromDer(testutil::readFile(testutil::textsPath("name-polish.der"))));
  const wxString text = polish->toXML(0, nullptr);
  EXPECT_NE(text.Find(U("<cn>&#321;ukasz &#379;\xC3\xB3&#322;&#263;</cn>")), wxNOT_FOUND) << B(text);
  EXPECT_NE(text.Find(U("<value>countryName=DE, organizationName=Test PKI, commonName=&#321;ukasz "
                        "&#379;\xC3\xB3&#322;&#263;</value>")),
            wxNOT_FOUND);
  std::unique_ptr<CCertRaw> hostile(
      testutil::certFromDer(testutil::readFile(testutil::textsPath("hostile.der"))));
  // Markup characters are escaped, so an existing "&amp;" becomes "&amp;amp;". Characters that XML
  // cannot hold become "?", a carriage return becomes &#13;, and tab, line feed and DEL stay raw.
  const wxString lines = hostile->toXML(0, nullptr);
  EXPECT_NE(lines.Find(U("<cn>&lt;b&gt;&amp;amp;&quot;x&apos;&lt;/b&gt; ?? ?? ]]&gt; &lt;!--</cn>")),
            wxNOT_FOUND)
      << B(lines);
  EXPECT_NE(lines.Find(U(
                "<organizationalunit>tab\there cr&#13;lf\nbell? esc? del\x7F a=b\\c+d</organizationalunit>")),
            wxNOT_FOUND);
  // No character of either text may exceed 0xFF.
  for (const wxString& form : {text, lines}) {
    for (wxString::const_iterator it = form.begin(); it != form.end(); ++it)
      ASSERT_LE((*it).GetValue(), 0xFFu);
  }
}

TEST_F(Report, DnPartsShowTheValueWhileTheDnKeepsItsEscapes) {
  // The parsed organizationalunit holds the decoded value, while the subject's value keeps the
  // escapes \5C and \3D.
  std::unique_ptr<CCertRaw> cert(testutil::pkiCert("forged"));
  testutil::ParsedReport parsed;
  ASSERT_TRUE(testutil::ParseReport(cert->toXML(0, nullptr), &parsed));
  const testutil::XmlElement* subject = parsed.root.find("subject");
  ASSERT_NE(subject, nullptr);
  EXPECT_EQ(subject->child("organizationalunit")->text, "Back\\slash and a=b");
  EXPECT_NE(subject->child("value")->text.find("organizationalUnitName=Back\\5Cslash and a\\3Db"),
            std::string::npos);
}

TEST_F(Report, KindWithoutNameAndAttributeCertificate) {
  // Kind 3 writes an empty type element, which the writer form closes on itself, and no publickey
  // element. The attribute certificate is typed ATTRIBUTE, has no publickey, and its restriction
  // element repeats the restriction attribute's value.
  std::unique_ptr<CCertRaw> none(testutil::certFromDer(chainDer("leaf1"), 3));
  EXPECT_NE(none->toXML(0, nullptr).Find(U("\n\t\t\t\t\t<type></type>\n")), wxNOT_FOUND);
  EXPECT_NE(writerForm(*none, nullptr).Find(U("<type/>")), wxNOT_FOUND);
  EXPECT_EQ(none->toXML(0, nullptr).Find(U("<publickey>")), wxNOT_FOUND);

  std::unique_ptr<CCertRaw> ac(testutil::pkiCert("attr", CCertRaw::ATTRIBUTE));
  testutil::ParsedReport parsed;
  ASSERT_TRUE(testutil::ParseReport(ac->toXML(0, nullptr), &parsed));
  EXPECT_EQ(parsed.root.child("type")->text, "ATTRIBUTE");
  EXPECT_EQ(parsed.root.child("publickey"), nullptr);
  const testutil::XmlElement* attributes = parsed.root.child("attributes");
  ASSERT_NE(attributes, nullptr);
  ASSERT_EQ(attributes->children.size(), 2u);
  EXPECT_EQ(attributes->children[0].child("oid")->text, "1.3.36.8.3.8");
  EXPECT_EQ(attributes->children[0].child("value")->text, "Nur f\xC3\xBCr Testzwecke");
  EXPECT_EQ(parsed.root.child("restriction")->text, "Nur f\xC3\xBCr Testzwecke");
}

TEST_F(Report, ExtensionsLeftOutAndKeyUsage) {
  std::unique_ptr<CCertRaw> sanOnly(testutil::certFromDer(chainDer("san-only")));
  // san-only's extensions element has no children yet still gets an open and a close line in the
  // text form, and the writer form indents the close tag with four spaces.
  EXPECT_NE(sanOnly->toXML(0, nullptr).Find(U("\t\t\t\t\t<extensions>\n\t\t\t\t\t</extensions>\n")),
            wxNOT_FOUND);
  std::unique_ptr<CCertRaw> none(testutil::certFromDer(chainDer("no-ext")));
  EXPECT_NE(writerForm(*none, nullptr).Find(U("<extensions>\n    </extensions>")), wxNOT_FOUND);

  std::unique_ptr<CCertRaw> leaf(testutil::certFromDer(chainDer("leaf1")));
  testutil::ParsedReport parsed;
  ASSERT_TRUE(testutil::ParseReport(leaf->toXML(0, nullptr), &parsed));
  bool seen = false;
  // The key-usage extension is shown as its text followed by the mask in hex in parentheses, so
  // 0x40 appears as "(40)".
  for (const testutil::XmlElement& extension : parsed.root.child("extensions")->children) {
    if (extension.child("oid")->text != "2.5.29.15") continue;
    EXPECT_EQ(extension.child("value")->text, "Legally binding declaration of intent (40)");
    seen = true;
  }
  EXPECT_TRUE(seen);
  // RSA keys have no parameters to show.
  std::unique_ptr<CCertRaw> rsa(testutil::pkiCert("signer"));
  // The empty algoparam element is closed on itself at six tabs.
  EXPECT_NE(rsa->toXML(0, nullptr).Find(U("\t\t\t\t\t\t<algoparam/>\n")), wxNOT_FOUND);
}

TEST_F(Report, RevocationRecordWithNestedResponders) {
  std::unique_ptr<CCertRaw> cert(testutil::certFromDer(chainDer("leaf2")));
  // The URL holds "&" and "<>", so both forms must escape it, and parsing gives it back unchanged.
  CRevokation* record = new CRevokation(CRevokation::OCSPSTORE, CRevokation::REVOKED,
                                        U("http://127.0.0.1:18880/ocsp?a=1&b=<2>"),
                                        testutil::utcInstant(2025, 3, 4, 5, 6), U("reason"));
  // The response bytes appear in the report as upper-case hex, so these 5 bytes give "30030A0100".
  unsigned char response[] = {0x30, 0x03, 0x0A, 0x01, 0x00};
  record->setResponseBlob(response, sizeof response);
  std::unique_ptr<CCertRaw> responder(testutil::certFromDer(chainDer("inter-a")));
  // The responder's own record names a responder too.
  CRevokation* inner = new CRevokation(CRevokation::OCSPSTORE, CRevokation::UNKNOWN, U("http://x/?q=1&r=2"),
                                       testutil::utcInstant(2025, 1, 1), wxString());
  std::unique_ptr<CCertRaw> innerResponder(testutil::certFromDer(chainDer("root-a")));
  // The inner record gets its responder and is attached to the responder certificate before that
  // certificate goes into the outer record, which is attached last, giving the nesting
  // certificate, record, responder, record, responder.
  inner->setResponseCert(innerResponder.get(), true);
  responder->setRevokation(inner);
  record->setResponseCert(responder.get(), true);
  cert->setRevokation(record);

  const wxString text = cert->toXML(2, nullptr);
  EXPECT_TRUE(testutil::ReportFormsAgree(text, writerForm(*cert, nullptr)));
  testutil::ParsedReport parsed;
  ASSERT_TRUE(testutil::ParseReport(text, &parsed));
  const testutil::XmlElement* revokation = parsed.root.child("revokation");
  ASSERT_NE(revokation, nullptr);
  // A REVOKED record has four children, with the date first; 2025-03-04 05:06 UTC is written as
  // "04.03.2025, 05:06:00" in the default format.
  ASSERT_EQ(revokation->children.size(), 4u);
  EXPECT_EQ(revokation->children[0].name, "date");
  EXPECT_EQ(revokation->children[0].text, "04.03.2025, 05:06:00");
  EXPECT_EQ(revokation->child("url")->text, "http://127.0.0.1:18880/ocsp?a=1&b=<2>");
  EXPECT_EQ(revokation->child("response")->text, "30030A0100");
  const testutil::XmlElement* nested = revokation->find("responsecert/certificate");
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->find("subject/cn")->text, "Chain Issuing CA A");
  // Status UNKNOWN: no date.
  const testutil::XmlElement* innerRecord = nested->child("revokation");
  ASSERT_NE(innerRecord, nullptr);
  EXPECT_EQ(innerRecord->child("date"), nullptr);
  EXPECT_EQ(innerRecord->find("responsecert/certificate/subject/cn")->text, "Chain Root A");
  // Indent 2 puts the responder at indent 5: four tabs of prefix before its four fixed tabs.
  EXPECT_NE(text.Find(U("\n\t\t\t\t\t\t\t\t<certificate>\n")), wxNOT_FOUND);
}

TEST_F(Report, Dates) {
  std::unique_ptr<CCertRaw> cert(testutil::certFromDer(chainDer("leaf1")));
  const wxDateTime begin = cert->getValidFrom();
  // With no settings, an empty format gives the default form and a given format is used as it is;
  // settings with their own format take precedence over the argument.
  EXPECT_EQ(cert->DateTimeToXML(begin, nullptr, wxString()), U("01.01.2024, 00:00:00"));
  EXPECT_EQ(cert->DateTimeToXML(begin, nullptr, U("%Y|%m")), U("2024|01"));
  CReportSettings settings;
  settings.setDatetimeFormat(U("%Y-%m-%d %H:%M"));
  EXPECT_EQ(cert->DateTimeToXML(begin, &settings, U("%Y|%m")), U("2024-01-01 00:00"));
  // The two-hour offset moves both validity dates from 00:00 to 02:00 in the settings' format.
  settings.setTimeOffset(2.0);
  testutil::ParsedReport parsed;
  ASSERT_TRUE(testutil::ParseReport(cert->toXML(0, &settings), &parsed));
  EXPECT_EQ(parsed.root.find("validityperiod/beginning")->text, "2024-01-01 02:00");
  EXPECT_EQ(parsed.root.find("validityperiod/end")->text, "2030-01-01 02:00");
}

TEST_F(Report, NoWriterWritesNothing) {
  std::unique_ptr<CCertRaw> cert(testutil::certFromDer(chainDer("leaf1")));
  // Both append calls must accept a null writer and write nothing.
  cert->appendToXMLWriter(nullptr, nullptr);
  cert->appendChainToXMLWriter(nullptr, nullptr);
}

TEST_F(Report, ChainElementsNearestFirst) {
  testutil::TempDir dir;
  // The trust folder holds the root, the intermediate and the sub CA, and with SSL active and the
  // CA path set, the leaf's chain is read from that folder.
  testutil::fillTrustFolder(dir.path(), {"root-a", "inter-a", "inter2-a"});
  std::unique_ptr<CCertRaw> leaf(testutil::certFromDer(chainDer("leaf3")));
  leaf->setSSLActive(true);
  leaf->setSSLCaPath(wxString::FromUTF8(dir.path().c_str()));

  // The text form's chain elements are wrapped in one chain root so that both forms parse as a
  // single document.
  const wxString text = U("<chain>\n") + leaf->ChainToXML(1, nullptr) + U("</chain>\n");
  CXMLWriter writer{wxString()};
  writer.addOpenTag(U("chain"), wxString());
  leaf->appendChainToXMLWriter(&writer, nullptr);
  writer.addCloseTag(wxString());
  EXPECT_TRUE(testutil::ReportFormsAgree(text, writer.getXML()));

  testutil::ParsedReport parsed;
  ASSERT_TRUE(testutil::ParseReport(text, &parsed));
  std::vector<std::string> names;
  for (const testutil::XmlElement& cert : parsed.root.children)
    names.push_back(cert.find("subject/cn")->text);
  // The chain runs from the nearest issuer up to the root, and the leaf itself is not part of it.
  EXPECT_EQ(names, (std::vector<std::string>{"Chain Sub CA A", "Chain Issuing CA A", "Chain Root A"}));

  std::unique_ptr<CCertRaw> root(testutil::certFromDer(chainDer("root-a")));
  root->setSSLActive(true);
  root->setSSLCaPath(wxString::FromUTF8(dir.path().c_str()));
  // A root has no chain above it, so its chain text is empty.
  EXPECT_EQ(root->ChainToXML(0, nullptr), wxString());
}

}  // namespace
