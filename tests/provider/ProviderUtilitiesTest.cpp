// The provider's PDF and file utilities: the file-kind tests (the enveloping test agreeing with
// the enveloped-data record that the enveloping check reads), and the forwarders with their codes,
// log lines and arguments.

#include <veskapi/core/Pkcs7data.h>
#include <veskapi/core/SignatureProvider.h>

#include "support/LogLines.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"
#include "support/TestUtilityFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testutil::B;
using testutil::readFile;
using testutil::TempDir;
using testutil::U;
using testutil::utilityPath;
using testutil::writeFile;
using veskapi::core::CPkcs7data;
using veskapi::core::CSignatureProvider;

namespace {

// Turns a name into a valid test name by replacing each non-alphanumeric byte with "_". Each byte
// of a multi-byte character becomes its own underscore, so "ä ö.pdf" becomes "______pdf". The cast
// keeps isalnum away from negative char values.
std::string underscored(std::string n) {
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

struct PdfNameCase {
  // The name may contain non-ASCII characters and slashes.
  const char* name;     // below a fresh folder; "/" makes sub-folders
  const char* content;  // nullptr: no file
  bool expected;
};

class IsPdfDocument : public ::testing::TestWithParam<PdfNameCase> {};

TEST_P(IsPdfDocument, NameAndFirstBytes) {
  TempDir dir;
  const std::string path = dir.file(GetParam().name);
  if (GetParam().content) {
    // Creates the parent folders so that names containing "/" can be written. The missing case
    // creates nothing at all.
    testutil::run({"mkdir", "-p", path.substr(0, path.rfind('/'))});
    writeFile(path, GetParam().content);
  }
  CSignatureProvider provider(wxS("client"));
  // The cases expect true only for a ".pdf" extension in any letter case together with content
  // starting "%PDF" or "%pdf". A ".pdf" folder, empty content and "%PD" all give false.
  EXPECT_EQ(provider.isPDFDocument(U(path.c_str())), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, IsPdfDocument,
    ::testing::Values(PdfNameCase{"a.pdf", "%PDF-1.7\n", true}, PdfNameCase{"a.PDF", "%PDF-1.7\n", true},
                      PdfNameCase{"b.Pdf", "%pdf-1.7\n", true}, PdfNameCase{"ä ö.pdf", "%PDF-1.4", true},
                      PdfNameCase{"a.pdf.bak", "%PDF-1.7\n", false},
                      PdfNameCase{"a.txt", "%PDF-1.7\n", false},
                      PdfNameCase{"noextension", "%PDF-1.7\n", false},
                      PdfNameCase{"dir.pdf/file", "%PDF-1.7\n", false}, PdfNameCase{"x.pdf", "", false},
                      PdfNameCase{"short.pdf", "%PD", false}, PdfNameCase{"text.pdf", "Hello", false},
                      PdfNameCase{"missing.pdf", nullptr, false}),
    [](const auto& info) { return underscored(info.param.name); });

class IsPkcs7mFile : public ::testing::TestWithParam<const char*> {};

TEST_P(IsPkcs7mFile, AgreesWithTheEnvelopedDataRecord) {
  const std::string path = utilityPath(GetParam());
  CSignatureProvider provider(wxS("client"));
  CPkcs7data record(U(path.c_str()));
  // Compares with the enveloped-data record read from the same file, and this includes the missing
  // and truncated files.
  EXPECT_EQ(provider.isPkcs7mFile(U(path.c_str())), record.isEnveloped());
}

INSTANTIATE_TEST_SUITE_P(Files, IsPkcs7mFile,
                         ::testing::Values("enveloping.p7m", "enveloping-ber.p7m", "token.tst",
                                           "enveloping.pem", "detached.p7s", "empty.p7m", "cut.p7m",
                                           "text.txt", "empty.txt", "missing.p7m"),
                         [](const auto& info) { return underscored(info.param); });

TEST(ProviderUtilities, ConstantFileKinds) {
  CSignatureProvider provider(wxS("client"));
  testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getTrace());
  // Covers an existing file, a missing file and an empty name. All of them give false for both
  // tests.
  for (const std::string& name : {utilityPath("token.tst"), utilityPath("missing.eml"), std::string()}) {
    EXPECT_FALSE(provider.isTimestampFile(U(name.c_str())));
    EXPECT_FALSE(provider.isDeMailFile(U(name.c_str())));
  }
  // Only isDeMailFile logs an entry line, once per call. isTimestampFile logs nothing.
  EXPECT_EQ(log.texts(), std::vector<std::string>(3, "Entering CSignatureProvider::isDeMailFile"));
}

TEST(ProviderUtilities, AttachAndConvertReportTheirCodes) {
  TempDir dir;
  const std::string pdf = dir.file("doc.pdf");
  writeFile(pdf, readFile(testutil::pdfPath("base.pdf")));
  const std::string file = dir.file("Anhang ü.txt");
  writeFile(file, "attached\n");
  CSignatureProvider provider(wxS("client"));
  // Records debug-level lines, so each forwarder's return code is captured.
  testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getDebug());
  EXPECT_TRUE(provider.AttachFile(U(pdf.c_str()), U(file.c_str())));
  EXPECT_FALSE(provider.AttachFile(U(dir.file("missing.pdf").c_str()), U(file.c_str())));
  EXPECT_TRUE(provider.ConvertImage(U(utilityPath("rgb.png").c_str()), U(dir.file("image.pdf").c_str())));
  EXPECT_FALSE(provider.ConvertImage(U(utilityPath("text.txt").c_str()), U(dir.file("text.pdf").c_str())));
  // A missing PDF gives -1001 and a non-image input gives -1204. Each code appears in the line
  // logged after the entry line.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "Entering CSignatureProvider::AttachFile", "AttachFileToPDF returns 0",
                             "Entering CSignatureProvider::AttachFile", "AttachFileToPDF returns -1001",
                             "Entering CSignatureProvider::ConvertImage", "Image2Pdf returns 0",
                             "Entering CSignatureProvider::ConvertImage", "Image2Pdf returns -1204"}));
  std::string list;
  // pdfdetach must list the attachment under its non-ASCII name.
  testutil::run({"pdfdetach", "-list", pdf}, &list);
  EXPECT_NE(list.find("1: Anhang ü.txt"), std::string::npos) << list;
}

TEST(ProviderUtilities, SearchPassesRecordsThrough) {
  SigPosStruct found[3] = {};
  // The count goes in as the capacity of found and comes back as the number of matches.
  int count = 3;
  EXPECT_EQ(CSignatureProvider::SearchSigPosInPDF(U(utilityPath("text.pdf").c_str()), &count, found,
                                                  U("Signature here")),
            0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(found[0].page, 1);
  EXPECT_NEAR(found[0].x, 300, 0.01);
  // The expected y is the page height of 842 minus the words' yMax as pdftotext reports it.
  EXPECT_NEAR(found[0].y, 842 - 644.484, 0.01);  // pdftotext's yMax of the words, from the top
  // Reset because the previous call overwrote the count.
  count = 3;
  EXPECT_EQ(
      CSignatureProvider::SearchSigPosInPDF(U(utilityPath("text.pdf").c_str()), &count, found, U("Üxyz")), 1);
}

TEST(ProviderUtilities, VerifyPkcs7ForwardsTheBytes) {
  CSignatureProvider provider(wxS("client"));
  std::string good = readFile(utilityPath("enveloping.p7m"));
  EXPECT_EQ(
      provider.VerifyPKCS7(reinterpret_cast<unsigned char*>(good.data()), static_cast<int>(good.size())), 0);
  std::string bad = good;
  const size_t at = bad.find("Enveloped content");
  ASSERT_NE(at, std::string::npos);
  // Changing one letter of the content text must make verification report a nonzero code.
  bad[at] = 'e';
  EXPECT_NE(provider.VerifyPKCS7(reinterpret_cast<unsigned char*>(bad.data()), static_cast<int>(bad.size())),
            0);
}

TEST(ProviderUtilities, CollectionReplaceGoesAsOneOrZero) {
  TempDir dir;
  std::string out = dir.file("c.pdf"), files = utilityPath("text.txt"), empty, title = "Titel";
  writeFile(out, "existing");
  // The C interface takes writable pointers, so the empty string's buffer stands in for every
  // unused text argument.
  char* e = empty.data();
  // With replace off, an existing output file gives -1202 and is left untouched.
  EXPECT_EQ(CSignatureProvider::CreatePdfCollection(out.data(), e, files.data(), title.data(), e, e, e, e, 0,
                                                    false),
            -1202);
  EXPECT_EQ(readFile(out), "existing");
  // With replace on, the same call writes a PDF over the existing file.
  EXPECT_EQ(
      CSignatureProvider::CreatePdfCollection(out.data(), e, files.data(), title.data(), e, e, e, e, 0, true),
      0);
  EXPECT_EQ(readFile(out).substr(0, 5), "%PDF-");
}

}  // namespace
