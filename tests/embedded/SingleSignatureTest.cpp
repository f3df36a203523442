// The provider's check of the PDF signature at one position, and the bare integrity question, on
// the documents of make-embedded.sh: positions before, at both ends of and past the list, a
// PKCS#1 signature, a signature without signer certificate, exceptions of the monitor.

#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>

#include "embedded/EmbeddedSupport.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using embedded::Calls;
using embedded::EmbeddedFixture;
using embedded::hexCode;
using embedded::kIntegrityWrong;
using embedded::Outcome;
using embedded::outcomeOf;
using embedded::pdf;
using embedded::RecordingMonitor;
using embedded::Result;
using embedded::wx;
using veskapi::core::CSignatureProvider;

namespace {

// Fixture for the plain tests below; it sets up only the family that configure(true) selects.
class SingleFixture : public EmbeddedFixture, public ::testing::Test {
 protected:
  void SetUp() override { configure(true); }
};

// ---- positions

struct PositionCase {
  const char* name;
  // Position asked of pdfsig3.pdf; any int is allowed, including ones outside its three
  // signatures.
  int index;
  // Positions the result should list: the index itself when it exists, otherwise none.
  std::vector<int> positions;
  // Monitor calls expected; in the table, position i reports "text 3i" and "step 3i+2", so
  // position 2 gives text 6 and step 8.
  Calls calls;
};

std::ostream& operator<<(std::ostream& os, const PositionCase& c) { return os << c.name; }

class SinglePosition : public EmbeddedFixture, public ::testing::TestWithParam<PositionCase> {
 protected:
  void SetUp() override { configure(true); }
};

// Out-of-range positions still walk the monitor through "total 9", "update" and "finish", yet list
// nothing.
TEST_P(SinglePosition, OfThree) {
  const PositionCase& c = GetParam();
  const testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getInfo());
  RecordingMonitor monitor;
  const Result r = checkOne("pdfsig3.pdf", c.index, &monitor);
  const Outcome o = outcomeOf(*r);
  EXPECT_EQ(o.positions, c.positions);
  EXPECT_EQ(monitor.calls, c.calls);
  EXPECT_FALSE(r->isAppErrorOccured());
  if (c.positions.empty()) {
    // A missing position yields 8006 with no application error, and logs the index and the
    // document's signature count.
    EXPECT_EQ(r->getErrorCode(), 8006);
    EXPECT_TRUE(embedded::logged(log, "file " + pdf("pdfsig3.pdf") + " has no signature at position " +
                                          std::to_string(c.index) + " (3 signatures)"));
  } else {
    // The same verdict as the check of every signature gives that signature.
    const Result every = checkAll("pdfsig3.pdf");
    const Outcome all = outcomeOf(*every);
    // An in-range check must agree with the same signature's entry in the full check, in its code
    // and in both algorithm names.
    EXPECT_EQ(o.codes, (std::vector<std::string>{all.codes.at(static_cast<size_t>(c.index))}));
    EXPECT_EQ(o.items[0]->getDigestAlgoName(), all.items[static_cast<size_t>(c.index)]->getDigestAlgoName());
    EXPECT_EQ(o.items[0]->getCipherAlgoName(), all.items[static_cast<size_t>(c.index)]->getCipherAlgoName());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, SinglePosition,
    ::testing::Values(PositionCase{"before", -1, {}, {"total 9", "update", "finish"}},
                      PositionCase{"first", 0, {0}, {"total 9", "update", "text 0", "step 2", "finish"}},
                      PositionCase{"last", 2, {2}, {"total 9", "update", "text 6", "step 8", "finish"}},
                      PositionCase{"past", 3, {}, {"total 9", "update", "finish"}}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

// ---- kinds of signature

TEST_F(SingleFixture, Pkcs1SignatureThroughItsPkcs1Record) {
  // rsa-dated.pdf carries a PKCS#1 signature; it must verify with code 0x0 and report SHA1 and a
  // known cipher.
  const Result r = checkOne("rsa-dated.pdf", 0);
  const Outcome o = outcomeOf(*r);
  EXPECT_EQ(o.codes, (std::vector<std::string>{"0x0"}));
  EXPECT_EQ(o.positions, (std::vector<int>{0}));
  EXPECT_EQ(embedded::str(o.items[0]->getDigestAlgoName()), "SHA1");
  EXPECT_NE(embedded::str(o.items[0]->getCipherAlgoName()), "unknown");
}

TEST_F(SingleFixture, WithoutSignerCertificateTheItemKeepsItsDetails) {
  // Without a signer certificate, integrity fails, yet the item is still detailed; only the digest
  // name falls back to "unknown".
  const Result r = checkOne("nocert.pdf", 0);
  const Outcome o = outcomeOf(*r);
  EXPECT_EQ(o.codes, (std::vector<std::string>{hexCode(kIntegrityWrong)}));
  EXPECT_EQ(o.detailed, (std::vector<bool>{true}));
  EXPECT_EQ(embedded::str(o.items[0]->getDigestAlgoName()), "unknown");
}

TEST_F(SingleFixture, UnreadableDocumentGivesTheListsError) {
  // An unreadable document must give the reader's own error, not 0 and not the 8006 of a missing
  // position, with the resolver's text for that code.
  const Result r = checkOne("not-a-pdf.pdf", 0);
  EXPECT_FALSE(r->hasSignatures());
  EXPECT_NE(r->getErrorCode(), 0);
  EXPECT_NE(r->getErrorCode(), 8006);
  EXPECT_EQ(r->getErrorDescription(), wxString::Format(wxS("text of %d"), r->getErrorCode()));
  outcomeOf(*r);
}

// ---- exceptions: every kind is caught

struct ThrowCase {
  const char* name;
  RecordingMonitor::Throw kind;
  const wchar_t* message;
};

std::ostream& operator<<(std::ostream& os, const ThrowCase& c) { return os << c.name; }

class SingleThrow : public EmbeddedFixture, public ::testing::TestWithParam<ThrowCase> {
 protected:
  void SetUp() override { configure(true); }
};

TEST_P(SingleThrow, FlagsTheResult) {
  // The monitor throws during the check of position 1: its calls stop after "text 3" and "finish"
  // still follows.
  RecordingMonitor monitor(GetParam().kind, 1);
  const Result r = checkOne("pdfsig3.pdf", 1, &monitor);
  EXPECT_TRUE(r->isAppErrorOccured());
  EXPECT_EQ(r->getAppErrorMessage(), wxString(GetParam().message));
  EXPECT_FALSE(r->hasSignatures());
  // Any caught throw turns into error code 2 with no signatures; only a standard exception leaves
  // a message, as the table below shows.
  EXPECT_EQ(r->getErrorCode(), 2);
  EXPECT_EQ(monitor.calls, (Calls{"total 9", "update", "text 3", "finish"}));
  outcomeOf(*r);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SingleThrow,
                         ::testing::Values(ThrowCase{"standard", RecordingMonitor::Throw::Standard,
                                                     L"Exception occured monitor gave up"},
                                           ThrowCase{"other", RecordingMonitor::Throw::Int, L""}),
                         [](const ::testing::TestParamInfo<ThrowCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- the integrity question

struct IntegrityCase {
  const char* name;
  const char* file;
  int index;
  bool intact;
  Calls calls;
};

std::ostream& operator<<(std::ostream& os, const IntegrityCase& c) { return os << c.name; }

// No fixture: the integrity question needs neither descriptor nor trust store, only a bare
// provider.
class IntegrityQuestion : public ::testing::TestWithParam<IntegrityCase> {};

TEST_P(IntegrityQuestion, TrueMeansIntact) {
  const IntegrityCase& c = GetParam();
  CSignatureProvider provider(wxS("tests"));
  RecordingMonitor monitor;
  // Asked once with a monitor and once without it; both answers must match.
  EXPECT_EQ(provider.CheckEmbeddedSignatureIntegrity(wx(pdf(c.file)), c.index, &monitor), c.intact);
  EXPECT_EQ(monitor.calls, c.calls);
  EXPECT_EQ(provider.CheckEmbeddedSignatureIntegrity(wx(pdf(c.file)), c.index, nullptr), c.intact);
  // pdfsig has nothing to say about a negative position, and it is only consulted where it gave an
  // opinion.
  if (c.index < 0) return;
  const std::vector<std::optional<bool>> opinions = embedded::pdfsigIntegrity(pdf(c.file));
  const size_t at = static_cast<size_t>(c.index);
  if (at < opinions.size() && opinions[at]) {
    EXPECT_EQ(*opinions[at], c.intact);
  }
}

// Steps of a one-signature document.
const Calls kThreeSteps{"total 3", "update", "finish"};
// Steps of pdfsig3.pdf: the count covers all three signatures, whichever one is asked about.
const Calls kNineSteps{"total 9", "update", "finish"};

// Unlike checkOne, an out-of-range or unreadable integrity question makes no monitor call at all,
// and answers false.
INSTANTIATE_TEST_SUITE_P(
    Indexes, IntegrityQuestion,
    ::testing::Values(IntegrityCase{"before", "pdfsig3.pdf", -1, false, {}},
                      IntegrityCase{"first", "pdfsig3.pdf", 0, true, kNineSteps},
                      IntegrityCase{"last", "pdfsig3.pdf", 2, true, kNineSteps},
                      IntegrityCase{"past", "pdfsig3.pdf", 3, false, {}},
                      IntegrityCase{"broken", "pdfsig-flipped.pdf", 0, false, kThreeSteps},
                      IntegrityCase{"pkcs1", "rsa-dated.pdf", 0, true, kThreeSteps},
                      IntegrityCase{"unreadable", "not-a-pdf.pdf", 0, false, {}}),
    [](const ::testing::TestParamInfo<IntegrityCase>& info) { return std::string(info.param.name); });

}  // namespace
