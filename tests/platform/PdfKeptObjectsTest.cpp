// Documents whose newest update another writer made (tests/pki/update-pdf.py: a marker object and
// the catalog written again with /KeepMe naming it), in the layouts where PoDoFo once took an older
// section's trailer than the newest one -- a cross-reference stream after classic tables, short
// enough that the older trailer stays within the last 512 bytes, or the word "trailer" in a string
// near the end -- and beside them a longer stream update, a catalog moved to a new object by a
// short one, a classic table, and a document of cross-reference streams only. Numbering new objects
// from a stale /Size wrote them over the newest update's. Every call that writes an update of a PDF
// (a collection over a signed cover among them) keeps each object its input uses (whether anything
// refers to it or not) as qpdf reads it; one it means to change it writes again holding everything
// the object held. The marker stays as it was, the
// trailer names the same catalog, pdfsig finds the signatures valid and qpdf --check finds no
// damage, which alone would not tell an overwritten object. Each document is counted as its twin
// with 2,000 bytes of comment before the update's cross-reference section, where nothing the file
// held near its end stays near the new end.

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>
#include <vesk/signing.h>

#include "support/PdfSigner.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"
#include "support/WriteRoads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace keptobjects {

using testutil::PdfSigner;
using testutil::readFile;
using testutil::RoadOutput;
using testutil::TempDir;
using testutil::UpdateCase;
using testutil::writeFile;
using testutil::WriteRoad;

class NewestUpdate : public ::testing::TestWithParam<UpdateCase> {
 protected:
  TempDir dir;
  PdfSigner signer;
};

TEST_P(NewestUpdate, EveryWritingCallKeepsTheInputsObjects) {
  const UpdateCase& c = GetParam();
  const std::string in = testutil::keptUpdatedPdf(c);
  ASSERT_FALSE(in.empty());
  const std::string before = readFile(in);
  const int marker = testutil::markerObject(before);
  ASSERT_GT(marker, 0);

  std::vector<std::string> outputs;
  std::vector<const WriteRoad*> wrote;
  for (const WriteRoad& road : testutil::writeRoads()) {
    const RoadOutput output = testutil::writtenAs(road, c.signatures);
    if (output != RoadOutput::Update && output != RoadOutput::InPlace) continue;
    SCOPED_TRACE(road.name);
    const std::string out = dir.file(std::string(road.name) + ".pdf");
    if (output == RoadOutput::InPlace) writeFile(out, before);
    ASSERT_EQ(road.call(signer, dir, in, out), VESK_OK);
    const std::string after = readFile(out);
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the input's bytes changed";
    EXPECT_TRUE(testutil::qpdfCheck(out));
    EXPECT_EQ(testutil::validPdfSignatures(out), c.signatures + (road.signs ? 1 : 0));
    outputs.push_back(out);
    wrote.push_back(&road);
  }

  bool read = false;
  const std::vector<testutil::ObjectChanges> changes = testutil::objectChanges(in, outputs, &read);
  ASSERT_TRUE(read);
  for (size_t i = 0; i < outputs.size(); ++i) {
    SCOPED_TRACE(wrote[i]->name);
    EXPECT_EQ(changes[i].lost, std::vector<std::string>{});
    const std::vector<int>& changed = changes[i].changed;
    EXPECT_EQ(std::count(changed.begin(), changed.end(), marker), 0) << "object " << marker;
  }
}

// Whether the last word "trailer" of the file stands within its last 512 bytes and ahead of the
// newest cross-reference section: the documents made to catch a reader that looks for the trailer
// there hold one, their twins never do.
bool staleTrailerNearEnd(const std::string& pdf) {
  const std::string bytes = readFile(pdf);
  const size_t at = bytes.rfind("trailer");
  const size_t header = bytes.find("%PDF-");
  if (header == std::string::npos) return false;
  const int64_t section = testutil::newestXrefSection(bytes, header).offset;
  return at != std::string::npos && bytes.size() - at <= 512 && section >= 0 &&
         at < header + static_cast<size_t>(section);
}

TEST_P(NewestUpdate, CountedAsItsPaddedTwin) {
  const std::string in = testutil::keptUpdatedPdf(GetParam());
  const std::string twin = testutil::keptUpdatedPdf(GetParam(), 2000);
  ASSERT_FALSE(in.empty());
  ASSERT_FALSE(twin.empty());
  EXPECT_EQ(staleTrailerNearEnd(in), GetParam().staleTrailerNearEnd);
  EXPECT_FALSE(staleTrailerNearEnd(twin));
  EXPECT_EQ(GetNumSignature(in.c_str()), GetParam().signatures);
  EXPECT_EQ(GetNumSignature(twin.c_str()), GetParam().signatures);
}

INSTANTIATE_TEST_SUITE_P(Layouts, NewestUpdate, ::testing::ValuesIn(testutil::kUpdateCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace keptobjects
