// Texts that anyone who writes a document, a certificate or a message chooses, through the
// reports of a PDF, a CMS, a certificate and a De-Mail check (tests/pki/make-texts.sh): XML
// markup, "]]>" and "<!--", control characters, U+FFFE and U+FFFF, lone surrogates, malformed
// UTF-8, right-to-left and combining text, characters beyond the BMP, 64 KiB, NUL. Every form of
// every report (the text form, and the writer's in ISO-8859-1 and in UTF-8) is a document that
// xmllint reads in the encoding it declares, and shows each text as its form documents: the writer
// forms whole, a character XML cannot hold as "?", a carriage return kept; the text form the same
// in the certificate's names and the message's headers, and narrowed to ISO-8859-1 (blanks),
// ended at a NUL, where it has always narrowed the signature's texts.

#include <veskapi/core/CertificateVerificationResult.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationTypes.h>
#include <veskapi/core/XMLWriter.h>

#include <vesk/pdf.h>

#include "support/PdfSigner.h"
#include "support/ReportCompare.h"
#include "support/TestPdfs.h"
#include "support/TestTexts.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace veskapi::core;
using testutil::textsPath;
using testutil::U;

namespace {

// ---- what each form shows of a text

bool notXmlCharacter(std::uint32_t c) {
  if (c < 0x20) return c != 0x09 && c != 0x0A && c != 0x0D;
  return (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF;
}

// The writer forms: every character but those XML cannot hold, which are "?".
std::string asWritten(const std::string& utf8) {
  wxString out;
  const wxString text = wxString::FromUTF8(utf8.data(), utf8.size());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
    out += notXmlCharacter((*it).GetValue()) ? wxUniChar('?') : *it;
  return std::string(out.utf8_str());
}

// The text form's narrowed values: ended at U+0000, every character beyond ISO-8859-1 a blank, then
// what XML cannot hold "?".
std::string asNarrowed(const std::string& utf8) {
  wxString out;
  const wxString text = wxString::FromUTF8(utf8.data(), utf8.size());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const std::uint32_t c = (*it).GetValue();
    if (c == 0) break;
    out += c > 0xFF ? wxUniChar(' ') : notXmlCharacter(c) ? wxUniChar('?') : *it;
  }
  return std::string(out.utf8_str());
}

// ---- the report forms

enum class ReportForm { Text, WriterLatin1, WriterUtf8 };

const char* formName(ReportForm f) {
  return f == ReportForm::Text ? "text" : f == ReportForm::WriterLatin1 ? "writer_iso_8859_1" : "writer_utf8";
}

// A report file's elements as python3's XML parser reads them (another reader than the library's
// own and than xmllint, which keeps every blank of a text): each element's name and text.
::testing::AssertionResult pythonTree(const std::string& file, testutil::XmlElement* root) {
  static const char* const kDump =
      "import sys, xml.etree.ElementTree as ET\n"
      "def walk(e, parent):\n"
      "    walk.n += 1\n"
      "    me = walk.n\n"
      "    print(me, parent, e.tag, (e.text or '').encode('utf-8').hex())\n"
      "    for c in e:\n"
      "        walk(c, me)\n"
      "walk.n = 0\n"
      "walk(ET.parse(sys.argv[1]).getroot(), 0)\n";
  std::string out;
  if (testutil::run({"/usr/bin/python3", "-c", kDump, file}, &out) != 0)
    return ::testing::AssertionFailure() << "python3: " << out;
  std::vector<testutil::XmlElement> nodes(1);
  std::vector<std::vector<size_t>> kids(1);
  std::istringstream lines(out);
  size_t me = 0, parent = 0;
  std::string name, hex;
  while (lines >> me >> parent >> name) {
    std::getline(lines, hex);
    hex.erase(0, hex.find_first_not_of(' '));
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    if (me != nodes.size() || parent >= me)
      return ::testing::AssertionFailure() << "unexpected dump: " << out;
    nodes.push_back({name, {}, text, {}});
    kids.push_back({});
    kids[parent].push_back(me);
  }
  if (nodes.size() < 2) return ::testing::AssertionFailure() << "no element: " << out;
  // Children are filled from the last node back, so that each is complete when it is copied.
  for (size_t i = nodes.size() - 1; i > 0; --i)
    for (size_t k : kids[i]) nodes[i].children.push_back(nodes[k]);
  *root = nodes[1];
  return ::testing::AssertionSuccess();
}

// The report in one form as a client writes it to a file, judged by xmllint, and its tree.
::testing::AssertionResult renderedReport(CVerificationResultBase& result, ReportForm form,
                                          testutil::XmlElement* root) {
  testutil::TempDir dir;
  const std::string file = dir.file("report.xml");
  if (form == ReportForm::Text) {
    const wxString xml = result.toXML();
    // The text form declares ISO-8859-1: each character must be one byte of it.
    std::string bytes;
    for (wxString::const_iterator it = xml.begin(); it != xml.end(); ++it) {
      if ((*it).GetValue() > 0xFF)
        return ::testing::AssertionFailure() << "U+" << std::hex << (*it).GetValue() << " in the text form";
      bytes += static_cast<char>((*it).GetValue());
    }
    testutil::writeFile(file, bytes);
  } else {
    CXMLWriter writer(U(file));
    if (form == ReportForm::WriterUtf8) writer.getFileEncoding(wxS("UTF-8"));
    result.appendToXMLWriter(&writer);
    if (!writer.writeXMLFile()) return ::testing::AssertionFailure() << "the writer wrote no file";
  }
  std::string lint;
  if (testutil::run({"xmllint", "--noout", file}, &lint) != 0 || !lint.empty())
    return ::testing::AssertionFailure() << "xmllint: " << lint;
  return pythonTree(file, root);
}

std::string elementText(const testutil::XmlElement* e, const std::string& path) {
  const testutil::XmlElement* found = e ? e->find(path) : nullptr;
  return found ? found->text : std::string("(absent)");
}

std::vector<std::string> childNames(const testutil::XmlElement* e) {
  std::vector<std::string> names;
  if (e)
    for (const auto& c : e->children) names.push_back(c.name);
  return names;
}

const std::string kFffd = "\xEF\xBF\xBD";

// The PDF's signatures in order: each text as the library reads it (decoded) and as hostile.pdf
// holds it in /Name, /Reason, /Location, /ContactInfo and its field name.
struct PdfText {
  const char* name;
  std::string decoded;
};

std::vector<PdfText> pdfTexts() {
  std::string longText;
  for (int i = 0; i < 16384; ++i) longText += "\xD0\x96<";  // Ж<, 64 KiB as UTF-16
  return {
      {"xml_specials", "<x a=\"1\">&amp;'</x>"},
      {"markup_ends", "]]> <!-- --> <?pi ?> <![CDATA["},
      {"controls",
       "a\x01"
       "b\x08"
       "c\x1F"
       "d\te\rf\ng\x7F"},
      {"noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF"},
      {"lone_surrogates", kFffd + "x" + kFffd},
      {"invalid_utf8", "ok" + kFffd + "(" + kFffd},
      {"rtl_combining",
       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D e\xCC\x81 \xE2\x80\xAE"
       "abc\xE2\x80\xAC"},
      {"beyond_bmp", "\xF0\x9D\x94\x84\xF0\x9F\x98\x80\xF0\xA0\x80\x80"},
      {"long", longText},
      {"nul", std::string("before\0after", 12)},
      {"latin1",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
  };
}

// The hostile signer's names, as openssl was handed them.
const std::string kHostileCn = "<b>&amp;\"x'</b> \x01\x1F \xEF\xBF\xBE\xEF\xBF\xBF ]]> <!--";
const std::string kHostileO =
    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D e\xCC\x81 \xE2\x80\xAE"
    "abc\xE2\x80\xAC \xF0\x9D\x94\x84\xF0\x9F\x98\x80 ]]> <!-- x -->";
const std::string kHostileOu = "tab\there cr\rlf\nbell\x07 esc\x1B del\x7F a=b\\c+d";

// The checks run once for the whole suite: the results are only rendered.
class HostileTexts : public ::testing::TestWithParam<ReportForm> {
 protected:
  static void SetUpTestSuite() {
    s = new Shared;
    CVerificationDescriptor& d = s->descriptor;
    d.setVerificationObject(VO_INTEGRITY | VO_SIGNER_NAME | VO_CERT_VALIDITY);
    s->pdfInput = std::make_unique<CInputDescriptor>(U(textsPath("hostile.pdf")));
    s->pdf.reset(s->provider.CheckEmbeddedSignatures(s->pdfInput.get(), &d, nullptr));
    s->cmsInput = std::make_unique<CInputDescriptor>(U(textsPath("doc.txt")), U(textsPath("doc.p7s")));
    s->cms.reset(s->provider.CheckDetachedSignature(s->cmsInput.get(), &d));
    s->certInput = std::make_unique<CInputDescriptor>(U(textsPath("hostile.der")));
    s->cert.reset(
        s->provider.CheckCertificateFileAt(s->certInput.get(), &d, testutil::utcInstant(2030, 1, 1)));
    s->mailInput = std::make_unique<CInputDescriptor>(U(textsPath("hostile.eml")));
    s->mail.reset(s->provider.CheckDeMail(s->mailInput.get(), &d, nullptr, nullptr));
  }
  static void TearDownTestSuite() {
    delete s;
    s = nullptr;
  }

  struct Shared {
    CSignatureProvider provider{wxS("tests")};
    CVerificationDescriptor descriptor;
    std::unique_ptr<CInputDescriptor> pdfInput, cmsInput, certInput, mailInput;
    std::unique_ptr<CVerificationResult> pdf;
    std::unique_ptr<CDetachedVerificationResult> cms;
    std::unique_ptr<CCertificateVerificationResult> cert;
    std::unique_ptr<CDeMailVerificationResult> mail;
  };
  static Shared* s;

  // The names of a certificate element, alike in every form.
  static void expectHostileNames(const testutil::XmlElement* certificate) {
    EXPECT_EQ(elementText(certificate, "subject/cn"), asWritten(kHostileCn));
    EXPECT_EQ(elementText(certificate, "subject/organization"), asWritten(kHostileO));
    EXPECT_EQ(elementText(certificate, "subject/organizationalunit"), asWritten(kHostileOu));
  }
};

HostileTexts::Shared* HostileTexts::s = nullptr;

TEST_P(HostileTexts, PdfSignatures) {
  const ReportForm form = GetParam();
  ASSERT_TRUE(s->pdf);
  testutil::XmlElement root;
  ASSERT_TRUE(renderedReport(*s->pdf, form, &root));
  const std::vector<PdfText> texts = pdfTexts();
  const testutil::XmlElement* signatures = root.find("signatures");
  ASSERT_TRUE(signatures);
  ASSERT_EQ(childNames(signatures), std::vector<std::string>(texts.size(), "signature"));
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].name);
    const testutil::XmlElement& signature = signatures->children[i];
    const testutil::XmlElement* details = signature.find("details");
    // Nothing a text holds adds an element.
    EXPECT_EQ(childNames(details),
              (std::vector<std::string>{"timestamp", "signer", "issuer", "location", "reason", "signedhash",
                                        "calculatedhash", "subfilter", "algorithms"}));
    const std::string expected =
        form == ReportForm::Text ? asNarrowed(texts[i].decoded) : asWritten(texts[i].decoded);
    for (const char* element : {"signer", "location", "reason"})
      EXPECT_EQ(elementText(details, element), expected);
    // The signer's names: references in the text form, whole in the writer's.
    expectHostileNames(signature.find("certchain/certificate"));
    // Integrity and validity hold; the name is no common name of the signer.
    EXPECT_EQ(elementText(&signature, "status/resultcode"), "0x80000020");
  }
}

TEST_P(HostileTexts, CmsSignature) {
  ASSERT_TRUE(s->cms);
  testutil::XmlElement root;
  ASSERT_TRUE(renderedReport(*s->cms, GetParam(), &root));
  std::string givenName;  // 32,768 characters of "Ж<&"
  for (int i = 0; i < 32768; ++i) givenName += i % 3 == 0 ? "\xD0\x96" : i % 3 == 1 ? "<" : "&";
  const testutil::XmlElement* signature = root.find("signatures/signature");
  EXPECT_EQ(elementText(signature, "status/resultcode"), "0x0");
  EXPECT_EQ(elementText(signature, "certchain/certificate/subject/value"),
            "countryName=DE, organizationName=Test PKI, givenName=" + givenName + ", commonName=Long Name");
}

TEST_P(HostileTexts, Certificate) {
  ASSERT_TRUE(s->cert);
  testutil::XmlElement root;
  ASSERT_TRUE(renderedReport(*s->cert, GetParam(), &root));
  const testutil::XmlElement* signature = root.find("signatures/signature");
  expectHostileNames(signature ? signature->find("certchain/certificate") : nullptr);
  // Where the text form has always named the holder by a narrowed common name.
  if (GetParam() == ReportForm::Text)
    EXPECT_EQ(elementText(signature, "details/subject"), asNarrowed(kHostileCn));
  else
    EXPECT_EQ(elementText(signature, "details/signer"), asWritten(kHostileCn));
}

TEST_P(HostileTexts, DeMailMessage) {
  ASSERT_TRUE(s->mail);
  testutil::XmlElement root;
  ASSERT_TRUE(renderedReport(*s->mail, GetParam(), &root));
  EXPECT_EQ(elementText(&root, "demail/from"),
            asWritten("<b>&amp;\"\xC5\x81ukasz\"</b> \x01]]> <lukasz@example.de-mail.de>"));
  EXPECT_EQ(elementText(&root, "demail/subject"),
            asWritten("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D e\xCC\x81 \xF0\x9D\x94\x84\xF0\x9F\x98\x80 <!-- \x1F"
                      "\xEF\xBF\xBE -->"));
  std::string sender;
  for (int i = 0; i < 200; ++i) sender += "\xD0\x96<";
  EXPECT_EQ(elementText(&root, "demail/x-de-mail-sender"), sender);
  expectHostileNames(root.find("signatures/signature/certchain/certificate"));
}

// A document whose fields are named by such texts takes a signature beside them, which pdfsig
// finds valid.
TEST(HostileFieldNames, DocumentIsSignedAgain) {
  testutil::PdfSigner signer;
  testutil::TempDir dir;
  const std::string out = dir.file("signed.pdf");
  ASSERT_EQ(signer.sign(textsPath("hostile.pdf"), out), 0);
  EXPECT_EQ(GetNumSignature(out.c_str()), static_cast<int>(pdfTexts().size()) + 1);
  EXPECT_GE(testutil::validPdfSignatures(out), 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, HostileTexts,
                         ::testing::Values(ReportForm::Text, ReportForm::WriterLatin1,
                                           ReportForm::WriterUtf8),
                         [](const ::testing::TestParamInfo<ReportForm>& info) {
                           return formName(info.param);
                         });

}  // namespace
