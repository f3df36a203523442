// The PDF utilities family, judged by independent tools: pdfsig, qpdf and pdfdetach for
// attachments and collections, pdfimages, pdfinfo and pdftoppm for converted images, pdftotext
// for text positions; the enveloping-file test on files made by openssl.

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>

#include "ObjectPdf.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"
#include "support/TestUtilityFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using testutil::fileExists;
using testutil::pdfPath;
using testutil::qpdfCheck;
using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::utilityPath;
using testutil::writeFile;

namespace {

// Runs argv through run, returns what the tool printed and, when rc is given, stores the exit code
// there. Callers that only compare output pass no rc, so a tool that fails shows up as output that
// differs from what the test expects.
std::string tool(const std::vector<std::string>& argv, int* rc = nullptr) {
  std::string out;
  const int code = run(argv, &out);
  if (rc) *rc = code;
  return out;
}

// A file name as a test name.
std::string caseName(std::string name) {
  // Every byte that is not a letter or digit becomes an underscore, because gtest parameter names
  // allow only those and underscores: "enveloping-ber.p7m" becomes "enveloping_ber_p7m". The cast
  // to unsigned char keeps the UTF-8 bytes of a name from reaching isalnum as negative values.
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The files pdfdetach saves from a PDF, by name.
std::vector<std::pair<std::string, std::string>> detached(const std::string& pdf, const TempDir& dir) {
  // The files are saved under "detached" inside the test's folder; mkdir -p lets a second call in
  // the same folder reuse it.
  const std::string out = dir.file("detached");
  run({"mkdir", "-p", out});
  // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in functions that return
  // void.
  EXPECT_EQ(run({"pdfdetach", "-saveall", "-o", out, pdf}), 0);
  std::vector<std::pair<std::string, std::string>> files;
  // Names come from pdfdetach -list lines such as "1: Anlage 1.bin", and each name's bytes are
  // read from the file saved under that name. The pairs keep the list's order, so callers that
  // expect several files sort them first. The (.+) group stops at the end of the line, so a name
  // may contain spaces.
  const std::string list = tool({"pdfdetach", "-list", pdf});
  static const std::regex line(R"(\d+: (.+))");
  for (std::sregex_iterator it(list.begin(), list.end(), line), end; it != end; ++it)
    files.emplace_back((*it)[1], readFile(out + "/" + std::string((*it)[1])));
  return files;
}

// ---- the enveloping-file test

struct Pkcs7mCase {
  const char* file;
  // The code the check must return: 0 for the two enveloped-data files and the token, 1 for
  // everything else, including a PEM, a detached signature, empty and cut files and a PDF. Error
  // codes are tested separately.
  int expected;
};

class Pkcs7mFile : public ::testing::TestWithParam<Pkcs7mCase> {};

TEST_P(Pkcs7mFile, TellsEnvelopingSignatures) {
  EXPECT_EQ(PKCS7_isPkcs7mFile(utilityPath(GetParam().file).c_str()), GetParam().expected);
}

// Each case is named after its file through caseName.
INSTANTIATE_TEST_SUITE_P(Files, Pkcs7mFile,
                         ::testing::Values(Pkcs7mCase{"enveloping.p7m", 0},
                                           Pkcs7mCase{"enveloping-ber.p7m", 0}, Pkcs7mCase{"token.tst", 0},
                                           Pkcs7mCase{"enveloping.pem", 1}, Pkcs7mCase{"detached.p7s", 1},
                                           Pkcs7mCase{"empty.p7m", 1}, Pkcs7mCase{"cut.p7m", 1},
                                           Pkcs7mCase{"text.txt", 1}, Pkcs7mCase{"empty.txt", 1},
                                           Pkcs7mCase{"text.pdf", 1}),
                         [](const auto& info) { return caseName(info.param.file); });

// A null or empty path is an argument error. A path that does not exist and a path that is a
// folder both give the same file error.
TEST(Pkcs7mFileCodes, RefusesWhatCannotBeRead) {
  EXPECT_EQ(PKCS7_isPkcs7mFile(nullptr), VESK_E_ARGUMENT);
  EXPECT_EQ(PKCS7_isPkcs7mFile(""), VESK_E_ARGUMENT);
  TempDir dir;
  EXPECT_EQ(PKCS7_isPkcs7mFile(dir.file("missing.p7m").c_str()), VESK_PDF_E_FILE);
  EXPECT_EQ(PKCS7_isPkcs7mFile(dir.path().c_str()), VESK_PDF_E_FILE);
}

TEST(Pkcs7mFileCodes, FileOfTwoGibibytesIsNotTaken) {
  // A good head on a sparse file the enveloped-data readers would not read.
  TempDir dir;
  const std::string big = dir.file("big.p7m");
  writeFile(big, readFile(utilityPath("enveloping.p7m")));
  // Grows the copy to 2^31 + 10 = 2147483658 bytes, one byte past 2^31 counting from ten. Only the
  // copied head holds data; the rest is a hole in the file. The expected 1 means a file this large
  // is not taken even with a valid head.
  ASSERT_EQ(::truncate(big.c_str(), (int64_t{1} << 31) + 10), 0);
  EXPECT_EQ(PKCS7_isPkcs7mFile(big.c_str()), 1);
}

// ---- attaching

class Attach : public ::testing::Test {
 protected:
  // The tests change a copy of pdfsig1.pdf in their own temporary folder, never the shared test
  // file.
  void SetUp() override {
    m_pdf = m_dir.file("signed.pdf");
    writeFile(m_pdf, readFile(pdfPath("pdfsig1.pdf")));
    // A name with a space, which must come back unchanged from pdfdetach.
    m_file = m_dir.file("Anlage 1.bin");
    std::string bytes;
    // 70000 bytes of a fixed pattern, so the detached copy can be compared byte for byte. For i =
    // 1, 7919 >> 3 is 989, kept as its low byte 221.
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7919) >> 3);
    writeFile(m_file, bytes);
  }
  std::string pdfsig(const std::string& pdf) {
    // Checks signatures against the NSS database kept next to the test PDFs. -no-ocsp keeps
    // verification from asking a responder over the network.
    return tool({"pdfsig", "-nssdir", "sql:" + pdfPath("nssdb"), "-no-ocsp", pdf});
  }
  TempDir m_dir;
  std::string m_pdf, m_file;
};

TEST_F(Attach, AppendsToSignedPdfWhichStaysValid) {
  const std::string before = readFile(m_pdf);
  // The last argument is reserved and must be 0; RefusalsLeaveThePdfAlone shows that 1 is refused.
  ASSERT_EQ(AttachFileToPDF(m_pdf.c_str(), m_file.c_str(), 0), 0);
  const std::string after = readFile(m_pdf);
  ASSERT_GT(after.size(), before.size());
  // The old bytes must be an exact prefix of the new file: the attachment is appended as an
  // update, which is what keeps the existing signature valid.
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_TRUE(qpdfCheck(m_pdf));
  // The second pdfsig run in the message only happens when the check fails, to show what pdfsig
  // printed.
  EXPECT_NE(pdfsig(m_pdf).find("Signature is Valid."), std::string::npos) << pdfsig(m_pdf);
  const auto files = detached(m_pdf, m_dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].first, "Anlage 1.bin");
  // == inside EXPECT_TRUE and not EXPECT_EQ, so a failure does not print 70000 bytes of binary
  // data.
  EXPECT_TRUE(files[0].second == readFile(m_file));
}

TEST_F(Attach, SecondFileJoinsTheFirst) {
  const std::string second = m_dir.file("Prüfbericht.txt");
  writeFile(second, "Bericht\n");
  ASSERT_EQ(AttachFileToPDF(m_pdf.c_str(), m_file.c_str(), 0), 0);
  ASSERT_EQ(AttachFileToPDF(m_pdf.c_str(), second.c_str(), 0), 0);
  EXPECT_TRUE(qpdfCheck(m_pdf));
  auto files = detached(m_pdf, m_dir);
  // Sorting makes the check independent of the order pdfdetach lists the files in. "Anlage" sorts
  // before "Prüf" byte by byte.
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].first, "Anlage 1.bin");
  EXPECT_EQ(files[1].first, "Prüfbericht.txt");
  EXPECT_EQ(files[1].second, "Bericht\n");
  // the same name again is refused, and the PDF stays as it is
  const std::string now = readFile(m_pdf);
  // A name already attached is refused with VESK_PDFUTIL_E_EXISTS, and the next line checks that
  // the refusal wrote nothing.
  EXPECT_EQ(AttachFileToPDF(m_pdf.c_str(), second.c_str(), 0), VESK_PDFUTIL_E_EXISTS);
  EXPECT_EQ(readFile(m_pdf), now);
}

TEST_F(Attach, RefusalsLeaveThePdfAlone) {
  const std::string before = readFile(m_pdf);
  const std::string text = m_dir.file("text.pdf");
  writeFile(text, "not a PDF at all\n");
  const std::string damaged = m_dir.file("damaged.pdf");
  // A PDF header and a catalog with no cross-reference table or trailer: recognisable as PDF but
  // damaged, as distinct from text.pdf, which is not a PDF at all.
  writeFile(damaged, "%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n");
  const struct {
    const char* name;
    std::string pdf, file;
    int reserved, code;
  } cases[] = {
      {"reserved", m_pdf, m_file, 1, VESK_E_ARGUMENT},
      {"itself", m_pdf, m_pdf, 0, VESK_E_ARGUMENT},
      {"empty name", m_pdf, "", 0, VESK_E_ARGUMENT},
      {"missing file", m_pdf, m_dir.file("missing"), 0, VESK_PDFUTIL_E_INPUT},
      {"folder", m_pdf, m_dir.path(), 0, VESK_PDFUTIL_E_INPUT},
      {"missing pdf", m_dir.file("missing.pdf"), m_file, 0, VESK_PDF_E_FILE},
      {"no pdf", text, m_file, 0, VESK_PDF_E_NOT_PDF},
      {"damaged pdf", damaged, m_file, 0, VESK_PDF_E_DAMAGED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AttachFileToPDF(c.pdf.c_str(), c.file.c_str(), c.reserved), c.code) << c.name;
  }
  // A null PDF path cannot go into the table, whose paths are std::string.
  EXPECT_EQ(AttachFileToPDF(nullptr, m_file.c_str(), 0), VESK_E_ARGUMENT);
  EXPECT_EQ(readFile(m_pdf), before);
}

TEST_F(Attach, UpdateThatCannotBeWrittenWholeIsCutOff) {
  // A child process may write only a little past the PDF's end (RLIMIT_FSIZE): the update fails
  // part way and the PDF must be its old self again.
  const std::string before = readFile(m_pdf);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error and does not kill the
    // child. The library therefore sees the failure and can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only 100 bytes may be written past the PDF's old end, far less than the 70000-byte
    // attachment, so the update is cut off part way.
    struct rlimit limit {
      static_cast<rlim_t>(before.size() + 100), static_cast<rlim_t>(before.size() + 100)
    };
    setrlimit(RLIMIT_FSIZE, &limit);
    // The library's result is passed back as the exit status: 0 only for VESK_PDFUTIL_E_OUTPUT.
    // _exit skips the atexit handlers and stdio flushing the child inherited from the test
    // process.
    _exit(AttachFileToPDF(m_pdf.c_str(), m_file.c_str(), 0) == VESK_PDFUTIL_E_OUTPUT ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The parent passes only if the child exited normally with 0 and the PDF on disk is byte for
  // byte what it was before.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readFile(m_pdf), before);
}

// ---- images

struct ImageCase {
  const char* file;
  std::vector<std::string> pages;   // pdfinfo page sizes, "40 x 30"
  std::vector<std::string> images;  // pdfimages -list: "width height color enc x-ppi"
  const char* sameAs;               // what the first image must be, pixel for pixel ("" no test)
};

class ImageToPdf : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageToPdf, PagesSizesAndPixels) {
  const ImageCase& c = GetParam();
  TempDir dir;
  const std::string pdf = dir.file("out.pdf");
  // The PDF is written into the test's own folder, so every case starts without an output file.
  ASSERT_EQ(Image2Pdf(utilityPath(c.file).c_str(), pdf.c_str()), 0);
  EXPECT_TRUE(qpdfCheck(pdf));
  // Pages 1 to 9 cover every case; the longest, multi.tif, has 3 pages.
  const std::string info = tool({"pdfinfo", "-f", "1", "-l", "9", pdf});
  std::vector<std::string> pages;
  // Sizes are in points. An image gives its pixel size times 72 over its resolution: rgb.jpg at
  // 144 ppi is 40·72/144 by 30·72/144 = 20 x 15, and rgb.tif at 300 ppi is 9.6 x 7.2.
  static const std::regex size(R"(Page\s+\d+ size:\s+([0-9.]+ x [0-9.]+) pts)");
  for (std::sregex_iterator it(info.begin(), info.end(), size), end; it != end; ++it)
    pages.push_back((*it)[1]);
  EXPECT_EQ(pages, c.pages);
  const std::string list = tool({"pdfimages", "-list", pdf});
  std::vector<std::string> images;
  // Reads one row of pdfimages -list per image. The pattern requires 8 bits per component,
  // interpolation off and object generation 0. It captures width, height, colour, encoding and x
  // resolution, so every case, a deep PNG included, must come out at 8 bits.
  static const std::regex row(
      R"(\n\s*\d+\s+\d+\s+image\s+(\d+)\s+(\d+)\s+(\w+)\s+\d+\s+8\s+(\w+)\s+no\s+\d+\s+0\s+(\d+))");
  for (std::sregex_iterator it(list.begin(), list.end(), row), end; it != end; ++it)
    images.push_back(std::string((*it)[1]) + " " + std::string((*it)[2]) + " " + std::string((*it)[3]) + " " +
                     std::string((*it)[4]) + " " + std::string((*it)[5]));
  EXPECT_EQ(images, c.images) << list;
  // Only a non-empty sameAs asks for a pixel comparison; gray.jpg has none.
  if (*c.sameAs) {
    // The first image as pdfimages takes it out: a JPEG as its bytes, others as PNG, then as
    // netpbm reads them.
    const std::string expected = utilityPath(c.sameAs);
    // The expected file's last three characters decide how the image is extracted and compared.
    const bool jpeg = expected.substr(expected.size() - 3) == "jpg";
    // -j saves JPEG streams as their bytes, so the JPEG cases must embed the source file
    // unchanged; other images are written as PNG. The prefix "img" makes the first file img-000.*.
    run({"pdfimages", "-f", "1", "-l", "1", jpeg ? "-j" : "-png", pdf, dir.file("img")});
    std::string image = readFile(dir.file(jpeg ? "img-000.jpg" : "img-000.png"));
    // pngtopnm turns the PNG into netpbm bytes, comparable with the .ppm or .pgm file. image is
    // passed as a copy because it also receives the output.
    if (!jpeg) run({"pngtopnm"}, &image, std::string(image));
    EXPECT_TRUE(image == readFile(expected)) << "first image differs from " << c.sameAs;
  }
}

// Deep, interlaced and alpha PNGs must still give plain 8-bit RGB at 72 ppi. Deep and interlaced
// must show the same pixels as rgb.png, and the alpha case is compared with alpha-white.ppm. For
// multi.tif only the first page's image is compared pixel for pixel.
INSTANTIATE_TEST_SUITE_P(
    Images, ImageToPdf,
    ::testing::Values(ImageCase{"rgb.png", {"40 x 30"}, {"40 30 rgb image 72"}, "rgb.ppm"},
                      ImageCase{"gray.png", {"40 x 30"}, {"40 30 gray image 72"}, "gray.pgm"},
                      ImageCase{"palette.png", {"40 x 30"}, {"40 30 rgb image 72"}, "palette.ppm"},
                      ImageCase{"deep.png", {"40 x 30"}, {"40 30 rgb image 72"}, "rgb.ppm"},
                      ImageCase{"interlaced.png", {"40 x 30"}, {"40 30 rgb image 72"}, "rgb.ppm"},
                      ImageCase{"alpha.png", {"40 x 30"}, {"40 30 rgb image 72"}, "alpha-white.ppm"},
                      ImageCase{"rgb.jpg", {"20 x 15"}, {"40 30 rgb jpeg 144"}, "rgb.jpg"},
                      ImageCase{"gray.jpg", {"40 x 30"}, {"40 30 gray jpeg 72"}, ""},
                      ImageCase{"progressive.jpg", {"40 x 30"}, {"40 30 rgb jpeg 72"}, "progressive.jpg"},
                      ImageCase{"rgb.tif", {"9.6 x 7.2"}, {"40 30 rgb image 300"}, "rgb.ppm"},
                      ImageCase{"multi.tif",
                                {"9.6 x 7.2", "40 x 30", "60 x 20"},
                                {"40 30 rgb image 300", "40 30 gray image 72", "60 20 rgb image 72"},
                                "rgb.ppm"}),
    [](const auto& info) { return caseName(info.param.file); });

// A TIFF of many directories (made by a python script, directory i one pixel wider than the one
// before): a page each, in the file's order, under a balanced page tree that qpdf reads whole.
struct ManyPagesCase {
  const char* name;
  int directories;
  const char* tree;  // what page-tree.py says of the output
};

class ManyDirectoryTiff : public ::testing::TestWithParam<ManyPagesCase> {};

TEST_P(ManyDirectoryTiff, PagesInOrderUnderABalancedTree) {
  const ManyPagesCase& c = GetParam();
  TempDir dir;
  const std::string tif = dir.file("pages.tif"), pdf = dir.file("pages.pdf");
  // The Python helpers live in the pki folder of the test sources.
  const std::string scripts = std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/";
  ASSERT_EQ(run({"/usr/bin/python3", scripts + "many-directory-tiff.py", tif, std::to_string(c.directories),
                 "1", "2", "gray", "--widths-count"}),
            0);
  ASSERT_EQ(Image2Pdf(tif.c_str(), pdf.c_str()), 0);
  EXPECT_TRUE(qpdfCheck(pdf));
  // qpdf prints the page count followed by a newline.
  EXPECT_EQ(tool({"qpdf", "--show-npages", pdf}), std::to_string(c.directories) + "\n");
  EXPECT_EQ(tool({"/usr/bin/python3", scripts + "page-tree.py", pdf}), std::string(c.tree) + "\n");
  const std::string info = tool({"pdfinfo", "-f", "1", "-l", std::to_string(c.directories), pdf});
  static const std::regex size(R"(Page\s+(\d+) size:\s+([0-9.]+ x [0-9.]+) pts)");
  int pages = 0;
  // The loop counts the size lines as it goes. Page n must have number n and size "n x 2": page 33
  // is 33 x 2. ASSERT stops at the first wrong size, so 1025 pages give at most one failure.
  for (std::sregex_iterator it(info.begin(), info.end(), size), end; it != end; ++it, ++pages) {
    EXPECT_EQ(std::string((*it)[1]), std::to_string(pages + 1));
    ASSERT_EQ(std::string((*it)[2]), std::to_string(pages + 1) + " x 2") << "page " << pages + 1;
  }
  EXPECT_EQ(pages, c.directories);
  // Each page shows its own directory's image.
  const std::string list = tool({"pdfimages", "-list", pdf});
  // Captures each image's page and width, and requires a height of 2 and gray colour. The width
  // must equal the page number, which shows that each page holds its own directory's image, in
  // order.
  static const std::regex row(R"(\n\s*(\d+)\s+\d+\s+image\s+(\d+)\s+2\s+gray)");
  int images = 0;
  for (std::sregex_iterator it(list.begin(), list.end(), row), end; it != end; ++it, ++images)
    ASSERT_EQ(std::string((*it)[2]), std::string((*it)[1])) << "image " << images + 1;
  // One image per page, so no page is empty and no directory appears twice.
  EXPECT_EQ(images, c.directories);
}

// Leaves hold 32 pages: one leaf, a second leaf, and a third level whose last leaf holds one page.
INSTANTIATE_TEST_SUITE_P(Counts, ManyDirectoryTiff,
                         ::testing::Values(ManyPagesCase{"one", 1, "pages 1 depth 1 kids 1"},
                                           ManyPagesCase{"thirty_three", 33, "pages 33 depth 2 kids 32"},
                                           ManyPagesCase{"one_thousand_twenty_five", 1025,
                                                         "pages 1025 depth 3 kids 32"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A chain of 40 directories that goes wrong after its first 20 or 40: a directory that cannot be
// read, or a link past the end of the file, would lose pages and is refused; a last directory that
// links back to an earlier one ends the chain, every directory converted once.
struct TiffChainCase {
  const char* name;
  std::vector<std::string> flags;  // of many-directory-tiff.py
  int code;
  int pages;  // of the output, when converted
};

class TiffChain : public ::testing::TestWithParam<TiffChainCase> {};

TEST_P(TiffChain, LostPagesAreRefused) {
  const TiffChainCase& c = GetParam();
  TempDir dir;
  const std::string tif = dir.file("chain.tif"), pdf = dir.file("chain.pdf");
  // Each chain has 40 directories; c.flags adds the fault, if any.
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/many-directory-tiff.py",
                                   tif,
                                   "40",
                                   "3",
                                   "2",
                                   "gray"};
  argv.insert(argv.end(), c.flags.begin(), c.flags.end());
  ASSERT_EQ(run(argv), 0);
  // A refused chain must leave no output file; a converted one must pass qpdf and have c.pages
  // pages.
  ASSERT_EQ(Image2Pdf(tif.c_str(), pdf.c_str()), c.code);
  if (c.code != 0) {
    EXPECT_FALSE(fileExists(pdf));
    return;
  }
  EXPECT_TRUE(qpdfCheck(pdf));
  EXPECT_EQ(tool({"qpdf", "--show-npages", pdf}), std::to_string(c.pages) + "\n");
}

// A chain looping back to directory 10, or to its own last directory, still converts all 40
// directories once. An unreadable directory or a link past the end is refused with
// VESK_PDFUTIL_E_IMAGE, in either byte order.
INSTANTIATE_TEST_SUITE_P(
    Chains, TiffChain,
    ::testing::Values(
        TiffChainCase{"unreadable_directory", {"--unreadable=20"}, VESK_PDFUTIL_E_IMAGE, 0},
        TiffChainCase{"unreadable_big_endian", {"--unreadable=20", "--big-endian"}, VESK_PDFUTIL_E_IMAGE, 0},
        TiffChainCase{"link_past_the_end", {"--link-past-end"}, VESK_PDFUTIL_E_IMAGE, 0},
        TiffChainCase{"loop_back", {"--loop-to=10"}, 0, 40},
        TiffChainCase{"loop_to_itself_big_endian", {"--loop-to=39", "--big-endian"}, 0, 40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageToPdfCodes, RefusalsWriteNothing) {
  TempDir dir;
  const std::string out = dir.file("out.pdf");
  const std::string copy = dir.file("copy.png");
  writeFile(copy, readFile(utilityPath("rgb.png")));
  const struct {
    std::string image, pdf;
    int code;
  } cases[] = {
      {utilityPath("text.txt"), out, VESK_PDFUTIL_E_IMAGE},
      {utilityPath("cut.png"), out, VESK_PDFUTIL_E_IMAGE},
      {utilityPath("wide.png"), out, VESK_PDFUTIL_E_IMAGE_SIZE},
      {utilityPath("huge.png"), out, VESK_PDFUTIL_E_IMAGE_SIZE},
      {dir.file("missing.png"), out, VESK_PDFUTIL_E_INPUT},
      {dir.path(), out, VESK_PDFUTIL_E_INPUT},
      {copy, copy, VESK_E_ARGUMENT},
      {copy, "", VESK_E_ARGUMENT},
      {copy, dir.file("no/such/folder.pdf"), VESK_PDFUTIL_E_OUTPUT},
  };
  // Covers bad content (text, cut), sizes that are refused, a missing input, a folder as input,
  // output equal to input, an empty output name and an output in a folder that does not exist. No
  // case may create out.pdf.
  for (const auto& c : cases) EXPECT_EQ(Image2Pdf(c.image.c_str(), c.pdf.c_str()), c.code) << c.image;
  EXPECT_FALSE(fileExists(out));
  // a failing conversion keeps an earlier output, a good one replaces it whole
  writeFile(out, "earlier output");
  EXPECT_EQ(Image2Pdf(utilityPath("cut.png").c_str(), out.c_str()), VESK_PDFUTIL_E_IMAGE);
  EXPECT_EQ(readFile(out), "earlier output");
  // The PDF written over "earlier output" must be whole, as qpdf checks.
  EXPECT_EQ(Image2Pdf(copy.c_str(), out.c_str()), 0);
  EXPECT_TRUE(qpdfCheck(out));
  // After a failed and a good conversion, only the input copy and the output remain in the folder.
  EXPECT_EQ(tool({"ls", "-A", dir.path()}), "copy.png\nout.pdf\n");  // no temporary file left
}

// ---- text positions

struct SearchCase {
  const char* name;
  const char* text;
  // Pages are counted from 0, so {1, 1} means two hits on the second page.
  std::vector<int> pages;  // the page of each hit, in order
};

class TextPositions : public ::testing::TestWithParam<SearchCase> {};

// The box pdftotext gives the words of `text` (consecutive words on one page), hit by hit.
std::vector<testutil::WordBox> expectedBoxes(const std::string& pdf, const std::string& text) {
  // Splits text at single spaces; two spaces in a row would give an empty word, which would never
  // match.
  std::vector<std::string> wanted;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    wanted.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  const auto words = testutil::pdftotextWords(pdf);
  std::vector<testutil::WordBox> boxes;
  // Tries every start position. A hit is a run of consecutive words equal to the wanted ones, all
  // on the first word's page. A phrase that occurs twice gives two boxes.
  for (size_t i = 0; i + wanted.size() <= words.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < wanted.size() && match; ++k)
      match = words[i + k].word == wanted[k] && words[i + k].page == words[i].page;
    if (!match) continue;
    const auto& a = words[i];
    const auto& b = words[i + wanted.size() - 1];
    // The box runs from the first word's left edge to the last word's right edge and has the first
    // word's height. With a.x = 72, b.x = 150 and b.width = 40, the width is 150 + 40 − 72 = 118.
    boxes.push_back({a.page, text, a.x, a.y, b.x + b.width - a.x, a.height});
  }
  return boxes;
}

TEST_P(TextPositions, WithinTwoPointsOfPdftotext) {
  const std::string pdf = utilityPath("text.pdf");
  std::vector<testutil::WordBox> expected = expectedBoxes(pdf, GetParam().text);
  ASSERT_EQ(expected.size(), GetParam().pages.size());
  // count goes in as the room in found, here 8, and comes back as the number of hits written.
  vesk_sig_pos found[8] = {};
  int count = 8;
  ASSERT_EQ(SearchSigPos_PDFDocument(pdf.c_str(), &count, found, GetParam().text), 0);
  ASSERT_EQ(count, static_cast<int>(expected.size()));
  // pdftotext lists words by position, the page by drawing order: pair them up by place
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(found[i].page, GetParam().pages[static_cast<size_t>(i)]);
    bool near = false;
    for (const auto& e : expected)
      near = near ||
             (e.page == found[i].page && std::abs(found[i].x - e.x) <= 2 && std::abs(found[i].y - e.y) <= 2 &&
              std::abs(found[i].width - e.width) <= 2 && std::abs(found[i].height - e.height) <= 2);
    EXPECT_TRUE(near) << GetParam().text << " hit " << i << ": " << found[i].x << " " << found[i].y << " "
                      << found[i].width << " " << found[i].height;
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, TextPositions,
                         ::testing::Values(SearchCase{"simple_font", "First page line", {0}},
                                           SearchCase{"page_two_twice", "Signature here", {1, 1}},
                                           SearchCase{"one_word", "Other", {1}},
                                           SearchCase{"form_xobject", "Form text", {2}},
                                           SearchCase{"composite_font", "Composite Text", {2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A page tree of two levels whose font comes from the root: pages are searched in the order
// pdftotext reads them (the tree walked once, its nodes' fonts inherited).
TEST(TextPositionsTree, PagesOfANestedTreeInOrder) {
  const TempDir dir;
  // The objects are numbered by position, counting from 1, as the references show. The root (2)
  // holds two intermediate nodes (3 and 8) and one page (6), and it alone carries the font and the
  // media box. Pages 4, 5, 6 and 9 therefore read as Eins, Zwei, Drei, Vier only if the tree is
  // walked in order and the root's resources are inherited.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R 8 0 R] /Count 4 /Resources << /Font << /F1 10 0 R >> >> "
      "/MediaBox [0 0 595 842] >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 3 0 R /Contents 11 0 R >>",
      "<< /Type /Page /Parent 3 0 R /Contents 12 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [9 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 8 0 R /Contents 14 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  // The null takes number 7, so the leaf's parent stays object 8 and the font becomes object 10.
  // The content streams appended below become objects 11 to 14.
  objects.insert(objects.begin() + 6, "null");  // object 7 is not used
  for (const char* word : {"Eins", "Zwei", "Drei", "Vier"}) {
    const std::string content = std::string("BT /F1 24 Tf 72 700 Td (Seite ") + word + ") Tj ET";
    // /Length is the exact byte count of the content between stream and endstream.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
  }
  const std::string pdf = veskfuzz::pdfOfObjects(objects);
  writeFile(dir.file("tree.pdf"), pdf);
  ASSERT_TRUE(qpdfCheck(dir.file("tree.pdf")));
  const char* words[] = {"Seite Eins", "Seite Zwei", "Seite Drei", "Seite Vier"};
  // The word on page n must be found on page n, counted from 0, and on the same page as pdftotext
  // reports.
  for (int page = 0; page < 4; ++page) {
    SCOPED_TRACE(words[page]);
    const auto expected = expectedBoxes(dir.file("tree.pdf"), words[page]);
    ASSERT_EQ(expected.size(), 1u);
    vesk_sig_pos found[2] = {};
    int count = 2;
    ASSERT_EQ(SearchSigPos_PDFDocument(dir.file("tree.pdf").c_str(), &count, found, words[page]), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(found[0].page, page);
    EXPECT_EQ(found[0].page, expected[0].page);
  }
}

TEST(TextPositionsCodes, AbsentCapacityAndErrors) {
  const std::string pdf = utilityPath("text.pdf");
  vesk_sig_pos found[2] = {};
  int count = 2;
  // Not found returns 1, not an error, and sets count to 0.
  EXPECT_EQ(SearchSigPos_PDFDocument(pdf.c_str(), &count, found, "Nowhere to be found"), 1);
  EXPECT_EQ(count, 0);
  count = 2;
  // "signature here" misses "Signature here" because the match is case-sensitive.
  EXPECT_EQ(SearchSigPos_PDFDocument(pdf.c_str(), &count, found, "signature here"), 1);  // case counts
  // more hits than room: only the room is written, the answer is still "found"
  count = 1;
  // A marker in the second slot: with room for one of several hits, the marker must survive,
  // showing nothing is written past the room given.
  found[1].page = -7;
  EXPECT_EQ(SearchSigPos_PDFDocument(pdf.c_str(), &count, found, "Signature"), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(found[1].page, -7);
  count = 0;
  EXPECT_EQ(SearchSigPos_PDFDocument(pdf.c_str(), &count, nullptr, "Signature"), 0);
  EXPECT_EQ(count, 0);

  // Whitespace-only text, no text, a negative capacity, text that is not valid UTF-8, a missing
  // file and a non-PDF. Every case must also set count back to 0.
  const struct {
    const char* name;
    std::string pdf;
    const char* text;
    int capacity;
    int code;
  } cases[] = {
      {"empty text", pdf, "  ", 2, VESK_E_ARGUMENT},
      {"no text", pdf, nullptr, 2, VESK_E_ARGUMENT},
      {"negative capacity", pdf, "x", -1, VESK_E_ARGUMENT},
      {"bad utf-8", pdf, "\xC3", 2, VESK_E_ARGUMENT},
      {"missing", utilityPath("missing.pdf"), "x", 2, VESK_PDF_E_FILE},
      {"not a pdf", utilityPath("text.txt"), "x", 2, VESK_PDF_E_NOT_PDF},
  };
  for (const auto& c : cases) {
    count = c.capacity;
    EXPECT_EQ(SearchSigPos_PDFDocument(c.pdf.c_str(), &count, found, c.text), c.code) << c.name;
    EXPECT_EQ(count, 0) << c.name;
  }
  EXPECT_EQ(SearchSigPos_PDFDocument(pdf.c_str(), nullptr, found, "x"), VESK_E_ARGUMENT);
  count = 2;
  EXPECT_EQ(SearchSigPos_PDFDocument(pdf.c_str(), &count, nullptr, "x"), VESK_E_ARGUMENT);
}

// ---- collections

class Collection : public ::testing::Test {
 protected:
  // Two inputs: a non-ASCII name with non-ASCII text, and 100000 binary bytes. m_files lists their
  // paths one per line, ending with a newline.
  void SetUp() override {
    m_a = m_dir.file("Prüfbericht.txt");
    writeFile(m_a, "Bericht über die Prüfung\n");
    m_b = m_dir.file("data.bin");
    std::string bytes;
    // For i = 256: 256·31 + 1 = 7937, whose low byte is 1.
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 31 + (i >> 8));
    writeFile(m_b, bytes);
    m_files = m_a + "\n" + m_b + "\n";
    m_out = m_dir.file("collection.pdf");
  }
  // The catalog as qpdf shows it.
  std::string catalog(const std::string& pdf) {
    // Finds the catalog's object number in the trailer's /Root and shows that object. It returns
    // "" when the trailer has no /Root reference.
    const std::string trailer = tool({"qpdf", "--show-object=trailer", pdf});
    std::smatch m;
    if (!std::regex_search(trailer, m, std::regex(R"(/Root (\d+) 0 R)"))) return "";
    return tool({"qpdf", "--show-object=" + std::string(m[1]), pdf});
  }
  TempDir m_dir;
  std::string m_a, m_b, m_files, m_out;
};

TEST_F(Collection, FilesComeBackByteForByte) {
  // No cover, then the file list, title, author and subject, the initial file, one description per
  // file separated by CRLF, view 1 and replace 0.
  ASSERT_EQ(CreatePdfCollection(m_out.c_str(), nullptr, m_files.c_str(), "Akte 2025 – Prüfung",
                                "Erika Muster", "Unterlagen", "data.bin", "Der Bericht\r\nDie Daten", 1, 0),
            0);
  EXPECT_TRUE(qpdfCheck(m_out));
  auto files = detached(m_out, m_dir);
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].first, "Prüfbericht.txt");
  EXPECT_TRUE(files[0].second == readFile(m_a));
  EXPECT_EQ(files[1].first, "data.bin");
  EXPECT_TRUE(files[1].second == readFile(m_b));
  const std::string cat = catalog(m_out);
  EXPECT_NE(cat.find("/Collection"), std::string::npos) << cat;
  // View 1 gives /View /T; ViewsCoverAndInitialFile maps 0, 1 and 2 to /D, /T and /H.
  EXPECT_NE(cat.find("/View /T"), std::string::npos) << cat;
  // The file named as initial is stored by name under /D.
  EXPECT_NE(cat.find("/D (data.bin)"), std::string::npos) << cat;
  const std::string info = tool({"pdfinfo", m_out});
  EXPECT_NE(info.find("Title:           Akte 2025 – Prüfung"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Erika Muster"), std::string::npos);
  EXPECT_NE(info.find("Subject:         Unterlagen"), std::string::npos);
  EXPECT_NE(tool({"pdftotext", m_out, "-"}).find("Akte 2025"), std::string::npos);
  // qdf mode with object streams disabled writes the dictionaries as plain text, so the
  // descriptions can be found as strings. They must be split at the CRLF, one per file.
  const std::string qdf = tool({"qpdf", "--qdf", "--object-streams=disable", m_out, "-"});
  EXPECT_NE(qdf.find("/Desc (Der Bericht)"), std::string::npos);
  EXPECT_NE(qdf.find("/Desc (Die Daten)"), std::string::npos);
}

TEST_F(Collection, ViewsCoverAndInitialFile) {
  const struct {
    int view;
    const char* name;
  } views[] = {{0, "/View /D"}, {1, "/View /T"}, {2, "/View /H"}};
  for (const auto& v : views) {
    // replace is 1 because each pass writes over the previous pass's m_out.
    ASSERT_EQ(CreatePdfCollection(m_out.c_str(), pdfPath("base.pdf").c_str(), m_files.c_str(), "", "", "", "",
                                  "", v.view, 1),
              0);
    const std::string cat = catalog(m_out);
    EXPECT_NE(cat.find(v.name), std::string::npos) << cat;
    // With no initial file there is no /D entry, so the cover page shows first.
    EXPECT_EQ(cat.find("/D ("), std::string::npos) << cat;  // the cover shows first
  }
  EXPECT_NE(tool({"pdftotext", m_out, "-"}).find("Test document for signing"), std::string::npos);
  EXPECT_EQ(detached(m_out, m_dir).size(), 2u);
}

TEST_F(Collection, ReplaceOnlyWhenAsked) {
  writeFile(m_out, "existing");
  // With replace 0, an existing output is refused with VESK_PDFUTIL_E_EXISTS and left as it was;
  // replace 1 writes over it.
  EXPECT_EQ(CreatePdfCollection(m_out.c_str(), nullptr, m_files.c_str(), "T", "", "", "", "", 0, 0),
            VESK_PDFUTIL_E_EXISTS);
  EXPECT_EQ(readFile(m_out), "existing");
  EXPECT_EQ(CreatePdfCollection(m_out.c_str(), nullptr, m_files.c_str(), "T", "", "", "", "", 0, 1), 0);
  EXPECT_TRUE(qpdfCheck(m_out));
}

TEST_F(Collection, Refusals) {
  // Two paths with the same file name in different folders. sub/ does not exist, yet the code
  // expected is an argument error, not an input error.
  const std::string twice = m_a + "\n" + m_dir.file("sub/Prüfbericht.txt");
  const struct {
    const char* name;
    std::string out, cover, files, initial, descriptions;
    int view, replace, code;
  } cases[] = {
      {"no output", "", "", m_files, "", "", 0, 0, VESK_E_ARGUMENT},
      {"no files", m_out, "", "", "", "", 0, 0, VESK_E_ARGUMENT},
      {"empty line", m_out, "", m_a + "\n\n" + m_b, "", "", 0, 0, VESK_E_ARGUMENT},
      {"same name twice", m_out, "", twice, "", "", 0, 0, VESK_E_ARGUMENT},
      {"unknown initial", m_out, "", m_files, "other.txt", "", 0, 0, VESK_E_ARGUMENT},
      {"more descriptions", m_out, "", m_files, "", "a\nb\nc", 0, 0, VESK_E_ARGUMENT},
      {"view 3", m_out, "", m_files, "", "", 3, 0, VESK_E_ARGUMENT},
      {"replace 2", m_out, "", m_files, "", "", 0, 2, VESK_E_ARGUMENT},
      {"output is a file", m_b, "", m_files, "", "", 0, 1, VESK_E_ARGUMENT},
      {"missing file", m_out, "", m_dir.file("missing.txt"), "", "", 0, 0, VESK_PDFUTIL_E_INPUT},
      {"missing cover", m_out, m_dir.file("cover.pdf"), m_files, "", "", 0, 0, VESK_PDF_E_FILE},
      {"cover no pdf", m_out, m_a, m_files, "", "", 0, 0, VESK_PDF_E_NOT_PDF},
      {"no folder", m_dir.file("no/out.pdf"), "", m_files, "", "", 0, 0, VESK_PDFUTIL_E_OUTPUT},
  };
  // Each case sets one faulty argument against otherwise good inputs. Besides the argument checks:
  // an empty line in the list, three descriptions for two files, an initial file not in the list,
  // views above 2, replace above 1 and an output that is one of the inputs. No case may create
  // m_out.
  for (const auto& c : cases) {
    EXPECT_EQ(CreatePdfCollection(c.out.c_str(), c.cover.c_str(), c.files.c_str(), "T", "", "",
                                  c.initial.c_str(), c.descriptions.c_str(), c.view, c.replace),
              c.code)
        << c.name;
  }
  EXPECT_FALSE(fileExists(m_out));
}

// A one-page cover written by python3: the page's content stream with the /Length `length` ("auto":
// its length), then the objects of `extra` ("|" between them), under a table that lists them all.
std::string rawCover(const TempDir& dir, const std::string& name, const std::string& length,
                     const std::string& extra) {
  // The cover is written into the given folder as name.pdf.
  const std::string path = dir.file(name + ".pdf");
  // Objects 1 to 5 are the catalog, page tree, page, font and content stream; the objects in extra
  // get numbers from 6 on. "7 0 R|40" makes object 6 a reference to object 7, which holds 40. The
  // xref offsets are recorded as each object is appended, so the table lists every object where it
  // is.
  const std::string script =
      "import sys\n"
      "out, length, extra = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()\n"
      "content = b'BT /F1 24 Tf 72 760 Td (Deckblatt) Tj ET'\n"
      "if length == b'auto': length = str(len(content)).encode()\n"
      "objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',\n"
      "    b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >>'\n"
      "    b' /Contents 5 0 R >>', b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',\n"
      "    b'<< /Length ' + length + b' >>\\nstream\\n' + content + b'\\nendstream']\n"
      "objects += [o for o in extra.split(b'|') if o]\n"
      "data = bytearray(b'%PDF-1.7\\n')\n"
      "offsets = []\n"
      "for number, body in enumerate(objects, 1):\n"
      "    offsets.append(len(data))\n"
      "    data += b'%d 0 obj\\n' % number + body + b'\\nendobj\\n'\n"
      "xref = len(data)\n"
      "data += b'xref\\n0 %d\\n0000000000 65535 f \\n' % (len(objects) + 1)\n"
      "data += b''.join(b'%010d 00000 n \\n' % o for o in offsets)\n"
      "data += b'trailer\\n<< /Size %d /Root 1 0 R >>\\nstartxref\\n%d\\n%%%%EOF\\n' % (len(objects) + 1, "
      "xref)\n"
      "open(out, 'wb').write(data)\n";
  std::string out;
  // The script's output is shown if it fails.
  EXPECT_EQ(run({"/usr/bin/python3", "-c", script, path, length, extra}, &out), 0) << out;
  return path;
}

// A cover whose objects do not read when the collection writes it anew (its page's content stream
// with a /Length that names no object, is a name or a reference to a reference) is damaged input: the
// output's folder is writable, and nothing is left in it. The same cover with its stream's own length is
// written.
TEST_F(Collection, ADamagedCoverIsTheInputsFault) {
  const struct {
    const char* name;
    const char* length;
    const char* extra;
    int code;
  } cases[] = {
      {"sound", "auto", "", VESK_OK},
      {"length_missing", "9 0 R", "", VESK_PDF_E_DAMAGED},
      {"length_name", "/Foo", "", VESK_PDF_E_DAMAGED},
      {"length_chain", "6 0 R", "7 0 R|40", VESK_PDF_E_DAMAGED},
  };
  // Each case gets its own folder, so the ls check below sees only the cover written there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string cover = rawCover(dir, c.name, c.length, c.extra);
    const std::string out = dir.file("out.pdf");
    EXPECT_EQ(CreatePdfCollection(out.c_str(), cover.c_str(), m_files.c_str(), "T", "", "", "", "", 0, 0),
              c.code);
    if (c.code == VESK_OK) {
      EXPECT_TRUE(qpdfCheck(out));
      EXPECT_EQ(detached(out, dir).size(), 2u);
    } else {
      // Only the cover is left: the refused call wrote no output and no temporary file.
      EXPECT_EQ(tool({"ls", "-A", dir.path()}), std::string(c.name) + ".pdf\n");
    }
  }
}

// Only a file that cannot be written is the output's fault: a child process may write only a
// little (RLIMIT_FSIZE), so that the copy of a signed cover, its update after the copy, or a cover
// written anew fails part way, and the call says so, however little of the output was left to
// write when the file system refused it.
TEST_F(Collection, AnOutputThatCannotBeWrittenIsTheOutputsFault) {
  // Three ways to be cut off: while copying a signed cover, with half its size allowed; while
  // appending the update, with 100 bytes past its size allowed; and while writing an unsigned
  // cover anew, with 512 bytes allowed.
  const std::string sound = rawCover(m_dir, "sound", "auto", "");
  const std::string signedCover = pdfPath("pdfsig1.pdf");
  const struct {
    const char* name;
    std::string cover;
    size_t limit;
  } cases[] = {
      {"signed_copy", signedCover, readFile(signedCover).size() / 2},
      {"signed_update", signedCover, readFile(signedCover).size() + 100},
      {"written_anew", sound, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SIGXFSZ is ignored so a write past the limit fails and does not kill the process. A
    // setrlimit failure returns −1, which can never equal the expected code.
    const std::optional<long> code = testutil::resultInChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return -1L;
      return long{
          CreatePdfCollection(m_out.c_str(), c.cover.c_str(), m_files.c_str(), "T", "", "", "", "", 0, 1)};
    });
    EXPECT_EQ(code, std::optional<long>(VESK_PDFUTIL_E_OUTPUT));
    EXPECT_FALSE(fileExists(m_out));
  }
}

}  // namespace
