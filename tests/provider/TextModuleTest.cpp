// The text engine's module (libvesktext.so.2) and the libraries only drawing needs (HarfBuzz,
// FriBidi, ICU, fontconfig's sorting) are loaded by the first drawing of a process,
// never by a verification: a fresh process's map of its memory, read after a verification of a
// PDF signed by pdfsig and after a visible signature. Eight threads that draw the first texts of a
// process at once all draw them (mutool reads each). Without the module (missing, or a library
// without its entry), every call that draws a text fails with its code and a note that says why,
// writes nothing, and an invisible signature is made as before; a host's SignDocument tells why in
// its status; with the module back, the same calls draw. The module hands out no table to a caller
// of another version.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureFormField.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/SignatureStatus.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationTypes.h>

#include <vesk/pdfutil.h>
#include <vesk/signing.h>

#include "support/DrawnText.h"
#include "support/PdfSigner.h"
#include "support/TestCms.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"
#include "text/TextModule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace textmodule_test {

using testutil::TempDir;

constexpr const char* kPolish = "\xc5\x81ukasz \xc5\xbb\xc3\xb3\xc5\x82\xc4\x87";  // Łukasz Żółć

// One element record holding `text` (VESK_ELEMENT_RECORD_SIZE bytes; the field named `field`).
std::vector<unsigned char> record(const std::string& text, const std::string& field = "Text1") {
  std::vector<unsigned char> r(VESK_ELEMENT_RECORD_SIZE, 0);
  std::memcpy(r.data() + 4, field.data(), std::min<size_t>(field.size(), 255));
  std::memcpy(r.data() + 260, text.data(), std::min<size_t>(text.size(), 255));
  // Page, anchor (upper left), x, y, width, height, text position, size, font, style, reserved.
  const int32_t ints[] = {0, 1, 2, 2, 300, 20, 0, 10, 0, 0, 0};
  std::memcpy(r.data() + 516, ints, sizeof ints);
  return r;
}

int signBox(const testutil::PdfSigner& signer, const std::string& in, const std::string& out,
            const std::string& text) {
  const std::vector<unsigned char> r = record(text);
  unsigned char token[VESK_TOKEN_CAPACITY];
  uint32_t tokenLen = 0;
  return SignPDFDocumentVisible2008(in.c_str(), out.c_str(), 0, 1, 100, 100, 320, 30, 0, 0, "Grund", "Berlin",
                                    "Erika", "D:20260101120000Z", signer.session(), 0, 0, nullptr, r.data(),
                                    1, 1, signer.chain(), signer.chainSize(), token, &tokenLen, 0, 0);
}

std::string note() {
  const char* text = GetAppearanceNote();
  return text ? text : "";
}

bool holdsLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Of the libraries only drawing needs, and the module that brings them, those this process has
// mapped, by the names below, in their order.
std::string mappedDrawingLibraries() {
  static const char* const kNames[] = {"libvesktext.so", "libharfbuzz.so", "libharfbuzz-subset.so",
                                       "libfribidi.so",  "libicuuc.so",    "libgraphite2.so",
                                       "libglib-2.0.so"};
  std::ifstream maps("/proc/self/maps");
  const std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  std::string mapped;
  for (const char* name : kNames)
    if (all.find(std::string("/") + name) != std::string::npos)
      mapped += (mapped.empty() ? "" : ",") + std::string(name);
  return mapped;
}

class TextModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// In a process of its own: verifies a PDF signed by pdfsig as a host does, then signs with a
// visible box of a Polish name, printing after both what the process had mapped after each (the
// tools that make the input write to the same stream meanwhile).
[[noreturn]] void verifyThenDraw(const std::string& signedPdf) {
  char verified[512];
  {
    veskapi::core::CSignatureProvider provider(wxS("test"));
    veskapi::core::CVerificationDescriptor descriptor;
    descriptor.setVerificationObject(veskapi::core::VO_INTEGRITY | veskapi::core::VO_CERT_CHAIN |
                                     veskapi::core::VO_CERT_VALIDITY);
    veskapi::core::CInputDescriptor input(wxString::FromUTF8(signedPdf.c_str()));
    const std::unique_ptr<veskapi::core::CVerificationResult> result(
        provider.CheckEmbeddedSignatures(&input, &descriptor, nullptr));
    const wxString report = result->toXML();
    std::snprintf(verified, sizeof verified, "verified=%d signatures=%d mapped=[%s]",
                  !result->isAppErrorOccured(), result->getSignatureCount(),
                  mappedDrawingLibraries().c_str());
  }
  TempDir dir;
  const std::string in = testutil::onePagePdf(dir.path()), out = dir.file("out.pdf");
  testutil::PdfSigner signer;
  const int code = signBox(signer, in, out, kPolish);
  const std::string mapped = mappedDrawingLibraries();
  auto holds = [&](const char* name) { return mapped.find(name) != std::string::npos; };
  std::fprintf(stderr, "%s\ndrawn=%d module=%d shaping=%d\n", verified, code, holds("libvesktext.so"),
               holds("libharfbuzz.so") && holds("libfribidi.so") && holds("libicuuc.so"));
  std::fflush(stderr);
  std::_Exit(0);
}

TEST_F(TextModule, AVerificationLoadsNoDrawingLibraryAndTheFirstDrawingLoadsThem) {
  const std::string pdf = testutil::pdfPath("pdfsig1.pdf");
  EXPECT_EXIT(verifyThenDraw(pdf), ::testing::ExitedWithCode(0),
              "verified=1 signatures=1 mapped=\\[\\]\ndrawn=0 module=1 shaping=1\n");
}

// In a process of its own: eight threads sign at once, each its own box, the first drawings of the
// process; prints each call's code and whether mutool reads its text.
[[noreturn]] void drawFirstOnEightThreads() {
  const char* const lines[] = {
      kPolish,
      "\xce\x93\xce\xb5\xcf\x8e\xcf\x81\xce\xb3\xce\xb9\xce\xbf\xcf\x82",  // Γεώργιος
      "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd",                                  // Иван
      "\xe5\xb1\xb1\xe7\x94\xb0",                                          // 山田
      "\xea\xb9\x80\xeb\xaf\xbc\xec\xa4\x80",                              // 김민준
      "\xc3\x87\x61\xc4\x9f\x72\xc4\xb1",                                  // Çağrı
      "\xc5\x98\x65\x6b\x61",                                              // Řeka
      "Erika Mustermann"};
  TempDir dir;
  const std::string in = testutil::onePagePdf(dir.path());
  testutil::PdfSigner signer;
  std::vector<int> codes(8, -999);
  std::vector<std::function<void()>> calls;
  for (int i = 0; i < 8; ++i)
    calls.push_back(
        [&, i] { codes[i] = signBox(signer, in, dir.file(std::to_string(i) + ".pdf"), lines[i]); });
  testutil::runTogether(calls);
  // mutool writes to the same stream: the lines go out after it has read every file.
  std::string said;
  for (int i = 0; i < 8; ++i)
    said += std::to_string(i) + ": code=" + std::to_string(codes[i]) + " read=" +
            (holdsLine(testutil::drawnLines(dir.file(std::to_string(i) + ".pdf"), 1), lines[i]) ? "1" : "0") +
            "\n";
  std::fputs(said.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(0);
}

TEST_F(TextModule, EightThreadsDrawTheFirstTextsOfAProcessAtOnce) {
  std::string expected;
  for (int i = 0; i < 8; ++i) expected += std::to_string(i) + ": code=0 read=1\n";
  EXPECT_EXIT(drawFirstOnEightThreads(), ::testing::ExitedWithCode(0), expected);
}

TEST_F(TextModule, WithoutItNoTextIsDrawnAndEachCallSaysWhy) {
  struct Restore {
    ~Restore() { vesk::text::setTextModuleForTesting(""); }
  } restore;
  TempDir dir;
  const std::string in = testutil::onePagePdf(dir.path()), out = dir.file("out.pdf");
  const std::string file = dir.file("a.txt"), collection = dir.file("collection.pdf");
  testutil::writeFile(file, "x");
  testutil::PdfSigner signer;
  for (const std::string module : {"libveskapi-test-absent.so.0", "libz.so.1"}) {
    SCOPED_TRACE(module);
    vesk::text::setTextModuleForTesting(module);
    const std::string why = "texts cannot be drawn: " + module + " cannot be loaded: ";
    // A Latin-1 text needs the module as well: its paragraphs are found there.
    for (const char* text : {kPolish, "Erika"}) {
      EXPECT_EQ(signBox(signer, in, out, text), VESK_SIGN_E_UNAVAILABLE) << text;
      EXPECT_EQ(note().rfind(why, 0), 0u) << note();
      EXPECT_FALSE(std::filesystem::exists(out));
    }
    const std::string fields = dir.file("fields.pdf");
    testutil::writeFile(fields, testutil::readFile(in));
    const std::vector<unsigned char> r = record(kPolish);
    EXPECT_EQ(AddFormFields(fields.c_str(), r.data(), 1, 1, 50, 50, 320, 40), VESK_SIGN_E_UNAVAILABLE);
    EXPECT_EQ(note().rfind(why, 0), 0u) << note();
    EXPECT_EQ(testutil::readFile(fields), testutil::readFile(in));
    EXPECT_EQ(CreatePdfCollection(collection.c_str(), nullptr, file.c_str(), "Title", "", "", nullptr,
                                  nullptr, 0, 1),
              VESK_E_NOT_SUPPORTED);
    EXPECT_EQ(note().rfind(why, 0), 0u) << note();
    EXPECT_FALSE(std::filesystem::exists(collection));
    // What draws no text is made as before.
    EXPECT_EQ(signer.sign(in, out), VESK_OK);
    std::filesystem::remove(out);
  }
  // A host signing through the library gets the code and, in the status's description, why.
  {
    testutil::ActiveKeyStore store;
    store.addKeyFile("signer.p12", testutil::keyFileOf("signer"));
    std::string der = testutil::pkiDer("signer");
    veskapi::core::CCertRaw cert(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()),
                                 veskapi::core::CCertRaw::CERT, -1, -1, wxEmptyString, false, 0);
    veskapi::core::CSignatureDescriptor d;
    d.setProperties(veskapi::core::SP_EMBEDDED | veskapi::core::SP_VISIBLE);
    d.setSignatureHashAlgo(veskapi::core::SIG_HASH_SHA256);
    veskapi::core::CSignatureFormField layout;
    veskapi::core::CSignatureFormFieldElement text, box;
    text.setFieldId(wxS("e1"));
    text.setContent(wxString::FromUTF8(kPolish));
    text.setWidth(300);
    text.setHeight(14);
    layout.addElement(&text);
    layout.setSignature(&box);
    d.setFormfields(&layout);
    d.setFormfieldOrigin(1, 40, 40, 320, 40);
    d.setFormfieldPage(veskapi::core::FP_LAST_PAGE, 0);
    veskapi::core::CSignatureProvider provider(wxS("client"));
    const veskapi::core::CSignatureStatus status = provider.SignDocument(
        wxString::FromUTF8(in.c_str()), wxString::FromUTF8(out.c_str()), &d, &cert, nullptr);
    EXPECT_EQ(status.getErrorCode(), VESK_SIGN_E_UNAVAILABLE);
    const std::string description(status.getErrorDescription().utf8_str());
    EXPECT_NE(description.find("[texts cannot be drawn: libz.so.1 cannot be loaded: "), std::string::npos)
        << description;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  vesk::text::setTextModuleForTesting("");
  ASSERT_EQ(signBox(signer, in, out, kPolish), VESK_OK);
  EXPECT_EQ(note(), "");
  EXPECT_TRUE(holdsLine(testutil::drawnLines(out, 1), kPolish));
  EXPECT_EQ(
      CreatePdfCollection(collection.c_str(), nullptr, file.c_str(), "Title", "", "", nullptr, nullptr, 0, 1),
      VESK_OK);
}

// The table's layout is the version's: a caller of any other version gets none, and draws nothing
// rather than calling through a table it reads otherwise.
TEST_F(TextModule, HandsOutNoTableToACallerOfAnotherVersion) {
  void* module = ::dlopen("libvesktext.so.2", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  // Called as its own type (text/TextModule.h declares the table): UndefinedBehaviorSanitizer
  // checks the type of a function called through a pointer.
  const auto entry =
      reinterpret_cast<const vesk::text::TextEngine* (*)(int)>(::dlsym(module, "vesk_text_engine"));
  ASSERT_NE(entry, nullptr);
  for (const int version : {0, -1, INT_MAX}) EXPECT_EQ(entry(version), nullptr) << version;
}

}  // namespace textmodule_test
