// The OCSP answer cache against the loopback responder: answers reused within their validity and
// for signatures made before them, refreshed when stale or too old for the signature, keyed by
// the certificate's SHA-256; failed exchanges never stored.

#include <veskapi/core/RevokationCache.h>

#include <vesk/revocation.h>

#include "support/RevocationPeer.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using testutil::RevocationPeer;
using testutil::revocationPeer;
using veskapi::core::CRevokationCache;
using veskapi::core::CRevokationCacheEntry;

namespace {

constexpr long kCachedRevocationTime = 1717243200;  // 2024-06-01 12:00:00 UTC

struct CachedAnswer {
  int code = -1;
  std::string response;
  long revocationTime = 12345;
  std::string responder;
};

// One checkOCSP with buffers of the sizes the revocation check uses.
CachedAnswer check(CRevokationCache& cache, const std::string& path, const std::string& certName,
                   wxDateTime signatureTime = wxDateTime(wxLongLong(0))) {
  RevocationPeer& peer = revocationPeer();
  std::string cert = peer.der(certName), issuer = peer.der("inter");
  std::string url = path.rfind("http", 0) == 0 ? path : peer.url(path);
  std::vector<unsigned char> response(VESK_OCSP_RESPONSE_CAPACITY),
      responder(VESK_OCSP_RESPONDER_CERT_CAPACITY);
  unsigned char* responsePtr = response.data();
  unsigned char* responderPtr = responder.data();
  unsigned int responseLen = 0, responderLen = 0;
  CachedAnswer a;
  a.code = cache.checkOCSP(
      url.data(), reinterpret_cast<unsigned char*>(cert.data()), static_cast<unsigned int>(cert.size()),
      reinterpret_cast<unsigned char*>(issuer.data()), static_cast<unsigned int>(issuer.size()), &responsePtr,
      &responseLen, &a.revocationTime, signatureTime, &responderPtr, &responderLen);
  a.response.assign(reinterpret_cast<char*>(response.data()), responseLen);
  a.responder.assign(reinterpret_cast<char*>(responder.data()), responderLen);
  return a;
}

size_t ocspRequests() {
  size_t n = 0;
  for (const RevocationPeer::Request& r : revocationPeer().requests())
    if (r.method == "POST") ++n;
  return n;
}

std::string hashOf(CRevokationCache& cache, const std::string& certName) {
  std::string der = revocationPeer().der(certName);
  return std::string(
      cache.buildCertHash(reinterpret_cast<unsigned char*>(der.data()), static_cast<unsigned int>(der.size()))
          .utf8_str()
          .data());
}

// Waits for the start of the next second of the clock the cache reads.
void nextSecond() {
  const time_t now = time(nullptr);
  while (time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

wxDateTime at(time_t seconds) { return wxDateTime(seconds); }

TEST(RevokationCache, ASecondCheckWithinTheValidityIsAnsweredFromTheCache) {
  CRevokationCache cache(true);
  revocationPeer().clearRequests();
  const CachedAnswer first = check(cache, "/ocsp", "revoked");
  ASSERT_EQ(first.code, VESK_REV_REVOKED);
  EXPECT_EQ(first.revocationTime, kCachedRevocationTime);
  EXPECT_EQ(first.responder, revocationPeer().der("ocsp"));
  const CachedAnswer second = check(cache, "/ocsp", "revoked", at(time(nullptr) - 60));
  EXPECT_EQ(ocspRequests(), 1u);
  EXPECT_EQ(second.code, first.code);
  EXPECT_EQ(second.response, first.response);
  EXPECT_EQ(second.revocationTime, first.revocationTime);
  EXPECT_EQ(second.responder, first.responder);
}

TEST(RevokationCache, TheDefaultSignatureTimeNeverForcesANewQuery) {
  CRevokationCache cache;
  revocationPeer().clearRequests();
  ASSERT_EQ(check(cache, "/ocsp", "signer").code, 0);
  const CachedAnswer again = check(cache, "/ocsp", "signer");
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.revocationTime, 0);
  EXPECT_FALSE(again.response.empty());
  EXPECT_TRUE(again.responder.empty()) << "the plain family hands back no responder certificate";
  EXPECT_EQ(ocspRequests(), 1u);
}

TEST(RevokationCache, AnswersAreKeyedByTheCertificatesSha256) {
  CRevokationCache cache;
  revocationPeer().clearRequests();
  ASSERT_EQ(check(cache, "/ocsp", "signer").code, 0);
  EXPECT_EQ(check(cache, "/ocsp", "revoked").code, VESK_REV_REVOKED);
  EXPECT_EQ(ocspRequests(), 2u);

  const std::string key = hashOf(cache, "signer");
  std::string digest = testutil::openssl({"dgst", "-sha256", "-r", revocationPeer().pkiPath("signer.der")});
  EXPECT_EQ(key, digest.substr(0, 64));
  // Keys compare without regard to letter case.
  CRevokationCacheEntry* entry = cache.FindResponse(wxString::FromUTF8(key.c_str()).Upper());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->getValidationResult(), 0);
  EXPECT_EQ(cache.FindResponse(wxS("00")), nullptr);
}

TEST(RevokationCache, ASignatureAfterTheStoredAnswerAsksAgainAndRefreshesTheEntry) {
  CRevokationCache cache;
  nextSecond();
  ASSERT_EQ(check(cache, "/ocsp", "signer").code, 0);
  CRevokationCacheEntry* before = cache.FindResponse(wxString::FromUTF8(hashOf(cache, "signer").c_str()));
  ASSERT_NE(before, nullptr);
  const wxDateTime storedAt = before->getValidationTime();
  nextSecond();
  revocationPeer().clearRequests();
  // Signed after the answer was obtained: the answer cannot speak for it.
  EXPECT_EQ(check(cache, "/ocsp", "signer", at(time(nullptr))).code, 0);
  EXPECT_EQ(ocspRequests(), 1u);
  CRevokationCacheEntry* after = cache.FindResponse(wxString::FromUTF8(hashOf(cache, "signer").c_str()));
  EXPECT_EQ(after, before) << "refreshed in place, not a second entry";
  EXPECT_TRUE(after->getValidationTime().IsLaterThan(storedAt));
}

TEST(RevokationCache, AStaleAnswerIsDroppedAndAskedAgain) {
  CRevokationCache cache;
  cache.setValitidy(0);
  nextSecond();
  ASSERT_EQ(check(cache, "/ocsp", "signer").code, 0);
  const wxString key = wxString::FromUTF8(hashOf(cache, "signer").c_str());
  // Within the second in which it was stored, validity 0 still holds it.
  EXPECT_NE(cache.FindResponse(key), nullptr);
  nextSecond();
  EXPECT_EQ(cache.FindResponse(key), nullptr);
  revocationPeer().clearRequests();
  EXPECT_EQ(check(cache, "/ocsp", "signer").code, 0);
  EXPECT_EQ(ocspRequests(), 1u);
}

TEST(RevokationCache, FailedExchangesAreNotStored) {
  CRevokationCache cache;
  const std::string down = "http://127.0.0.1:" + std::to_string(RevocationPeer::closedPort()) + "/ocsp";
  EXPECT_EQ(check(cache, down, "signer").code, VESK_REV_OCSP_COMM);
  EXPECT_EQ(cache.FindResponse(wxString::FromUTF8(hashOf(cache, "signer").c_str())), nullptr);
  EXPECT_EQ(check(cache, "/ocsp-garbage", "signer").code, VESK_REV_OCSP_RESPONSE);
  EXPECT_EQ(cache.FindResponse(wxString::FromUTF8(hashOf(cache, "signer").c_str())), nullptr);
  revocationPeer().clearRequests();
  EXPECT_EQ(check(cache, "/ocsp", "signer").code, 0);
  EXPECT_EQ(ocspRequests(), 1u);
}

// Answers without nextUpdate: one past the maximum age is never stored, with or without an
// echoed nonce, and the next check asks again; a fresh one is stored as usual.
TEST(RevokationCache, AnAnswerPastItsMaximumAgeIsNotStored) {
  RevocationPeer& peer = revocationPeer();
  struct {
    const char* name;
    std::string path;
    int code;
    size_t secondRequests;
  } cases[] = {
      {"two hours old, nonce echoed", "/ocsp-aged/7200/signer", VESK_REV_OCSP_RESPONSE, 1},
      {"two hours old, made beforehand", peer.premade("cache-aged.der", peer.ocspAnswer("signer", 7200)),
       VESK_REV_OCSP_RESPONSE, 1},
      {"five minutes old", "/ocsp-aged/300/signer", 0, 0},
  };
  for (bool ssl : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ssl ? ", ssl family" : ", plain family"));
      CRevokationCache cache(ssl);
      EXPECT_EQ(check(cache, c.path, "signer").code, c.code);
      EXPECT_EQ(cache.FindResponse(wxString::FromUTF8(hashOf(cache, "signer").c_str())) != nullptr,
                c.code == 0);
      peer.clearRequests();
      EXPECT_EQ(check(cache, c.path, "signer").code, c.code);
      EXPECT_EQ(ocspRequests(), c.secondRequests);
    }
  }
}

TEST(RevokationCache, AnUnknownAnswerIsStoredWithoutBytes) {
  CRevokationCache cache;
  EXPECT_EQ(check(cache, "/ocsp", "unknown").code, VESK_REV_OCSP_STATUS);
  revocationPeer().clearRequests();
  const CachedAnswer again = check(cache, "/ocsp", "unknown");
  EXPECT_EQ(again.code, VESK_REV_OCSP_STATUS);
  EXPECT_TRUE(again.response.empty());
  EXPECT_EQ(ocspRequests(), 0u);
}

TEST(RevokationCache, StoredRevocationTimesComeBackAsSeconds) {
  CRevokationCache cache;
  std::string der = revocationPeer().der("signer");
  unsigned char bytes[] = {1, 2, 3};
  unsigned char* response = bytes;
  unsigned int length = 3;
  struct {
    long stored;
    long handedBack;
  } cases[] = {{0, 0}, {-1, -1}, {kCachedRevocationTime, kCachedRevocationTime}, {-5, -1}, {4102444800L, -1}};
  for (const auto& c : cases) {
    long t = c.stored;
    cache.AddResponse(nullptr, reinterpret_cast<unsigned char*>(der.data()),
                      static_cast<unsigned int>(der.size()), &response, &length, &t, 0,
                      wxDateTime(wxLongLong(0)), true, nullptr, 0);
    const CachedAnswer a = check(cache, "/ocsp", "signer");
    EXPECT_EQ(a.revocationTime, c.handedBack) << c.stored;
    EXPECT_EQ(a.response, std::string("\x01\x02\x03", 3));
  }
}

TEST(RevokationCache, EntriesCopyTheirBytes) {
  unsigned char response[] = {0x30, 0x03, 0x0a, 0x01, 0x00};
  unsigned char cert[] = {0x30, 0x00};
  CRevokationCacheEntry entry(wxS("ab"), response, 5, wxDateTime(wxLongLong(0)), wxDefaultDateTime, 7, cert,
                              2);
  response[0] = 0;
  ASSERT_EQ(entry.getResponseBloblen(), 5);
  EXPECT_EQ(entry.getResponseBlob()[0], 0x30);
  EXPECT_EQ(entry.getOCSPCertDataLen(), 2);
  EXPECT_FALSE(entry.getRevokationTime().IsValid());
  entry.updateData(nullptr, 5, wxDateTime(wxLongLong(1000)), wxDateTime(wxLongLong(0)), 0, cert, 0);
  EXPECT_EQ(entry.getResponseBlob(), nullptr);
  EXPECT_EQ(entry.getResponseBloblen(), 0);
  EXPECT_EQ(entry.getOCSPCertData(), nullptr);
  EXPECT_EQ(entry.getOCSPCertDataLen(), 0);
  CRevokationCacheEntry empty;
  EXPECT_TRUE(empty.getCertHash().empty());
  EXPECT_FALSE(empty.getValidationTime().IsValid());
}

TEST(RevokationCache, HexIsTwoLowerCaseDigitsPerByte) {
  CRevokationCache cache;
  EXPECT_EQ(cache.BinaryToHex("\x0a\xff", 2), wxS("0aff"));
  EXPECT_EQ(cache.BinaryToHex("\x0a\xff", 0), wxS(""));
  EXPECT_EQ(cache.BinaryToHex(nullptr, 3), wxS(""));
  EXPECT_EQ(cache.getValitidy(), 300);
  EXPECT_FALSE(cache.isSSLActive());
  EXPECT_FALSE(cache.isNoOpnSSL());
}

TEST(RevokationCache, DeletingTheCacheDeletesItsEntries) {
  // Leaks would show under the sanitizer build.
  CRevokationCache* cache = new CRevokationCache(true);
  ASSERT_EQ(check(*cache, "/ocsp", "signer").code, 0);
  ASSERT_EQ(check(*cache, "/ocsp", "revoked").code, VESK_REV_REVOKED);
  delete cache;
}

}  // namespace
