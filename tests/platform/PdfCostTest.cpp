// What opening a PDF and reading its signatures costs, counted in objects (tests/tools/PdfCost.cpp):
// documents whose cross-reference data lists a hundred thousand entries that nothing refers to (in
// one stream, in a hybrid section's hidden stream, again and again in forty sections, compressed in
// an object stream that is missing or too short), or whose form holds a hundred thousand fields in
// one object stream or each in an object stream of its own, cost their table's records and the
// handful of objects that verification reaches: the trailer's, the catalog, the form and the
// signature. Written by
// tests/pki/open-bench-pdfs.py; pdfsig reads each signature as valid, and so does the platform, of
// the document and of what it signs.

#include <vesk/pdf.h>

#include "support/PdfSigner.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

struct CostCase {
  const char* name;
  const char* document;
  size_t listed;  // entries the cross-reference data keeps in use, at least
};

// The tool's answers for one file: the first value of each key, and "made" twice.
std::multimap<std::string, std::string> costOf(const std::string& pdf) {
  std::string out;
  EXPECT_EQ(testutil::run({VESKAPI_PDF_COST, pdf}, &out), 0) << out;
  std::multimap<std::string, std::string> answers;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    if (space != std::string::npos) answers.emplace(line.substr(0, space), line.substr(space + 1));
  }
  return answers;
}

class PdfCost : public ::testing::TestWithParam<CostCase> {};

TEST_P(PdfCost, AHandfulOfObjectsWhateverTheDataLists) {
  const std::string pdf = testutil::keptOpenBenchPdf(GetParam().document);
  ASSERT_FALSE(pdf.empty());
  const auto answers = costOf(pdf);
  ASSERT_EQ(answers.count("made"), 2u);
  EXPECT_EQ(answers.find("open")->second, "0");
  EXPECT_GE(std::stoul(answers.find("listed")->second), GetParam().listed);
  const auto made = answers.equal_range("made");
  EXPECT_LE(std::stoul(made.first->second), 3u) << "once opened";
  EXPECT_LE(std::stoul(std::next(made.first)->second), 8u) << "once the signatures are read";
  EXPECT_EQ(answers.find("signatures")->second, "0 1");
  // PoDoFo's own lookup finds objects no call made.
  EXPECT_EQ(answers.find("podofo-finds-pages")->second, "yes");
  EXPECT_EQ(testutil::validPdfSignatures(pdf), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, PdfCost,
    ::testing::Values(CostCase{"one_stream", "list-stream-100k", 100000},
                      CostCase{"forty_sections", "list-sections40-10k", 10000},
                      CostCase{"hybrid_hidden_stream", "list-hybrid-100k", 100000},
                      CostCase{"compressed_in_a_missing_stream", "list-type2-missing-100k", 100000},
                      CostCase{"compressed_beyond_a_short_stream", "list-type2-short-100k", 100000},
                      CostCase{"fields_with_wrong_indices", "fields-wrong", 100000},
                      CostCase{"fields_each_in_a_stream_of_its_own", "fields-streams", 200000}),
    [](const auto& info) { return std::string(info.param.name); });

// What the platform signs of such a document keeps every signature valid, to the platform and to
// pdfsig.
TEST(PdfCostSigning, ADocumentListingAHundredThousandEntriesIsSigned) {
  const std::string pdf = testutil::keptOpenBenchPdf("list-stream-100k");
  ASSERT_FALSE(pdf.empty());
  testutil::TempDir dir;
  testutil::PdfSigner signer;
  const std::string out = dir.file("signed.pdf");
  ASSERT_EQ(signer.sign(pdf, out), VESK_OK);
  EXPECT_EQ(GetNumSignature(out.c_str()), 2);
  EXPECT_EQ(testutil::validPdfSignatures(out), 2);
}

}  // namespace
