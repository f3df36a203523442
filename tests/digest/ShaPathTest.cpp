// The SHA digests run on the processor's SHA extensions (SHA-1, SHA-256) or on the portable code
// built for BMI2 where present; the baseline portable code must give the same digests, and stays
// what runs elsewhere.

#include <veskapi/hash/SHA.h>

#include "DigestTestUtil.h"

#include <gtest/gtest.h>

namespace {

using namespace digesttest;
using veskapi::hash::detail::activeShaPath;
using veskapi::hash::detail::bmi2Supported;
using veskapi::hash::detail::selectShaPath;
using veskapi::hash::detail::shaExtensionsSupported;
using veskapi::hash::detail::ShaPath;

TEST(ShaPath, ChosenFromTheProcessorAndSwitchable) {
  const ShaPath best = shaExtensionsSupported() ? ShaPath::ShaExtensions
                       : bmi2Supported()        ? ShaPath::Bmi2
                                                : ShaPath::Portable;
  EXPECT_EQ(activeShaPath(), best);
  {
    ScopedShaPath portable(ShaPath::Portable);
    EXPECT_EQ(activeShaPath(), ShaPath::Portable);
    EXPECT_EQ(selectShaPath(ShaPath::ShaExtensions), best) << "a path only where the processor has it";
    EXPECT_EQ(selectShaPath(ShaPath::Bmi2), bmi2Supported() ? ShaPath::Bmi2 : ShaPath::Portable);
  }
  EXPECT_EQ(activeShaPath(), best);
}

TEST(ShaPath, AllPathsAgreeOnRandomInput) {
  const auto paths = availableShaPaths();
  if (paths.size() < 2) GTEST_SKIP() << "this processor runs only the baseline code";
  std::mt19937_64 rng(42);
  for (int round = 0; round < 200; ++round) {
    // Lengths from a few bytes to a few hundred blocks, so the multi-block loops run long.
    const size_t len = round % 10 == 0 ? rng() % 40000 : rng() % 600;
    const std::string msg = randomBytes(rng, len);
    for (int algo : {SHA1, SHA256, SHA384, SHA512}) {
      const std::string want = hex(*opensslDigest(algo, msg));
      for (ShaPath path : paths) {
        ScopedShaPath p(path);
        ASSERT_EQ(hex(digestInChunks(algo, msg, {rng() % (len + 1)})), want)
            << algoName(algo) << " on " << pathName(path) << ", length " << len;
      }
    }
  }
}

TEST(ShaPath, ObjectSwitchedBetweenPathsMidMessage) {
  // The hash words are kept in the standard order on every path, so a message begun on one path
  // can be finished on another.
  const auto paths = availableShaPaths();
  std::mt19937_64 rng(7);
  const std::string msg = randomBytes(rng, 3000);
  for (int algo : {SHA1, SHA256, SHA384, SHA512}) {
    auto d = makeDigest(algo);
    for (size_t i = 0; i < 10; ++i) {
      ScopedShaPath p(paths[i % paths.size()]);
      d->AddData(msg.data() + 300 * i, 300);
    }
    EXPECT_EQ(hex(finalDigest(*d, algo)), hex(*opensslDigest(algo, msg))) << algoName(algo);
  }
}

}  // namespace
