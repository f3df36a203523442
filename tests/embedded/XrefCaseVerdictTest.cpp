// The verdict on every document of tests/pki/xref-cases.py that the platform reads: each signature
// the provider finds is one whose bytes are those it signed, as pdfsig finds it valid, and a
// document the platform refuses is refused by the provider too. The documents are the platform
// tests' (of the test PKI, which this fixture does not trust), kept in the fixture cache.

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

class XrefCaseVerdict : public EmbeddedFixture, public ::testing::TestWithParam<testutil::XrefCase> {
 protected:
  void SetUp() override { configure(true); }
};

TEST_P(XrefCaseVerdict, EverySignatureReadsWhole) {
  const testutil::XrefCase& c = GetParam();
  const std::string file = testutil::keptXrefCase(c);
  ASSERT_FALSE(file.empty());
  const Result verdict(provider.CheckEmbeddedSignatures(input(file), &descriptor, nullptr));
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

INSTANTIATE_TEST_SUITE_P(Shapes, XrefCaseVerdict, ::testing::ValuesIn(testutil::kXrefCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
