// CRLs through the platform: downloads (CRL_loadCRL) from the loopback peer, and the judging of a
// CRL for a certificate at pinned times, with CRLs that openssl made.

#include <vesk/proxy.h>
#include <vesk/revocation.h>

#include "crlocsp/CrlCheck.h"
#include "crlocsp/KnownCrls.h"

#include "support/RevocationPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testutil::bytes;

using testutil::RevocationPeer;
using testutil::revocationPeer;

constexpr vesk_time kCrlRevocationTime = 1717243200;  // 2024-06-01 12:00:00 UTC
// The invalidity date of the entry in inter-entry-known.crl (2024-05-01), a month before its
// revocation date: the time a revocation counts from.
constexpr vesk_time kCrlInvalidityTime = 1714521600;
constexpr time_t k2025 = 1735689600;  // 2025-01-01 00:00:00 UTC

struct Load {
  int code;
  std::string crl;
};

Load load(const std::string& url, int capacity = 1 << 20, const char* user = nullptr,
          const char* password = nullptr, const char* domain = nullptr) {
  std::vector<unsigned char> buffer(static_cast<size_t>(capacity));
  unsigned char* p = buffer.data();
  int len = capacity;
  Load out;
  out.code = CRL_loadCRL(url.c_str(), &p, &len, user, password, domain);
  EXPECT_EQ(p, buffer.data()) << "the caller's pointer was replaced";
  EXPECT_TRUE(out.code == 0 || len == 0);
  out.crl.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(len));
  return out;
}

std::string www(const std::string& name) {
  return testutil::readFile(revocationPeer().pkiPath("www/" + name));
}

TEST(CrlLoad, GivesTheCrlAsDerFromDerOrPem) {
  const RevocationPeer& peer = revocationPeer();
  const Load der = load(peer.url("/inter.crl"));
  ASSERT_EQ(der.code, 0);
  EXPECT_EQ(der.crl, www("inter.crl"));
  const Load pem = load(peer.url("/inter.crl.pem"));
  ASSERT_EQ(pem.code, 0);
  EXPECT_EQ(pem.crl, www("inter.crl"));
  EXPECT_EQ(load(peer.url("/r302/3/inter.crl")).crl, www("inter.crl"));
}

struct LoadFailure {
  const char* path;
  int capacity;
  int code;
};

class CrlLoadFailures : public ::testing::TestWithParam<LoadFailure> {};

TEST_P(CrlLoadFailures, AreResultMasks) {
  EXPECT_EQ(load(revocationPeer().url(GetParam().path), GetParam().capacity).code, GetParam().code)
      << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Peer, CrlLoadFailures,
                         ::testing::Values(LoadFailure{"/missing.crl", 1 << 20, VESK_REV_SERVER},
                                           LoadFailure{"/status/500", 1 << 20, VESK_REV_SERVER},
                                           LoadFailure{"/r302/4/inter.crl", 1 << 20, VESK_REV_SERVER},
                                           LoadFailure{"/to-https/inter.crl", 1 << 20, VESK_REV_SERVER},
                                           LoadFailure{"/auth/inter.crl", 1 << 20, VESK_REV_SERVER},
                                           // the CRL is some 700 bytes
                                           LoadFailure{"/inter.crl", 100, VESK_REV_CRL_UNUSABLE},
                                           LoadFailure{"/big/100", 1 << 20, VESK_REV_CRL_UNUSABLE},
                                           LoadFailure{"/bigstream/30000000", 20000000,
                                                       VESK_REV_CRL_UNUSABLE}),
                         [](const ::testing::TestParamInfo<LoadFailure>& info) {
                           return testutil::spelledName(info.param.path) + "_capacity_" +
                                  std::to_string(info.param.capacity);
                         });

TEST(CrlLoad, BadArgumentsAreResultMasks) {
  unsigned char buffer[16];
  unsigned char* p = buffer;
  int len = sizeof buffer;
  EXPECT_EQ(CRL_loadCRL(nullptr, &p, &len, nullptr, nullptr, nullptr), VESK_REV_CRL_UNUSABLE);
  len = 0;
  EXPECT_EQ(CRL_loadCRL(revocationPeer().url("/inter.crl").c_str(), &p, &len, nullptr, nullptr, nullptr),
            VESK_REV_CRL_UNUSABLE);
  unsigned char* none = nullptr;
  len = 16;
  EXPECT_EQ(CRL_loadCRL(revocationPeer().url("/inter.crl").c_str(), &none, &len, nullptr, nullptr, nullptr),
            VESK_REV_CRL_UNUSABLE);
  EXPECT_EQ(CRL_loadCRL("file:///etc/passwd", &p, &len, nullptr, nullptr, nullptr), VESK_REV_CRL_UNUSABLE);
}

TEST(CrlLoad, CredentialsGoToTheServerOfTheAddressOnly) {
  RevocationPeer& peer = revocationPeer();
  peer.clearRequests();
  EXPECT_EQ(load(peer.url("/auth/inter.crl"), 1 << 20, "alice", "s3cret", "").code, 0);
  std::vector<RevocationPeer::Request> seen = peer.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].auth, "Basic YWxpY2U6czNjcmV0");  // alice:s3cret
  peer.clearRequests();
  EXPECT_EQ(load(peer.url("/to-host/localhost/auth/inter.crl"), 1 << 20, "alice", "s3cret", "").code,
            VESK_REV_SERVER);
  for (const RevocationPeer::Request& r : peer.requests()) EXPECT_FALSE(r.hasAuth) << r.host << r.path;
}

TEST(CrlLoad, ThePlainFamilysProxyCarriesDownloads) {
  RevocationPeer& peer = revocationPeer();
  ASSERT_EQ(SetProxy(("http://127.0.0.1:" + std::to_string(peer.port())).c_str()), 0);
  peer.clearRequests();
  const Load viaProxy = load("http://crl.invalid/inter.crl");
  ASSERT_EQ(ResetProxy(), 0);
  EXPECT_EQ(viaProxy.code, 0);
  EXPECT_EQ(viaProxy.crl, www("inter.crl"));
  ASSERT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(peer.requests()[0].path, "http://crl.invalid/inter.crl");
  EXPECT_EQ(load("http://crl.invalid/inter.crl").code, VESK_REV_SERVER);
  // Login at the proxy from the address's user information; the proxy asks for it.
  ASSERT_EQ(SetProxy(("http://puser:ppass@127.0.0.1:" + std::to_string(peer.port())).c_str()), 0);
  peer.clearRequests();
  const Load withLogin = load("http://needs-auth.invalid/inter.crl");
  ASSERT_EQ(SetProxy(""), 0);
  EXPECT_EQ(withLogin.code, 0);
  ASSERT_FALSE(peer.requests().empty());
  EXPECT_EQ(peer.requests().back().proxyAuth, "Basic cHVzZXI6cHBhc3M=");
  EXPECT_EQ(load("http://needs-auth.invalid/inter.crl").code, VESK_REV_SERVER);
}

// ---- judging a CRL

struct Pki {
  vesk::X509Ptr root, inter, fake;
  Pki() {
    root = cert("root");
    inter = cert("inter");
    fake = cert("fake-inter");
  }
  static vesk::X509Ptr cert(const std::string& name) {
    const std::string der = revocationPeer().der(name);
    return vesk::parseCertificate(bytes(der), der.size());
  }
};

vesk::CrlFinding judge(const std::string& crlFile, const std::string& certName, std::vector<X509*> trusted,
                       time_t at = k2025) {
  const std::string data = www(crlFile);
  const vesk::IndexedCrlPtr crl = vesk::indexedCrlOf(bytes(data), data.size());
  EXPECT_TRUE(crl) << crlFile;
  if (!crl) return {};
  vesk::X509Ptr cert = Pki::cert(certName);
  return vesk::findCertInCrl(cert.get(), *crl, trusted, at);
}

struct JudgeCase {
  const char* name;
  const char* crl;
  const char* cert;
  time_t at;
  int code;
  vesk_time revocationTime;
};

class CrlJudging : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(CrlJudging, CountsOnlyTheIssuersCompleteCrlInsideItsWindow) {
  const JudgeCase& c = GetParam();
  Pki pki;
  const vesk::CrlFinding f = judge(c.crl, c.cert, {pki.root.get(), pki.fake.get(), pki.inter.get()}, c.at);
  EXPECT_EQ(f.code, c.code);
  if (c.code == 0) {
    EXPECT_EQ(f.revocationTime, c.revocationTime);
  }
}

INSTANTIATE_TEST_SUITE_P(
    OpensslCrls, CrlJudging,
    ::testing::Values(
        JudgeCase{"not_listed", "inter.crl", "signer", k2025, 0, 0},
        JudgeCase{"listed", "inter.crl", "revoked", k2025, 0, kCrlRevocationTime},
        JudgeCase{"listed_pem", "inter.crl.pem", "revoked", k2025, 0, kCrlRevocationTime},
        JudgeCase{"before_this_update", "inter.crl", "signer", 1704067200 - 600, VESK_REV_CRL_EXPIRED, 0},
        JudgeCase{"this_update_within_leeway", "inter.crl", "signer", 1704067200 - 200, 0, 0},
        JudgeCase{"expired", "inter-expired.crl", "revoked", k2025, VESK_REV_CRL_EXPIRED, 0},
        JudgeCase{"expired_read_in_its_time", "inter-expired.crl", "signer", 1600000000, 0, 0},
        JudgeCase{"wrong_ca_same_name", "inter-wrongca.crl", "revoked", k2025, VESK_REV_CRL_MISMATCH, 0},
        JudgeCase{"other_issuer", "root.crl", "signer", k2025, VESK_REV_CRL_MISMATCH, 0},
        JudgeCase{"root_crl_for_inter", "root.crl", "inter", k2025, 0, 0},
        JudgeCase{"delta_crl", "inter-delta.crl", "revoked", k2025, VESK_REV_CRL_UNUSABLE, 0},
        JudgeCase{"only_ca_certificates", "inter-onlyca.crl", "signer", k2025, VESK_REV_CRL_UNUSABLE, 0},
        JudgeCase{"unknown_critical_extension", "inter-critical.crl", "signer", k2025, VESK_REV_CRL_UNUSABLE,
                  0},
        // The CRL number must not be critical (RFC 5280 5.2.3); `openssl verify -crl_check` refuses
        // the same CRL as well: "unhandled critical CRL extension".
        JudgeCase{"critical_crl_number", "inter-number-critical.crl", "signer", k2025, VESK_REV_CRL_UNUSABLE,
                  0},
        JudgeCase{"critical_crl_number_listed", "inter-number-critical.crl", "revoked", k2025,
                  VESK_REV_CRL_UNUSABLE, 0},
        // Limited to keyCompromise: a listing counts, an absence says nothing.
        JudgeCase{"some_reasons_listed", "inter-reasons.crl", "revoked", k2025, 0, kCrlRevocationTime},
        JudgeCase{"some_reasons_not_listed", "inter-reasons.crl", "signer", k2025, VESK_REV_CRL_UNUSABLE, 0},
        // A CRL that names its distribution point speaks for the certificates naming it.
        JudgeCase{"own_distribution_point", "inter-idp-own.crl", "signer", k2025, 0, 0},
        JudgeCase{"own_distribution_point_listed", "inter-idp-own.crl", "revoked", k2025, 0,
                  kCrlRevocationTime},
        JudgeCase{"other_distribution_point", "inter-idp-other.crl", "signer", k2025, VESK_REV_CRL_UNUSABLE,
                  0},
        // Entry extensions: a critical reason code and an invalidity date are understood; an
        // unknown critical one, or a certificate issuer (an indirect CRL), spoil the whole CRL.
        JudgeCase{"entry_extensions_known", "inter-entry-known.crl", "revoked", k2025, 0, kCrlInvalidityTime},
        JudgeCase{"entry_extensions_known_not_listed", "inter-entry-known.crl", "signer", k2025, 0, 0},
        JudgeCase{"entry_extension_unknown_critical", "inter-entry-critical.crl", "revoked", k2025,
                  VESK_REV_CRL_UNUSABLE, 0},
        JudgeCase{"entry_extension_unknown_critical_other", "inter-entry-critical.crl", "signer", k2025,
                  VESK_REV_CRL_UNUSABLE, 0},
        JudgeCase{"indirect", "inter-indirect.crl", "signer", k2025, VESK_REV_CRL_UNUSABLE, 0}),
    [](const ::testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.name); });

TEST(CrlJudging, TheIssuerMustComeFromTheTrustedCertificates) {
  Pki pki;
  EXPECT_EQ(judge("inter.crl", "revoked", {}).code, VESK_REV_ISSUER_MISSING);
  EXPECT_EQ(judge("inter.crl", "revoked", {pki.root.get()}).code, VESK_REV_ISSUER_MISSING);
  // The CA of the same name with another key issued neither the certificate nor the CRL.
  EXPECT_EQ(judge("inter.crl", "revoked", {pki.fake.get()}).code, VESK_REV_ISSUER_MISSING);
  EXPECT_EQ(judge("inter-wrongca.crl", "revoked", {pki.fake.get()}).code, VESK_REV_ISSUER_MISSING);
}

TEST(CrlParsing, TakesDerAndPemOnly) {
  const std::string der = www("inter.crl");
  EXPECT_TRUE(vesk::indexedCrlOf(bytes(der), der.size()));
  EXPECT_FALSE(vesk::indexedCrlOf(bytes(der), der.size() - 1));
  const std::string trailing = der + "x";
  EXPECT_FALSE(vesk::indexedCrlOf(bytes(trailing), trailing.size()));
  const std::string junk = "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n";
  EXPECT_FALSE(vesk::indexedCrlOf(bytes(junk), junk.size()));
  EXPECT_FALSE(vesk::indexedCrlOf(nullptr, 10));
  const std::string pem = www("inter.crl.pem");
  const vesk::IndexedCrlPtr fromPem = vesk::indexedCrlOf(bytes(pem), pem.size());
  ASSERT_TRUE(fromPem);
  EXPECT_EQ(fromPem->der(), der);
}

// The walk takes no CRL that OpenSSL's parser refuses: every octet of CRLs with entry
// extensions and a distribution point, replaced by values that break tags, lengths, object
// identifiers and times. Where both take it, both find the same entry.
TEST(CrlParsing, TakesNothingOpensslRefuses) {
  const vesk::X509Ptr revoked = Pki::cert("revoked");
  for (const char* name : {"inter-entry-known.crl", "inter-idp-own.crl", "inter.crl"}) {
    const std::string base = www(name);
    int taken = 0;
    for (size_t at = 0; at < base.size(); ++at) {
      const unsigned char was = static_cast<unsigned char>(base[at]);
      for (unsigned value : {0x00u, 0x01u, 0x1Fu, 0x30u, 0x7Fu, 0x80u, 0x81u, 0xFFu, was + 1u, was - 1u}) {
        std::string changed = base;
        changed[at] = static_cast<char>(value & 0xFF);
        if (changed == base) continue;
        const vesk::IndexedCrlPtr ours = vesk::IndexedCrl::fromDer(changed);
        if (!ours) continue;
        ++taken;
        const unsigned char* p = bytes(changed);
        vesk::X509CrlPtr openssl(d2i_X509_CRL(nullptr, &p, static_cast<long>(changed.size())));
        ASSERT_TRUE(openssl) << name << ": octet " << at << " set to " << (value & 0xFF);
        X509_REVOKED* entry = nullptr;
        const bool listed = X509_CRL_get0_by_cert(openssl.get(), &entry, revoked.get()) != 0;
        // OpenSSL's lookup compares the issuer's name too.
        const bool sameIssuer = X509_NAME_cmp(ours->issuer(), X509_get_issuer_name(revoked.get())) == 0;
        EXPECT_EQ(sameIssuer && ours->entryFor(X509_get0_serialNumber(revoked.get())) != nullptr, listed)
            << name << ": octet " << at << " set to " << (value & 0xFF);
      }
    }
    EXPECT_GT(taken, 0) << name;
  }
}

// The size query and the data call of CRL_getCRL (key store) or sslCRL_getCRL (CA directory).
struct Stored {
  int sizeCode = -1;
  int dataCode = -1;
  std::string crl;
};

Stored stored(const std::string& certName, const char* caDir) {
  const std::string cert = revocationPeer().der(certName);
  Stored out;
  int len = 12345;
  out.sizeCode = caDir ? sslCRL_getCRL(bytes(cert), static_cast<int>(cert.size()), nullptr, &len, caDir)
                       : CRL_getCRL(bytes(cert), static_cast<int>(cert.size()), nullptr, &len, nullptr);
  if (out.sizeCode != 0) {
    EXPECT_EQ(len, 0);
    return out;
  }
  std::vector<unsigned char> buffer(static_cast<size_t>(len));
  unsigned char* p = buffer.data();
  out.dataCode = caDir ? sslCRL_getCRL(bytes(cert), static_cast<int>(cert.size()), &p, &len, caDir)
                       : CRL_getCRL(bytes(cert), static_cast<int>(cert.size()), p, &len, nullptr);
  EXPECT_EQ(p, buffer.data());
  out.crl.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(len));
  return out;
}

// A folder of CRLs with certificates beside them, several CRLs in one PEM file, another issuer's
// CRL, junk, and an older CRL of the same issuer. The root's certificate lets the folder serve as
// the trusted store that verifies the root's CRL.
void fillCrlFolder(const std::string& dir) {
  const RevocationPeer& peer = revocationPeer();
  testutil::writeFile(dir + "/root.pem", testutil::readFile(peer.pkiPath("root.pem")));
  testutil::writeFile(dir + "/a-old.crl", www("inter-expired.crl"));
  testutil::writeFile(dir + "/b-mixed.pem", testutil::readFile(peer.pkiPath("inter.pem")) +
                                                testutil::readFile(peer.pkiPath("www/inter.crl.pem")));
  testutil::writeFile(dir + "/c-root.crl", www("root.crl"));
  testutil::writeFile(dir + "/d-junk.crl", "junk");
}

TEST(CrlStores, TheCaDirectoryGivesTheNewestCrlOfTheIssuer) {
  testutil::TempDir dir;
  fillCrlFolder(dir.path());
  const Stored forSigner = stored("signer", dir.path().c_str());
  EXPECT_EQ(forSigner.sizeCode, 0);
  EXPECT_EQ(forSigner.dataCode, 0);
  EXPECT_EQ(forSigner.crl, www("inter.crl"));
  EXPECT_EQ(stored("inter", dir.path().c_str()).crl, www("root.crl"));
  EXPECT_EQ(stored("signer", dir.file("nowhere").c_str()).sizeCode, VESK_REV_CRL_UNUSABLE);
  EXPECT_EQ(stored("signer", "").sizeCode, VESK_REV_CRL_UNUSABLE);
  std::filesystem::remove(dir.file("c-root.crl"));
  EXPECT_EQ(stored("inter", dir.path().c_str()).sizeCode, VESK_REV_CRL_UNUSABLE) << "no CRL of its issuer";
}

TEST(CrlStores, TheKeyStoreGivesTheNewestCrlOfTheIssuer) {
  testutil::TempDir dir;
  testutil::ScopedEnv keyStore("VESKAPI_KEYSTORE", dir.path().c_str());
  EXPECT_EQ(stored("signer", nullptr).sizeCode, VESK_REV_CRL_UNUSABLE) << "no crl/ folder";
  std::filesystem::create_directories(dir.file("crl"));
  fillCrlFolder(dir.file("crl"));
  std::filesystem::create_directories(dir.file("ca"));
  for (const char* name : {"root", "inter"})
    testutil::writeFile(dir.file("ca/") + name + ".pem",
                        testutil::readFile(revocationPeer().pkiPath(name) + ".pem"));
  const Stored forSigner = stored("signer", nullptr);
  EXPECT_EQ(forSigner.sizeCode, 0);
  EXPECT_EQ(forSigner.dataCode, 0);
  EXPECT_EQ(forSigner.crl, www("inter.crl"));
}

TEST(CrlStores, ACrlThatNoLongerFitsIsRefused) {
  testutil::TempDir dir;
  fillCrlFolder(dir.path());
  const std::string cert = revocationPeer().der("signer");
  std::vector<unsigned char> buffer(16);
  unsigned char* p = buffer.data();
  int len = static_cast<int>(buffer.size());
  EXPECT_EQ(sslCRL_getCRL(bytes(cert), static_cast<int>(cert.size()), &p, &len, dir.path().c_str()),
            VESK_REV_CRL_UNUSABLE);
  EXPECT_EQ(len, 0);
  unsigned char* none = nullptr;
  len = 100000;
  EXPECT_EQ(sslCRL_getCRL(bytes(cert), static_cast<int>(cert.size()), &none, &len, dir.path().c_str()),
            VESK_REV_CRL_UNUSABLE);
  EXPECT_EQ(CRL_getCRL(bytes(cert), static_cast<int>(cert.size()), nullptr, nullptr, nullptr),
            VESK_REV_CRL_UNUSABLE);
}

TEST(CrlStores, TheStateOfAStoreWithoutCrlNeedsACertificate) {
  testutil::TempDir dir;
  const std::string cert = revocationPeer().der("signer");
  EXPECT_EQ(CRL_getCRLStoreState(nullptr, 0), VESK_E_ARGUMENT);
  EXPECT_EQ(sslCRL_getCRLStoreState(bytes(cert), static_cast<int>(cert.size()) - 1, dir.path().c_str()),
            VESK_E_ARGUMENT);
  EXPECT_EQ(sslCRL_getCRLStoreState(bytes(cert), static_cast<int>(cert.size()), nullptr),
            VESK_CRL_STORE_EMPTY);
  fillCrlFolder(dir.path());
  EXPECT_EQ(sslCRL_getCRLStoreState(bytes(cert), static_cast<int>(cert.size()), dir.path().c_str()),
            VESK_CRL_STORE_ISSUER);
}

}  // namespace
