// Documents whose cross-reference structure is unusual (tests/pki/xref-pdf.py over podofo.pdf):
// each is read, or refused, as the section the last "startxref" names defines it, and a signature
// appended to one keeps every object of it and numbers its own above every number any section
// lists. qpdf and pdfsig judge what was signed.

#include <vesk/pdf.h>
#include <vesk/signing.h>

#include "support/PdfSigner.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using testutil::TempDir;

namespace {

std::string xrefCase(const std::string& kind) {
  const std::string in = testutil::keptXrefPdf(kind);
  EXPECT_FALSE(in.empty()) << kind;
  return in;
}

struct ChainCase {
  const char* kind;
  int signatures;      // GetNumSignature
  int validAfterSign;  // pdfsig's valid signatures in what the platform signed; -1: signing refused
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.kind; }

class XrefChain : public ::testing::TestWithParam<ChainCase> {};

// long-trailer: PoDoFo found no "trailer" within 512 bytes of the end and refused the document.
// no-info, high-number: read as the newest section says. prev-beyond: damaged (qpdf rebuilds the
// table). garbage: the trailing bytes after "%%EOF" are skipped, as pdfsig skips them. cut: the
// last update has lost its end; the revision before it is what "startxref" still names and what
// is counted, but the cut update's objects stand behind it and no signature may be appended over
// them.
TEST_P(XrefChain, ReadAndSigned) {
  const ChainCase& c = GetParam();
  TempDir dir;
  const std::string in = xrefCase(c.kind);
  EXPECT_EQ(testutil::signaturesRead(in), c.signatures);
  testutil::PdfSigner signer;
  const std::string out = dir.file("signed.pdf");
  const int code = static_cast<int>(testutil::onSmallStack([&] { return long{signer.sign(in, out)}; }));
  if (c.validAfterSign < 0) {
    EXPECT_EQ(code, VESK_SIGN_E_INPUT);
    return;
  }
  ASSERT_EQ(code, VESK_OK);
  EXPECT_EQ(testutil::validPdfSignatures(out), c.validAfterSign);
  EXPECT_EQ(GetNumSignature(out.c_str()), c.signatures + 1);
  // The marker the update added is still the object its number names.
  if (testutil::showObject(in, 40).find("KEEP-ME") != std::string::npos) {
    EXPECT_NE(testutil::showObject(out, 40).find("KEEP-ME"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, XrefChain,
                         ::testing::Values(ChainCase{"long-trailer", 1, 2}, ChainCase{"no-info", 1, 2},
                                           ChainCase{"high-number", 1, 2},
                                           ChainCase{"prev-beyond", -1003, -1}, ChainCase{"garbage", 1, 2},
                                           ChainCase{"cut", 0, -1}),
                         [](const auto& info) {
                           std::string name = info.param.kind;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A newest section without /Info: the signature's update does not take the older section's.
TEST(XrefChainTrailer, NoInfoIsNotTakenFromAnOlderSection) {
  TempDir dir;
  const std::string in = xrefCase("no-info");
  testutil::PdfSigner signer;
  const std::string out = dir.file("signed.pdf");
  ASSERT_EQ(signer.sign(in, out), VESK_OK);
  std::string trailer;
  testutil::run({"qpdf", "--show-object=trailer", out}, &trailer);
  EXPECT_EQ(trailer.find("/Info"), std::string::npos) << trailer;
}

// A stream that lists object 40 under a /Size of 12: the signature's objects are numbered above it.
TEST(XrefChainNumbers, NewObjectsStandAboveEveryListedNumber) {
  TempDir dir;
  const std::string in = xrefCase("high-number");
  testutil::PdfSigner signer;
  const std::string out = dir.file("signed.pdf");
  ASSERT_EQ(signer.sign(in, out), VESK_OK);
  const std::string original = testutil::readFile(in);
  const std::vector<int> added =
      testutil::objectsFrom(out, static_cast<int64_t>(original.size() - original.find("%PDF-")));
  ASSERT_FALSE(added.empty());
  for (int number : added) {
    if (testutil::showObject(in, number).rfind("null", 0) == 0) {
      EXPECT_GT(number, 41);
    }
  }
}

// A trailer that claims /Size 8388607 over a file of a dozen objects: read for what its sections
// list (PoDoFo took the claim for its count of objects: 4.6 s and 345 MiB for a file of 700 bytes),
// measured in a child process; an update finds no number left above the claim and is refused.
TEST(XrefChainNumbers, ClaimedSizeCostsNothing) {
  constexpr long kMemoryBoundKiB = 100 * 1024;
  TempDir dir;
  const std::string in = xrefCase("huge-size");
  const testutil::ChildRun run = testutil::runInChild([&] { return long{GetNumSignature(in.c_str())}; });
  ASSERT_TRUE(run.ended) << "signal " << run.signal;
  EXPECT_EQ(run.result, 1);
  if (!testutil::kAddressSanitizer) {
    EXPECT_LT(run.peakKiB, kMemoryBoundKiB);
  }
  testutil::PdfSigner signer;
  EXPECT_EQ(signer.sign(in, dir.file("signed.pdf")), VESK_SIGN_E_INPUT);
}

// A file of 8 MiB with neither "startxref" nor "%%EOF" is refused after one read of it in blocks.
TEST(XrefChainSearch, TruncatedFileIsDamaged) {
  TempDir dir;
  std::string bytes = "%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\n";
  bytes.resize(8 << 20, 'x');
  testutil::writeFile(dir.file("truncated.pdf"), bytes);
  EXPECT_EQ(GetNumSignature(dir.file("truncated.pdf").c_str()), VESK_PDF_E_DAMAGED);
}

}  // namespace
