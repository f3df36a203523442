// Reading and writing PDFs never reaches localtime(), gmtime(), ctime() or asctime(): their answer
// lies in glibc's one static buffer, which every thread of the host shares. PoDoFo formats its
// dates through localtime() (a new PdfInfo, which PoDoFo makes for a document without one, a new
// PdfAnnotation, the file identifier of a document written without /Info). This program stands in
// front of the four and counts their calls; the dates the platform writes instead are read back
// by pdfinfo.

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>
#include <vesk/signing.h>

#include "support/NextSymbol.h"
#include "support/PdfSigner.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {
std::atomic<int> g_staticTimeCalls{0};
}  // namespace

// Under a sanitizer, its interceptor goes on to the C library (and keeps seeing the buffer).
extern "C" {
struct tm* __interceptor_localtime(const time_t*) __attribute__((weak));
struct tm* __interceptor_gmtime(const time_t*) __attribute__((weak));
char* __interceptor_ctime(const time_t*) __attribute__((weak));
char* __interceptor_asctime(const struct tm*) __attribute__((weak));

__attribute__((visibility("default"))) struct tm* localtime(const time_t* t) __THROW {
  ++g_staticTimeCalls;
  static const auto next = __interceptor_localtime
                               ? __interceptor_localtime
                               : testutil::nextSymbol<struct tm* (*)(const time_t*)>("localtime");
  return next(t);
}
__attribute__((visibility("default"))) struct tm* gmtime(const time_t* t) __THROW {
  ++g_staticTimeCalls;
  static const auto next = __interceptor_gmtime
                               ? __interceptor_gmtime
                               : testutil::nextSymbol<struct tm* (*)(const time_t*)>("gmtime");
  return next(t);
}
__attribute__((visibility("default"))) char* ctime(const time_t* t) __THROW {
  ++g_staticTimeCalls;
  static const auto next =
      __interceptor_ctime ? __interceptor_ctime : testutil::nextSymbol<char* (*)(const time_t*)>("ctime");
  return next(t);
}
__attribute__((visibility("default"))) char* asctime(const struct tm* t) __THROW {
  ++g_staticTimeCalls;
  static const auto next = __interceptor_asctime
                               ? __interceptor_asctime
                               : testutil::nextSymbol<char* (*)(const struct tm*)>("asctime");
  return next(t);
}
}

namespace {

using testutil::pdfPath;
using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

// pdfinfo's line for `key` ("Title", "CreationDate", ...), empty when it shows none.
std::string infoLine(const std::string& pdf, const std::string& key) {
  std::string shown;
  run({"pdfinfo", "-isodates", pdf}, &shown);
  const std::string out = "\n" + shown;
  const size_t at = out.find("\n" + key + ":");
  return at == std::string::npos ? std::string() : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

// One read-only text field on the first page.
std::vector<unsigned char> oneTextField() {
  std::vector<unsigned char> record(VESK_ELEMENT_RECORD_SIZE, 0);
  const int32_t ints[] = {0, 0, 0, 0, 100, 15, 0, 10, 0, 0, 0};
  std::memcpy(record.data() + 4, "stamp", 5);
  std::memcpy(record.data() + 260, "Eingang", 7);
  std::memcpy(record.data() + 516, ints, sizeof ints);
  return record;
}

struct Road {
  const char* name;
  // Runs the call on files of `dir` and checks what it wrote.
  std::function<void(const TempDir& dir, const testutil::PdfSigner& signer)> run;
};

// base.pdf has no /Info; pdfsig1.pdf is base.pdf signed by pdfsig.
const Road kRoads[] = {
    {"read", [](const TempDir&,
                const testutil::PdfSigner&) { EXPECT_EQ(GetNumSignature(pdfPath("base.pdf").c_str()), 0); }},
    {"sign",
     [](const TempDir& dir, const testutil::PdfSigner& signer) {
       ASSERT_EQ(signer.sign(pdfPath("base.pdf"), dir.file("signed.pdf")), VESK_OK);
       EXPECT_EQ(testutil::validPdfSignatures(dir.file("signed.pdf")), 1);
     }},
    {"form_field",
     [](const TempDir& dir, const testutil::PdfSigner&) {
       writeFile(dir.file("form.pdf"), readFile(pdfPath("base.pdf")));
       const std::vector<unsigned char> field = oneTextField();
       ASSERT_EQ(AddFormFields(dir.file("form.pdf").c_str(), field.data(), 1, 0, 50, 50, 200, 60), VESK_OK);
     }},
    {"attachment",
     [](const TempDir& dir, const testutil::PdfSigner&) {
       writeFile(dir.file("attached.pdf"), readFile(pdfPath("base.pdf")));
       writeFile(dir.file("note.txt"), "Anlage");
       ASSERT_EQ(AttachFileToPDF(dir.file("attached.pdf").c_str(), dir.file("note.txt").c_str(), 0), VESK_OK);
     }},
    {"collections",
     [](const TempDir& dir, const testutil::PdfSigner&) {
       writeFile(dir.file("a.txt"), "Bericht");
       writeFile(dir.file("b.txt"), "Daten");
       const std::string a = dir.file("a.txt") + "\n", b = dir.file("b.txt") + "\n";
       // A title page of its own, with a new /Info.
       const std::string titled = dir.file("titled.pdf");
       ASSERT_EQ(CreatePdfCollection(titled.c_str(), nullptr, a.c_str(), "Akte", "", "", "", "", 0, 0),
                 VESK_OK);
       EXPECT_EQ(infoLine(titled, "Title"), "Title:           Akte");
       EXPECT_NE(infoLine(titled, "CreationDate"), "");
       // A cover without /Info written anew gets one; one with /Info gets its modification date.
       const std::string rewritten = dir.file("rewritten.pdf");
       ASSERT_EQ(CreatePdfCollection(rewritten.c_str(), pdfPath("base.pdf").c_str(), a.c_str(), "", "", "",
                                     "", "", 0, 0),
                 VESK_OK);
       EXPECT_NE(infoLine(rewritten, "CreationDate"), "");
       const std::string again = dir.file("again.pdf");
       ASSERT_EQ(CreatePdfCollection(again.c_str(), titled.c_str(), b.c_str(), "", "", "", "", "", 0, 0),
                 VESK_OK);
       EXPECT_EQ(infoLine(again, "Title"), "Title:           Akte");
       EXPECT_NE(infoLine(again, "ModDate"), "");
       // A signed cover without /Info keeps its bytes; the update makes the /Info its title goes into.
       const std::string updated = dir.file("updated.pdf");
       ASSERT_EQ(CreatePdfCollection(updated.c_str(), pdfPath("pdfsig1.pdf").c_str(), a.c_str(), "Akte", "",
                                     "", "", "", 0, 0),
                 VESK_OK);
       EXPECT_EQ(infoLine(updated, "Title"), "Title:           Akte");
       EXPECT_EQ(testutil::validPdfSignatures(updated), 1);
     }},
};

TEST(StaticTimeBuffer, NoPdfRoadReachesIt) {
  const testutil::PdfSigner signer;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    const TempDir dir;
    const int before = g_staticTimeCalls;
    road.run(dir, signer);
    EXPECT_EQ(g_staticTimeCalls - before, 0);
  }
}

}  // namespace
