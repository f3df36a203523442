#include <veskapi/timestamp/TimestampService.h>

#include <veskapi/timestamp/entities/URL.h>

#include "support/LogLines.h"
#include "support/PeerTrust.h"
#include "support/RevocationPeer.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include "sigdata/TimestampServiceTimeout.h"

#include <gtest/gtest.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using testutil::hexOf;
using testutil::RevocationPeer;
using testutil::revocationPeer;
using testutil::TempDir;
using testutil::U;
using veskapi::timestamp::CTimestampService;
using veskapi::timestamp::entities::URL;

unsigned char kDigest[20] = {0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C,
                             0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46};

// A query for `digest` (hexadecimal) made by openssl, with the further options given.
std::string opensslQuery(const std::string& digestHex, const std::vector<std::string>& options) {
  TempDir dir;
  std::vector<std::string> args{"ts", "-query", "-digest", digestHex, "-out", dir.file("q.tsq")};
  args.insert(args.end(), options.begin(), options.end());
  bool ok = false;
  testutil::openssl(args, &ok);
  EXPECT_TRUE(ok);
  return testutil::readFile(dir.file("q.tsq"));
}

void expectNoAnswer(const CTimestampService& service) {
  EXPECT_TRUE(service.hasErrors());
  EXPECT_EQ(service.getTimestamp(), nullptr);
  EXPECT_EQ(service.getResultsize(), 0);
}

TEST(TimestampService, PostsTheQueryAndKeepsTheAnswerOfThePkisTsa) {
  RevocationPeer& peer = revocationPeer();
  // An answer counts only from an authority anchored in the key store's ca/ folder.
  testutil::PeerTrust trust;
  peer.clearRequests();
  URL url(U(peer.url("/tsa").c_str()));
  CTimestampService service(&url, kDigest);
  ASSERT_FALSE(service.hasErrors());
  ASSERT_NE(service.getTimestamp(), nullptr);
  ASSERT_GT(service.getResultsize(), 0);

  const std::vector<RevocationPeer::Request> requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/tsa");
  EXPECT_EQ(requests[0].contentType, "application/timestamp-query");

  TempDir dir;
  testutil::writeFile(
      dir.file("answer.tsr"),
      std::string(reinterpret_cast<const char*>(service.getTimestamp()), service.getResultsize()));
  bool ok = false;
  const std::string text =
      testutil::openssl({"ts", "-verify", "-digest", hexOf(kDigest, 20), "-in", dir.file("answer.tsr"),
                         "-CAfile", peer.pkiPath("root.pem"), "-untrusted", peer.pkiPath("inter.pem")},
                        &ok);
  EXPECT_TRUE(ok);
  EXPECT_NE(text.find("Verification: OK"), std::string::npos) << text;
}

TEST(TimestampService, RunsEveryExchangeWithANewNonce) {
  RevocationPeer& peer = revocationPeer();
  testutil::PeerTrust trust;
  URL url(U(peer.url("/tsa-replay").c_str()));
  // The first answer of this path is served again for every later query.
  CTimestampService first(&url, kDigest);
  ASSERT_FALSE(first.hasErrors());
  CTimestampService second(&url, kDigest);
  expectNoAnswer(second);
  first.execute();
  expectNoAnswer(first);
}

// How a failing case reaches its server: a path of the peer, a premade answer, or an address.
struct FailureCase {
  const char* name;
  const char* path;     // a path of the peer, or nullptr
  const char* premade;  // the name of an answer made in premadeAnswer(), or nullptr
  const char* address;  // an address: "{port}" stands for the peer's port, "{closed}" for a closed one
};

std::string premadeAnswer(const std::string& name) {
  RevocationPeer& peer = revocationPeer();
  const std::string digest = hexOf(kDigest, 20);
  if (name == "other_digest")
    return peer.timestampReply(opensslQuery(std::string(40, 'e'), {"-sha1", "-cert"}));
  if (name == "no_nonce") return peer.timestampReply(opensslQuery(digest, {"-sha1", "-cert", "-no_nonce"}));
  if (name == "other_algorithm")
    return peer.timestampReply(opensslQuery(digest + std::string(24, '0'), {"-sha256", "-cert"}));
  if (name == "rejection") return peer.timestampReply(opensslQuery(std::string(32, '0'), {"-md5", "-cert"}));
  return {};
}

const FailureCase kFailures[] = {
    {"forged_signature", "/tsa-unrelated", nullptr, nullptr},
    // Signed by an end entity of the trusted CA without extended key usage; openssl ts -verify:
    // "unsuitable certificate purpose".
    {"authority_without_timestamping_usage", "/tsa-noeku", nullptr, nullptr},
    // openssl ts -verify: "self-signed certificate in certificate chain".
    {"authority_under_an_unknown_root", "/tsa-unknown-root", nullptr, nullptr},
    {"answer_for_another_digest", nullptr, "other_digest", nullptr},
    {"answer_without_nonce", nullptr, "no_nonce", nullptr},
    {"answer_for_another_algorithm", nullptr, "other_algorithm", nullptr},
    {"status_rejection", nullptr, "rejection", nullptr},
    {"no_timestamp_response", "/ocsp-garbage", nullptr, nullptr},
    {"empty_answer", "/status/200", nullptr, nullptr},
    {"http_status_500", "/status/500", nullptr, nullptr},
    {"http_status_404", "/status/404", nullptr, nullptr},
    {"redirect", "/r302/1/tsa", nullptr, nullptr},
    {"answer_too_long", "/big/1048577", nullptr, nullptr},
    {"answer_too_long_unannounced", "/bigstream/1048577", nullptr, nullptr},
    {"closed_port", nullptr, nullptr, "http://127.0.0.1:{closed}/tsa"},
    {"https", nullptr, nullptr, "https://127.0.0.1:{port}/tsa"},
    {"other_scheme", nullptr, nullptr, "ftp://127.0.0.1:{port}/tsa"},
    {"no_scheme", nullptr, nullptr, "/tsa"},
    {"missing_host", nullptr, nullptr, "http:///tsa"},
    {"port_beyond_tcp", nullptr, nullptr, "http://127.0.0.1:70000/tsa"},
    {"ipv6_literal", nullptr, nullptr, "http://[::1]:{closed}/tsa"},
};

class TimestampServiceFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TimestampServiceFailure, KeepsNoAnswer) {
  const FailureCase& c = GetParam();
  RevocationPeer& peer = revocationPeer();
  testutil::PeerTrust trust;  // so that only the case's own fault can refuse the answer
  std::string address;
  if (c.path) address = peer.url(c.path);
  if (c.premade) address = peer.url(peer.premade(c.name, premadeAnswer(c.premade)));
  if (c.address) {
    address = c.address;
    for (const auto& [mark, value] :
         {std::pair<std::string, int>{"{port}", peer.port()},
          std::pair<std::string, int>{"{closed}", RevocationPeer::closedPort()}}) {
      const size_t at = address.find(mark);
      if (at != std::string::npos) address.replace(at, mark.size(), std::to_string(value));
    }
  }
  URL url(U(address.c_str()));
  CTimestampService service(&url, kDigest);
  expectNoAnswer(service);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimestampServiceFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

// Servers that misbehave: the whole exchange ends within the service's time-out (cut for the
// test), whatever the server sends or withholds; no answer is kept, and one error line names the
// address and the cause.
struct ServerFault {
  const char* name;
  const char* path;   // a path of the peer
  const char* cause;  // how the log line's cause begins
  bool runsToTimeOut;
};

class TimestampServiceServers : public ::testing::TestWithParam<ServerFault> {
 protected:
  void TearDown() override { veskapi::timestamp::detail::setServiceTimeoutMsForTesting(0); }
};

TEST_P(TimestampServiceServers, EndWithinTheTimeOutKeepNoAnswerAndSayWhy) {
  const ServerFault& c = GetParam();
  RevocationPeer& peer = revocationPeer();
  testutil::PeerTrust trust;  // so that only the server's fault can refuse the answer
  const std::string address = peer.url(c.path);
  URL url(U(address.c_str()));
  // Short for a server that would hold the exchange for ever; ample for one that must fail for its
  // own fault however busy the machine.
  const unsigned int timeoutMs = c.runsToTimeOut ? 1000 : 10000;
  veskapi::timestamp::detail::setServiceTimeoutMsForTesting(timeoutMs);
  testutil::LogLines log(log4cxx::Logger::getLogger("VeskAPIExt.CTimestampService"),
                         log4cxx::Level::getError());
  const auto start = std::chrono::steady_clock::now();
  CTimestampService service(&url, kDigest);
  const auto took = std::chrono::steady_clock::now() - start;
  expectNoAnswer(service);
  EXPECT_LT(took, testutil::hangBound(timeoutMs));
  if (c.runsToTimeOut) {
    EXPECT_GE(took, std::chrono::milliseconds(timeoutMs - 50));
  }
  ASSERT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.texts());
  const std::string prefix = "no timestamp from " + address + ": " + c.cause;
  EXPECT_EQ(log.lines()[0].text.rfind(prefix, 0), 0u) << log.lines()[0].text;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TimestampServiceServers,
    ::testing::Values(
        // The authority's good answer, a byte every 100 ms: progress all along, done long after.
        ServerFault{"answer_spread_past_the_time_out", "/trickle/100/tsa",
                    "time-out: the exchange did not end within 1000 ms", true},
        ServerFault{"header_lines_without_end", "/header-flood",
                    "the answer's header lines are longer than 65536 bytes", false},
        ServerFault{"header_lines_a_byte_at_a_time", "/header-trickle/100",
                    "time-out: the exchange did not end within 1000 ms", true},
        ServerFault{"continue_without_end", "/continue-forever/100",
                    "time-out: the exchange did not end within 1000 ms", true},
        ServerFault{"accepts_and_stays_silent", "/silent",
                    "time-out: the exchange did not end within 1000 ms", true},
        ServerFault{"closes_short_of_its_length", "/short/5000/tsa", "the answer broke off after ", false},
        ServerFault{"reset_mid_body", "/reset/big/200000",
                    "the connection broke off while the answer was read", false},
        ServerFault{"http_status", "/status/503", "HTTP status 503", false},
        ServerFault{"answer_too_long", "/big/1048577", "the answer is longer than 1048576 bytes", false},
        ServerFault{"no_timestamp_answer", "/ocsp-garbage", "", false}),
    [](const ::testing::TestParamInfo<ServerFault>& info) { return std::string(info.param.name); });

TEST(TimestampService, PortZeroGivenDirectlyIsNoPort) {
  URL url(U("http"), U("127.0.0.1"), 0, U("tsa"));
  CTimestampService service(&url, kDigest);
  expectNoAnswer(service);
}

TEST(TimestampService, NoDigestOrNoAddressSendsNothing) {
  RevocationPeer& peer = revocationPeer();
  peer.clearRequests();
  URL url(U(peer.url("/tsa").c_str()));
  CTimestampService noDigest(&url, nullptr);
  expectNoAnswer(noDigest);
  CTimestampService noUrl(nullptr, kDigest);
  expectNoAnswer(noUrl);
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
