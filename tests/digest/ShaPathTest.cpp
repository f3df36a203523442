// SHA-1 and SHA-256 run on the processor's SHA extensions where present; the portable code must
// give the same digests, and stays what runs elsewhere.

#include <veskapi/hash/SHA.h>

#include "DigestTestUtil.h"

#include <gtest/gtest.h>

namespace {

using namespace digesttest;
using veskapi::hash::detail::activeShaPath;
using veskapi::hash::detail::selectShaPath;
using veskapi::hash::detail::shaExtensionsSupported;
using veskapi::hash::detail::ShaPath;

TEST(ShaPath, ChosenFromTheProcessorAndSwitchable) {
  const ShaPath native = shaExtensionsSupported() ? ShaPath::ShaExtensions : ShaPath::Portable;
  EXPECT_EQ(activeShaPath(), native);
  {
    ScopedShaPath portable(ShaPath::Portable);
    EXPECT_EQ(activeShaPath(), ShaPath::Portable);
    EXPECT_EQ(selectShaPath(ShaPath::ShaExtensions), native) << "the extensions only where present";
  }
  EXPECT_EQ(activeShaPath(), native);
}

TEST(ShaPath, PortableAndExtensionsAgreeOnRandomInput) {
  if (!shaExtensionsSupported()) GTEST_SKIP() << "this processor has no SHA extensions";
  std::mt19937_64 rng(42);
  for (int round = 0; round < 300; ++round) {
    // Lengths from a few bytes to a few hundred blocks, so the multi-block loops run long.
    const size_t len = round % 10 == 0 ? rng() % 40000 : rng() % 600;
    const std::string msg = randomBytes(rng, len);
    for (int algo : {SHA1, SHA256}) {
      std::string fast, portable;
      {
        ScopedShaPath p(ShaPath::ShaExtensions);
        fast = digestInPieces(algo, msg, {rng() % (len + 1)});
      }
      {
        ScopedShaPath p(ShaPath::Portable);
        portable = digestInPieces(algo, msg);
      }
      ASSERT_EQ(hex(fast), hex(portable)) << algoName(algo) << ", length " << len;
      ASSERT_EQ(hex(fast), hex(*opensslDigest(algo, msg))) << algoName(algo) << ", length " << len;
    }
  }
}

TEST(ShaPath, ObjectSwitchedBetweenPathsMidMessage) {
  if (!shaExtensionsSupported()) GTEST_SKIP() << "this processor has no SHA extensions";
  // The hash words are kept in the standard order on both paths, so a message begun on one path
  // can be finished on the other.
  std::mt19937_64 rng(7);
  const std::string msg = randomBytes(rng, 1000);
  for (int algo : {SHA1, SHA256}) {
    auto d = makeDigest(algo);
    {
      ScopedShaPath p(ShaPath::ShaExtensions);
      d->AddData(msg.data(), 300);
    }
    {
      ScopedShaPath p(ShaPath::Portable);
      d->AddData(msg.data() + 300, 400);
    }
    {
      ScopedShaPath p(ShaPath::ShaExtensions);
      d->AddData(msg.data() + 700, 300);
    }
    EXPECT_EQ(hex(finalDigest(*d, algo)), hex(*opensslDigest(algo, msg))) << algoName(algo);
  }
}

}  // namespace
