// Published test vectors: RFC 1321 (MD5), FIPS 180 examples (SHA), the reference vectors of the
// RIPEMD authors, and the message of one million "a" for every digest.

#include "DigestTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace digesttest;

// One published vector. Its digest is lower-case hex and is compared with the output of hex().
struct Vector {
  int algo;
  const char* message;
  // For example, "a" repeated 1000000 times gives the million-"a" vector.
  int repeat;  // the message is repeated this many times
  const char* digest;
};

const char kAlpha[] = "abcdefghijklmnopqrstuvwxyz";
const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// 56 bytes, 14 groups of 4. This leaves too little room in a 64-byte block for the padding and the
// 8-byte length, so the digest takes two blocks.
const char kTwoBlocks[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, 14 groups of 8, which is the limit past which a 128-byte block can no longer hold the
// padding and the 16-byte length.
const char kFourBlocks[] =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
    "nopqrstu";

const Vector kVectors[] = {
    {MD5, "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
    {MD5, "a", 1, "0cc175b9c0f1b6a831c399e269772661"},
    {MD5, "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
    {MD5, "message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
    {MD5, kAlpha, 1, "c3fcd3d76192e4007dfb496cca67e13b"},
    {MD5, kAlnum, 1, "d174ab98d277d9f5a5611c2c9f419d9f"},
    {MD5, "1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a"},
    {MD5, "a", 1000000, "7707d6ae4e027c70eea2a935c2296f21"},

    {SHA1, "", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {SHA1, "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {SHA1, kTwoBlocks, 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {SHA1, "a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},

    {SHA256, "", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {SHA256, "abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {SHA256, kTwoBlocks, 1, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {SHA256, "a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},

    {SHA384, "", 1,
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
    {SHA384, "abc", 1,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {SHA384, kFourBlocks, 1,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {SHA384, "a", 1000000,
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},

    {SHA512, "", 1,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931b"
     "d47417a"
     "81a538327af927da3e"},
    {SHA512, "abc", 1,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d442"
     "3643ce8"
     "0e2a9ac94fa54ca49f"},
    {SHA512, kFourBlocks, 1,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329e"
     "eb6dd26"
     "545e96e55b874be909"},
    {SHA512, "a", 1000000,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5"
     "c2c49aa"
     "2e4eadb217ad8cc09b"},

    {RMD128, "", 1, "cdf26213a150dc3ecb610f18f6b38b46"},
    {RMD128, "a", 1, "86be7afa339d0fc7cfc785e72f578d33"},
    {RMD128, "abc", 1, "c14a12199c66e4ba84636b0f69144c77"},
    {RMD128, "message digest", 1, "9e327b3d6e523062afc1132d7df9d1b8"},
    {RMD128, kAlpha, 1, "fd2aa607f71dc8f510714922b371834e"},
    {RMD128, kTwoBlocks, 1, "a1aa0689d0fafa2ddc22e88b49133a06"},
    {RMD128, kAlnum, 1, "d1e959eb179c911faea4624c60c5c702"},
    {RMD128, "1234567890", 8, "3f45ef194732c2dbb2c4a2c769795fa3"},
    {RMD128, "a", 1000000, "4a7f5723f954eba1216c9d8f6320431f"},

    {RMD160, "", 1, "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {RMD160, "a", 1, "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
    {RMD160, "abc", 1, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {RMD160, "message digest", 1, "5d0689ef49d2fae572b881b123a85ffa21595f36"},
    {RMD160, kAlpha, 1, "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
    {RMD160, kTwoBlocks, 1, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
    {RMD160, kAlnum, 1, "b0e20b6e3116640286ed3a87a5713079b21f5189"},
    {RMD160, "1234567890", 8, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    {RMD160, "a", 1000000, "52783243c1697bdbe16d37f97f68f08325dc1528"},
};

class KnownAnswer : public ::testing::TestWithParam<Vector> {};

TEST_P(KnownAnswer, OneCallAndByteByByteOnEveryPath) {
  const Vector& v = GetParam();
  std::string message;
  // Builds the full message, e.g. "1234567890" eight times gives 80 bytes.
  for (int i = 0; i < v.repeat; ++i) message += v.message;

  // The vectors run on every SHA path this processor can run; ScopedShaPath restores the previous
  // path when the loop body ends.
  for (auto path : runnableShaPaths()) {
    ScopedShaPath scoped(path);
    SCOPED_TRACE(shaPathName(path));
    // MD5 and RIPEMD refuse a final digest without any AddData, so even the empty message is fed.
    EXPECT_EQ(hex(digestInChunks(v.algo, message)), v.digest);
    // Byte-by-byte feeding is limited to short messages, so that the million-"a" vectors do not
    // make a million calls per path.
    if (message.size() <= 1000) {
      auto d = makeDigest(v.algo);
      for (char c : message) d->AddData(&c, 1);
      // A zero-length AddData after the last byte must leave the digest unchanged. For the empty
      // message it is the only call, which lets MD5 and RIPEMD give a final digest.
      d->AddData(message.data(), 0);
      EXPECT_EQ(hex(finalDigest(*d, v.algo)), v.digest) << "byte by byte";
    }
  }
}

// Many vectors share an algorithm, so the index is added to keep test names unique, e.g. MD5_2.
std::string vectorName(const ::testing::TestParamInfo<Vector>& info) {
  return std::string(algoName(info.param.algo)) + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Published, KnownAnswer, ::testing::ValuesIn(kVectors), vectorName);

}  // namespace
