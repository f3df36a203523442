#include <veskapi/core/AlgorithmSuitability.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/ReportSettings.h>
#include <veskapi/core/XMLWriter.h>

#include "FakeResult.h"
#include "support/ReportCompare.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <wx/regex.h>

#include <memory>
#include <string>

using testutil::FormDifferences;
using testutil::ParsedReport;
using testutil::U;
using testutil::XmlElement;
using veskapi::core::CAlgorithmSuitability;
using veskapi::core::CInputDescriptor;
using veskapi::core::CReportSettings;
using veskapi::core::CXMLWriter;

namespace {

// The time of rendering differs between any two renderings.
FormDifferences opening() {
  FormDifferences allowed;
  allowed.anyText("/verification/summary/checktime");
  return allowed;
}

void fillCatalogue(CAlgorithmSuitability& c) {
  c.setPolicyname(U("Algorithmenkatalog & Co"));
  c.setPolicyversion(U("2024"));
  c.setPolicyurl(U("https://policy.example/cat?x=1&y=<2>"));
  c.setPublischer(U("Bundesnetzagentur f\xC3\xBCr Elektrizit\xC3\xA4t"));
  c.setPolicyissuedate(U("2024-01-30"));
  c.setUsage(U("QES"));
  c.setModel(1);
}

// Parses both forms and checks that they agree, returning the text form's tree.
XmlElement bothForms(FakeResult& r, const FormDifferences& allowed = opening()) {
  const wxString text = r.toXML();
  const wxString writer = r.writerForm();
  EXPECT_TRUE(testutil::ReportFormsAgree(text, writer, allowed)) << "text form:\n"
                                                                 << testutil::B(text) << "\nwriter form:\n"
                                                                 << testutil::B(writer);
  ParsedReport parsed;
  EXPECT_TRUE(testutil::ParseReport(text, &parsed));
  return parsed.root;
}

std::string textAt(const XmlElement& root, const std::string& path) {
  const XmlElement* e = root.find(path);
  return e ? e->text : std::string("(absent)");
}

wxString withoutCheckTime(wxString text) {
  wxRegEx checktime(wxS("<checktime>[^<]*</checktime>"));
  checktime.Replace(&text, wxS("<checktime>T</checktime>"));
  return text;
}

class ReportOpening : public ::testing::Test {
 protected:
  testutil::ScopedEnv tz{"TZ", "Europe/Berlin"};
};

TEST_F(ReportOpening, TextFormLineByLine) {
  CInputDescriptor input(U("/nowhere/Vertr\xC3\xA4ge & Co.pdf"), U("sig.p7s"));
  CAlgorithmSuitability catalogue;
  fillCatalogue(catalogue);
  FakeResult r(&input);
  r.m_status = 1;
  r.m_count = 2;
  r.setHost(U("host & <co>"));
  r.setClient(U("App \xC3\xA4"));
  r.setStylesheet(U("report.xsl"));
  r.setVerificationModel(1);
  r.setVerificationObject(31);
  r.setVerificationMethod(4);
  r.setVerificationRevURL(U("http://crl.example/a?b=1&c=2"));
  r.AttachAlgorithmSuitability(&catalogue);
  r.setFileFacts(12345, testutil::localInstant(2020, 1, 2, 3, 4, 5),
                 testutil::localInstant(2020, 6, 7, 8, 9, 10),
                 wxS("00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF"));

  EXPECT_EQ(testutil::B(withoutCheckTime(r.getPreamble())),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n"
            "<?xml-stylesheet type=\"text/xsl\" href=\"report.xsl\"?>\n"
            "\n"
            "<verification>\n"
            "\t<summary>\n"
            "\t\t<status>WARNING</status>\n"
            "\t\t<signaturecount>2</signaturecount>\n"
            "\t\t<checkprofile>PDF</checkprofile>\n"
            "\t\t<verifier>\n"
            "\t\t\t<host>host &amp; &lt;co&gt;</host>\n"
            "\t\t\t<application>App &#228;</application>\n"
            "\t\t</verifier>\n"
            "\t\t<checktime>T</checktime>\n"
            "\t\t<validations>\n"
            "\t\t\t<integrity>true</integrity>\n"
            "\t\t\t<certchain>true</certchain>\n"
            "\t\t\t<revocation>true</revocation>\n"
            "\t\t</validations>\n"
            "\t\t<validitymodel>CHAIN</validitymodel>\n"
            "\t\t<revocationcheckmethod>URL</revocationcheckmethod>\n"
            "\t\t<revocationurl>http://crl.example/a?b=1&amp;c=2</revocationurl>\n"
            "\t\t<algorithmsuitabilitypolicy>\n"
            "\t\t\t<policyname>Algorithmenkatalog &amp; Co</policyname>\n"
            "\t\t\t<policyversion>2024</policyversion>\n"
            "\t\t\t<policyurl>https://policy.example/cat?x=1&amp;y=&lt;2&gt;</policyurl>\n"
            "\t\t\t<publisher>Bundesnetzagentur f&#252;r Elektrizit&#228;t</publisher>\n"
            "\t\t\t<policyissuedate>2024-01-30</policyissuedate>\n"
            "\t\t\t<usage>QES</usage>\n"
            "\t\t\t<policymodel>SOG-IS</policymodel>\n"
            "\t\t</algorithmsuitabilitypolicy>\n"
            "\t</summary>\n");
  EXPECT_EQ(
      testutil::B(r.fileInfoToXML()),
      "\t<document>\n"
      "\t\t<name>/nowhere/Vertr&#228;ge &amp; Co.pdf</name>\n"
      "\t\t<signature>sig.p7s</signature>\n"
      "\t\t<size unit=\"bytes\">12345</size>\n"
      "\t\t<created>02.01.2020, 03:04:05</created>\n"
      "\t\t<lastmodified>07.06.2020, 08:09:10</lastmodified>\n"
      "\t\t<hash algo=\"SHA-256\">00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF</hash>\n"
      "\t</document>\n");
  const XmlElement root = bothForms(r);
  EXPECT_EQ(textAt(root, "summary/verifier/host"), "host & <co>");
  EXPECT_EQ(textAt(root, "summary/algorithmsuitabilitypolicy/publisher"),
            "Bundesnetzagentur f\xC3\xBCr Elektrizit\xC3\xA4t");
  EXPECT_EQ(textAt(root, "document/name"), "/nowhere/Vertr\xC3\xA4ge & Co.pdf");
}

TEST_F(ReportOpening, FreshResultReportsTheDefaultRun) {
  FakeResult r(static_cast<CInputDescriptor*>(nullptr));
  const XmlElement root = bothForms(r);
  EXPECT_EQ(textAt(root, "summary/validitymodel"), "SHELL");
  EXPECT_EQ(textAt(root, "summary/validations/integrity"), "true");
  EXPECT_EQ(textAt(root, "summary/validations/certchain"), "true");
  EXPECT_EQ(textAt(root, "summary/validations/revocation"), "false");
  EXPECT_EQ(textAt(root, "summary/revocationcheckmethod"), "NONE");
  EXPECT_EQ(textAt(root, "summary/revocationurl"), "(absent)");
}

TEST_F(ReportOpening, RevocationMethodAndUrl) {
  struct Case {
    int steps;
    int method;
    const char* url;
    const char* word;
    const char* reportedUrl;  // null: no "revocationurl" element
  };
  const Case cases[] = {
      {15, 1, "", "NONE", nullptr},
      {15, 8, "http://ocsp", "NONE", nullptr},
      {15, 4, "http://crl", "NONE", nullptr},
      {31, 0, "http://crl", "NONE", nullptr},
      {31, 1, "", "CRL", nullptr},  // the key-store CRL is a revocation check too
      {31, 2, "", "CRL", nullptr},
      {31, 3, "", "CRL", nullptr},
      {31, 8, "http://ocsp", "OCSP", nullptr},
      {31, 9, "", "OCSP", nullptr},
      {31, 10, "", "OCSP", nullptr},
      {31, 4, "http://crl.example/x?a=1&b=2", "URL", "http://crl.example/x?a=1&b=2"},
      {31, 4, "", "URL", ""},
      {31, 4, "none", "URL", nullptr},
      {31, 4, "NoNe", "URL", nullptr},
      {31, 6, "http://u", "URL", "http://u"},
      {31, 12, "http://u", "URL", "http://u"},
      {31, 14, "http://u", "URL", "http://u"},
      {31, 16, "http://u16", "URL", "http://u16"},  // the further URL methods name their URL too
      {31, 32, "http://u32", "URL", "http://u32"},
      {31, 18, "http://u", "CRL", nullptr},
      {31, 24, "http://u", "OCSP", nullptr},
      {31, 64, "http://u", "NONE", nullptr},
      {0x10, 8, "", "OCSP", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "steps " << c.steps << ", method " << c.method << ", url " << c.url);
    FakeResult r(static_cast<CInputDescriptor*>(nullptr));
    r.setVerificationObject(c.steps);
    r.setVerificationMethod(c.method);
    r.setVerificationRevURL(U(c.url));
    const XmlElement root = bothForms(r);
    EXPECT_EQ(textAt(root, "summary/validations/revocation"), (c.steps & 0x10) ? "true" : "false");
    EXPECT_EQ(textAt(root, "summary/validations/integrity"), (c.steps & 0x01) ? "true" : "false");
    EXPECT_EQ(textAt(root, "summary/validations/certchain"), (c.steps & 0x04) ? "true" : "false");
    EXPECT_EQ(textAt(root, "summary/revocationcheckmethod"), c.word);
    EXPECT_EQ(textAt(root, "summary/revocationurl"), c.reportedUrl ? c.reportedUrl : "(absent)");
  }
}

TEST_F(ReportOpening, VerdictAndModelWords) {
  struct Case {
    int value;
    const char* status;
    const char* model;
  };
  const Case cases[] = {
      {0, "SUCCESS", "SHELL"}, {1, "WARNING", "CHAIN"}, {2, "FAILURE", ""}, {7, "", ""}, {-1, "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    FakeResult r(static_cast<CInputDescriptor*>(nullptr));
    r.m_status = c.value;
    r.setVerificationModel(c.value);
    r.m_count = c.value;
    r.m_sigtype = wxS("PKCS#7");
    const XmlElement root = bothForms(r);
    EXPECT_EQ(textAt(root, "summary/status"), c.status);
    EXPECT_EQ(textAt(root, "summary/validitymodel"), c.model);
    EXPECT_EQ(textAt(root, "summary/signaturecount"), std::to_string(c.value));
    EXPECT_EQ(textAt(root, "summary/checkprofile"), "PKCS#7");
  }
}

TEST_F(ReportOpening, CatalogueAndStylesheet) {
  for (bool withCatalogue : {false, true}) {
    for (bool withStylesheet : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "catalogue " << withCatalogue << ", stylesheet " << withStylesheet);
      CAlgorithmSuitability catalogue;
      fillCatalogue(catalogue);
      FakeResult r(static_cast<CInputDescriptor*>(nullptr));
      if (withCatalogue) r.AttachAlgorithmSuitability(&catalogue);
      if (withStylesheet) r.setStylesheet(U("style & \xC3\xA4.xsl"));
      const XmlElement root = bothForms(r);
      const XmlElement* policy = root.find("summary/algorithmsuitabilitypolicy");
      ASSERT_NE(policy, nullptr);
      if (withCatalogue) {
        ASSERT_EQ(policy->children.size(), 7u);
        const char* names[] = {"policyname",      "policyversion", "policyurl",  "publisher",
                               "policyissuedate", "usage",         "policymodel"};
        for (size_t i = 0; i < 7; ++i) EXPECT_EQ(policy->children[i].name, names[i]);
        EXPECT_EQ(policy->children[6].text, "SOG-IS");
        EXPECT_EQ(policy->children[2].text, "https://policy.example/cat?x=1&y=<2>");
      } else {
        EXPECT_TRUE(policy->children.empty());
        EXPECT_NE(r.getPreamble().Find(wxS("\n\t\t<algorithmsuitabilitypolicy/>\n")), wxNOT_FOUND);
      }

      ParsedReport text;
      ParsedReport writer;
      ASSERT_TRUE(testutil::ParseReport(r.toXML(), &text));
      ASSERT_TRUE(testutil::ParseReport(r.writerForm(), &writer));
      EXPECT_EQ(text.encoding, "ISO-8859-1");
      EXPECT_EQ(writer.encoding, "ISO-8859-1");
      // The text form always names a stylesheet, the writer only a given one.
      EXPECT_TRUE(text.hasStylesheet);
      EXPECT_EQ(writer.hasStylesheet, withStylesheet);
      const std::string href = withStylesheet ? "style & \xC3\xA4.xsl" : "";
      EXPECT_EQ(text.stylesheetInstruction, "type=\"text/xsl\" href=\"" + href + "\"");
      if (withStylesheet) {
        EXPECT_EQ(writer.stylesheetInstruction, text.stylesheetInstruction);
      }
    }
  }
}

TEST_F(ReportOpening, StylesheetReplacesTheWritersOwn) {
  FakeResult r(static_cast<CInputDescriptor*>(nullptr));
  CXMLWriter writer{wxString()};
  writer.setStylesheet(wxS("client.xsl"));
  r.appendToXMLWriter(&writer);
  EXPECT_EQ(writer.getStylesheet(), wxString());
  r.setStylesheet(wxS("mine.xsl"));
  r.appendSummeryToXMLWriter(&writer);
  EXPECT_EQ(writer.getStylesheet(), wxS("mine.xsl"));
}

TEST_F(ReportOpening, NullWriterWritesNothing) {
  FakeResult r(static_cast<CInputDescriptor*>(nullptr));
  r.appendSummeryToXMLWriter(nullptr);
  r.appendFileInfoToXMLWriter(nullptr);
  r.appendToXMLWriter(nullptr);
  SUCCEED();
}

TEST_F(ReportOpening, DocumentElement) {
  testutil::TempDir dir;
  const std::string present = dir.file("Vertr\xC3\xA4ge & Co.pdf");
  testutil::writeFile(present, "%PDF-1.7 content");
  const std::string empty = dir.file("empty.pdf");
  testutil::writeFile(empty, "");

  struct Case {
    const char* label;
    std::unique_ptr<CInputDescriptor> input;
    std::string name;
    const char* signature;
    bool facts;
  };
  Case cases[] = {
      {"no descriptor", nullptr, "", "", false},
      {"default descriptor", std::make_unique<CInputDescriptor>(), "", "", false},
      {"missing file", std::make_unique<CInputDescriptor>(U(dir.file("missing.pdf").c_str())),
       dir.file("missing.pdf"), "", false},
      {"empty file", std::make_unique<CInputDescriptor>(U(empty.c_str()), U("sig.p7s")), empty, "sig.p7s",
       false},
      {"file", std::make_unique<CInputDescriptor>(U(present.c_str())), present, "", true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeResult r(c.input.get());
    const XmlElement root = bothForms(r);
    const XmlElement* document = root.child("document");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(textAt(root, "document/name"), c.name);
    EXPECT_EQ(textAt(root, "document/signature"), c.signature);
    ASSERT_EQ(document->children.size(), c.facts ? 6u : 2u);
    if (!c.facts) continue;
    const XmlElement* size = document->child("size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->text, "16");
    ASSERT_NE(size->attribute("unit"), nullptr);
    EXPECT_EQ(*size->attribute("unit"), "bytes");
    const XmlElement* hash = document->child("hash");
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(*hash->attribute("algo"), "SHA-256");
    EXPECT_EQ(hash->text, testutil::B(r.getHashvalue()));
    EXPECT_EQ(hash->text.size(), 64u);
    EXPECT_EQ(textAt(root, "document/lastmodified"),
              testutil::B(r.DateTimeToXML(r.lastModified(), wxString(), false)));
    EXPECT_EQ(document->children[3].name, "created");
    EXPECT_EQ(document->children[4].name, "lastmodified");
  }
}

TEST_F(ReportOpening, SignatureNameFallsBackToThePath) {
  CInputDescriptor input(U("doc.bin"), U("doc & sig.p7s"));
  FakeResult r(&input);
  EXPECT_EQ(textAt(bothForms(r), "document/signature"), "doc & sig.p7s");
  input.setDisplaySigname(U("Signatur \xC3\x9C"));
  input.setDisplayName(U("Dokument"));
  // Display names are read at every rendering.
  const XmlElement root = bothForms(r);
  EXPECT_EQ(textAt(root, "document/signature"), "Signatur \xC3\x9C");
  EXPECT_EQ(textAt(root, "document/name"), "Dokument");
  input.setDisplaySigname(wxString());
  EXPECT_EQ(textAt(bothForms(r), "document/signature"), "doc & sig.p7s");
}

// A pattern of the report settings that holds markup reaches the report escaped exactly once in
// both forms.
TEST_F(ReportOpening, DatesEscapedOnce) {
  CReportSettings settings;
  settings.setDatetimeFormat(wxS("%d.%m.%Y & <%H>"));
  FakeResult r(static_cast<CInputDescriptor*>(nullptr));
  r.AttachReportSettings(&settings);
  r.setFileFacts(1, testutil::localInstant(2020, 1, 2, 3, 4, 5), testutil::localInstant(2020, 6, 7, 8, 9, 10),
                 wxS("AB"));
  const XmlElement root = bothForms(r);
  EXPECT_EQ(textAt(root, "document/created"), "02.01.2020 & <03>");
  EXPECT_EQ(textAt(root, "document/lastmodified"), "07.06.2020 & <08>");
  ParsedReport writer;
  ASSERT_TRUE(testutil::ParseReport(r.writerForm(), &writer));
  EXPECT_EQ(textAt(writer.root, "document/created"), "02.01.2020 & <03>");
  const std::string checktime = textAt(writer.root, "summary/checktime");
  EXPECT_NE(checktime.find(" & <"), std::string::npos) << checktime;
}

TEST_F(ReportOpening, CheckTimeIsNowUnderTheReportSettings) {
  FakeResult r(static_cast<CInputDescriptor*>(nullptr));
  ParsedReport text;
  ASSERT_TRUE(testutil::ParseReport(r.toXML(), &text));
  const wxString shown = wxString::FromUTF8(textAt(text.root, "summary/checktime").c_str());
  wxDateTime parsed;
  wxString::const_iterator end;
  ASSERT_TRUE(parsed.ParseFormat(shown, wxS("%d.%m.%Y, %H:%M:%S"), &end)) << testutil::B(shown);
  EXPECT_LE(std::abs((wxDateTime::Now() - parsed).GetSeconds().ToLong()), 5);

  CReportSettings settings;
  settings.setDatetimeFormat(wxS("%Y"));
  r.AttachReportSettings(&settings);
  ASSERT_TRUE(testutil::ParseReport(r.writerForm(), &text));
  EXPECT_EQ(textAt(text.root, "summary/checktime"), testutil::B(wxDateTime::Now().Format(wxS("%Y"))));
}

// The text form declares ISO-8859-1: what that cannot hold is written as references, and what no
// XML document can hold as "?", as the writer form does.
TEST_F(ReportOpening, TextBeyondLatin1) {
  CInputDescriptor input(U("/in/\xCE\xA9mega \xE2\x82\xAC\x01\xC3\xA9.pdf"));
  FakeResult r(&input);
  r.setHost(U("h\xE2\x80\x94st"));
  const XmlElement root = bothForms(r);
  EXPECT_EQ(textAt(root, "document/name"), "/in/\xCE\xA9mega \xE2\x82\xAC?\xC3\xA9.pdf");
  EXPECT_EQ(textAt(root, "summary/verifier/host"), "h\xE2\x80\x94st");
  EXPECT_NE(r.fileInfoToXML().Find(U("<name>/in/&#937;mega &#8364;?\xC3\xA9.pdf</name>")), wxNOT_FOUND);
}

TEST_F(ReportOpening, LargeSizesAreWrittenWhole) {
  FakeResult r(static_cast<CInputDescriptor*>(nullptr));
  const wxFileOffset size = (wxFileOffset{1} << 32) + 7;
  r.setFileFacts(size, testutil::localInstant(2020, 1, 2, 3, 4, 5),
                 testutil::localInstant(2020, 1, 2, 3, 4, 5), wxS("AB"));
  EXPECT_EQ(textAt(bothForms(r), "document/size"), "4294967303");
}

}  // namespace
