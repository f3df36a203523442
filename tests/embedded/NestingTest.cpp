// A document pdfsig signed, with an update (tests/pki/nest-pdf.py) whose signature dictionary,
// page, trailer or compressed object holds one entry nested 100 to 100,000 levels deep, as
// dictionaries or as arrays. At 100 levels every PDF verification entry point judges the document
// as it judges the same update with a flat entry; deeper ones are refused as damaged documents,
// the document's signatures with them, by each entry point and without stalling (ctest's time-out
// would catch a stall), whereas they once overflowed the stack.

#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationResult.h>

#include <vesk/pdf.h>

#include "embedded/EmbeddedSupport.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using embedded::EmbeddedFixture;
using embedded::Outcome;
using embedded::outcomeOf;
using embedded::Result;
using embedded::wx;

namespace {

struct NestCase {
  const char* where;  // sig, page, trailer, objstm
  const char* kind;   // dict, array
  int depth;
};

std::string nestCaseName(const ::testing::TestParamInfo<NestCase>& info) {
  return testutil::caseName(std::string(info.param.where) + " " + info.param.kind + " " +
                            std::to_string(info.param.depth));
}

// What each entry point made of one document.
struct Verdicts {
  int listCode = 0;                // CheckEmbeddedSignatures: the result's code
  std::vector<std::string> codes;  // its signatures' codes
  int oneCode = 0;                 // CheckEmbeddedSignature(0)
  std::vector<std::string> oneCodes;
  bool intact = false;   // CheckEmbeddedSignatureIntegrity(0)
  int detachedCode = 0;  // CheckDetachedSignature with the PDF as document and no signature file
};

class NestedDocument : public EmbeddedFixture, public ::testing::TestWithParam<NestCase> {
 protected:
  void SetUp() override { configure(true); }

  std::string nested(int depth) {
    const NestCase& c = GetParam();
    return testutil::nestedPdf(embedded::pdf("pdfsig1.pdf"), dir.file(std::to_string(depth) + ".pdf"),
                               c.where, c.kind, depth);
  }

  Verdicts verdicts(const std::string& file) {
    Verdicts v;
    const Result all(provider.CheckEmbeddedSignatures(input(file), &descriptor, nullptr));
    v.listCode = all->getErrorCode();
    v.codes = outcomeOf(*all).codes;
    const Result one(provider.CheckEmbeddedSignature(input(file), 0, &descriptor, nullptr));
    v.oneCode = one->getErrorCode();
    v.oneCodes = outcomeOf(*one).codes;
    v.intact = provider.CheckEmbeddedSignatureIntegrity(wx(file), 0, nullptr);
    const std::unique_ptr<veskapi::core::CDetachedVerificationResult> detached(
        provider.CheckDetachedSignature(input(file), &descriptor));
    v.detachedCode = detached->getErrorCode();
    return v;
  }

  testutil::TempDir dir;
};

TEST_P(NestedDocument, EveryVerificationEntryPoint) {
  const std::string file = nested(GetParam().depth);
  ASSERT_FALSE(file.empty());
  const Verdicts v = verdicts(file);
  if (GetParam().depth <= 100) {
    const Verdicts flat = verdicts(nested(0));
    EXPECT_EQ(v.listCode, flat.listCode);
    EXPECT_EQ(v.codes, flat.codes);
    EXPECT_EQ(v.codes.size(), 1u);
    EXPECT_EQ(v.oneCode, flat.oneCode);
    EXPECT_EQ(v.oneCodes, flat.oneCodes);
    EXPECT_TRUE(v.intact);
    EXPECT_EQ(v.detachedCode, flat.detachedCode);
    return;
  }
  EXPECT_EQ(v.listCode, VESK_PDF_E_DAMAGED);
  EXPECT_TRUE(v.codes.empty());
  EXPECT_EQ(v.oneCode, VESK_PDF_E_DAMAGED);
  EXPECT_TRUE(v.oneCodes.empty());
  EXPECT_FALSE(v.intact);
  EXPECT_EQ(v.detachedCode, static_cast<int>(embedded::kIntegrityWrong));
}

std::vector<NestCase> nestCases() {
  std::vector<NestCase> cases;
  for (const char* where : {"sig", "page", "trailer", "objstm"})
    for (const char* kind : {"dict", "array"})
      for (int depth : {100, 1000, 20000, 100000}) cases.push_back({where, kind, depth});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Depths, NestedDocument, ::testing::ValuesIn(nestCases()), nestCaseName);

}  // namespace
