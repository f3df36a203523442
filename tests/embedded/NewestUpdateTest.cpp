// Documents whose newest update another writer made (tests/pki/update-pdf.py over podofo.pdf or
// the unsigned base.pdf), in the layouts where PoDoFo once took an older section's trailer than
// the newest one: the provider judges each as its twin with 2,000 bytes of comment before the
// update's cross-reference section, where nothing the file held near its end stays near the new
// end. The documents are the platform tests' (of the test PKI, which this fixture does not trust),
// kept in the fixture cache: what is compared is the verdict on the same signatures either way.

#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationResult.h>

#include "embedded/EmbeddedSupport.h"
#include "support/TestPdfs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using embedded::EmbeddedFixture;
using embedded::outcomeOf;
using embedded::Result;

namespace {

class NewestUpdateVerdict : public EmbeddedFixture, public ::testing::TestWithParam<testutil::UpdateCase> {
 protected:
  void SetUp() override { configure(true); }
};

TEST_P(NewestUpdateVerdict, AsItsPaddedTwin) {
  const std::string file = testutil::keptUpdatedPdf(GetParam());
  const std::string twin = testutil::keptUpdatedPdf(GetParam(), 2000);
  ASSERT_FALSE(file.empty());
  ASSERT_FALSE(twin.empty());
  const Result verdict(provider.CheckEmbeddedSignatures(input(file), &descriptor, nullptr));
  const Result twinVerdict(provider.CheckEmbeddedSignatures(input(twin), &descriptor, nullptr));
  const std::vector<std::string> codes = outcomeOf(*verdict).codes;
  EXPECT_EQ(verdict->getErrorCode(), twinVerdict->getErrorCode());
  EXPECT_EQ(codes, outcomeOf(*twinVerdict).codes);
  EXPECT_EQ(codes.size(), static_cast<size_t>(GetParam().signatures));
  // Untrusted, yet every signature's bytes are those it signed.
  for (const std::string& code : codes)
    EXPECT_NE(std::stoul(code, nullptr, 16) & embedded::kIntegrityWrong, embedded::kIntegrityWrong) << code;
}

INSTANTIATE_TEST_SUITE_P(Layouts, NewestUpdateVerdict, ::testing::ValuesIn(testutil::kUpdateCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
