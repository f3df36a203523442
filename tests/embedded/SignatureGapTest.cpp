// The bytes between the two byte ranges of a PDF signature: it is intact, and covers the document,
// only when they are its own /Contents in hex, however well the lengths add up. Each document is
// checked through every entry point in both function families and set beside pdfsig, which judges
// the CMS over the ranges alone.

#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>

#include "embedded/EmbeddedSupport.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

using embedded::EmbeddedFixture;
using embedded::hexCode;
using embedded::kIntegrityWrong;
using embedded::Outcome;
using embedded::outcomeOf;
using embedded::pdf;
using embedded::Result;
using embedded::str;
using embedded::wx;

namespace {

struct GapCase {
  const char* name;
  const char* file;  // of make-embedded.sh
  int index;         // the signature looked at
  unsigned int code;
  bool covers;
  bool pdfsigValid;    // pdfsig prints "Signature is Valid." for it
  bool pdfsigWhole;    // pdfsig prints "Total document signed" for it
  const char* reason;  // the /Reason the dictionary now reads (UTF-8)
};

std::ostream& operator<<(std::ostream& os, const GapCase& c) { return os << c.name; }

const GapCase kGapCases[] = {
    {"untouched", "pdfsig1.pdf", 0, 0, true, true, true, "peer test"},
    // The same signed bytes, the gap rewritten: /Contents as a literal string of the same bytes,
    // then a /Reason of the attacker's. The CMS still verifies over the ranges (pdfsig: "Signature
    // is Valid.", "Not total document signed"), but the ranges no longer frame the signature's
    // value: the bytes a reader takes for /Reason are signed by no one.
    {"literal_contents", "wrapped.pdf", 0, kIntegrityWrong, false, true, false, "changed after signing"},
    // The second signature's ranges leave out the first one's /Contents: its gap holds the hex of
    // another dictionary's /Contents, of the length its own has. pdfsig: "Digest Mismatch." but
    // "Total document signed", since it judges only where the ranges begin and end; here the gap
    // is not this signature's own, so it does not cover the document.
    {"other_dictionarys_contents", "borrowed.pdf", 1, kIntegrityWrong, false, false, true, ""},
};

std::string coversFlag(const Outcome& o, size_t at) {
  const testutil::XmlElement* signatures = o.root.find("signatures");
  if (!signatures || signatures->children.size() <= at) return "(no signature element)";
  const testutil::XmlElement* flag = signatures->children[at].find("status/checkflags/sigcoversdoc");
  return flag ? flag->text : "(no sigcoversdoc)";
}

class SignatureGap : public EmbeddedFixture, public ::testing::TestWithParam<std::tuple<GapCase, bool>> {
 protected:
  void SetUp() override { configure(std::get<1>(GetParam())); }
};

TEST_P(SignatureGap, EveryEntryPointAgrees) {
  const GapCase& c = std::get<0>(GetParam());
  const auto at = static_cast<size_t>(c.index);
  const char* flag = c.covers ? "true" : "false";

  const Result all = checkAll(c.file);
  const Outcome every = outcomeOf(*all);
  ASSERT_GT(every.items.size(), at);
  EXPECT_EQ(every.codes[at], hexCode(c.code));
  EXPECT_EQ(every.items[at]->sigCoversDoc(), c.covers);
  EXPECT_EQ(coversFlag(every, at), flag);
  EXPECT_EQ(str(every.items[at]->getReason()), c.reason);

  const Result single = checkOne(c.file, c.index);
  const Outcome one = outcomeOf(*single);
  ASSERT_EQ(one.items.size(), 1u);
  EXPECT_EQ(one.codes[0], hexCode(c.code));
  EXPECT_EQ(one.items[0]->sigCoversDoc(), c.covers);
  EXPECT_EQ(coversFlag(one, 0), flag);

  EXPECT_EQ(provider.CheckEmbeddedSignatureIntegrity(wx(pdf(c.file)), c.index, nullptr),
            (c.code & kIntegrityWrong) != kIntegrityWrong);
}

INSTANTIATE_TEST_SUITE_P(Documents, SignatureGap,
                         ::testing::Combine(::testing::ValuesIn(kGapCases), ::testing::Bool()),
                         testutil::CaseAndFamilyName());

class SignatureGapPdfsig : public ::testing::TestWithParam<GapCase> {};

TEST_P(SignatureGapPdfsig, SaysWhatTheTableStates) {
  const GapCase& c = GetParam();
  const auto at = static_cast<size_t>(c.index);
  std::string said;
  const std::vector<bool> whole = embedded::pdfsigWholeDocument(pdf(c.file), &said);
  ASSERT_GT(whole.size(), at) << said;
  EXPECT_EQ(whole[at], c.pdfsigWhole) << said;
  const std::vector<std::optional<bool>> valid = embedded::pdfsigIntegrity(pdf(c.file), &said);
  ASSERT_GT(valid.size(), at) << said;
  EXPECT_EQ(valid[at], std::optional<bool>(c.pdfsigValid)) << said;
}

INSTANTIATE_TEST_SUITE_P(Documents, SignatureGapPdfsig, ::testing::ValuesIn(kGapCases),
                         [](const ::testing::TestParamInfo<GapCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
