// Visible signatures in the scripts of Europe and its neighbours, through the provider's roads:
// SignDocument with a layout (the signer's name through CERT:DN, reason and location through
// SIG:REASON and SIG:LOCATION, a literal text), the remote road's prepared appearance, the
// single-call visible signature and form fields. Signers are certificates whose common names the
// openssl tool wrote in each script (tests/pki/make-script-names.sh). What is drawn is judged by
// mutool, which reads the box's glyphs through their fonts' Unicode maps; pdffonts must list every
// font that is not Base-14 as an embedded subset with a Unicode map; pdfsig must find the signature
// valid and qpdf the file sound.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/RemoteSignCertificate.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureFormField.h>
#include <veskapi/core/SignatureFormFieldElement.h>
#include <veskapi/core/SignatureProvider.h>

#include "support/DrawnText.h"
#include "support/LogLines.h"
#include "support/TestCms.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace veskapi::core;
using testutil::drawnLines;
using testutil::readFile;
using testutil::TempDir;
using testutil::U;

namespace {

// One script's texts. mutool prints a line's characters in the order their glyphs stand on the
// page, left to right: a right-to-left line comes out in its visual order, not as it is written.
// For the Arabic and Hebrew lines, `shown` holds that order as the bidirectional algorithm gives
// it, written out by hand: the words of the right-to-left runs reversed letter by letter, numbers
// and Latin words as they are, the line's runs from its visual left; a bracket is the character
// it is written as (its glyph is mirrored, its Unicode map is not). Their words hold no letters
// that a font joins into one glyph of several characters (lam-alef), which mutool would print in
// written order inside the visual line. For the other scripts `shown` is empty: the line itself.
struct ScriptCase {
  const char* name;
  const char* signer;  // the certificate's common name, drawn through CERT:DN
  const char* reason;
  const char* location;
  const char* literal;
  const char* shown[4];  // signer, reason, location, literal as mutool prints them
  bool winAnsi;          // every text in WinAnsi: drawn in Base-14 fonts, nothing embedded
};

void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

const ScriptCase kScripts[] = {
    {"czech",
     "Jiří Dvořák",
     "Smlouva č. 7 — schváleno",
     "Brno, Česká republika",
     "Příliš žluťoučký kůň úpěl ďábelské ódy",
     {},
     false},
    {"hungarian",
     "Szőke Ödön",
     "Árvíztűrő tükörfúrógép",
     "Győr, Magyarország",
     "Őrző Űrhajó szerződés",
     {},
     false},
    {"polish",
     "Łukasz Żółćiński",
     "Umowa — Łódź, Ελλάδα, Москва",
     "Łódź, Polska",
     "Zażółć gęślą jaźń",
     {},
     false},
    {"greek",
     "Γεώργιος Παπαδόπουλος",
     "Σύμβαση παροχής υπηρεσιών",
     "Θεσσαλονίκη, Ελλάδα",
     "Ψηφιακή υπογραφή",
     {},
     false},
    {"russian", "Иван Петров", "Договор поставки № 15", "Москва, Россия", "Электронная подпись", {}, false},
    {"ukrainian",
     "Олена Ковальчук",
     "Угода: ґанок, їжак, єдність",
     "Київ, Україна",
     "Електронний підпис",
     {},
     false},
    {"turkish",
     "Çağrı Yılmaz",
     "Sözleşme onayı — ığüşöç İI",
     "İstanbul, Türkiye",
     "Elektronik imza",
     {},
     false},
    {"chinese", "王小明", "合同审批第3号", "北京市，中国", "电子签名", {}, false},
    {"japanese", "山田太郎", "契約書の承認（第5号）", "東京都、日本", "電子署名", {}, false},
    {"korean", "김민준", "계약 승인 제7호", "서울특별시, 대한민국", "전자 서명", {}, false},
    {"arabic",
     "محمد حسن",
     "عقد رقم 42 مع ACME GmbH",
     "القاهرة، مصر",
     "توقيع رقمي 2025",
     {"نسح دمحم", "ACME GmbH عم 42 مقر دقع", "رصم ،ةرهاقلا", "2025 يمقر عيقوت"},
     false},
    {"hebrew",
     "דוד כהן",
     "חוזה 17 עם ACME GmbH (ברלין)",
     "ירושלים, ישראל",
     "חתימה דיגיטלית 2025",
     {"ןהכ דוד", ")ןילרב( ACME GmbH םע 17 הזוח", "לארשי ,םילשורי", "2025 תילטיגיד המיתח"},
     false},
    {"german_euro",
     "Jürgen Groß",
     "Vertrag über 12,50 € — geprüft",
     "Köln, Deutschland",
     "Elektronische Signatur",
     {},
     true},
};

// The certificates of every case's signer, made once for the program (and kept for the next).
const std::string& namesDir() {
  static const std::string dir = [] {
    std::string cases;
    for (const ScriptCase& c : kScripts) cases += std::string(c.name) + "=" + c.signer + "\n";
    cases += "long_polish=" + std::string("Łukasz Żółćiński") + "\n";
    const testutil::ScopedEnv pki("NAMES_PKI_DIR", testutil::pkiDir().c_str());
    const testutil::ScopedEnv list("NAMES_CASES", cases.c_str());
    return testutil::cachedScriptOutput("make-script-names.sh", testutil::pkiDir() + cases);
  }();
  return dir;
}

// The signer `name` of make-script-names.sh as entry 0 of the key store.
std::unique_ptr<CCertRaw> storeSigner(testutil::ActiveKeyStore& store, const std::string& name) {
  store.addFile("my", "signer.p12", readFile(namesDir() + "/" + name + ".p12"), 0600);
  std::string der = readFile(namesDir() + "/" + name + ".der");
  return std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                    static_cast<long>(der.size()), CCertRaw::CERT, -1, -1, wxEmptyString,
                                    false, 0);
}

CSignatureFormFieldElement element(const std::string& content, int y, int font, int style) {
  CSignatureFormFieldElement e;
  e.setFieldId(U("e" + std::to_string(y)));
  e.setContent(U(content));
  e.setXPosition(4);
  e.setYPosition(y);
  e.setWidth(300);
  e.setHeight(14);
  e.setTextSize(10);
  e.setFontName(font);
  e.setFontStyle(style);
  return e;
}

// A layout of the four texts, one a line, in Sans bold, Serif, Mono italic and Sans.
void setLayout(CSignatureDescriptor& d, const std::string& literal) {
  CSignatureFormField layout;
  CSignatureFormFieldElement texts[] = {element("CERT:DN", 4, 0, 1), element("SIG:REASON", 20, 1, 0),
                                        element("SIG:LOCATION", 36, 2, 2), element(literal, 52, 0, 0)};
  for (CSignatureFormFieldElement& e : texts) layout.addElement(&e);
  CSignatureFormFieldElement sig;
  layout.setSignature(&sig);
  d.setFormfields(&layout);
  d.setFormfieldOrigin(1, 40, 40, 320, 72);
  d.setFormfieldPage(FP_LAST_PAGE, 0);
}

bool holdsLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out;
}

class VisibleScripts : public ::testing::TestWithParam<ScriptCase> {
 protected:
  TempDir m_dir;
  std::string m_in = testutil::onePagePdf(m_dir.path());
  testutil::ActiveKeyStore m_store;
  CSignatureProvider m_provider{wxS("client")};
};

TEST_P(VisibleScripts, SignerReasonLocationAndTextAreDrawnAsWritten) {
  const ScriptCase& c = GetParam();
  auto signer = storeSigner(m_store, c.name);
  CSignatureDescriptor d;
  d.setProperties(SP_EMBEDDED | SP_VISIBLE);
  d.setSignatureHashAlgo(SIG_HASH_SHA256);
  d.setReason(U(c.reason));
  d.setLocation(U(c.location));
  setLayout(d, c.literal);
  const std::string out = m_dir.file("out.pdf");
  ASSERT_EQ(m_provider.SignDocument(U(m_in), U(out), &d, signer.get(), nullptr).getErrorCode(), 0);

  const std::vector<std::string> lines = drawnLines(out, 1);
  const char* const written[] = {c.signer, c.reason, c.location, c.literal};
  for (int i = 0; i < 4; ++i) {
    const std::string expected = c.shown[i] ? c.shown[i] : written[i];
    EXPECT_TRUE(holdsLine(lines, expected)) << "missing: " << expected << "\nmutool:" << joined(lines);
  }
  EXPECT_TRUE(testutil::embeddedSubsetsWithUnicode(out, c.winAnsi ? 0 : -1));
  if (!c.winAnsi) EXPECT_FALSE(testutil::embeddedSubsetsWithUnicode(out, 0));
  EXPECT_EQ(testutil::validPdfSignatures(out), 1);
  EXPECT_TRUE(testutil::qpdfCheck(out));
}

INSTANTIATE_TEST_SUITE_P(Scripts, VisibleScripts, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// A literal longer than an element's 255 bytes, of two-byte letters after an odd start: cut where
// a whole letter ends, nothing drawn for half a letter. A character no installed font draws is
// drawn as U+FFFD and copies as itself, and the signature's log says so once.
TEST_F(VisibleScripts, LongTextIsCutBetweenLettersAndUndrawnCharactersAreLoggedOnce) {
  auto signer = storeSigner(m_store, "long_polish");
  std::string literal = "x";
  while (literal.size() < 300) literal += "ł";
  const std::string undrawn = "Name \xF4\x8F\xBF\xBD";  // U+10FFFD, a private use character
  CSignatureDescriptor d;
  d.setProperties(SP_EMBEDDED | SP_VISIBLE);
  d.setReason(U(undrawn));
  setLayout(d, literal);
  const std::string out = m_dir.file("out.pdf");
  testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getWarn());
  ASSERT_EQ(m_provider.SignDocument(U(m_in), U(out), &d, signer.get(), nullptr).getErrorCode(), 0);
  const std::vector<std::string> lines = drawnLines(out, 1);
  // "x" and 127 letters of two bytes: 255 bytes.
  EXPECT_TRUE(holdsLine(lines, literal.substr(0, 255))) << joined(lines);
  EXPECT_TRUE(holdsLine(lines, undrawn)) << joined(lines);
  EXPECT_EQ(log.count(log4cxx::Level::WARN_INT, "U+10FFFD"), 1) << joined(log.texts());
  EXPECT_TRUE(testutil::embeddedSubsetsWithUnicode(out));
}

// The box of every script's reason, one a line, adds its fonts' subsets to the file and nothing
// more: at most 200 KiB beside the same box in Latin-1 (where a whole CJK font is megabytes).
TEST_F(VisibleScripts, ThirteenScriptsAddTheirSubsetsAlone) {
  auto signer = storeSigner(m_store, "german_euro");
  auto signedSize = [&](bool scripts) {
    CSignatureDescriptor d;
    d.setProperties(SP_EMBEDDED | SP_VISIBLE);
    CSignatureFormField layout;
    std::vector<CSignatureFormFieldElement> elements;
    int y = 4;
    for (const ScriptCase& c : kScripts) {
      elements.push_back(element(scripts ? c.reason : "A line of the box in Latin-1", y, 0, 0));
      y += 14;
    }
    for (CSignatureFormFieldElement& e : elements) layout.addElement(&e);
    CSignatureFormFieldElement sig;
    layout.setSignature(&sig);
    d.setFormfields(&layout);
    d.setFormfieldOrigin(1, 40, 40, 320, y + 4);
    const std::string out = m_dir.file(scripts ? "scripts.pdf" : "latin.pdf");
    EXPECT_EQ(m_provider.SignDocument(U(m_in), U(out), &d, signer.get(), nullptr).getErrorCode(), 0);
    return static_cast<long>(readFile(out).size());
  };
  const long added = signedSize(true) - signedSize(false);
  RecordProperty("added_bytes", static_cast<int>(added));
  std::printf("the thirteen scripts add %ld bytes\n", added);
  EXPECT_LE(added, 200 * 1024);
  EXPECT_TRUE(testutil::embeddedSubsetsWithUnicode(m_dir.file("scripts.pdf")));
}

// The other roads draw through the same place.

TEST_F(VisibleScripts, RemotePreparationDrawsTheRemoteSignersName) {
  CRemoteSignCertificate remote;
  remote.setDisplayName(U("Γεώργιος Παπαδόπουλος"));
  remote.setValidFrom(wxDateTime::Now() - wxTimeSpan::Hours(1));
  remote.setValidTo(wxDateTime::Now() + wxTimeSpan::Hours(1));
  CSignatureDescriptor d;
  d.setProperties(SP_EMBEDDED | SP_VISIBLE);
  d.setReason(U("Договор поставки № 15"));
  setLayout(d, "Łódź");
  const std::string out = m_dir.file("prepared.pdf");
  uint32_t capacity = 0;
  ASSERT_EQ(m_provider.SignDocumentRemotePrepare(U(m_in), U(out), &d, &remote, 1, &capacity).getErrorCode(),
            0);
  const std::vector<std::string> lines = drawnLines(out, 1);
  for (const char* line : {"Γεώργιος Παπαδόπουλος", "Договор поставки № 15", "Łódź"})
    EXPECT_TRUE(holdsLine(lines, line)) << line << joined(lines);
  EXPECT_TRUE(testutil::embeddedSubsetsWithUnicode(out));
}

TEST_F(VisibleScripts, SingleCallSignatureDrawsTheSignerReasonAndLocation) {
  auto signer = storeSigner(m_store, "korean");
  const std::string out = m_dir.file("single.pdf");
  ASSERT_EQ(
      m_provider.CreateEmbeddedVisSignature(U(m_in), U(out), U("Σύμβαση"), U("Київ"), 1, 40, 40, signer.get())
          .getErrorCode(),
      0);
  const std::vector<std::string> lines = drawnLines(out, 1);
  for (const char* line : {"Signer: 김민준", "Reason: Σύμβαση", "Location: Київ"})
    EXPECT_TRUE(holdsLine(lines, line)) << line << joined(lines);
  EXPECT_TRUE(testutil::embeddedSubsetsWithUnicode(out));
  EXPECT_EQ(testutil::validPdfSignatures(out), 1);
}

// A flag, a family joined by zero-width joiners and a noncharacter after a letter, which once
// ended the process inside the line breaker, are drawn on the layout's, the remote and the
// single-call road; pdftotext copies each text out as written (a character no font draws copies
// as itself).
TEST_F(VisibleScripts, FlagsAndEmojiSequencesAreDrawnOnEveryRoad) {
  const std::string reason = "Umowa \U0001F1E9\U0001F1EA",
                    literal = "Rodzina \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1F5\U0001F1F1",
                    name = "Anna \U0001F1F5\U0001F1F1";
  auto text = [](const std::string& pdf) {
    std::string out;
    EXPECT_EQ(testutil::run({"pdftotext", pdf, "-"}, &out), 0);
    return out;
  };
  auto signer = storeSigner(m_store, "polish");
  CSignatureDescriptor d;
  d.setProperties(SP_EMBEDDED | SP_VISIBLE);
  d.setReason(U(reason));
  d.setLocation(U("A\xEF\xBF\xBF"));  // U+FFFF after a letter
  setLayout(d, literal);
  const std::string layout = m_dir.file("layout.pdf");
  ASSERT_EQ(m_provider.SignDocument(U(m_in), U(layout), &d, signer.get(), nullptr).getErrorCode(), 0);
  const std::string drawn = text(layout);
  EXPECT_NE(drawn.find(reason), std::string::npos) << drawn;
  EXPECT_NE(drawn.find(literal), std::string::npos) << drawn;
  EXPECT_EQ(testutil::validPdfSignatures(layout), 1);

  CRemoteSignCertificate remote;
  remote.setDisplayName(U(name));
  remote.setValidFrom(wxDateTime::Now() - wxTimeSpan::Hours(1));
  remote.setValidTo(wxDateTime::Now() + wxTimeSpan::Hours(1));
  CSignatureDescriptor r;
  r.setProperties(SP_EMBEDDED | SP_VISIBLE);
  r.setReason(U(reason));
  setLayout(r, literal);
  const std::string prepared = m_dir.file("prepared.pdf");
  uint32_t capacity = 0;
  ASSERT_EQ(
      m_provider.SignDocumentRemotePrepare(U(m_in), U(prepared), &r, &remote, 1, &capacity).getErrorCode(),
      0);
  EXPECT_NE(text(prepared).find(name), std::string::npos);
  EXPECT_TRUE(testutil::qpdfCheck(prepared));

  const std::string single = m_dir.file("single.pdf");
  ASSERT_EQ(
      m_provider.CreateEmbeddedVisSignature(U(m_in), U(single), U(reason), U(name), 1, 40, 40, signer.get())
          .getErrorCode(),
      0);
  const std::string both = text(single);
  EXPECT_NE(both.find("Reason: " + reason), std::string::npos) << both;
  EXPECT_NE(both.find("Location: " + name), std::string::npos) << both;
  EXPECT_EQ(testutil::validPdfSignatures(single), 1);
}

TEST_F(VisibleScripts, FormFieldsDrawTheirTexts) {
  auto signer = storeSigner(m_store, "hebrew");
  CSignatureDescriptor d;
  setLayout(d, "王小明");
  const std::string out = m_dir.file("fields.pdf");
  ASSERT_EQ(m_provider.processFormFields(U(m_in), U(out), &d, signer.get(), nullptr, 0), 0);
  const std::vector<std::string> lines = drawnLines(out, 1);
  for (const char* line : {"ןהכ דוד", "王小明"}) EXPECT_TRUE(holdsLine(lines, line)) << line << joined(lines);
  EXPECT_TRUE(testutil::embeddedSubsetsWithUnicode(out));
  EXPECT_TRUE(testutil::qpdfCheck(out));
}

}  // namespace
