// Every network road of the platform (CRL downloads, OCSP in both families, timestamps in both
// families) against servers that misbehave: each ends within its family's time-out, fails with
// its own code, and leaves the thread a text that names the step, the address and the cause.
// Whatever a server sends, the HTTP client's own cases (HttpClientTest.cpp) show it for every
// misbehaviour; here each road shows it keeps its family's time-out, its code and its text.

#include <vesk/proxy.h>
#include <vesk/revocation.h>
#include <vesk/smartcard.h>
#include <vesk/timestamp.h>

#include "common/ProcessSettings.h"

#include "support/RevocationPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testutil::RevocationPeer;
using testutil::revocationPeer;

std::string noteText() {
  const char* text = GetNetworkFailure();
  return text ? text : "<none>";
}

int ocspOf(const std::string& url, bool ssl) {
  const RevocationPeer& peer = revocationPeer();
  const std::string cert = peer.der("signer"), issuer = peer.der("inter");
  std::vector<unsigned char> response(VESK_OCSP_RESPONSE_CAPACITY),
      responder(VESK_OCSP_RESPONDER_CERT_CAPACITY);
  unsigned char* responsePtr = response.data();
  unsigned char* responderPtr = responder.data();
  unsigned int responseLen = 7, responderLen = 7;
  vesk_time when = 7;
  const int code =
      ssl ? sslCRL_CheckOCSP(url.c_str(), testutil::bytes(cert), static_cast<unsigned>(cert.size()),
                             testutil::bytes(issuer), static_cast<unsigned>(issuer.size()), &responsePtr,
                             &responseLen, &when, &responderPtr, &responderLen)
          : CRL_CheckOCSP(url.c_str(), testutil::bytes(cert), static_cast<unsigned>(cert.size()),
                          testutil::bytes(issuer), static_cast<unsigned>(issuer.size()), &responsePtr,
                          &responseLen, &when);
  EXPECT_EQ(responseLen, 0u);
  return code;
}

int timestampOf(const std::string& url, bool ssl) {
  const unsigned char data[] = "document";
  std::vector<unsigned char> response(VESK_TIMESTAMP_CAPACITY), token(VESK_TIMESTAMP_CAPACITY);
  unsigned int responseLen = 7, tokenLen = 7;
  const int code = ssl ? GetTimestampRFC3161SSL(data, sizeof data, url.c_str(), 1, response.data(),
                                                &responseLen, token.data(), &tokenLen)
                       : GetTimestampRFC3161(data, sizeof data, url.c_str(), 1, response.data(), &responseLen,
                                             token.data(), &tokenLen);
  EXPECT_EQ(responseLen, 0u);
  EXPECT_EQ(tokenLen, 0u);
  return code;
}

struct Road {
  const char* name;
  const char* step;  // how the thread's text begins, before the address
  int code;          // of a server that is not reached or breaks the exchange
  bool ssl;          // the SSL family's time-out, else the plain family's
  std::function<int(const std::string& url)> call;
};

const std::vector<Road>& roads() {
  static const std::vector<Road> all = {
      {"crl_download", "CRL download from", VESK_REV_SERVER, false,
       [](const std::string& url) {
         std::vector<unsigned char> buffer(1 << 20);
         unsigned char* p = buffer.data();
         int length = static_cast<int>(buffer.size());
         const int code = CRL_loadCRL(url.c_str(), &p, &length, nullptr, nullptr, nullptr);
         EXPECT_EQ(length, 0);
         return code;
       }},
      {"ocsp_plain", "OCSP request to", VESK_REV_OCSP_COMM, false,
       [](const std::string& url) { return ocspOf(url, false); }},
      {"ocsp_ssl", "OCSP request to", VESK_REV_OCSP_COMM, true,
       [](const std::string& url) { return ocspOf(url, true); }},
      {"timestamp_plain", "timestamp request to", VESK_TS_E_TRANSPORT, false,
       [](const std::string& url) { return timestampOf(url, false); }},
      {"timestamp_ssl", "timestamp request to", VESK_TS_E_TRANSPORT, true,
       [](const std::string& url) { return timestampOf(url, true); }},
  };
  return all;
}

const Road& roadNamed(const std::string& name) {
  for (const Road& r : roads())
    if (name == r.name) return r;
  throw std::runtime_error("no road " + name);
}

// The plain family's 15 s and the SSL family's setting, cut for a test; both restored after it.
class FamilyTimeOuts : public ::testing::Test {
 protected:
  static void set(unsigned int plainMs, unsigned int sslMs) {
    vesk::setHttpTimeoutMs(vesk::HttpFamily::Plain, plainMs);
    ASSERT_EQ(CRL_SetTimeOutSSL(sslMs), 0);
  }
  void TearDown() override { set(0, 0); }
};

// A server that holds every road for ever: each road ends at its own family's time-out (the two
// differ here), all of them at once.
TEST_F(FamilyTimeOuts, ASilentServerEndsEachRoadAtItsFamilysTimeOut) {
  constexpr unsigned int kPlainMs = 1000, kSslMs = 1500;
  set(kPlainMs, kSslMs);
  const std::string url = revocationPeer().url("/silent");
  struct RoadOutcome {
    int code = 0;
    std::chrono::steady_clock::duration took{};
    std::string text;
  };
  std::vector<RoadOutcome> outcomes(roads().size());
  std::vector<std::function<void()>> calls;
  for (size_t i = 0; i < roads().size(); ++i)
    calls.push_back([&, i] {
      const auto start = std::chrono::steady_clock::now();
      outcomes[i].code = roads()[i].call(url);
      outcomes[i].took = std::chrono::steady_clock::now() - start;
      outcomes[i].text = noteText();
    });
  testutil::runTogether(calls);
  for (size_t i = 0; i < roads().size(); ++i) {
    const Road& road = roads()[i];
    const unsigned int timeoutMs = road.ssl ? kSslMs : kPlainMs;
    EXPECT_EQ(outcomes[i].code, road.code) << road.name;
    const std::string text = std::string(road.step) + " " + url +
                             ": time-out: the exchange did not end within " + std::to_string(timeoutMs) +
                             " ms";
    EXPECT_EQ(outcomes[i].text.rfind(text, 0), 0u) << outcomes[i].text;
    EXPECT_GE(outcomes[i].took, std::chrono::milliseconds(timeoutMs - 50)) << road.name;
    EXPECT_LT(outcomes[i].took, testutil::hangBound(timeoutMs)) << road.name;
  }
}

// Servers that break the exchange: each road fails with its code at once and says why. The
// time-outs are ample, so that only the server's fault can end a call however busy the machine.
struct RoadCase {
  const char* road;
  const char* misbehaviour;
  const char* server;  // a path of the peer
  const char* cause;   // how the cause begins
};

class NetworkRoads : public FamilyTimeOuts, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(NetworkRoads, FailWithTheirCodeAndSayWhy) {
  const RoadCase& c = GetParam();
  const Road& road = roadNamed(c.road);
  set(10000, 10000);
  const std::string url = revocationPeer().url(c.server);
  EXPECT_EQ(road.call(url), road.code);
  EXPECT_EQ(noteText().rfind(std::string(road.step) + " " + url + ": " + c.cause, 0), 0u) << noteText();
}

std::vector<RoadCase> roadCases() {
  std::vector<RoadCase> out;
  for (const char* road : {"crl_download", "ocsp_plain", "ocsp_ssl", "timestamp_plain", "timestamp_ssl"}) {
    out.push_back({road, "short_of_its_length", "/short/100/inter.crl", "the answer broke off after "});
    out.push_back({road, "reset_mid_body", "/reset/big/8000", "the connection broke off while the answer"});
    out.push_back(
        {road, "header_lines_without_end", "/header-flood", "the answer's header lines are longer than "});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Servers, NetworkRoads, ::testing::ValuesIn(roadCases()),
                         [](const ::testing::TestParamInfo<RoadCase>& info) {
                           return std::string(info.param.road) + "_" + info.param.misbehaviour;
                         });

// The text of a step that fails for its answer, and of one that succeeds after a failure.
TEST(NetworkFailureText, NamesAnAnswerThatDoesNotCountAndGoesWithASuccess) {
  const RevocationPeer& peer = revocationPeer();
  EXPECT_EQ(roadNamed("ocsp_plain").call(peer.url("/ocsp-garbage")), VESK_REV_OCSP_RESPONSE);
  EXPECT_EQ(noteText(),
            "OCSP request to " + peer.url("/ocsp-garbage") + ": the answer is not an OCSP response");
  EXPECT_EQ(roadNamed("timestamp_plain").call(peer.url("/status/503")), VESK_TS_E_TRANSPORT);
  EXPECT_EQ(noteText(), "timestamp request to " + peer.url("/status/503") + ": HTTP status 503");
  EXPECT_EQ(roadNamed("timestamp_ssl").call(peer.url("/ocsp-garbage")), VESK_TS_E_MALFORMED);
  EXPECT_EQ(noteText(), "timestamp request to " + peer.url("/ocsp-garbage") +
                            ": the answer is not a timestamp answer (no TimeStampResp)");
  std::vector<unsigned char> buffer(1 << 20);
  unsigned char* p = buffer.data();
  int length = static_cast<int>(buffer.size());
  ASSERT_EQ(CRL_loadCRL(peer.url("/inter.crl").c_str(), &p, &length, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(GetNetworkFailure(), nullptr);
}

// The address in the text is the one a log may show: no login, no control characters.
TEST(NetworkFailureText, ShowsNoLogin) {
  const std::string port = std::to_string(RevocationPeer::closedPort());
  EXPECT_EQ(roadNamed("crl_download").call("http://mallory:t0ps3cret@127.0.0.1:" + port + "/inter.crl"),
            VESK_REV_SERVER);
  EXPECT_EQ(noteText(), "CRL download from http://***@127.0.0.1:" + port +
                            "/inter.crl: connection refused by the server");
  EXPECT_EQ(roadNamed("crl_download").call("http://127.0.0.1:" + port + "/a\r\nb"), VESK_REV_CRL_UNUSABLE);
  EXPECT_EQ(noteText(), "CRL download from http://127.0.0.1:" + port + "/ab: not an http or https address");
}

// A road through a proxy that fails names the proxy, without its login, after the road's own
// address: one that answers a request with 502, one that refuses the tunnel to an https server.
TEST(NetworkFailureText, NamesAFailingProxyWithoutItsLogin) {
  const std::string port = std::to_string(revocationPeer().port());
  ASSERT_EQ(
      vesk::pushHttpProxy(vesk::HttpFamily::Plain, {"http://puser:ppass@127.0.0.1:" + port, "", "", ""}),
      VESK_OK);
  const std::string crl = "http://crl.invalid/status/502", ocsp = "https://status-502.invalid/ocsp";
  const int crlCode = roadNamed("crl_download").call(crl);
  const std::string crlText = noteText();
  const int ocspCode = roadNamed("ocsp_plain").call(ocsp);
  const std::string ocspText = noteText();
  vesk::resetHttpProxy(vesk::HttpFamily::Plain);
  EXPECT_EQ(crlCode, VESK_REV_SERVER);
  EXPECT_EQ(crlText,
            "CRL download from " + crl + ": HTTP status 502 through the proxy http://***@127.0.0.1:" + port);
  EXPECT_EQ(ocspCode, VESK_REV_OCSP_COMM);
  EXPECT_EQ(ocspText, "OCSP request to " + ocsp + ": the proxy http://***@127.0.0.1:" + port +
                          " refused the tunnel to the server: HTTP status 502");
}

// The platform's own log, the card layer's, records each failed step as the thread's text has it.
TEST(NetworkFailureText, TheCardLayersLogRecordsIt) {
  testutil::TempDir dir;
  const std::string file = dir.file("card.log");
  ASSERT_EQ(SC_InitLogging(file.c_str(), 1), 1);
  const std::string port = std::to_string(RevocationPeer::closedPort());
  EXPECT_EQ(roadNamed("crl_download").call("http://127.0.0.1:" + port + "/inter.crl"), VESK_REV_SERVER);
  SC_SetLogLevel(0);
  const std::string log = testutil::readFile(file);
  EXPECT_NE(log.find(" CRL download from http://127.0.0.1:" + port +
                     "/inter.crl: connection refused by the server\n"),
            std::string::npos)
      << log;
}

}  // namespace
