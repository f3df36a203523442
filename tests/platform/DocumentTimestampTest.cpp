// Document timestamps of both families against the loopback authority: answers that openssl ts
// accepts, each refusal with its code and nothing handed out, the arguments refused.

#include <vesk/timestamp.h>

#include "support/RevocationPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

namespace {

using testutil::Family;

struct StampAnswer {
  int code = 0;
  std::vector<unsigned char> response = std::vector<unsigned char>(VESK_TIMESTAMP_CAPACITY);
  std::vector<unsigned char> token = std::vector<unsigned char>(VESK_TIMESTAMP_CAPACITY);
  unsigned int responseLen = 12345;
  unsigned int tokenLen = 12345;

  std::string responseBytes() const { return std::string(response.begin(), response.begin() + responseLen); }
  std::string tokenBytes() const { return std::string(token.begin(), token.begin() + tokenLen); }
};

StampAnswer stamp(Family f, const std::string& data, const std::string& url, int hash) {
  StampAnswer a;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const auto len = static_cast<unsigned int>(data.size());
  a.code = f == Family::Plain ? GetTimestampRFC3161(bytes, len, url.c_str(), hash, a.response.data(),
                                                    &a.responseLen, a.token.data(), &a.tokenLen)
                              : GetTimestampRFC3161SSL(bytes, len, url.c_str(), hash, a.response.data(),
                                                       &a.responseLen, a.token.data(), &a.tokenLen);
  return a;
}

// openssl ts -verify of a response (or with `token` a bare token) over `data`, trusting the
// peer's root.
bool tsVerifies(const std::string& answer, const std::string& data, bool token) {
  const testutil::RevocationPeer& peer = testutil::revocationPeer();
  TempDir dir;
  writeFile(dir.file("answer"), answer);
  writeFile(dir.file("data"), data);
  std::vector<std::string> argv{"openssl",
                                "ts",
                                "-verify",
                                "-in",
                                dir.file("answer"),
                                "-data",
                                dir.file("data"),
                                "-CAfile",
                                peer.pkiPath("root.pem"),
                                "-untrusted",
                                peer.pkiPath("inter.pem")};
  if (token) argv.push_back("-token_in");
  std::string out;
  return run(argv, &out) == 0;
}

struct GoodCase {
  const char* name;
  Family family;
  int hash;
  const char* digest;  // as openssl ts -reply -text names the imprint's algorithm
  std::string data;
};

class DocumentTimestamp : public ::testing::TestWithParam<GoodCase> {};

TEST_P(DocumentTimestamp, ResponseAndTokenVerifyInOpenssl) {
  const GoodCase& c = GetParam();
  const StampAnswer a = stamp(c.family, c.data, testutil::revocationPeer().url("/tsa"), c.hash);
  ASSERT_EQ(a.code, VESK_OK);
  ASSERT_GT(a.responseLen, a.tokenLen);
  ASSERT_GT(a.tokenLen, 0u);
  EXPECT_TRUE(tsVerifies(a.responseBytes(), c.data, false));
  EXPECT_TRUE(tsVerifies(a.tokenBytes(), c.data, true));
  // The token is the one inside the response, byte for byte.
  TempDir dir;
  writeFile(dir.file("resp.tsr"), a.responseBytes());
  std::string text;
  run({"openssl", "ts", "-reply", "-in", dir.file("resp.tsr"), "-token_out", "-out", dir.file("token.der")});
  EXPECT_EQ(readFile(dir.file("token.der")), a.tokenBytes());
  run({"openssl", "ts", "-reply", "-in", dir.file("resp.tsr"), "-text"}, &text);
  EXPECT_NE(text.find(std::string("Hash Algorithm: ") + c.digest), std::string::npos) << text;
  EXPECT_NE(text.find("Nonce: 0x"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Families, DocumentTimestamp,
                         ::testing::Values(GoodCase{"plain_sha256", Family::Plain, 1, "sha256",
                                                    "Vertrag \xc3\xbc"
                                                    "ber 100 Euro"},
                                           GoodCase{"plain_sha1", Family::Plain, 0, "sha1",
                                                    std::string(70000, '\0')},
                                           GoodCase{"ssl_sha384", Family::Ssl, 2, "sha384", "x"},
                                           GoodCase{"ssl_sha512", Family::Ssl, 3, "sha512", "y"},
                                           GoodCase{"empty_content", Family::Plain, 1, "sha256", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StampRefusalCase {
  const char* name;
  const char* path;  // empty: a port nobody listens on
  int hash;
  int code;
};

class DocumentTimestampRefusal : public ::testing::TestWithParam<StampRefusalCase> {};

TEST_P(DocumentTimestampRefusal, GivesItsCodeAndNothingElse) {
  const StampRefusalCase& c = GetParam();
  const std::string url = *c.path
                              ? testutil::revocationPeer().url(c.path)
                              : "http://127.0.0.1:" + std::to_string(testutil::RevocationPeer::closedPort());
  for (Family f : {Family::Plain, Family::Ssl}) {
    const StampAnswer a = stamp(f, "content", url, c.hash);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.responseLen, 0u);
    EXPECT_EQ(a.tokenLen, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DocumentTimestampRefusal,
    ::testing::Values(StampRefusalCase{"other_imprint", "/tsa-other", 1, VESK_TS_E_MISMATCH},
                      StampRefusalCase{"other_nonce", "/tsa-nonce", 1, VESK_TS_E_MISMATCH},
                      StampRefusalCase{"rejection", "/tsa-reject", 1, VESK_TS_E_REFUSED},
                      // The authority takes no RIPEMD-160 imprints.
                      StampRefusalCase{"ripemd160_refused_by_the_authority", "/tsa", 4, VESK_TS_E_REFUSED},
                      StampRefusalCase{"broken_signature", "/tsa-forged", 1, VESK_TS_E_SIGNATURE},
                      StampRefusalCase{"unrelated_key", "/tsa-unrelated", 1, VESK_TS_E_SIGNATURE},
                      StampRefusalCase{"garbage", "/ocsp-garbage", 1, VESK_TS_E_MALFORMED},
                      StampRefusalCase{"larger_than_the_buffers", "/big/10001", 1, VESK_TS_E_TOO_LARGE},
                      StampRefusalCase{"not_found", "/status/404", 1, VESK_TS_E_TRANSPORT},
                      StampRefusalCase{"down", "", 1, VESK_TS_E_TRANSPORT},
                      StampRefusalCase{"hash_5", "/tsa", 5, VESK_TS_E_HASH},
                      StampRefusalCase{"hash_negative", "/tsa", -1, VESK_TS_E_HASH}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentTimestampArguments, MissingArgumentsAreRefused) {
  const std::string url = testutil::revocationPeer().url("/tsa");
  const unsigned char data[] = "abc";
  std::vector<unsigned char> r(VESK_TIMESTAMP_CAPACITY), t(VESK_TIMESTAMP_CAPACITY);
  unsigned int rl = 7, tl = 7;
  EXPECT_EQ(GetTimestampRFC3161(data, 3, nullptr, 1, r.data(), &rl, t.data(), &tl), VESK_E_ARGUMENT);
  EXPECT_EQ(rl + tl, 0u);
  EXPECT_EQ(GetTimestampRFC3161(data, 3, "", 1, r.data(), &rl, t.data(), &tl), VESK_E_ARGUMENT);
  EXPECT_EQ(GetTimestampRFC3161SSL(nullptr, 3, url.c_str(), 1, r.data(), &rl, t.data(), &tl),
            VESK_E_ARGUMENT);
  EXPECT_EQ(GetTimestampRFC3161SSL(data, 3, url.c_str(), 1, nullptr, &rl, t.data(), &tl), VESK_E_ARGUMENT);
  EXPECT_EQ(GetTimestampRFC3161(data, 3, url.c_str(), 1, r.data(), nullptr, t.data(), &tl), VESK_E_ARGUMENT);
  EXPECT_EQ(GetTimestampRFC3161(data, 3, url.c_str(), 1, r.data(), &rl, nullptr, &tl), VESK_E_ARGUMENT);
  EXPECT_EQ(GetTimestampRFC3161(data, 3, url.c_str(), 1, r.data(), &rl, t.data(), nullptr), VESK_E_ARGUMENT);
  EXPECT_EQ(GetTimestampRFC3161(data, 3, "file:///etc/hostname", 1, r.data(), &rl, t.data(), &tl),
            VESK_TS_E_TRANSPORT);
}

// The platform checks the token, not the authority's chain: the rogue authority's answer is
// handed out, for the caller to anchor.
TEST(DocumentTimestampArguments, TheAuthorityIsNotAnchoredHere) {
  const StampAnswer a = stamp(Family::Plain, "content", testutil::revocationPeer().url("/tsa-rogue"), 1);
  ASSERT_EQ(a.code, VESK_OK);
  EXPECT_FALSE(tsVerifies(a.responseBytes(), "content", false));
}

}  // namespace
