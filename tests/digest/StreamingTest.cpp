// Feeding data in chunks, padding boundaries, reuse of an object, the empty message and the error
// texts of the digest classes. OpenSSL computes the expected digests (RIPEMD-128, which it does not
// have, is held against its own one-call digest, itself pinned by the published vectors).

#include <veskapi/hash/MD5.h>
#include <veskapi/hash/RIPEMD.h>
#include <veskapi/hash/SHA.h>

#include "DigestTestUtil.h"
#include "support/TestUtil.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using namespace digesttest;
using veskapi::hash::CMD5;
using veskapi::hash::CRIPEMD;
using veskapi::hash::CSHA;
using veskapi::hash::SUI64;

// Uses OpenSSL's digest wherever opensslDigest gives one. Otherwise, as for RIPEMD-128, it falls
// back to this library's one-call digest.
std::string expected(int algo, const std::string& data) {
  if (auto d = opensslDigest(algo, data)) return *d;
  return digestInChunks(algo, data);
}

// The parameter is an algorithm id from 0 to kAlgoCount - 1.
class Streaming : public ::testing::TestWithParam<int> {
 protected:
  int algo() const { return GetParam(); }
};

TEST_P(Streaming, EveryLengthAcrossThreeBlocksMatchesOpenSsl) {
  std::mt19937_64 rng(1);
  // 385 bytes: three blocks of the 128-byte SHA-384/512 block plus one byte, and six blocks of 64
  // bytes plus one for the others. Every prefix length from 0 is tried.
  const std::string data = randomBytes(rng, 3 * 128 + 1);
  for (auto path : runnableShaPaths()) {
    ScopedShaPath scoped(path);
    for (size_t len = 0; len <= data.size(); ++len) {
      const std::string msg = data.substr(0, len);
      ASSERT_EQ(hex(digestInChunks(algo(), msg)), hex(expected(algo(), msg))) << "length " << len;
    }
  }
}

TEST_P(Streaming, TwoChunksSplitAnywhereAroundThePaddingBoundaries) {
  std::mt19937_64 rng(2);
  for (size_t len :
       {55, 56, 57, 63, 64, 65, 111, 112, 113, 119, 120, 127, 128, 129, 191, 192, 193, 255, 256, 257}) {
    const std::string msg = randomBytes(rng, len);
    const std::string want = hex(expected(algo(), msg));
    for (auto path : runnableShaPaths()) {
      ScopedShaPath scoped(path);
      // Every split point from 0 to len, so len 57 gives 58 two-chunk feeds, including an empty
      // first or second chunk.
      for (size_t split = 0; split <= len; ++split)
        ASSERT_EQ(hex(digestInChunks(algo(), msg, {split})), want)
            << "length " << len << " split at " << split;
    }
  }
}

TEST_P(Streaming, RandomChunksMatchOpenSsl) {
  // The seed depends on the algorithm, so each digest gets its own messages.
  std::mt19937_64 rng(3 + static_cast<unsigned>(algo()));
  for (int round = 0; round < 150; ++round) {
    const std::string msg = randomBytes(rng, rng() % 5000);
    std::vector<size_t> chunks;
    // Chunk sizes are drawn until their total covers the message length.
    for (size_t sum = 0; sum < msg.size();) {
      // Many small chunks, some of zero length, now and then a long one.
      const size_t n = rng() % 8 == 0 ? rng() % 700 : rng() % 70;
      chunks.push_back(n);
      sum += n;
    }
    const std::string want = hex(expected(algo(), msg));
    for (auto path : runnableShaPaths()) {
      ScopedShaPath scoped(path);
      ASSERT_EQ(hex(digestInChunks(algo(), msg, chunks)), want)
          << "message " << round << " of " << msg.size();
    }
  }
}

TEST_P(Streaming, AnObjectDigestsMessageAfterMessage) {
  std::mt19937_64 rng(4);
  auto d = makeDigest(algo());
  for (size_t len : {0, 1, 64, 200, 3, 129, 1000}) {
    const std::string msg = randomBytes(rng, len);
    // After each final digest the object starts over, so every message is digested on its own. The
    // empty message is fed through a zero-length call, which MD5 and RIPEMD require.
    d->AddData(msg.data(), static_cast<int>(msg.size()));
    EXPECT_EQ(hex(finalDigest(*d, algo())), hex(expected(algo(), msg))) << "length " << len;
  }
  // Reset drops a message half fed.
  const std::string dropped = randomBytes(rng, 100);
  d->AddData(dropped.data(), 100);
  // Reset discards the 100 bytes, so only "abc" counts toward the digest.
  d->Reset();
  d->AddData("abc", 3);
  EXPECT_EQ(hex(finalDigest(*d, algo())), hex(expected(algo(), "abc")));
}

TEST_P(Streaming, NegativeLengthThrowsAndChangesNothing) {
  auto d = makeDigest(algo());
  d->AddData("ab", 2);
  EXPECT_THROW(d->AddData("xyz", -1), std::runtime_error);
  // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
  EXPECT_THROW(d->AddData("xyz", -2147483647 - 1), std::runtime_error);
  d->AddData("c", 1);
  // "ab" followed by "c" must give the digest of "abc", which shows the throwing calls left the
  // state untouched.
  EXPECT_EQ(hex(finalDigest(*d, algo())), hex(expected(algo(), "abc")));
}

TEST_P(Streaming, FinalDigestWritesExactlyTheDigestLength) {
  auto d = makeDigest(algo());
  d->AddData("abc", 3);
  // The buffer is filled with 0x5a to detect writes; 100 bytes exceeds the longest digest of 64
  // bytes.
  std::string out(100, '\x5a');
  d->FinalDigest(out.data());
  const size_t n = static_cast<size_t>(digestLength(algo()));
  // Everything past the digest length must still hold the fill bytes.
  EXPECT_EQ(out.substr(n), std::string(100 - n, '\x5a'));
  EXPECT_EQ(hex(out.substr(0, n)), hex(expected(algo(), "abc")));
}

std::string algoParamName(const ::testing::TestParamInfo<int>& info) { return algoName(info.param); }

INSTANTIATE_TEST_SUITE_P(AllDigests, Streaming, ::testing::Range(0, kAlgoCount), algoParamName);

TEST(DigestLength, ByClassAndMethod) {
  CMD5 md5;
  EXPECT_EQ(md5.DigestLength(), 16);
  // Method 0 is RIPEMD-128 with 16 bytes, and method 1 is RIPEMD-160 with 20 bytes.
  CRIPEMD r128(0), r160(1);
  EXPECT_EQ(r128.DigestLength(), 16);
  EXPECT_EQ(r160.DigestLength(), 20);
  // CSHA methods 0 to 3 give 20, 32, 48 and 64 bytes.
  const int sha[] = {20, 32, 48, 64};
  for (int m = 0; m < 4; ++m) {
    CSHA s(m);
    EXPECT_EQ(s.DigestLength(), sha[m]) << "method " << m;
  }
}

// MD5 and RIPEMD insist on data (even of length 0) before a final digest; SHA gives the digest of
// the empty message from a fresh object.
TEST(EmptyMessage, LittleEndianDigestsNeedAnAddDataCall) {
  for (int algo : {MD5, RMD128, RMD160}) {
    SCOPED_TRACE(algoName(algo));
    auto d = makeDigest(algo);
    // The buffer is filled with 0x11 so the test can see whether a throwing FinalDigest wrote
    // anything.
    std::string out(static_cast<size_t>(digestLength(algo)), '\x11');
    EXPECT_THROW(d->FinalDigest(out.data()), std::runtime_error);
    EXPECT_EQ(out, std::string(out.size(), '\x11')) << "nothing written when it throws";
    // A null pointer with zero length is enough to set the data flag.
    d->AddData(nullptr, 0);
    const std::string empty = finalDigest(*d, algo);
    EXPECT_EQ(empty, digestInChunks(algo, ""));
    EXPECT_THROW(d->FinalDigest(out.data()), std::runtime_error) << "FinalDigest returns to the fresh state";
    d->AddData("x", 1);
    d->Reset();
    EXPECT_THROW(d->FinalDigest(out.data()), std::runtime_error) << "Reset clears the data flag";
  }
}

TEST(EmptyMessage, ShaGivesTheEmptyDigestFromAFreshObject) {
  for (int algo : {SHA1, SHA256, SHA384, SHA512}) {
    auto d = makeDigest(algo);
    EXPECT_EQ(hex(finalDigest(*d, algo)), hex(*opensslDigest(algo, ""))) << algoName(algo);
    // A second final digest from the same object must again be the empty digest, which shows
    // FinalDigest returns SHA to its fresh state.
    EXPECT_EQ(hex(finalDigest(*d, algo)), hex(*opensslDigest(algo, ""))) << algoName(algo) << " again";
  }
}

// A named action and the exact what() text it must throw.
struct ErrorCase {
  const char* name;
  std::function<void()> action;
  const char* text;
};

TEST(DigestErrors, ExactTexts) {
  // Captured by reference by the FinalDigest lambdas; 64 bytes holds any digest.
  char out[64];
  const ErrorCase cases[] = {
      {"CMD5 negative length", [] { CMD5().AddData("a", -1); },
       "FileDigest ERROR: in CMD5::AddData(), Data Length should be >= 0!"},
      {"CMD5 no data", [&] { CMD5().FinalDigest(out); },
       "FileDigest ERROR: in CMD5::FinalDigest(), No data Added before call!"},
      {"CRIPEMD negative length", [] { CRIPEMD(1).AddData("a", -5); },
       "FileDigest ERROR: in CRIPEMD::AddData(), Data Length should be >= 0!"},
      {"CRIPEMD no data", [&] { CRIPEMD(0).FinalDigest(out); },
       "FileDigest ERROR: in CRIPEMD::FinalDigest(), No data Added before call!"},
      {"CRIPEMD method 2", [] { CRIPEMD r(2); },
       "FileDigest ERROR: in CRIPEMD() Constructor, Illegal Method 2!"},
      {"CRIPEMD method -1", [] { CRIPEMD r(-1); },
       "FileDigest ERROR: in CRIPEMD() Constructor, Illegal Method -1!"},
      {"CSHA method 4", [] { CSHA s(4); }, "FileDigest ERROR: in CSHA() Constructor, Illegal Method 4!"},
      {"CSHA method -1", [] { CSHA s(-1); }, "FileDigest ERROR: in CSHA() Constructor, Illegal Method -1!"},
      {"CSHA negative length", [] { CSHA(3).AddData("a", -1); },
       "FileDigest ERROR: in CSHA::AddData(), Data Length should be >= 0!"},
  };
  for (const auto& c : cases) {
    try {
      c.action();
      // Reached only if the action returned normally. An exception of another type escapes the
      // loop and fails the test.
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.text) << c.name;
    }
  }
}

TEST(SUI64, ArithmeticOfTheTwoHalves) {
  // The low half 0xFFFFFFFF plus 1 carries into the high half: high becomes 1, low becomes 0.
  SUI64 v{0, 0xFFFFFFFFu};
  v += SUI64{0, 1};
  EXPECT_EQ(v.m_uiHigh, 1u);
  EXPECT_EQ(v.m_uiLow, 0u);

  const SUI64 max = SUI64{0xFFFFFFFFu, 0xFFFFFFFFu} + SUI64{0, 1};
  EXPECT_EQ(max.m_uiHigh, 0u) << "addition wraps modulo 2^64";
  EXPECT_EQ(max.m_uiLow, 0u);

  const SUI64 one{0, 1};
  // Shifting by 32 moves the low half into the high half, 63 leaves only the top bit, and 0 leaves
  // the value unchanged.
  const SUI64 s32 = one << 32u, s63 = one << 63u, s0 = one << 0u;
  EXPECT_EQ(s32.m_uiHigh, 1u);
  EXPECT_EQ(s32.m_uiLow, 0u);
  EXPECT_EQ(s63.m_uiHigh, 0x80000000u);
  EXPECT_EQ(s63.m_uiLow, 0u);
  EXPECT_EQ(s0.m_uiHigh, 0u);
  EXPECT_EQ(s0.m_uiLow, 1u);

  const SUI64 top{0x80000000u, 0};
  // Right shifts by 31 and 63 move the top bit down into the high and low halves respectively.
  const SUI64 r31 = top >> 31u, r63 = top >> 63u;
  EXPECT_EQ(r31.m_uiHigh, 1u);
  EXPECT_EQ(r31.m_uiLow, 0u);
  EXPECT_EQ(r63.m_uiHigh, 0u);
  EXPECT_EQ(r63.m_uiLow, 1u);
  // Shifting by 64 must clear every bit rather than wrap the shift count.
  const SUI64 out = top << 64u;
  EXPECT_EQ(out.m_uiHigh | out.m_uiLow, 0u) << "every bit shifted out";

  const SUI64 a{0x12345678u, 0x9ABCDEF0u}, b{0x0F0F0F0Fu, 0xF0F0F0F0u};
  const SUI64 o = a | b, n = a & b, x = a ^ b;
  // For example, 0x12345678 | 0x0F0F0F0F = 0x1F3F5F7F, computed half by half.
  EXPECT_EQ(o.m_uiHigh, 0x1F3F5F7Fu);
  EXPECT_EQ(o.m_uiLow, 0xFAFCFEF0u);
  EXPECT_EQ(n.m_uiHigh, 0x02040608u);
  EXPECT_EQ(n.m_uiLow, 0x90B0D0F0u);
  EXPECT_EQ(x.m_uiHigh, 0x1D3B5977u);
  EXPECT_EQ(x.m_uiLow, 0x6A4C2E00u);
  SUI64 c = a;
  (c ^= b) ^= b;
  EXPECT_EQ(c.m_uiHigh, a.m_uiHigh);
  EXPECT_EQ(c.m_uiLow, a.m_uiLow);
}

// Past 2^29 bytes the bit count no longer fits 32 bits. A few seconds of hashing, so only in
// optimized builds without sanitizers.
TEST(LongMessage, BitCountPastThirtyTwoBits) {
#ifndef __OPTIMIZE__
  GTEST_SKIP() << "needs an optimized build";
#else
  if (testutil::kAddressSanitizer) GTEST_SKIP() << "needs a build without sanitizers";
  std::mt19937_64 rng(12);
  const std::string chunk = randomBytes(rng, (1 << 20) + 3);
  // 512 chunks of 2^20 + 3 bytes come to 2^29 + 1536 bytes, which is 2^32 + 12288 bits.
  const int chunkCount = 512;  // 512 MiB and 1.5 KiB: the count's low 32 bits have wrapped once
  for (int algo : {MD5, SHA512}) {
    auto d = makeDigest(algo);
    for (int i = 0; i < chunkCount; ++i) d->AddData(chunk.data(), static_cast<int>(chunk.size()));
    // OpenSSL over the same stream of bytes.
    const EVP_MD* md = algo == MD5 ? EVP_md5() : EVP_sha512();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    for (int i = 0; i < chunkCount; ++i) EVP_DigestUpdate(ctx, chunk.data(), chunk.size());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, out, &len);
    EVP_MD_CTX_free(ctx);
    EXPECT_EQ(hex(finalDigest(*d, algo)), hex(std::string(reinterpret_cast<char*>(out), len)))
        << algoName(algo);
  }
#endif
}

}  // namespace
