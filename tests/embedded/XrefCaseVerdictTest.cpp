// The verdict on every document of tests/pki/xref-cases.py that the platform reads: each signature
// the provider finds is one whose bytes are those it signed, as pdfsig finds it valid, and a
// document the platform refuses is refused by the provider too; and so on a collection with the
// document as its cover, which keeps the cover's bytes before an update of its own. The documents
// are the platform tests' (of the test PKI, which this fixture does not trust), kept in the
// fixture cache.

#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationResult.h>

#include "embedded/EmbeddedSupport.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"
#include "support/WriteRoads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using embedded::EmbeddedFixture;
using embedded::outcomeOf;
using embedded::Result;

namespace {

class XrefCaseVerdict : public EmbeddedFixture, public ::testing::TestWithParam<testutil::XrefCase> {
 protected:
  void SetUp() override { configure(true); }

  // CheckEmbeddedSignatures on a small stack, as a host may call it.
  Result verify(const std::string& file) {
    Result verdict;
    testutil::onSmallStack([&] {
      verdict.reset(provider.CheckEmbeddedSignatures(input(file), &descriptor, nullptr));
      return 0L;
    });
    return verdict;
  }
};

TEST_P(XrefCaseVerdict, EverySignatureReadsWhole) {
  const testutil::XrefCase& c = GetParam();
  const std::string file = testutil::keptXrefCase(c);
  ASSERT_FALSE(file.empty());
  const Result verdict = verify(file);
  const std::vector<std::string> codes = outcomeOf(*verdict).codes;
  if (c.signatures < 0) {
    EXPECT_EQ(verdict->getErrorCode(), c.signatures);
    EXPECT_TRUE(codes.empty());
    return;
  }
  EXPECT_EQ(codes.size(), static_cast<size_t>(c.signatures));
  for (const std::string& code : codes)
    EXPECT_NE(std::stoul(code, nullptr, 16) & embedded::kIntegrityWrong, embedded::kIntegrityWrong) << code;
}

TEST_P(XrefCaseVerdict, CollectionOverItKeepsEverySignature) {
  const testutil::XrefCase& c = GetParam();
  const std::string file = testutil::keptXrefCase(c);
  ASSERT_FALSE(file.empty());
  testutil::TempDir dir;
  testutil::writeFile(dir.file("anlage.txt"), "Anlage");
  std::string output = dir.file("collection.pdf"), cover = file, files = dir.file("anlage.txt");
  std::string title = "Mappe", none;
  const int code = static_cast<int>(testutil::onSmallStack([&] {
    return long{veskapi::core::CSignatureProvider::CreatePdfCollection(
        output.data(), cover.data(), files.data(), title.data(), none.data(), none.data(), none.data(),
        none.data(), 0, true)};
  }));
  const auto& roads = testutil::writeRoads();
  const auto collection = std::find_if(roads.begin(), roads.end(), [](const testutil::WriteRoad& road) {
    return std::string(road.name) == "collection";
  });
  ASSERT_NE(collection, roads.end());
  if (collection->uses & c.damage) {
    EXPECT_NE(code, 0);
    return;
  }
  ASSERT_EQ(code, 0);
  const Result verdict = verify(output);
  const std::vector<std::string> codes = outcomeOf(*verdict).codes;
  EXPECT_EQ(codes.size(), static_cast<size_t>(c.signatures));
  for (const std::string& found : codes)
    EXPECT_NE(std::stoul(found, nullptr, 16) & embedded::kIntegrityWrong, embedded::kIntegrityWrong) << found;
}

INSTANTIATE_TEST_SUITE_P(Shapes, XrefCaseVerdict, ::testing::ValuesIn(testutil::kXrefCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
