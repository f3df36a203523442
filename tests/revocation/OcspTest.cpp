// OCSP through the platform (CRL_CheckOCSP, sslCRL_CheckOCSP) against `openssl ocsp` behind the
// loopback peer: good, revoked, unknown, forged and unusable answers, and the request itself as
// openssl reads it.

#include <vesk/proxy.h>
#include <vesk/revocation.h>

#include "crlocsp/CrlCheck.h"
#include "crlocsp/OcspCheck.h"
#include "http/HttpClient.h"

#include "support/RevocationPeer.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testutil::bytes;

using testutil::RevocationPeer;
using testutil::revocationPeer;

// 2024-06-01 12:00:00 UTC, the revocation time the test PKI gives the revoked certificate.
constexpr vesk_time kRevocationTime = 1717243200;

struct Answer {
  int code = 0;
  std::string response;
  vesk_time revocationTime = 12345;
  std::string responder;
};

// Asks through the plain family or, with `ssl`, through the SSL family.
Answer ask(const std::string& url, const std::string& cert, const std::string& issuer, bool ssl = false) {
  std::vector<unsigned char> response(VESK_OCSP_RESPONSE_CAPACITY);
  std::vector<unsigned char> responder(VESK_OCSP_RESPONDER_CERT_CAPACITY);
  unsigned char* responsePtr = response.data();
  unsigned char* responderPtr = responder.data();
  unsigned int responseLen = 0, responderLen = 0;
  Answer a;
  if (ssl) {
    a.code = sslCRL_CheckOCSP(url.c_str(), bytes(cert), static_cast<unsigned>(cert.size()), bytes(issuer),
                              static_cast<unsigned>(issuer.size()), &responsePtr, &responseLen,
                              &a.revocationTime, &responderPtr, &responderLen);
  } else {
    a.code =
        CRL_CheckOCSP(url.c_str(), bytes(cert), static_cast<unsigned>(cert.size()), bytes(issuer),
                      static_cast<unsigned>(issuer.size()), &responsePtr, &responseLen, &a.revocationTime);
  }
  EXPECT_EQ(responsePtr, response.data()) << "the caller's pointer was replaced";
  EXPECT_EQ(responderPtr, responder.data()) << "the caller's pointer was replaced";
  a.response.assign(reinterpret_cast<const char*>(response.data()), responseLen);
  a.responder.assign(reinterpret_cast<const char*>(responder.data()), responderLen);
  return a;
}

// What openssl makes of a response for `cert` (issuer inter, trust anchor root).
std::string opensslStatus(const std::string& response, const std::string& certName) {
  testutil::TempDir dir;
  testutil::writeFile(dir.file("resp.der"), response);
  const RevocationPeer& peer = revocationPeer();
  return testutil::openssl({"ocsp", "-respin", dir.file("resp.der"), "-issuer", peer.pkiPath("inter.pem"),
                            "-cert", peer.pkiPath(certName + ".pem"), "-CAfile", peer.pkiPath("root.pem"),
                            "-verify_other", peer.pkiPath("inter.pem"), "-no_nonce"});
}

struct ResponseCase {
  const char* name;
  const char* path;  // on the peer
  const char* cert;
  int code;
  bool bytes;
};

class OcspAnswers : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(OcspAnswers, CountOnlyWhenSignedByTheIssuerOrItsResponder) {
  const ResponseCase& c = GetParam();
  const RevocationPeer& peer = revocationPeer();
  for (bool ssl : {false, true}) {
    SCOPED_TRACE(ssl ? "ssl family" : "plain family");
    const Answer a = ask(peer.url(c.path), peer.der(c.cert), peer.der("inter"), ssl);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(!a.response.empty(), c.bytes);
    EXPECT_EQ(a.revocationTime, c.code == VESK_REV_REVOKED ? kRevocationTime : 0);
    if (!c.bytes || !ssl) {
      EXPECT_TRUE(a.responder.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peer, OcspAnswers,
    ::testing::Values(
        ResponseCase{"good", "/ocsp", "signer", 0, true},
        ResponseCase{"revoked", "/ocsp", "revoked", VESK_REV_REVOKED, true},
        ResponseCase{"unknown", "/ocsp", "unknown", VESK_REV_OCSP_STATUS, false},
        ResponseCase{"by_issuer", "/ocsp-issuer", "signer", 0, true},
        ResponseCase{"revoked_by_issuer", "/ocsp-issuer", "revoked", VESK_REV_REVOKED, true},
        ResponseCase{"rogue_responder", "/ocsp-forged", "signer", VESK_REV_OCSP_RESPONSE, false},
        ResponseCase{"rogue_key_issuer_name", "/ocsp-forged-nocerts", "signer", VESK_REV_OCSP_RESPONSE,
                     false},
        ResponseCase{"responder_without_ocsp_signing", "/ocsp-noeku", "signer", VESK_REV_OCSP_RESPONSE,
                     false},
        ResponseCase{"responder_with_unknown_critical_extension", "/ocsp-critical", "signer",
                     VESK_REV_OCSP_RESPONSE, false},
        ResponseCase{"try_later", "/ocsp-trylater", "signer", VESK_REV_OCSP_STATUS, false},
        ResponseCase{"garbage", "/ocsp-garbage", "signer", VESK_REV_OCSP_RESPONSE, false},
        ResponseCase{"http_error", "/status/500", "signer", VESK_REV_OCSP_COMM, false},
        ResponseCase{"redirect", "/r307/3/ocsp", "revoked", VESK_REV_REVOKED, true},
        ResponseCase{"too_many_redirects", "/r307/4/ocsp", "signer", VESK_REV_OCSP_COMM, false},
        ResponseCase{"redirect_changing_method", "/r302/1/ocsp", "signer", VESK_REV_OCSP_COMM, false},
        ResponseCase{"oversized", "/big/10000001", "signer", VESK_REV_OCSP_RESPONSE, false},
        ResponseCase{"oversized_stream", "/bigstream/10000001", "signer", VESK_REV_OCSP_RESPONSE, false}),
    [](const ::testing::TestParamInfo<ResponseCase>& info) { return std::string(info.param.name); });

TEST(Ocsp, AnswersAreWhatOpensslReadsInThem) {
  const RevocationPeer& peer = revocationPeer();
  const Answer good = ask(peer.url("/ocsp"), peer.der("signer"), peer.der("inter"));
  ASSERT_EQ(good.code, 0);
  EXPECT_NE(opensslStatus(good.response, "signer").find(": good"), std::string::npos);
  const Answer revoked = ask(peer.url("/ocsp"), peer.der("revoked"), peer.der("inter"));
  ASSERT_EQ(revoked.code, VESK_REV_REVOKED);
  EXPECT_NE(opensslStatus(revoked.response, "revoked").find(": revoked"), std::string::npos);
}

TEST(Ocsp, TheSslFamilyHandsBackTheCertificateThatSigned) {
  const RevocationPeer& peer = revocationPeer();
  EXPECT_EQ(ask(peer.url("/ocsp"), peer.der("signer"), peer.der("inter"), true).responder, peer.der("ocsp"));
  EXPECT_EQ(ask(peer.url("/ocsp-issuer"), peer.der("signer"), peer.der("inter"), true).responder,
            peer.der("inter"));
}

TEST(Ocsp, AReplayedAnswerFailsOnItsNonce) {
  const RevocationPeer& peer = revocationPeer();
  // The peer keeps the first answer of this path and sends it again for every later request.
  EXPECT_EQ(ask(peer.url("/ocsp-replay"), peer.der("signer"), peer.der("inter")).code, 0);
  const Answer replayed = ask(peer.url("/ocsp-replay"), peer.der("signer"), peer.der("inter"));
  EXPECT_EQ(replayed.code, VESK_REV_OCSP_RESPONSE);
  EXPECT_TRUE(replayed.response.empty());
}

TEST(Ocsp, ResponderDownAndBadAddresses) {
  const RevocationPeer& peer = revocationPeer();
  const std::string down = "http://127.0.0.1:" + std::to_string(RevocationPeer::closedPort()) + "/ocsp";
  EXPECT_EQ(ask(down, peer.der("signer"), peer.der("inter")).code, VESK_REV_OCSP_COMM);
  EXPECT_EQ(ask("", peer.der("signer"), peer.der("inter")).code, VESK_REV_OCSP_STATUS);
  EXPECT_EQ(ask("ldap://127.0.0.1/ocsp", peer.der("signer"), peer.der("inter")).code, VESK_REV_OCSP_STATUS);
}

TEST(Ocsp, TheIssuerGivenMustBeTheIssuer) {
  const RevocationPeer& peer = revocationPeer();
  EXPECT_EQ(ask(peer.url("/ocsp"), peer.der("signer"), peer.der("root")).code, VESK_REV_ISSUER_MISSING);
  EXPECT_EQ(ask(peer.url("/ocsp"), peer.der("signer"), peer.der("fake-inter")).code, VESK_REV_ISSUER_MISSING);
  EXPECT_EQ(ask(peer.url("/ocsp"), peer.der("signer"), "not a certificate").code, VESK_REV_ISSUER_MISSING);
  EXPECT_EQ(ask(peer.url("/ocsp"), "not a certificate", peer.der("inter")).code, VESK_REV_OCSP_STATUS);
}

TEST(Ocsp, MissingBuffersAreAnErrorNotACrash) {
  const RevocationPeer& peer = revocationPeer();
  const std::string cert = peer.der("signer"), issuer = peer.der("inter");
  unsigned int len = 0;
  vesk_time t = 0;
  unsigned char* none = nullptr;
  EXPECT_EQ(CRL_CheckOCSP(peer.url("/ocsp").c_str(), bytes(cert), static_cast<unsigned>(cert.size()),
                          bytes(issuer), static_cast<unsigned>(issuer.size()), &none, &len, &t),
            VESK_REV_OCSP_STATUS);
  EXPECT_EQ(CRL_CheckOCSP(nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr), VESK_REV_OCSP_STATUS);
}

TEST(Ocsp, TheRequestCarriesASha1CertIdAndANonce) {
  const RevocationPeer& peer = revocationPeer();
  const std::string certDer = peer.der("signer"), issuerDer = peer.der("inter");
  vesk::X509Ptr cert = vesk::parseCertificate(bytes(certDer), certDer.size());
  vesk::X509Ptr issuer = vesk::parseCertificate(bytes(issuerDer), issuerDer.size());
  const std::optional<vesk::OcspQuery> first = vesk::buildOcspQuery(cert.get(), issuer.get());
  const std::optional<vesk::OcspQuery> second = vesk::buildOcspQuery(cert.get(), issuer.get());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->der, second->der) << "a fresh nonce per request";
  testutil::TempDir dir;
  testutil::writeFile(dir.file("req.der"), first->der);
  const std::string text = testutil::openssl({"ocsp", "-reqin", dir.file("req.der"), "-req_text"});
  EXPECT_NE(text.find("Hash Algorithm: sha1"), std::string::npos) << text;
  EXPECT_NE(text.find("Serial Number: A1B2C3D4E5F60718"), std::string::npos) << text;
  EXPECT_NE(text.find("OCSP Nonce"), std::string::npos) << text;
}

// The signer certificate, its issuer and a request about it with a fresh nonce.
struct SignerQuery {
  vesk::X509Ptr cert;
  vesk::X509Ptr issuer;
  std::optional<vesk::OcspQuery> query;
};

SignerQuery signerQuery() {
  const RevocationPeer& peer = revocationPeer();
  const std::string certDer = peer.der("signer"), issuerDer = peer.der("inter");
  SignerQuery q;
  q.cert = vesk::parseCertificate(bytes(certDer), certDer.size());
  q.issuer = vesk::parseCertificate(bytes(issuerDer), issuerDer.size());
  if (q.cert && q.issuer) q.query = vesk::buildOcspQuery(q.cert.get(), q.issuer.get());
  return q;
}

// The update window of an answer, judged at pinned times around the moment it was made.
TEST(Ocsp, AnAnswerCountsOnlyInsideItsUpdateWindow) {
  const RevocationPeer& peer = revocationPeer();
  const SignerQuery q = signerQuery();
  ASSERT_TRUE(q.query);
  const vesk::OcspQuery* query = &*q.query;
  X509* issuer = q.issuer.get();
  vesk::HttpRequest request;
  request.url = peer.url("/ocsp");
  request.post = true;
  request.body = query->der;
  request.contentType = "application/ocsp-request";
  request.capacity = 1 << 20;
  const time_t made = time(nullptr);
  const vesk::HttpResponse response = vesk::httpFetch(request);
  ASSERT_EQ(response.outcome, vesk::HttpOutcome::Ok);
  struct {
    time_t at;
    int code;
  } cases[] = {
      {made, 0},
      {made - 250, 0},                        // thisUpdate lies ahead by less than the leeway
      {made - 3600, VESK_REV_OCSP_RESPONSE},  // an answer from the future
      {made + 86400 + 250, 0},                // nextUpdate (one day) passed by less than the leeway
      {made + 2 * 86400, VESK_REV_OCSP_RESPONSE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vesk::judgeOcspResponse(*query, issuer, response.body, c.at).code, c.code) << c.at - made;
}

// An answer without nextUpdate (openssl ocsp without -ndays, nonce echoed), judged at pinned times.
TEST(Ocsp, AnAnswerWithoutNextUpdateCountsUpToTheMaximumAge) {
  const RevocationPeer& peer = revocationPeer();
  const SignerQuery q = signerQuery();
  ASSERT_TRUE(q.query);
  const vesk::OcspQuery* query = &*q.query;
  X509* issuer = q.issuer.get();
  testutil::TempDir dir;
  testutil::writeFile(dir.file("req.der"), query->der);
  const time_t made = time(nullptr);
  bool ok = false;
  testutil::openssl({"ocsp", "-index", peer.pkiPath("inter/index.txt"), "-CA", peer.pkiPath("inter.pem"),
                     "-rsigner", peer.pkiPath("ocsp.pem"), "-rkey", peer.pkiPath("ocsp.key"), "-reqin",
                     dir.file("req.der"), "-respout", dir.file("resp.der")},
                    &ok);
  ASSERT_TRUE(ok);
  const std::string response = testutil::readFile(dir.file("resp.der"));
  ASSERT_EQ(opensslStatus(response, "signer").find("Next Update"), std::string::npos) << "no nextUpdate";
  struct {
    time_t at;
    time_t maxAge;
    int code;
  } cases[] = {
      {made - 250, 3600, 0},  // thisUpdate lies ahead by less than the leeway
      {made - 3600, 3600, VESK_REV_OCSP_RESPONSE},
      {made + 300, 3600, 0},
      {made + 3590, 3600, 0},
      {made + 3610, 3600, VESK_REV_OCSP_RESPONSE},  // no leeway beyond the maximum age
      {made + 7200, 3600, VESK_REV_OCSP_RESPONSE},
      {made + 7200, 10800, 0},
      {made + 300, 60, VESK_REV_OCSP_RESPONSE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vesk::judgeOcspResponse(*query, issuer, response, c.at, c.maxAge).code, c.code)
        << c.at - made << " s after it was made, maximum age " << c.maxAge;
  EXPECT_EQ(vesk::judgeOcspResponse(*query, issuer, response, made + 7200).code, VESK_REV_OCSP_RESPONSE)
      << "one hour unless told otherwise";
}

// Answers made at test time with chosen update times, through both families and the process's
// maximum age.
struct FreshnessCase {
  const char* name;
  const char* cert;
  long age;                  // of thisUpdate, in seconds
  std::optional<long> next;  // nextUpdate from now; none when not set
  bool nonce;                // made for the request (nonce echoed) or beforehand (none)
  unsigned int maxAge;       // 0: the default
  int code;
};

class OcspFreshness : public ::testing::TestWithParam<FreshnessCase> {
 protected:
  void TearDown() override { CRL_SetOcspMaxAge(0); }
};

TEST_P(OcspFreshness, AnAnswerWithoutNextUpdateLastsTheMaximumAge) {
  const FreshnessCase& c = GetParam();
  const RevocationPeer& peer = revocationPeer();
  ASSERT_EQ(CRL_SetOcspMaxAge(c.maxAge), 0);
  EXPECT_EQ(CRL_GetOcspMaxAge(), c.maxAge ? c.maxAge : static_cast<unsigned int>(VESK_OCSP_MAX_AGE_DEFAULT));
  const std::string path =
      c.nonce ? "/ocsp-aged/" + std::to_string(c.age) + "/" + c.cert
              : peer.premade(std::string(c.name) + ".der", peer.ocspAnswer(c.cert, c.age, c.next));
  for (bool ssl : {false, true}) {
    SCOPED_TRACE(ssl ? "ssl family" : "plain family");
    const Answer a = ask(peer.url(path), peer.der(c.cert), peer.der("inter"), ssl);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.response.empty(), c.code != 0 && c.code != VESK_REV_REVOKED);
    EXPECT_EQ(a.revocationTime, c.code == VESK_REV_REVOKED ? kRevocationTime : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    MadeAtTestTime, OcspFreshness,
    ::testing::Values(
        FreshnessCase{"five_minutes_old", "signer", 300, std::nullopt, false, 0, 0},
        FreshnessCase{"five_minutes_old_nonce", "signer", 300, std::nullopt, true, 0, 0},
        FreshnessCase{"two_hours_old", "signer", 7200, std::nullopt, false, 0, VESK_REV_OCSP_RESPONSE},
        FreshnessCase{"two_hours_old_nonce", "signer", 7200, std::nullopt, true, 0, VESK_REV_OCSP_RESPONSE},
        FreshnessCase{"revoked_five_minutes_old", "revoked", 300, std::nullopt, false, 0, VESK_REV_REVOKED},
        FreshnessCase{"revoked_two_hours_old", "revoked", 7200, std::nullopt, true, 0,
                      VESK_REV_OCSP_RESPONSE},
        FreshnessCase{"two_hours_old_next_update_ahead", "signer", 7200, 3600, false, 0, 0},
        FreshnessCase{"next_update_passed", "signer", 7200, -600, false, 0, VESK_REV_OCSP_RESPONSE},
        FreshnessCase{"two_hours_old_three_hours_allowed", "signer", 7200, std::nullopt, true, 10800, 0},
        FreshnessCase{"five_minutes_old_one_minute_allowed", "signer", 300, std::nullopt, false, 60,
                      VESK_REV_OCSP_RESPONSE}),
    [](const ::testing::TestParamInfo<FreshnessCase>& info) { return std::string(info.param.name); });

TEST(Ocsp, TheSslFamilyKeepsItsOwnTimeOutAndProxy) {
  RevocationPeer& peer = revocationPeer();
  const std::string cert = peer.der("signer"), issuer = peer.der("inter");
  ASSERT_EQ(CRL_SetTimeOutSSL(300), 0);
  EXPECT_EQ(ask(peer.url("/slow/2000/ocsp"), cert, issuer, true).code, VESK_REV_OCSP_COMM);
  EXPECT_EQ(ask(peer.url("/slow/600/ocsp"), cert, issuer, false).code, 0) << "the plain family keeps 15 s";
  ASSERT_EQ(CRL_SetTimeOutSSL(0), 0);
  EXPECT_EQ(ask(peer.url("/slow/600/ocsp"), cert, issuer, true).code, 0);

  // A proxy set for the SSL family carries its requests, with the proxy's login, and no other.
  const std::string proxy = "127.0.0.1:" + std::to_string(peer.port());
  ASSERT_EQ(SetProxySSL(1, proxy.c_str(), "puser", "ppass", "vesk-ssl"), 0);
  peer.clearRequests();
  EXPECT_EQ(ask("http://needs-auth.invalid/ocsp", cert, issuer, true).code, 0);
  EXPECT_EQ(ask("http://needs-auth.invalid/ocsp", cert, issuer, false).code, VESK_REV_OCSP_COMM);
  const std::vector<RevocationPeer::Request> seen = peer.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].path, "http://needs-auth.invalid/ocsp");
  EXPECT_EQ(seen[1].proxyAuth, "Basic cHVzZXI6cHBhc3M=");
  EXPECT_EQ(seen[1].userAgent, "vesk-ssl");
  EXPECT_FALSE(seen[1].hasAuth);
  ASSERT_EQ(ResetProxySSL(), 0);
  EXPECT_EQ(ask("http://needs-auth.invalid/ocsp", cert, issuer, true).code, VESK_REV_OCSP_COMM);
  ASSERT_EQ(SetProxySSL(0, proxy.c_str(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ask("http://needs-auth.invalid/ocsp", cert, issuer, true).code, VESK_REV_OCSP_COMM);
}

}  // namespace
