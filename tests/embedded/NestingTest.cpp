// A signed document (podofo.pdf: base.pdf signed by podofosign; base.pdf, unsigned, for the
// encrypted placements) with an update of tests/pki/nest-pdf.py that writes one entry nested 0 to
// 100,000 levels deep, as dictionaries or as arrays, into each place where PoDoFo may parse it:
// the signature dictionary, the page, the trailer, an object stream, and places only a reader that
// follows the cross-reference data finds (behind a "%", inside a string or another object's
// stream, behind /XRefStm, encrypted with the document's key). At up to 100 levels every PDF
// verification entry point judges the document as it judges the same update of the flat first
// page, except that a signature dictionary written again beyond its byte ranges fails integrity.
// Deeper, what decides is whether verification parses the object, never where it lies:
// verification reads the signature dictionaries, not the page, so a page of the file itself
// nested deeper is judged as the flat one; every other placement is read when the document is
// opened and refused as a damaged document, the document's signatures with it, by each entry
// point and without stalling (ctest's time-out would catch a stall), whereas they once overflowed
// the stack. An object stream that inflates beyond the platform's limit is refused alike; one that
// nothing lists is never inflated.

#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationResult.h>

#include <vesk/pdf.h>

#include "embedded/EmbeddedSupport.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using embedded::EmbeddedFixture;
using embedded::Outcome;
using embedded::outcomeOf;
using embedded::Result;
using embedded::wx;

namespace {

constexpr int kReadNesting = 100;  // judged as the flat document; beyond it, parsing the object is refused
constexpr testutil::NestUses kVerification{false, true};

// A document of one place over the input of `where` (the encrypted placements encrypt an unsigned
// document first). nest-pdf.py writes every kind and depth of a place at once, into the fixture
// cache that both builds share, keyed by the input's bytes: the inputs are made for the peers'
// port and kept for it, so the sanitizer build finds the documents of the normal one. `place` is
// where itself, or testutil::flatNestPlace(where).
std::string placedOnce(const std::string& where, const std::string& place, const std::string& kind,
                       int depth) {
  return testutil::keptNestedPdf(embedded::pdf(testutil::nestInputName(where)), place, kind, depth);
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

class VerdictFixture : public EmbeddedFixture {
 protected:
  // Each entry point on a small stack, as a host may call it.
  Verdicts verdicts(const std::string& file) {
    Verdicts v;
    testutil::onSmallStack([&] {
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
      return 0L;
    });
    return v;
  }

  // The verdicts on a document of this program, judged once: the flat documents serve several
  // places, and the page's own flat one is among its depths.
  Verdicts keptVerdicts(const std::string& file) {
    static std::map<std::string, Verdicts> judged;
    if (const auto known = judged.find(file); known != judged.end()) return known->second;
    return judged.emplace(file, verdicts(file)).first->second;
  }

  static void expectSame(const Verdicts& v, const Verdicts& flat) {
    EXPECT_EQ(v.listCode, flat.listCode);
    EXPECT_EQ(v.codes, flat.codes);
    EXPECT_EQ(v.oneCode, flat.oneCode);
    EXPECT_EQ(v.oneCodes, flat.oneCodes);
    EXPECT_EQ(v.intact, flat.intact);
    EXPECT_EQ(v.detachedCode, flat.detachedCode);
  }

  // The verdicts on `flat` with the signature's integrity failed as well.
  static Verdicts unframed(Verdicts flat) {
    const auto broken = [](std::vector<std::string>& codes) {
      for (std::string& code : codes)
        code = embedded::hexCode(std::stoul(code, nullptr, 16) | embedded::kIntegrityWrong);
    };
    broken(flat.codes);
    broken(flat.oneCodes);
    flat.intact = false;
    flat.detachedCode |= static_cast<int>(embedded::kIntegrityWrong);
    return flat;
  }

  static void expectRefused(const Verdicts& v) {
    EXPECT_EQ(v.listCode, VESK_PDF_E_DAMAGED);
    EXPECT_TRUE(v.codes.empty());
    EXPECT_EQ(v.oneCode, VESK_PDF_E_DAMAGED);
    EXPECT_TRUE(v.oneCodes.empty());
    EXPECT_FALSE(v.intact);
    EXPECT_EQ(v.detachedCode, static_cast<int>(embedded::kIntegrityWrong));
  }
};

class NestedDocument : public VerdictFixture, public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { configure(true); }
};

TEST_P(NestedDocument, EveryVerificationEntryPoint) {
  const std::string where = GetParam();
  const std::string flatFile = placedOnce(where, testutil::flatNestPlace(where), "dict", 0);
  ASSERT_FALSE(flatFile.empty());
  const Verdicts flat = keptVerdicts(flatFile);
  ASSERT_EQ(flat.codes.size(), testutil::encryptedNestPlace(where) ? 0u : 1u);
  ASSERT_EQ(flat.intact, !testutil::encryptedNestPlace(where));
  for (const auto& [kind, depth] : testutil::kNestCases) {
    SCOPED_TRACE(std::string(kind) + " " + std::to_string(depth));
    const std::string file = placedOnce(where, where, kind, depth);
    ASSERT_FALSE(file.empty());
    const Verdicts v = keptVerdicts(file);
    // The signature dictionary written again in an update stands beyond the ranges its signer
    // signed, which then frame no value of it: what a reader shows of it is signed by no one.
    if (depth > kReadNesting && testutil::nestRefusedBeyond(where, kVerification))
      expectRefused(v);
    else if (where == "sig")
      expectSame(v, unframed(flat));
    else
      expectSame(v, flat);
  }
}

INSTANTIATE_TEST_SUITE_P(Places, NestedDocument, ::testing::ValuesIn(testutil::kNestPlaces),
                         [](const auto& info) { return testutil::caseName(info.param); });

// ---- object streams that inflate to 64 MiB, 256 MiB and 1 GiB (tests/pki/bomb-pdf.py)

// The documents are those of the platform's tests (pdfsig1.pdf of the test PKI, which this
// fixture does not trust), kept in the fixture cache: the verdict compared is that of the same
// update with the flat first page. Verification never uses the stream's one object, listed or not,
// so the stream is never inflated and the verdicts are those of the flat document.
// CheckEmbeddedSignatures runs in a child process, which reports its peak resident set; the other
// entry points follow in this process once it has answered as it should. The bound on memory is
// far above what reading the document takes, and far below inflating the stream.
class InflatingStream : public VerdictFixture, public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { configure(true); }
};

TEST_P(InflatingStream, IsRefusedOrLeftAlone) {
  constexpr long kMemoryBoundKiB = 400 * 1024;
  const int mib = GetParam();
  const std::string base = testutil::pdfPath("pdfsig1.pdf");
  const std::string flatFile = testutil::keptNestedPdf(base, "page", "dict", 0);
  ASSERT_FALSE(flatFile.empty());
  const Verdicts flat = verdicts(flatFile);
  ASSERT_EQ(flat.codes.size(), 1u);
  for (bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "listed" : "unlisted");
    const std::string file = testutil::keptBombPdf(base, mib, listed);
    ASSERT_FALSE(file.empty());
    const testutil::ChildRun run = testutil::runInChild([&] {
      const Result all(provider.CheckEmbeddedSignatures(input(file), &descriptor, nullptr));
      return long{all->getErrorCode()};
    });
    std::printf("%d MiB %s, CheckEmbeddedSignatures: peak resident set %ld MiB (%ld MiB at the call)%s\n",
                mib, listed ? "listed" : "unlisted", run.peakKiB / 1024, run.startKiB / 1024,
                run.ended ? "" : ", did not end");
    EXPECT_TRUE(run.ended) << "signal " << run.signal;
    if (!testutil::kAddressSanitizer) {
      EXPECT_LT(run.peakKiB, kMemoryBoundKiB);
    }
    EXPECT_EQ(run.result, flat.listCode);
    // Else the other entry points might inflate the stream in this process too.
    if (!run.ended || run.result != flat.listCode) continue;
    expectSame(verdicts(file), flat);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, InflatingStream, ::testing::Values(64, 256, 1024),
                         [](const auto& info) { return std::to_string(info.param) + "MiB"; });

}  // namespace
