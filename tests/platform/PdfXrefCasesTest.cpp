// Signed documents whose cross-reference data other writers shape in ways the format allows
// (hybrid sections, object streams, long chains, wide fields, reused numbers) and in ways it does
// not (compressed objects in what is no object stream, loops, a page no section lists, an update
// cut before its section), written by tests/pki/xref-cases.py. Each is counted as pdfsig counts
// its valid signatures, or refused where qpdf --check finds it damaged too; and every road that
// writes a PDF either refuses it, where the damage touches what the road reads, or writes an
// output that the platform, pdfsig and qpdf --check read, in which pdfsig lists no field name
// twice that it did not list twice in the input, and which, where it keeps the input's bytes (an
// update, or a collection over a signed cover), keeps every object of the input as qpdf reads it
// and every signature pdfsig found valid.

#include <vesk/pdf.h>

#include "support/PdfSigner.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"
#include "support/WriteRoads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testutil::PdfSigner;
using testutil::RoadOutput;
using testutil::TempDir;
using testutil::WriteRoad;
using testutil::XrefCase;

namespace {

class XrefCaseCounts : public ::testing::TestWithParam<XrefCase> {};

TEST_P(XrefCaseCounts, AsThePeersReadIt) {
  const XrefCase& c = GetParam();
  const std::string in = testutil::keptXrefCase(c);
  ASSERT_FALSE(in.empty());
  EXPECT_EQ(testutil::signaturesRead(in), c.signatures);
  EXPECT_EQ(testutil::keptPdfsigView(in).valid, c.pdfsigValid);
  if (c.signatures < 0 && !c.beyondOwnBounds) {
    EXPECT_FALSE(testutil::keptQpdfCheck(in)) << "refused, and qpdf --check finds nothing damaged";
  }
}

class XrefCaseRoads : public ::testing::TestWithParam<XrefCase> {
 protected:
  TempDir dir;
  PdfSigner signer;
};

// Each road runs in a child process, on a small stack, so that a crash or a call that never comes
// back fails the case rather than the test program.
TEST_P(XrefCaseRoads, RefuseOrKeepEveryObject) {
  const XrefCase& c = GetParam();
  const std::string in = testutil::keptXrefCase(c);
  ASSERT_FALSE(in.empty());
  // qpdf takes seconds over each output of a chain of 10,000 sections, which it finds as sound as
  // the chain of 1,000 that it reads whole: there the outputs are read by the platform and pdfsig.
  const bool askQpdf = std::string(c.name).find("10000") == std::string::npos;
  const bool cleanInput = !testutil::kAddressSanitizer && (!askQpdf || testutil::keptQpdfCheck(in));
  const testutil::PdfsigView before =
      testutil::kAddressSanitizer ? testutil::PdfsigView() : testutil::keptPdfsigView(in);
  const int validInput = before.valid;
  std::vector<std::string> incremental;
  std::vector<const WriteRoad*> wrote;
  for (const WriteRoad& road : testutil::writeRoads()) {
    SCOPED_TRACE(road.name);
    std::string out;
    if (road.output != RoadOutput::Nothing) out = dir.file(std::string(road.name) + ".pdf");
    if (road.output == RoadOutput::InPlace) testutil::writeFile(out, testutil::readFile(in));
    const testutil::ChildRun run =
        testutil::runInChild([&] { return long{road.call(signer, dir, in, out)}; }, 300);
    ASSERT_TRUE(run.ended) << "the call died (signal " << run.signal << ") or did not come back";
    if (road.uses & c.damage) {
      EXPECT_EQ(run.result, road.damaged);
      continue;
    }
    if (road.output == RoadOutput::Nothing) {
      // The page's text, found where its font reads.
      EXPECT_TRUE(run.result == 0 || run.result == 1) << run.result;
      continue;
    }
    ASSERT_EQ(run.result, VESK_OK);
    EXPECT_EQ(GetNumSignature(out.c_str()), c.signatures + road.signaturesAdded);
    // What the peers read of the output does not depend on the build: the normal build asks them,
    // the sanitizer build runs the roads for what its own checks see.
    if (testutil::kAddressSanitizer) continue;
    if (cleanInput && askQpdf) {
      EXPECT_TRUE(testutil::qpdfCheck(out));
    }
    const testutil::PdfsigView after = testutil::pdfsigView(out);
    EXPECT_EQ(testutil::repeatedNames(after.fieldNames), testutil::repeatedNames(before.fieldNames))
        << ::testing::PrintToString(after.fieldNames);
    const RoadOutput output = testutil::writtenAs(road, before.signedFields);
    // Where pdfsig reads the input as the platform does, it finds the input's signatures valid in
    // what keeps its bytes, and the new signature valid too; where the input is damaged to qpdf,
    // poppler may read it by rebuilding the table, which over the added update can lose the older
    // signatures (a hidden section that names a table), and where it scans the file for objects,
    // it finds the pages only in an update that puts a widget on one.
    const bool pdfsigReadsOutput = cleanInput && (!c.popplerScans || (road.uses & testutil::kWidgetPage));
    if (output != RoadOutput::Rewritten && c.pdfsigValid == c.signatures) {
      if (pdfsigReadsOutput) {
        EXPECT_EQ(after.valid, validInput + (road.signs ? 1 : 0));
      } else if (road.signs) {
        EXPECT_GE(after.valid, 1);
      }
    }
    if (output == RoadOutput::Update) {
      const std::string input = testutil::readFile(in);
      EXPECT_EQ(testutil::readFile(out).compare(0, input.size(), input), 0) << "the input's bytes changed";
    }
    if (output != RoadOutput::Rewritten) {
      incremental.push_back(out);
      wrote.push_back(&road);
    }
  }
  if (incremental.empty() || !askQpdf) return;
  // Every object the input has in use, as qpdf reads it, is still there or holds what it held.
  bool read = false;
  const std::vector<testutil::ObjectChanges> changes = testutil::objectChanges(in, incremental, &read);
  if (!read) return;  // qpdf cannot read the input's objects as JSON (a table it rebuilds)
  for (size_t i = 0; i < incremental.size(); ++i) {
    SCOPED_TRACE(wrote[i]->name);
    EXPECT_EQ(changes[i].lost, std::vector<std::string>{});
  }
}

// A real manual of 2,415 pages whose 59,470 objects lie nearly all in 565 object streams (R's
// reference manual, written by pdfTeX, from Debian's r-doc-pdf, which scripts/setup.sh installs):
// signed, it reads with the platform and pdfsig alike.
TEST(XrefCaseManual, SignedAndRead) {
  const std::string manual = "/usr/share/R/doc/manual/refman.pdf";
  ASSERT_TRUE(testutil::fileExists(manual)) << "scripts/setup.sh installs r-doc-pdf";
  TempDir dir;
  PdfSigner signer;
  const std::string out = dir.file("signed.pdf");
  ASSERT_EQ(signer.sign(manual, out), VESK_OK);
  EXPECT_EQ(GetNumSignature(out.c_str()), 1);
  EXPECT_EQ(testutil::validPdfSignatures(out), 1);
}

std::string xrefCaseName(const ::testing::TestParamInfo<XrefCase>& info) { return info.param.name; }

std::vector<XrefCase> roadCases() {
  std::vector<XrefCase> cases;
  for (const XrefCase& c : testutil::kXrefCases)
    if (c.sanitizerRoads || !testutil::kAddressSanitizer) cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, XrefCaseCounts, ::testing::ValuesIn(testutil::kXrefCases), xrefCaseName);
INSTANTIATE_TEST_SUITE_P(Shapes, XrefCaseRoads, ::testing::ValuesIn(roadCases()), xrefCaseName);

}  // namespace
