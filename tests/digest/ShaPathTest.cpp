// The SHA digests run on the processor's SHA extensions (SHA-1, SHA-256), with the schedule of
// SHA-384 and SHA-512 in AVX-512 or AVX2 registers, or on the portable code built for BMI2 where
// present; the baseline portable code must give the same digests, and stays what runs elsewhere.

#include <veskapi/hash/SHA.h>

#include "DigestTestUtil.h"

#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

namespace {

using namespace digesttest;
using veskapi::hash::detail::activeShaPath;
using veskapi::hash::detail::avx2Supported;
using veskapi::hash::detail::avx512Supported;
using veskapi::hash::detail::bmi2Supported;
using veskapi::hash::detail::selectShaPath;
using veskapi::hash::detail::shaExtensionsSupported;
using veskapi::hash::detail::ShaPath;

TEST(ShaPath, ChosenFromTheProcessorAndSwitchable) {
  // The paths in order of preference, each with whether this processor runs it.
  const std::pair<ShaPath, bool> ladder[] = {{ShaPath::ShaExtensions, shaExtensionsSupported()},
                                             {ShaPath::Avx512, avx512Supported()},
                                             {ShaPath::Avx2, avx2Supported()},
                                             {ShaPath::Bmi2, bmi2Supported()},
                                             {ShaPath::Portable, true}};
  // The best path at or below each rung.
  std::vector<ShaPath> fallback(std::size(ladder));
  for (size_t i = 0; i < std::size(ladder); ++i) {
    size_t j = i;
    while (!ladder[j].second) ++j;
    fallback[i] = ladder[j].first;
  }
  EXPECT_EQ(activeShaPath(), fallback[0]);
  {
    ScopedShaPath portable(ShaPath::Portable);
    EXPECT_EQ(activeShaPath(), ShaPath::Portable);
    for (size_t i = 0; i < std::size(ladder); ++i)
      EXPECT_EQ(selectShaPath(ladder[i].first), fallback[i])
          << "asked for " << shaPathName(ladder[i].first) << ": a path only where the processor has it";
  }
  EXPECT_EQ(activeShaPath(), fallback[0]);
  std::vector<ShaPath> runnable;
  for (auto it = std::rbegin(ladder); it != std::rend(ladder); ++it)
    if (it->second) runnable.push_back(it->first);
  EXPECT_EQ(runnableShaPaths(), runnable);
}

TEST(ShaPath, WholeBlocksInOneCallAtAnyAlignment) {
  // The vector paths take the blocks of one call in groups of four: every remainder of a group,
  // from blocks at every alignment, must give the digest of the portable code and of OpenSSL.
  std::mt19937_64 rng(11);
  const std::string bytes = randomBytes(rng, 13 * 128 + 8);
  for (int algo : {SHA384, SHA512}) {
    for (size_t blocks = 1; blocks <= 13; ++blocks) {
      for (size_t offset : {0, 1, 8}) {
        const std::string msg = bytes.substr(offset, blocks * 128);
        const std::string want = hex(*opensslDigest(algo, msg));
        for (ShaPath path : runnableShaPaths()) {
          ScopedShaPath p(path);
          auto d = makeDigest(algo);
          d->AddData(bytes.data() + offset, static_cast<int>(msg.size()));
          EXPECT_EQ(hex(finalDigest(*d, algo)), want) << algoName(algo) << " on " << shaPathName(path) << ", "
                                                      << blocks << " blocks at offset " << offset;
        }
      }
    }
  }
}

TEST(ShaPath, AllPathsAgreeOnRandomInput) {
  const auto paths = runnableShaPaths();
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
            << algoName(algo) << " on " << shaPathName(path) << ", length " << len;
      }
    }
  }
}

TEST(ShaPath, ObjectSwitchedBetweenPathsMidMessage) {
  // The hash words are kept in the standard order on every path, so a message begun on one path
  // can be finished on another.
  const auto paths = runnableShaPaths();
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
