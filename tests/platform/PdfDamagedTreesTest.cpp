// Damaged object trees on every road that writes a PDF or looks its pages up: invisible and visible
// signing, the remote preparation, form fields, the document security store, attachments, a
// collection with the document as its cover and the position search. The documents are podofo.pdf
// with an update of tests/pki/tree-pdf.py that damages one tree: the page tree (kids that are no
// page, a page without /Type, a /Pages node without /Kids, a loop, /Count above the pages there
// are, no /Pages at all), the first page's /MediaBox (a reference to itself) and /Annots, the
// /EmbeddedFiles name tree (a loop, a chain 3,000 deep), the interactive form (/AcroForm naming no
// object, a free one or null, which is a document without a form; /Fields 5, fields whose kids name
// the next field twice, 2^40 paths through 40 fields, a signature field the form lost whose
// widget a page keeps), and entries that are references to references (the catalog's /AcroForm,
// /Pages and /Names, the tree /Names holds, the form's /Fields, the page's /Annots), which every
// road reads through as verification does, and a loop of them, which every road refuses.
// Each call runs in a child process, on a small stack, so that a crash or a call that never comes
// back fails its case. A road that uses the damaged tree answers with its code for a damaged input; one that
// does not succeeds, and what it wrote holds the signatures it should, qpdf finds nothing in it that it did
// not find in the input, pdfsig finds every signature valid that it found valid in the input and a new one
// (where the output keeps the input's bytes), and lists no field name twice that it did not list twice in the
// input.

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>
#include <vesk/signing.h>

#include "support/OpenSslBase64.h"
#include "support/PdfSigner.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"
#include "support/WriteRoads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using testutil::PdfSigner;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

using testutil::kNameTree;
using testutil::kPageBox;
using testutil::kPageTree;
using testutil::kWidgetPage;
using testutil::kWriteChecks;
using testutil::RoadOutput;
using testutil::WriteRoad;

// A tree without a page is refused by every road that writes (as signing refuses it: a widget
// would have nowhere to go), and leaves a search nothing to find; /Count is never what counts the
// pages. An /AcroForm that stands for nothing is no form.
unsigned treeHarm(const std::string& shape) {
  if (shape == "chain_loop") return testutil::kSignatures;
  if (shape.rfind("chain_", 0) == 0) return 0;
  if (shape == "kids_empty" || shape == "fields_number") return kWriteChecks;
  if (shape == "count_above" || shape == "fields_shared" || shape == "field_lost" ||
      shape.rfind("acroform_", 0) == 0)
    return 0;
  if (shape == "mediabox_self") return kPageBox;
  if (shape.rfind("kids_", 0) == 0 || shape.rfind("page", 0) == 0) return kPageTree;
  if (shape.rfind("annots_", 0) == 0) return kWidgetPage;
  if (shape.rfind("embedded_", 0) == 0) return kNameTree;
  return ~0u;
}

class PdfDamagedTrees : public ::testing::TestWithParam<std::tuple<WriteRoad, const char*>> {
 protected:
  TempDir dir;
  PdfSigner signer;
};

TEST_P(PdfDamagedTrees, RefusedWhereUsedWrittenWellWhereNot) {
  const WriteRoad& road = std::get<0>(GetParam());
  const std::string shape = std::get<1>(GetParam());
  const unsigned harms = treeHarm(shape);
  ASSERT_NE(harms, ~0u) << "a shape of tree-pdf.py this test does not know";
  const std::string in = testutil::keptTreePdf(testutil::pdfPath("podofo.pdf"), shape);
  ASSERT_FALSE(in.empty());
  std::string out;
  if (road.output != RoadOutput::Nothing) out = dir.file("out.pdf");
  if (road.output == RoadOutput::InPlace) writeFile(out, readFile(in));

  const testutil::ChildRun run =
      testutil::runInChild([&] { return long{road.call(signer, dir, in, out)}; }, 120);
  ASSERT_TRUE(run.ended) << "the call died (signal " << run.signal << ") or did not come back";
  if (road.uses & harms) {
    EXPECT_EQ(run.result, road.damaged);
    return;
  }
  if (road.output == RoadOutput::Nothing) {
    EXPECT_EQ(run.result, shape == "kids_empty" ? 1 : 0);  // the page's text, unless there is no page
    return;
  }
  ASSERT_EQ(run.result, VESK_OK);
  EXPECT_EQ(GetNumSignature(out.c_str()), GetNumSignature(in.c_str()) + road.signaturesAdded);
  // What the peers read of the output does not depend on the build: the normal build asks them,
  // the sanitizer build runs the roads for what its own checks see.
  if (testutil::kAddressSanitizer) return;
  if (testutil::qpdfCheck(in)) {
    EXPECT_TRUE(testutil::qpdfCheck(out));
  }
  const testutil::PdfsigView before = testutil::pdfsigView(in), after = testutil::pdfsigView(out);
  EXPECT_EQ(testutil::repeatedNames(after.fieldNames), testutil::repeatedNames(before.fieldNames))
      << ::testing::PrintToString(after.fieldNames);
  const RoadOutput output = testutil::writtenAs(road, before.signedFields);
  if (output != RoadOutput::Rewritten) {
    EXPECT_EQ(after.valid, before.valid + (road.signs ? 1 : 0));
    EXPECT_EQ(testutil::rewrittenUnchanged(in, out), std::vector<std::string>{});
  }
}

class PdfDamagedTreeReading : public ::testing::TestWithParam<const char*> {};

// Verification judges the signatures the form's fields hold, and reads no other tree: a form that
// stands for nothing, whose /Fields is no array or that lost the signed field holds none (pdfsig
// finds the signature through the page's widget), a form behind a loop of references is damaged,
// every other shape holds the input's one. Read in a child process.
TEST_P(PdfDamagedTreeReading, CountsTheFormsSignatures) {
  const std::string shape = GetParam();
  const std::string in = testutil::keptTreePdf(testutil::pdfPath("podofo.pdf"), shape);
  ASSERT_FALSE(in.empty());
  const bool formless = shape.rfind("acroform_", 0) == 0 || shape == "fields_number" || shape == "field_lost";
  const testutil::ChildRun run =
      testutil::runInChild([&] { return long{testutil::signaturesRead(in)}; }, 120);
  ASSERT_TRUE(run.ended) << "the call died (signal " << run.signal << ") or did not come back";
  EXPECT_EQ(run.result, shape == "chain_loop" ? VESK_PDF_E_DAMAGED : formless ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PdfDamagedTreeReading, ::testing::ValuesIn(testutil::kTreeShapes),
                         [](const auto& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Shapes, PdfDamagedTrees,
                         ::testing::Combine(::testing::ValuesIn(testutil::writeRoads()),
                                            ::testing::ValuesIn(testutil::kTreeShapes)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

// The pages are the leaves of the tree, whatever /Count says: a page number within /Count but past
// the leaves is the caller's error, -1 the last leaf; a tree without leaves has no page for a box.
TEST(PdfDamagedTreePages, PageNumbersCountTheLeaves) {
  struct Case {
    const char* shape;
    int page;
    int code;
  };
  const Case cases[] = {{"count_above", 0, VESK_OK},          {"count_above", -1, VESK_OK},
                        {"count_above", 1, VESK_E_ARGUMENT},  {"count_above", 6, VESK_E_ARGUMENT},
                        {"kids_empty", 0, VESK_SIGN_E_INPUT}, {"kids_empty", -1, VESK_SIGN_E_INPUT},
                        {"kids_empty", 3, VESK_SIGN_E_INPUT}};
  PdfSigner signer;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shape) + " page " + std::to_string(c.page));
    const std::string in = testutil::keptTreePdf(testutil::pdfPath("podofo.pdf"), c.shape);
    ASSERT_FALSE(in.empty());
    TempDir dir;
    const std::string fields = dir.file("fields.pdf");
    writeFile(fields, readFile(in));
    EXPECT_EQ(testutil::resultInChild(
                  [&] { return long{testutil::signVisible(signer, in, dir.file("out.pdf"), c.page)}; }),
              c.code);
    EXPECT_EQ(testutil::resultInChild([&] { return long{testutil::addReadOnlyField(fields, c.page)}; }),
              c.code);
  }
}

}  // namespace
