// The certificate object's revocation check against the loopback CRL and OCSP peer: every method,
// the fallbacks from OCSP to distribution points to the key store, the record it attaches, the
// revocation time, where credentials go, what the log shows, and the OCSP answer cache.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Revokation.h>
#include <veskapi/core/RevokationCache.h>
#include <veskapi/core/VerificationTypes.h>

#include "support/LogLines.h"
#include "support/RevocationPeer.h"
#include "support/RevocationStores.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using testutil::RevocationPeer;
using testutil::revocationPeer;
using veskapi::core::CCertRaw;
using veskapi::core::CRevokation;
using veskapi::core::CRevokationCache;

namespace {

constexpr int kRevoked = 0x80000004;
constexpr int kCrlUnreadable = 0x80000080;
constexpr int kServer = 0x80000010;
constexpr int kOcspWrongResponse = 0x80000400;
constexpr int kOcspStatus = 0x80000800;
constexpr int kIssuerMissing = 0x80010000;
const wxDateTime kRevokedAt(wxLongLong(1717243200) * 1000);  // 2024-06-01 12:00:00 UTC
const wxDateTime kNoTime(wxLongLong(0));

using Stores = testutil::RevocationStores;

using testutil::peer::cert;

using testutil::peer::url;

struct Outcome {
  int code = -1;
  wxDateTime time;
};

Outcome check(CCertRaw& c, int method, const wxString& address = wxEmptyString, bool noOpenSSL = false,
              const wxString& user = wxEmptyString, const wxString& password = wxEmptyString) {
  Outcome o;
  o.time = wxDateTime(wxLongLong(123456789));
  o.code = c.CheckRevocation(method, address, &o.time, user, password, wxEmptyString, 15000, noOpenSSL);
  return o;
}

std::string bytesOf(const CRevokation* r) {
  return std::string(reinterpret_cast<const char*>(r->getResponseBlob()), r->getResponseLength());
}

class CheckRevocation : public ::testing::Test {
 protected:
  void SetUp() override {
    revocationPeer();
    CCertRaw::setOcspRetryPause(50);
  }
  void TearDown() override { CCertRaw::setOcspRetryPause(1000); }
};

TEST_F(CheckRevocation, NoCheckAttachesNothingAndSetsTime0) {
  Stores stores(true);
  auto c = cert("revoked");
  const Outcome o = check(*c, veskapi::core::NO_CHECK);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.time, kNoTime);
  EXPECT_EQ(c->getRevokation(), nullptr);
  // A record from an earlier check stays.
  ASSERT_EQ(check(*c, veskapi::core::CSP_CHECK).code, kRevoked);
  const CRevokation* earlier = c->getRevokation();
  EXPECT_EQ(check(*c, veskapi::core::NO_CHECK).code, 0);
  EXPECT_EQ(c->getRevokation(), earlier);
}

TEST_F(CheckRevocation, TheKeyStoresCrl) {
  Stores stores(true);
  auto revoked = cert("revoked");
  const Outcome o = check(*revoked, veskapi::core::CSP_CHECK);
  EXPECT_EQ(o.code, kRevoked);
  EXPECT_EQ(o.time, kRevokedAt);
  const CRevokation* r = revoked->getRevokation();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->getSource(), CRevokation::CRLSTORE);
  EXPECT_EQ(r->getStatus(), CRevokation::REVOKED);
  EXPECT_EQ(r->getUrl(), wxS(""));
  EXPECT_EQ(r->getDate(), kRevokedAt);
  EXPECT_EQ(bytesOf(r), testutil::readFile(revocationPeer().pkiPath("www/inter.crl")));

  auto good = cert("signer");
  const Outcome g = check(*good, veskapi::core::CSP_CHECK);
  EXPECT_EQ(g.code, 0);
  EXPECT_EQ(g.time, kNoTime);
  ASSERT_NE(good->getRevokation(), nullptr);
  EXPECT_EQ(good->getRevokation()->getStatus(), CRevokation::UNKNOWN);
}

TEST_F(CheckRevocation, DistributionPointsAfterAFailingFirstPoint) {
  Stores stores(false);
  auto c = cert("revoked");  // points: missing.crl (404), then inter.crl
  const Outcome o = check(*c, veskapi::core::X509_CHECK);
  EXPECT_EQ(o.code, kRevoked);
  EXPECT_EQ(o.time, kRevokedAt);
  ASSERT_NE(c->getRevokation(), nullptr);
  EXPECT_EQ(c->getRevokation()->getUrl(), url("/inter.crl"));
  EXPECT_EQ(c->getRevokation()->getSource(), CRevokation::CRLSTORE);
}

TEST_F(CheckRevocation, WithoutDistributionPointsTheKeyStoreAnswers) {
  auto c = cert("signer-ec");
  {
    Stores none(false);
    EXPECT_EQ(check(*c, veskapi::core::X509_CHECK).code, kCrlUnreadable);
  }
  Stores stores(true);
  EXPECT_EQ(check(*c, veskapi::core::X509_CHECK).code, 0);
  EXPECT_EQ(c->getRevokation()->getUrl(), wxS(""));
}

struct AddressCase {
  const char* name;
  const char* cert;
  const char* path;
  int code;
};

class CheckRevocationAddress : public CheckRevocation, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(CheckRevocationAddress, CountsOnlyAUsableCrl) {
  Stores stores(false);
  for (int method : {veskapi::core::HTTP_CHECK, veskapi::core::HTTP_CHECK_16, veskapi::core::HTTP_CHECK_32}) {
    auto c = cert(GetParam().cert);
    const Outcome o = check(*c, method, url(GetParam().path));
    EXPECT_EQ(o.code, GetParam().code) << method;
    if (o.code == 0 || o.code == kRevoked) {
      ASSERT_NE(c->getRevokation(), nullptr);
      EXPECT_EQ(c->getRevokation()->getUrl(), url(GetParam().path));
    } else {
      EXPECT_EQ(c->getRevokation(), nullptr);
      EXPECT_EQ(o.time, kNoTime);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peer, CheckRevocationAddress,
    ::testing::Values(AddressCase{"good", "signer", "/inter.crl", 0},
                      AddressCase{"revoked", "revoked", "/inter.crl", kRevoked},
                      AddressCase{"pem", "revoked", "/inter.crl.pem", kRevoked},
                      AddressCase{"redirected", "revoked", "/r302/3/inter.crl", kRevoked},
                      // The CRL of a CA of the same name with another key lists nothing: it must
                      // not read as "not revoked".
                      AddressCase{"wrong_ca", "revoked", "/inter-wrongca.crl", kCrlUnreadable},
                      AddressCase{"expired", "revoked", "/inter-expired.crl", kCrlUnreadable},
                      AddressCase{"other_issuer", "revoked", "/root.crl", kCrlUnreadable},
                      AddressCase{"delta", "revoked", "/inter-delta.crl", kCrlUnreadable},
                      AddressCase{"critical_extension", "signer", "/inter-critical.crl", kCrlUnreadable},
                      AddressCase{"critical_entry_extension", "revoked", "/inter-entry-critical.crl",
                                  kCrlUnreadable},
                      AddressCase{"ca_only_for_an_end_entity", "signer", "/inter-onlyca.crl", kCrlUnreadable},
                      AddressCase{"some_reasons_listed", "revoked", "/inter-reasons.crl", kRevoked},
                      AddressCase{"some_reasons_not_listed", "signer", "/inter-reasons.crl", kCrlUnreadable},
                      AddressCase{"too_many_redirects", "revoked", "/r302/4/inter.crl", kCrlUnreadable},
                      AddressCase{"oversized", "revoked", "/big/20000001", kCrlUnreadable},
                      AddressCase{"missing", "revoked", "/missing.crl", kCrlUnreadable}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

TEST_F(CheckRevocation, CredentialsGoOnlyToTheConfiguredAddress) {
  Stores stores(false);
  RevocationPeer& peer = revocationPeer();
  auto c = cert("auth-cdp");  // its distribution point asks for a login
  peer.clearRequests();
  EXPECT_EQ(
      check(*c, veskapi::core::HTTP_CHECK, url("/auth/inter.crl"), false, wxS("alice"), wxS("s3cret")).code,
      0);
  std::vector<RevocationPeer::Request> seen = peer.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().auth, "Basic YWxpY2U6czNjcmV0");

  // The same login is not handed to an address the certificate names.
  peer.clearRequests();
  EXPECT_EQ(check(*c, veskapi::core::X509_CHECK, wxEmptyString, false, wxS("alice"), wxS("s3cret")).code,
            kServer | kCrlUnreadable);
  seen = peer.requests();
  ASSERT_FALSE(seen.empty());
  for (const RevocationPeer::Request& r : seen) EXPECT_FALSE(r.hasAuth) << r.path;

  // Nor to another host the configured address redirects to.
  peer.clearRequests();
  EXPECT_EQ(check(*c, veskapi::core::HTTP_CHECK, url("/to-host/localhost/auth/inter.crl"), false,
                  wxS("alice"), wxS("s3cret"))
                .code,
            kCrlUnreadable);
  for (const RevocationPeer::Request& r : peer.requests()) EXPECT_FALSE(r.hasAuth) << r.host << r.path;
}

struct OcspCase {
  const char* name;
  const char* cert;
  const char* path;  // "" for the certificate's own responder
  int code;
  int status;
  bool bytes;
  bool revokedTime;
};

class CheckRevocationOcsp : public CheckRevocation, public ::testing::WithParamInterface<OcspCase> {};

TEST_P(CheckRevocationOcsp, AnswersAndTheirRecords) {
  Stores stores(false);
  for (bool ssl : {false, true}) {
    SCOPED_TRACE(ssl ? "ssl family" : "plain family");
    auto c = cert(GetParam().cert, ssl ? &stores : nullptr);
    const wxString address = *GetParam().path ? url(GetParam().path) : wxString();
    const Outcome o = check(*c, veskapi::core::OCSP_CHECK, address);
    EXPECT_EQ(o.code, GetParam().code);
    EXPECT_EQ(o.time, GetParam().revokedTime ? kRevokedAt : kNoTime);
    const CRevokation* r = c->getRevokation();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getSource(), CRevokation::OCSPSTORE);
    EXPECT_EQ(r->getStatus(), GetParam().status);
    EXPECT_EQ(r->getUrl(), *GetParam().path ? address : url("/ocsp"));
    EXPECT_EQ(r->getResponseLength() != 0, GetParam().bytes);
    if (GetParam().bytes && ssl) {
      ASSERT_NE(r->getResponseCert(), nullptr);
      EXPECT_NE(r->getResponseCert()->getSubject().Find(wxS("Test OCSP Responder")), wxNOT_FOUND);
    } else {
      EXPECT_EQ(r->getResponseCert(), nullptr);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peer, CheckRevocationOcsp,
    ::testing::Values(
        OcspCase{"good", "signer", "", 0, CRevokation::UNKNOWN, true, false},
        OcspCase{"revoked", "revoked", "", kRevoked, CRevokation::REVOKED, true, true},
        OcspCase{"given_responder", "revoked", "/ocsp", kRevoked, CRevokation::REVOKED, true, true},
        OcspCase{"unknown", "unknown", "", kOcspStatus, CRevokation::UNKNOWN, false, false},
        OcspCase{"forged", "revoked", "/ocsp-forged", kOcspWrongResponse, CRevokation::UNKNOWN, false, false},
        OcspCase{"try_later", "revoked", "/ocsp-trylater", kOcspStatus, CRevokation::UNKNOWN, false, false},
        OcspCase{"without_next_update", "signer", "/ocsp-aged/300/signer", 0, CRevokation::UNKNOWN, true,
                 false},
        OcspCase{"older_than_the_maximum_age", "signer", "/ocsp-aged/7200/signer", kOcspWrongResponse,
                 CRevokation::UNKNOWN, false, false}),
    [](const ::testing::TestParamInfo<OcspCase>& info) { return std::string(info.param.name); });

TEST_F(CheckRevocation, AResponderThatIsDownFallsBackToTheDistributionPointsAfterOnePause) {
  Stores stores(false);
  CCertRaw::setOcspRetryPause(300);
  const wxString down = wxString::FromUTF8(
      ("http://127.0.0.1:" + std::to_string(RevocationPeer::closedPort()) + "/ocsp").c_str());
  auto c = cert("revoked");
  Outcome o;
  std::chrono::steady_clock::duration took{};
  int pauses = 0, causes = 0;
  {
    testutil::LogLines log(CCertRaw::m_logger, log4cxx::Level::getInfo());
    const auto start = std::chrono::steady_clock::now();
    o = check(*c, veskapi::core::OCSP_CHECK, down);
    took = std::chrono::steady_clock::now() - start;
    pauses = log.count(log4cxx::Level::INFO_INT, "not reached; asking once more after 300 ms");
    causes = log.count(log4cxx::Level::WARN_INT, "CRL_CheckOCSP: OCSP request to " + testutil::B(down) +
                                                     ": connection refused by the server");
  }
  EXPECT_EQ(o.code, kRevoked) << "found in the CRL, without the communication error";
  EXPECT_EQ(o.time, kRevokedAt);
  ASSERT_NE(c->getRevokation(), nullptr);
  EXPECT_EQ(c->getRevokation()->getSource(), CRevokation::CRLSTORE);
  EXPECT_EQ(c->getRevokation()->getUrl(), url("/inter.crl"));
  EXPECT_EQ(pauses, 1) << "one pause, not two";
  EXPECT_EQ(causes, 2) << "each attempt says why it failed";
  // A pause is a sleep: the check lasts at least that long, however busy the machine.
  EXPECT_GE(took, std::chrono::milliseconds(300));

  auto good = cert("signer");
  EXPECT_EQ(check(*good, veskapi::core::OCSP_CHECK, down).code, 0);
}

TEST_F(CheckRevocation, WithoutResponderAndWithoutCrlTheReasonsAdd) {
  Stores none(false);
  auto c = cert("signer-ec");  // no responder, no distribution points
  EXPECT_EQ(check(*c, veskapi::core::OCSP_CHECK).code, kOcspStatus | kCrlUnreadable);
  EXPECT_EQ(c->getRevokation(), nullptr);
}

TEST_F(CheckRevocation, AnIssuerOutsideTheTrustedStoresIsNoIssuer) {
  testutil::TempDir empty;
  testutil::ScopedEnv keyStore("VESKAPI_KEYSTORE", empty.path().c_str());
  auto c = cert("revoked");
  const Outcome o = check(*c, veskapi::core::OCSP_CHECK);
  // No issuer for OCSP; the CRLs found cannot be checked against a trusted issuer either.
  EXPECT_EQ(o.code & kIssuerMissing, kIssuerMissing);
  EXPECT_EQ(o.code & kCrlUnreadable, kCrlUnreadable);
  EXPECT_EQ(o.code & kRevoked & ~0x80000000, 0) << "nothing may read as revoked or not revoked";
  EXPECT_EQ(check(*c, veskapi::core::HTTP_CHECK, url("/inter.crl")).code, kCrlUnreadable);
}

TEST_F(CheckRevocation, TheSslFamilyUsesTheCertificatesCaDirectory) {
  Stores stores(false);
  // The key store trusts nothing: the SSL road must not need it.
  testutil::TempDir empty;
  testutil::ScopedEnv keyStore("VESKAPI_KEYSTORE", empty.path().c_str());
  auto c = cert("revoked", &stores);
  EXPECT_EQ(check(*c, veskapi::core::CSP_CHECK).code, kRevoked);
  EXPECT_EQ(check(*c, veskapi::core::HTTP_CHECK, url("/inter.crl")).code, kRevoked);
  EXPECT_EQ(check(*c, veskapi::core::OCSP_CHECK).code, kRevoked);
  // noOpenSSL keeps every call in the plain family, whose store is empty here.
  EXPECT_EQ(check(*c, veskapi::core::HTTP_CHECK, url("/inter.crl"), true).code, kCrlUnreadable);
  EXPECT_EQ(check(*c, veskapi::core::CSP_CHECK, wxEmptyString, true).code, kCrlUnreadable)
      << "no CRL in the key store";
}

TEST_F(CheckRevocation, MethodsThatDoNotExistAreRefused) {
  Stores stores(true);
  auto c = cert("revoked");
  for (int method : {3, 5, 64, -1, -8}) {
    EXPECT_EQ(check(*c, method).code, kCrlUnreadable) << method;
    EXPECT_EQ(c->getRevokation(), nullptr);
  }
}

TEST_F(CheckRevocation, ANullTimePointerIsAllowed) {
  Stores stores(true);
  auto c = cert("revoked");
  EXPECT_EQ(c->CheckRevocation(veskapi::core::CSP_CHECK, wxEmptyString, nullptr, wxEmptyString, wxEmptyString,
                               wxEmptyString, 0, false),
            kRevoked);
}

TEST_F(CheckRevocation, TheCacheAnswersARepeatedOcspCheck) {
  Stores stores(false);
  RevocationPeer& peer = revocationPeer();
  CRevokationCache cache;
  auto c = cert("revoked", &stores);
  c->setRevocationList(&cache);
  c->setSignatureTime(wxDateTime(wxLongLong(1704067200) * 1000));  // pinned: 2024-01-01
  peer.clearRequests();
  const Outcome first = check(*c, veskapi::core::OCSP_CHECK);
  const Outcome second = check(*c, veskapi::core::OCSP_CHECK);
  EXPECT_EQ(first.code, kRevoked);
  EXPECT_EQ(second.code, kRevoked);
  EXPECT_EQ(second.time, kRevokedAt);
  EXPECT_EQ(peer.requests().size(), 1u);
  ASSERT_NE(c->getRevokation(), nullptr);
  ASSERT_NE(c->getRevokation()->getResponseCert(), nullptr) << "the stored responder certificate";
  EXPECT_TRUE(cache.isSSLActive());
  EXPECT_FALSE(cache.isNoOpnSSL());
  // A copy of the certificate shares the cache.
  CCertRaw copy(c.get());
  EXPECT_EQ(check(copy, veskapi::core::OCSP_CHECK).code, kRevoked);
  EXPECT_EQ(peer.requests().size(), 1u);
}

// An answer placed in the cache stands for what a responder may say; the check takes it as if
// the platform had given it.
void holdAnswer(CRevokationCache& cache, CCertRaw& c, int code, long revocationTime) {
  unsigned char bytes[] = {0x30, 0x03, 0x0a, 0x01, 0x00};
  unsigned char* p = bytes;
  unsigned int length = sizeof bytes;
  cache.AddResponse(nullptr, c.getCertblob(), static_cast<unsigned int>(c.getCertsize()), &p, &length,
                    &revocationTime, code, kNoTime, true, nullptr, 0);
}

TEST_F(CheckRevocation, AnAnswerWithBytesButNoRevocationTimeKeepsItsCode) {
  Stores stores(false);
  CRevokationCache cache;
  auto c = cert("signer");
  c->setRevocationList(&cache);
  holdAnswer(cache, *c, kOcspStatus, 0);
  const Outcome o = check(*c, veskapi::core::OCSP_CHECK);
  EXPECT_EQ(o.code, kOcspStatus) << "not turned into 0 (good)";
  EXPECT_EQ(o.time, kNoTime);
  ASSERT_NE(c->getRevokation(), nullptr);
  EXPECT_EQ(c->getRevokation()->getStatus(), CRevokation::UNKNOWN);
  EXPECT_EQ(c->getRevokation()->getResponseLength(), 5u);
}

TEST_F(CheckRevocation, OnlyResultMasksEnterTheResult) {
  Stores stores(false);
  CRevokationCache cache;
  auto c = cert("signer");
  c->setRevocationList(&cache);
  // -1 holds every bit: ORed into a result it would claim every finding, "revoked" included.
  for (int raw : {-1, 0x12345, 0x7FFFFFFF, static_cast<int>(0x80000001)}) {
    holdAnswer(cache, *c, raw, 0);
    EXPECT_EQ(check(*c, veskapi::core::OCSP_CHECK).code, kCrlUnreadable) << raw;
  }
  holdAnswer(cache, *c, kRevoked, 1717243200);
  const Outcome revoked = check(*c, veskapi::core::OCSP_CHECK);
  EXPECT_EQ(revoked.code, kRevoked);
  EXPECT_EQ(revoked.time, kRevokedAt);
  EXPECT_EQ(c->getRevokation()->getStatus(), CRevokation::REVOKED);
}

// ---- what the log shows

class Capture : public log4cxx::AppenderSkeleton {
 public:
  std::vector<std::string> lines;
  void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
    lines.push_back(event->getRenderedMessage());
  }
  void close() override {}
  bool requiresLayout() const override { return false; }
};

TEST_F(CheckRevocation, LoggedAddressesShowNoLoginAndNoControlCharacters) {
  Stores stores(false);
  log4cxx::LoggerPtr logger = CCertRaw::m_logger;
  const log4cxx::LevelPtr old = logger->getLevel();
  auto capture = std::make_shared<Capture>();
  logger->addAppender(capture);
  logger->setLevel(log4cxx::Level::getDebug());
  auto c = cert("revoked");
  const std::string withLogin =
      "http://mallory:t0ps3cret@127.0.0.1:" + std::to_string(revocationPeer().port()) +
      "/inter.crl\r\nINFO forged line";
  check(*c, veskapi::core::HTTP_CHECK, wxString::FromUTF8(withLogin.c_str()), false, wxS("alice"),
        wxS("s3cret"));
  check(*c, veskapi::core::OCSP_CHECK, wxString::FromUTF8(withLogin.c_str()), false, wxS("alice"),
        wxS("s3cret"));
  logger->removeAppender(capture);
  logger->setLevel(old);

  bool sawAddress = false;
  for (const std::string& line : capture->lines) {
    EXPECT_EQ(line.find("t0ps3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("mallory"), std::string::npos) << line;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    if (line.rfind("revURL: ", 0) == 0) {
      sawAddress = true;
      EXPECT_EQ(line, "revURL: http://***@127.0.0.1:" + std::to_string(revocationPeer().port()) +
                          "/inter.crlINFO forged line");
    }
  }
  EXPECT_TRUE(sawAddress);
}

// ---- method 1: only a CRL of the issuer that passes every check gives "not revoked"

// A CRL file of a case: its name, the PKI file it copies, and whether only its first half is kept.
struct CrlFileSpec {
  const char* name;
  const char* from;
  bool truncated;
};

struct KeyStoreCase {
  const char* name;
  const char* cert;
  std::vector<CrlFileSpec> files;
  int code;
  const char* why;  // the end of the log line "no usable CRL: <store> holds ..."; "" for none
};

// The key store's crl/ folder (plain family) and the CA directory (SSL family), both holding the
// case's files beside the trusted root and issuing CA.
class CrlStores {
 public:
  explicit CrlStores(const std::vector<CrlFileSpec>& files)
      : m_env("VESKAPI_KEYSTORE", m_keyStore.path().c_str()) {
    const RevocationPeer& peer = revocationPeer();
    std::filesystem::create_directories(m_keyStore.file("ca"));
    std::filesystem::create_directories(m_keyStore.file("crl"));
    for (const char* name : {"root", "inter"}) {
      const std::string pem = testutil::readFile(peer.pkiPath(name) + ".pem");
      testutil::writeFile(m_keyStore.file("ca/") + name + ".pem", pem);
      testutil::writeFile(m_caDir.file(name) + ".pem", pem);
    }
    for (const CrlFileSpec& f : files) {
      std::string bytes = testutil::readFile(peer.pkiPath(f.from));
      if (f.truncated) bytes.resize(bytes.size() / 2);
      testutil::writeFile(m_keyStore.file("crl/") + f.name, bytes);
      testutil::writeFile(m_caDir.file(f.name), bytes);
    }
  }
  std::string caDir() const { return m_caDir.path(); }

 private:
  testutil::TempDir m_keyStore;
  testutil::TempDir m_caDir;
  testutil::ScopedEnv m_env;
};

class CheckRevocationKeyStore : public CheckRevocation, public ::testing::WithParamInterface<KeyStoreCase> {};

TEST_P(CheckRevocationKeyStore, NothingCheckedIsNeverNotRevoked) {
  const KeyStoreCase& kc = GetParam();
  CrlStores stores(kc.files);
  log4cxx::LoggerPtr logger = CCertRaw::m_logger;
  const log4cxx::LevelPtr old = logger->getLevel();
  for (bool ssl : {false, true}) {
    SCOPED_TRACE(ssl ? "ssl family" : "plain family");
    auto capture = std::make_shared<Capture>();
    logger->addAppender(capture);
    logger->setLevel(log4cxx::Level::getInfo());
    auto c = cert(kc.cert);
    if (ssl) {
      c->setSSLActive(true);
      c->setSSLCaPath(wxString::FromUTF8(stores.caDir().c_str()));
    }
    const Outcome o = check(*c, veskapi::core::CSP_CHECK);
    logger->removeAppender(capture);
    logger->setLevel(old);

    EXPECT_EQ(o.code, kc.code);
    if (kc.code == 0 || kc.code == kRevoked) {
      ASSERT_NE(c->getRevokation(), nullptr);
      EXPECT_EQ(c->getRevokation()->getSource(), CRevokation::CRLSTORE);
    } else {
      EXPECT_EQ(c->getRevokation(), nullptr);
      EXPECT_EQ(o.time, kNoTime);
    }
    std::vector<std::string> why;
    for (const std::string& line : capture->lines)
      if (line.rfind("no usable CRL", 0) == 0) why.push_back(line);
    if (*kc.why) {
      const std::string store = ssl ? "the CA directory " + stores.caDir() : "the key store's crl/ folder";
      EXPECT_EQ(why, std::vector<std::string>{"no usable CRL: " + store + " holds " + kc.why});
    } else {
      EXPECT_TRUE(why.empty()) << why.front();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, CheckRevocationKeyStore,
    ::testing::Values(
        KeyStoreCase{"empty", "revoked", {}, kCrlUnreadable, "no CRL"},
        KeyStoreCase{"other_issuer_only",
                     "revoked",
                     {{"root.crl", "www/root.crl", false}},
                     kCrlUnreadable,
                     "only CRLs of other issuers"},
        KeyStoreCase{"truncated_only",
                     "revoked",
                     {{"inter.crl", "www/inter.crl", true}},
                     kCrlUnreadable,
                     "files that do not parse as CRLs"},
        KeyStoreCase{"truncated_beside_other_issuer",
                     "signer",
                     {{"inter.crl", "www/inter.crl.pem", true}, {"root.crl", "www/root.crl", false}},
                     kCrlUnreadable,
                     "files that do not parse as CRLs"},
        KeyStoreCase{"not_listed", "signer", {{"inter.crl", "www/inter.crl", false}}, 0, ""},
        KeyStoreCase{"listed", "revoked", {{"inter.crl", "www/inter.crl.pem", false}}, kRevoked, ""},
        KeyStoreCase{"listed_beside_a_broken_file",
                     "revoked",
                     {{"a-broken.crl", "www/inter.crl", true}, {"inter.crl", "www/inter.crl", false}},
                     kRevoked,
                     ""},
        // A CRL of the issuer that fails its checks is handed out, then refused.
        KeyStoreCase{
            "expired", "signer", {{"inter.crl", "www/inter-expired.crl", false}}, kCrlUnreadable, ""},
        // One in the issuer's name that its issuer did not sign is not handed out at all.
        KeyStoreCase{
            "wrong_ca",
            "signer",
            {{"inter.crl", "www/inter-wrongca.crl", false}},
            kCrlUnreadable,
            "CRLs in the issuer's name whose signature does not verify with the issuer; they were ignored"}),
    [](const ::testing::TestParamInfo<KeyStoreCase>& info) { return std::string(info.param.name); });

}  // namespace
