// Which CRL of a store speaks for a signer, through the library's detached-signature check with
// the CRL step on the store (method 1): the key store's crl/ folder (plain family) and the CA
// directory (SSL family). Beside the issuer's valid CRL lie CRLs made now by python cryptography
// (tests/pki/make-crl.py): CRLs in the issuer's name signed by another key, an expired CRL newer
// than the valid one, a delta CRL. Each case names what `openssl verify -crl_check` says of the
// same signer with the same CRLs, and the test asks openssl too.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/Revokation.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include <vesk/chain.h>
#include <vesk/revocation.h>

#include "crlocsp/CrlCheck.h"
#include "crlocsp/CrlStore.h"
#include "crlocsp/IndexedCrl.h"
#include "trust/TrustStore.h"

#include "support/LogLines.h"
#include "support/RevocationPeer.h"
#include "support/SettledFiles.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testutil::revocationPeer;
using testutil::U;
using veskapi::core::CCertRaw;
using veskapi::core::CDetachedVerificationResult;
using veskapi::core::CInputDescriptor;
using veskapi::core::CRevokation;
using veskapi::core::CSignatureProvider;
using veskapi::core::CVerificationDescriptor;

constexpr int kChoiceRevoked = static_cast<int>(0x80000004u);

enum class ChoiceVerdict { Good, Revoked, Refused };

const char* choiceVerdictName(ChoiceVerdict v) {
  switch (v) {
    case ChoiceVerdict::Good:
      return "good";
    case ChoiceVerdict::Revoked:
      return "revoked";
    default:
      return "refused";
  }
}

// The CRLs a case may put into the store, made once per test program.
class ChoiceCrls {
 public:
  ChoiceCrls() {
    const testutil::RevocationPeer& peer = revocationPeer();
    const std::string other = m_dir.file("other.key");
    bool ok = false;
    testutil::openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", other},
                      &ok);
    EXPECT_TRUE(ok);
    const long now = static_cast<long>(time(nullptr));
    const std::string signer = "0x" + serialOf("signer");
    const std::string inter = peer.pkiPath("inter.key");
    testutil::writeFile(path("valid"), testutil::readFile(peer.pkiPath("www/inter.crl")));
    // In the issuer's name, newer than the valid CRL, signed by another key.
    make("forged-empty", other, now - 3600, now + 30 * 86400, {});
    make("forged-listing-signer", other, now - 3600, now + 30 * 86400, {signer});
    // The issuer's own, newer than the valid one, but its window ended in February 2025.
    make("expired-newer", inter, 1735689600, 1738368000, {});
    make("delta", inter, now - 3600, now + 30 * 86400, {}, {"--delta", "1", "--number", "2"});
    // The issuer's own, of one size: one lists the signer, the other a serial of the same length.
    std::string neighbour = signer;
    neighbour.back() = neighbour.back() == '1' ? '2' : '1';
    make("listing-signer", inter, now - 3600, now + 30 * 86400, {signer});
    make("listing-neighbour", inter, now - 3600, now + 30 * 86400, {neighbour});
    // Many of the issuer's own, all older than the CRLs above and of their size, each listing the
    // neighbour: copy i's thisUpdate lies i minutes before manyLast().
    m_manyLast = now - 7200;
    m_manyNext = now + 30 * 86400;
    make(m_dir.file("many"), inter, m_manyLast, m_manyNext, {neighbour},
         {"--copies", std::to_string(kManyCopies)});
  }

  std::string path(const std::string& name) const { return m_dir.file(name + ".crl"); }
  // Copy `i` of the many (0 the newest).
  std::string manyPath(int i) const {
    char name[16];
    std::snprintf(name, sizeof name, "%05d.crl", i);
    return m_dir.file("many/") + name;
  }
  long manyLast() const { return m_manyLast; }
  long manyNext() const { return m_manyNext; }
  static constexpr int kManyCopies = 36;

 private:
  static std::string serialOf(const std::string& cert) {
    const std::string out =
        testutil::openssl({"x509", "-in", revocationPeer().pkiPath(cert + ".pem"), "-noout", "-serial"});
    const size_t eq = out.find('=');
    std::string hex = eq == std::string::npos ? out : out.substr(eq + 1);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    return hex;
  }

  // The CRL `name`, or a folder of them when `extra` asks for copies (`name` is then its path).
  void make(const std::string& name, const std::string& key, long last, long next,
            const std::vector<std::string>& listed, const std::vector<std::string>& extra = {}) {
    const bool copies = std::find(extra.begin(), extra.end(), "--copies") != extra.end();
    std::vector<std::string> argv{"/usr/bin/python3",
                                  std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/make-crl.py",
                                  copies ? name : path(name),
                                  "--issuer",
                                  revocationPeer().pkiPath("inter.pem"),
                                  "--key",
                                  key,
                                  "--last",
                                  std::to_string(last),
                                  "--next",
                                  std::to_string(next)};
    for (const std::string& serial : listed) {
      argv.push_back("--revoke");
      argv.push_back(serial + ":" + std::to_string(last));
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string out;
    EXPECT_EQ(testutil::run(argv, &out), 0) << out;
  }

  testutil::TempDir m_dir;
  long m_manyLast = 0;
  long m_manyNext = 0;
};

const ChoiceCrls& choiceCrls() {
  static ChoiceCrls crls;
  return crls;
}

// A key store (ca/ and crl/) and a CA directory that trust the peer's PKI and hold `crls`.
class CrlStoresWith {
 public:
  explicit CrlStoresWith(const std::vector<std::string>& crls)
      : m_env("VESKAPI_KEYSTORE", m_keyStore.path().c_str()) {
    const testutil::RevocationPeer& peer = revocationPeer();
    std::filesystem::create_directories(m_keyStore.file("ca"));
    std::filesystem::create_directories(m_keyStore.file("crl"));
    for (const char* name : {"root", "inter"}) {
      testutil::writeFile(m_keyStore.file("ca/") + name + ".pem",
                          testutil::readFile(peer.pkiPath(name) + ".pem"));
      testutil::writeFile(m_caDir.file(name) + ".pem", testutil::readFile(peer.pkiPath(name) + ".pem"));
    }
    // Named so that the valid CRL sorts first: file order decides nothing.
    for (size_t i = 0; i < crls.size(); ++i) {
      const std::string name = std::string(1, static_cast<char>('a' + i)) + "-" + crls[i] + ".crl";
      const std::string bytes = testutil::readFile(choiceCrls().path(crls[i]));
      testutil::writeFile(m_keyStore.file("crl/") + name, bytes);
      testutil::writeFile(m_caDir.file(name), bytes);
    }
  }
  std::string caDir() const { return m_caDir.path(); }
  std::string crlFolder() const { return m_keyStore.file("crl"); }
  std::string caFolder() const { return m_keyStore.file("ca"); }

  // Writes `bytes` as `name` into both CRL folders.
  void put(const std::string& name, const std::string& bytes) const {
    testutil::writeFile(m_keyStore.file("crl/") + name, bytes);
    testutil::writeFile(m_caDir.file(name), bytes);
  }
  // The many CRLs of ChoiceCrls into both folders, copy i as manyName(i): half of them sort before
  // the CRLs the constructor wrote, half after.
  void putMany() const {
    for (int i = 0; i < ChoiceCrls::kManyCopies; ++i)
      put(manyName(i), testutil::readFile(choiceCrls().manyPath(i)));
  }
  static std::string manyName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "%c-%02d.crl", i % 2 ? 'z' : '0', i);
    return name;
  }

 private:
  testutil::TempDir m_keyStore;
  testutil::TempDir m_caDir;
  testutil::ScopedEnv m_env;
};

// What the library's detached-signature check answers for a CMS that `signer` made now.
// The result code of the library's check; `appError` (when given) receives its application error.
int choiceLibraryCheck(const CrlStoresWith& stores, const std::string& signer, bool ssl,
                       std::string* appError = nullptr) {
  const testutil::RevocationPeer& peer = revocationPeer();
  testutil::TempDir dir;
  testutil::writeFile(dir.file("doc.txt"), "Rechnung 2026-0815\n");
  bool ok = false;
  testutil::openssl(
      {"cms", "-sign", "-binary", "-in", dir.file("doc.txt"), "-signer", peer.pkiPath(signer + ".pem"),
       "-inkey", peer.pkiPath("signer.key"), "-certfile", peer.pkiPath("inter.pem"), "-md", "sha256",
       "-outform", "DER", "-out", dir.file("doc.p7s")},
      &ok);
  EXPECT_TRUE(ok);
  CVerificationDescriptor descriptor;
  descriptor.setSSLActive(ssl);
  if (ssl) descriptor.setSslCaPath(U(stores.caDir()));
  descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
  descriptor.setVerificationMethod(veskapi::core::CSP_CHECK);
  descriptor.setVerificationObject(veskapi::core::VO_ALL_STEPS);
  CSignatureProvider provider(wxS("tests"));
  CInputDescriptor input(U(dir.file("doc.txt")), U(dir.file("doc.p7s")));
  std::unique_ptr<CDetachedVerificationResult> result(provider.CheckDetachedSignature(&input, &descriptor));
  if (appError)
    *appError = result && result->isAppErrorOccured() ? testutil::B(result->getAppErrorMessage()) : "";
  return result ? result->getErrorCode() : -1;
}

ChoiceVerdict choiceVerdictOf(int code) {
  if (code == 0) return ChoiceVerdict::Good;
  return code == kChoiceRevoked ? ChoiceVerdict::Revoked : ChoiceVerdict::Refused;
}

// What `openssl verify -crl_check` says of `signer` with these CRLs.
ChoiceVerdict choiceOpensslVerdict(const std::vector<std::string>& crls, const std::string& signer) {
  const testutil::RevocationPeer& peer = revocationPeer();
  testutil::TempDir dir;
  testutil::writeFile(dir.file("chain.pem"), testutil::readFile(peer.pkiPath("root.pem")) +
                                                 testutil::readFile(peer.pkiPath("inter.pem")));
  // Its findings go to the error output.
  std::string command = "openssl verify -crl_check -CAfile '" + dir.file("chain.pem") + "'";
  for (const std::string& crl : crls) command += " -CRLfile '" + choiceCrls().path(crl) + "'";
  command += " '" + peer.pkiPath(signer + ".pem") + "' 2>&1";
  std::string out;
  const int status = testutil::run({"sh", "-c", command}, &out);
  if (status == 0 && out.find(": OK") != std::string::npos) return ChoiceVerdict::Good;
  return out.find("certificate revoked") != std::string::npos ? ChoiceVerdict::Revoked
                                                              : ChoiceVerdict::Refused;
}

struct ChoiceCase {
  const char* name;
  std::vector<std::string> crls;
  const char* signer;
  ChoiceVerdict ours;
  ChoiceVerdict openssl;
  // The store holds besides the issuer's many older CRLs (ChoiceCrls' copies, which list only the
  // signer's neighbour), in file order around `crls`; openssl is not asked then.
  bool amongMany = false;
};

class CrlChoice : public ::testing::TestWithParam<std::tuple<ChoiceCase, bool>> {};

TEST_P(CrlChoice, OnlyCrlsThatVerifyAndHoldNowDecide) {
  const ChoiceCase& c = std::get<0>(GetParam());
  const bool ssl = std::get<1>(GetParam());
  if (!c.amongMany) {
    EXPECT_EQ(choiceOpensslVerdict(c.crls, c.signer), c.openssl) << "openssl verify -crl_check";
  }
  const CrlStoresWith stores(c.crls);
  if (c.amongMany) stores.putMany();
  const int code = choiceLibraryCheck(stores, c.signer, ssl);
  EXPECT_EQ(choiceVerdictOf(code), c.ours)
      << choiceVerdictName(c.ours) << " expected, code " << std::hex << code;
  if (c.ours == ChoiceVerdict::Refused) {
    // Refused as the store without any CRL refuses.
    const CrlStoresWith none({});
    EXPECT_EQ(code, choiceLibraryCheck(none, c.signer, ssl));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, CrlChoice,
    ::testing::Combine(
        ::testing::Values(
            // openssl takes the newest CRL and answers "CRL signature failure".
            ChoiceCase{"valid_and_newer_forged_empty",
                       {"valid", "forged-empty"},
                       "signer",
                       ChoiceVerdict::Good,
                       ChoiceVerdict::Refused},
            ChoiceCase{"valid_and_forged_listing_signer",
                       {"valid", "forged-listing-signer"},
                       "signer",
                       ChoiceVerdict::Good,
                       ChoiceVerdict::Refused},
            ChoiceCase{"valid_and_expired_newer",
                       {"valid", "expired-newer"},
                       "signer",
                       ChoiceVerdict::Good,
                       ChoiceVerdict::Good},
            // The valid CRL lists it; the forged newer one, which does not, proves nothing.
            ChoiceCase{"revoked_valid_and_newer_forged",
                       {"valid", "forged-empty"},
                       "revoked",
                       ChoiceVerdict::Revoked,
                       ChoiceVerdict::Refused},
            ChoiceCase{"revoked_valid_and_expired_newer",
                       {"valid", "expired-newer"},
                       "revoked",
                       ChoiceVerdict::Revoked,
                       ChoiceVerdict::Revoked},
            // openssl: "CRL signature failure".
            ChoiceCase{
                "only_forged", {"forged-empty"}, "signer", ChoiceVerdict::Refused, ChoiceVerdict::Refused},
            // The expired CRL alone answers: expired (openssl: "CRL has expired").
            ChoiceCase{
                "only_expired", {"expired-newer"}, "signer", ChoiceVerdict::Refused, ChoiceVerdict::Refused},
            // Deltas are not applied to their base: a delta is refused, and a newer delta leaves
            // no complete CRL that is the newest word. openssl 3.0 takes the delta alone as if
            // it were complete, and beside the base takes the base.
            ChoiceCase{"only_delta", {"delta"}, "signer", ChoiceVerdict::Refused, ChoiceVerdict::Good},
            ChoiceCase{"valid_and_newer_delta",
                       {"valid", "delta"},
                       "signer",
                       ChoiceVerdict::Refused,
                       ChoiceVerdict::Good},
            // Among many older CRLs of the issuer the newest that verifies decides as it does alone.
            ChoiceCase{"many", {}, "signer", ChoiceVerdict::Good, ChoiceVerdict::Good, true},
            ChoiceCase{"many_and_newer_listing_signer",
                       {"listing-signer"},
                       "signer",
                       ChoiceVerdict::Revoked,
                       ChoiceVerdict::Revoked,
                       true},
            ChoiceCase{"many_and_newer_forged_listing_signer",
                       {"forged-listing-signer"},
                       "signer",
                       ChoiceVerdict::Good,
                       ChoiceVerdict::Good,
                       true},
            ChoiceCase{"many_newer_listing_signer_and_forged_empty",
                       {"forged-empty", "listing-signer"},
                       "signer",
                       ChoiceVerdict::Revoked,
                       ChoiceVerdict::Revoked,
                       true},
            ChoiceCase{"many_and_newer_delta",
                       {"delta"},
                       "signer",
                       ChoiceVerdict::Refused,
                       ChoiceVerdict::Refused,
                       true}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<ChoiceCase, bool>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_ca_directory" : "_key_store");
    });

TEST(CrlChoiceLog, IgnoredCrlsAreNamedInTheLog) {
  const CrlStoresWith stores({"valid", "forged-listing-signer"});
  testutil::LogLines log(CCertRaw::m_logger, log4cxx::Level::getInfo());
  EXPECT_EQ(choiceLibraryCheck(stores, "signer", false), 0);
  EXPECT_EQ(log.count(log4cxx::Level::WARN_INT,
                      "whose signature does not verify with the issuer; they were ignored"),
            1)
      << testing::PrintToString(log.texts());
  const std::string cert = revocationPeer().der("signer");
  EXPECT_EQ(CRL_getCRLStoreState(testutil::bytes(cert), testutil::size(cert)), VESK_CRL_STORE_ISSUER_IGNORED);
  const CrlStoresWith forgedOnly({"forged-empty"});
  EXPECT_EQ(CRL_getCRLStoreState(testutil::bytes(cert), testutil::size(cert)), VESK_CRL_STORE_UNVERIFIED);
  EXPECT_EQ(sslCRL_getCRLStoreState(testutil::bytes(cert), testutil::size(cert), forgedOnly.caDir().c_str()),
            VESK_CRL_STORE_UNVERIFIED);
}

// A file over the size limit is not read; its head names the issuer, so no CRL of the store
// speaks for the signer, and the log says which limit and which folder. The file is sparse.
TEST(CrlChoiceLog, AFileOverTheLimitThatNamesTheIssuerRefusesWithItsReason) {
  const CrlStoresWith stores({"valid"});
  const std::string head = testutil::readFile(choiceCrls().path("forged-empty"));
  for (const std::string& folder : {stores.crlFolder(), stores.caDir()}) {
    const std::string big = folder + "/z-big.crl";
    testutil::writeFile(big, head);
    std::filesystem::resize_file(big, static_cast<std::uintmax_t>(VESK_CRL_FILE_MAX_BYTES) + 1);
  }
  const std::string cert = revocationPeer().der("signer");
  EXPECT_EQ(CRL_getCRLStoreState(testutil::bytes(cert), testutil::size(cert)), VESK_CRL_STORE_TOO_LARGE);
  EXPECT_EQ(sslCRL_getCRLStoreState(testutil::bytes(cert), testutil::size(cert), stores.caDir().c_str()),
            VESK_CRL_STORE_TOO_LARGE);
  int length = 0;
  EXPECT_EQ(CRL_getCRL(testutil::bytes(cert), testutil::size(cert), nullptr, &length, nullptr),
            VESK_REV_CRL_UNUSABLE);
  // In the CA directory the file is a CRL beside the certificates, past the certificates' own
  // limit too: it is the CRL store's to name, not a certificate the trusted store left out.
  const char* storeText = nullptr;
  EXPECT_NE(sslCERT_getTrustStoreState(&storeText, stores.caDir().c_str()), VESK_CHAIN_STORE_LIMIT)
      << (storeText ? storeText : "");
  testutil::LogLines log(CCertRaw::m_logger, log4cxx::Level::getWarn());
  // The result says why it could not judge the signer: the file, the limit and the folder.
  std::string why;
  EXPECT_NE(choiceLibraryCheck(stores, "signer", false, &why), 0);
  EXPECT_EQ(why,
            "the key store's crl/ folder holds z-big.crl, larger than 256 MiB, the limit of a CRL file; it "
            "was not read");
  EXPECT_EQ(
      log.count(log4cxx::Level::WARN_INT, "the key store's crl/ folder holds a file larger than 256 MiB"), 1)
      << testing::PrintToString(log.texts());
  EXPECT_NE(choiceLibraryCheck(stores, "signer", true, &why), 0);
  EXPECT_EQ(why, "the CA directory " + stores.caDir() +
                     " holds z-big.crl, larger than 256 MiB, the limit of a CRL file; it was not read");
  EXPECT_EQ(log.count(log4cxx::Level::WARN_INT,
                      "the CA directory " + stores.caDir() + " holds a file larger than 256 MiB"),
            1)
      << testing::PrintToString(log.texts());
  // The root's CRL is not this file's business: a certificate the root issued has none either way.
  std::filesystem::remove(stores.crlFolder() + "/z-big.crl");
  EXPECT_EQ(CRL_getCRLStoreState(testutil::bytes(cert), testutil::size(cert)), VESK_CRL_STORE_ISSUER);
}

// Waits until what a test just wrote into the stores lies far enough in the past for a read of it
// to be kept.
void waitUntilSettled(const CrlStoresWith& stores) {
  for (const std::string& folder : {stores.caDir(), stores.crlFolder(), stores.caFolder()})
    testutil::waitUntilSettled(folder);
}

// Writes `bytes` over the file in place, then sets its times back as tools that keep times do.
void rewriteKeepingTimes(const std::string& file, const std::string& bytes) {
  struct stat old {};
  ASSERT_EQ(::stat(file.c_str(), &old), 0);
  const int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  const struct timespec times[2] = {old.st_atim, old.st_mtim};
  EXPECT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

// The signer judged, in this program's copy of the platform's code, by the CRL the CA directory
// of `stores` chooses for it, with the peer's root and issuing CA trusted.
class SignerByCaDirectory {
 public:
  explicit SignerByCaDirectory(const CrlStoresWith& stores) : m_caDir(stores.caDir()) {
    std::vector<vesk::X509Ptr> trusted;
    for (const char* name : {"root", "inter"}) {
      const std::string der = revocationPeer().der(name);
      trusted.push_back(vesk::parseCertificate(testutil::bytes(der), der.size()));
    }
    m_store = vesk::TrustStore::fromCertificates(std::move(trusted));
  }

  // The signer's revocation time in the chosen CRL (0: not listed); -5 when no CRL was chosen.
  // `ignored`, when given, receives how many of the issuer's CRLs did not verify.
  vesk_time revokedAt(int* ignored = nullptr) const {
    const vesk::CrlChoice choice =
        vesk::chooseCrl(*vesk::crlFolder(m_caDir, nullptr, true), m_signer.get(), *m_store, time(nullptr));
    if (ignored) *ignored = choice.ignored;
    vesk_time revoked = -5;
    EXPECT_TRUE(choice.crl);
    if (!choice.crl) return revoked;
    EXPECT_EQ(vesk::findCertInCrlCall(testutil::bytes(m_signerDer), testutil::size(m_signerDer),
                                      reinterpret_cast<const unsigned char*>(choice.crl->der().data()),
                                      static_cast<int>(choice.crl->der().size()), &revoked, *m_store),
              0);
    return revoked;
  }

 private:
  std::string m_caDir;
  std::string m_signerDer = revocationPeer().der("signer");
  vesk::X509Ptr m_signer = vesk::parseCertificate(testutil::bytes(m_signerDer), m_signerDer.size());
  vesk::TrustStorePtr m_store;
};

// Later choices and judgments against the same CRLs walk and verify nothing again. (The counter
// is this program's copy of the platform's code, so the calls are made here, not in the
// platform's objects.)
TEST(CrlChoiceCost, ACrlIsWalkedAndVerifiedOncePerProcess) {
  const CrlStoresWith stores({"valid", "forged-empty"});
  const SignerByCaDirectory signer(stores);
  const auto judge = [&] {
    int ignored = -1;
    EXPECT_EQ(signer.revokedAt(&ignored), 0);
    EXPECT_EQ(ignored, 1);
  };
  const size_t before = vesk::IndexedCrl::verificationsMade();
  judge();
  const size_t after = vesk::IndexedCrl::verificationsMade();
  EXPECT_EQ(after - before, 2u) << "the valid CRL and the forged one, once each";
  judge();
  judge();
  EXPECT_EQ(vesk::IndexedCrl::verificationsMade(), after);
}

// A CRL rewritten in place to bytes of the same size, its modification time set back as tools
// that keep times do, is read again: the store knows a file by its change time too.
TEST(CrlChoiceCost, ARewriteThatRestoresTheModificationTimeIsReadAgain) {
  const std::string before = testutil::readFile(choiceCrls().path("listing-neighbour"));
  const std::string after = testutil::readFile(choiceCrls().path("listing-signer"));
  ASSERT_EQ(before.size(), after.size());
  const CrlStoresWith stores({"listing-neighbour"});
  const std::string file = stores.caDir() + "/a-listing-neighbour.crl";
  const SignerByCaDirectory signer(stores);
  waitUntilSettled(stores);
  EXPECT_EQ(signer.revokedAt(), 0);
  rewriteKeepingTimes(file, after);
  // Past the time between two looks at the folder's files.
  std::this_thread::sleep_for(vesk::kFolderRecheckInterval + std::chrono::milliseconds(200));
  EXPECT_NE(signer.revokedAt(), 0);
}

// ---- Many CRLs of one issuer

// A settled folder of many CRLs answers from what it learned at the first choice, yet by the time
// of each call and the trusted keys of each call; a file rewritten in place or renamed over
// afterwards is read anew. The choices are made in this program's copy of the platform's code
// (whose verifications the counter counts), the verdicts by the library in both families.
TEST(CrlChoiceCost, AnUnchangedFolderOfManyAnswersFromMemoryAndAChangedFileIsReadAgain) {
  const std::string listing = testutil::readFile(choiceCrls().path("listing-signer"));
  const std::string copy17 = testutil::readFile(choiceCrls().manyPath(17));
  ASSERT_EQ(listing.size(), copy17.size());
  const CrlStoresWith stores({});
  stores.putMany();
  const std::string signerDer = revocationPeer().der("signer");
  const vesk::X509Ptr signer = vesk::parseCertificate(testutil::bytes(signerDer), signerDer.size());
  std::vector<vesk::X509Ptr> chain, rootOnly;
  for (const char* name : {"root", "inter"}) {
    const std::string der = revocationPeer().der(name);
    chain.push_back(vesk::parseCertificate(testutil::bytes(der), der.size()));
  }
  rootOnly.push_back(vesk::X509Ptr(X509_dup(chain.front().get())));
  const vesk::TrustStorePtr trusted = vesk::TrustStore::fromCertificates(std::move(chain));
  const vesk::TrustStorePtr withoutIssuer = vesk::TrustStore::fromCertificates(std::move(rootOnly));
  const auto choose = [&](const vesk::TrustStore& store, time_t now) {
    return vesk::chooseCrl(*vesk::crlFolder(stores.caDir(), nullptr, true), signer.get(), store, now);
  };
  const auto chosen = [](const vesk::CrlChoice& choice) { return choice.crl ? choice.crl->der() : "none"; };
  const auto copy = [](int i) { return testutil::readFile(choiceCrls().manyPath(i)); };
  const time_t last = choiceCrls().manyLast();
  waitUntilSettled(stores);

  const size_t before = vesk::IndexedCrl::verificationsMade();
  vesk::CrlChoice choice = choose(*trusted, last + 60);
  const size_t first = vesk::IndexedCrl::verificationsMade() - before;
  EXPECT_LE(first, static_cast<size_t>(ChoiceCrls::kManyCopies));
  EXPECT_EQ(choice.inIssuersName, ChoiceCrls::kManyCopies);
  EXPECT_EQ(choice.ignored, 0);
  EXPECT_TRUE(chosen(choice) == copy(0)) << "the newest";
  // Copy i began i minutes before `last`: with the leeway, copies 0 and 1 lie in the future.
  EXPECT_TRUE(chosen(choose(*trusted, last - 60 - vesk::kClockSkewSeconds - 1)) == copy(2));
  // Past every window, the newest (which the judging answers as expired).
  choice = choose(*trusted, choiceCrls().manyNext() + vesk::kClockSkewSeconds + 1);
  EXPECT_TRUE(chosen(choice) == copy(0));
  // Without the issuer among the trusted certificates none of them verifies.
  choice = choose(*withoutIssuer, last + 60);
  EXPECT_FALSE(choice.crl);
  EXPECT_EQ(choice.ignored, ChoiceCrls::kManyCopies);
  EXPECT_EQ(vesk::crlStoreState(choice), VESK_CRL_STORE_UNVERIFIED);
  EXPECT_TRUE(chosen(choose(*trusted, last + 60)) == copy(0));
  EXPECT_EQ(vesk::IndexedCrl::verificationsMade() - before, first) << "no signature verified twice";
  for (const bool ssl : {false, true}) EXPECT_EQ(choiceLibraryCheck(stores, "signer", ssl), 0);

  // Rewritten in place to a newer CRL that lists the signer, its modification time set back: no
  // name changed, only the file's change time tells.
  for (const std::string& folder : {stores.crlFolder(), stores.caDir()})
    rewriteKeepingTimes(folder + "/" + CrlStoresWith::manyName(17), listing);
  std::this_thread::sleep_for(vesk::kFolderRecheckInterval + std::chrono::milliseconds(200));
  EXPECT_TRUE(chosen(choose(*trusted, time(nullptr))) == listing);
  for (const bool ssl : {false, true}) EXPECT_EQ(choiceLibraryCheck(stores, "signer", ssl), kChoiceRevoked);

  // Renamed over with its old bytes: the newest copy decides again.
  for (const std::string& folder : {stores.crlFolder(), stores.caDir()}) {
    testutil::writeFile(folder + "/new.tmp", copy17);
    ASSERT_EQ(
        std::rename((folder + "/new.tmp").c_str(), (folder + "/" + CrlStoresWith::manyName(17)).c_str()), 0);
  }
  EXPECT_TRUE(chosen(choose(*trusted, time(nullptr))) == copy(0));
  for (const bool ssl : {false, true}) EXPECT_EQ(choiceLibraryCheck(stores, "signer", ssl), 0);
}

// ---- The store's CRL kept by the library between checks

constexpr vesk_time kChoiceRevokedAt = 1717243200;  // the peer's revoked certificate, 2024-06-01 12:00 UTC

// A certificate of the peer's PKI (its DER) checked against the store alone (method 1), through
// the SSL family on the CA directory with `ssl`; the object holds the check's record.
struct StoreCheck {
  int code = -1;
  std::unique_ptr<CCertRaw> cert;
  const CRevokation* record() const { return cert->getRevokation(); }
  std::string bytes() const {
    const CRevokation* r = record();
    return r ? std::string(reinterpret_cast<const char*>(r->getResponseBlob()), r->getResponseLength()) : "";
  }
};

std::unique_ptr<CCertRaw> storeCertificate(const CrlStoresWith& stores, std::string der, bool ssl) {
  auto cert =
      std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()),
                                 CCertRaw::CERT, -1, -1, wxEmptyString, ssl);
  if (ssl) cert->setSSLCaPath(U(stores.caDir()));
  return cert;
}

int runStoreCheck(CCertRaw& cert) {
  wxDateTime time;
  return cert.CheckRevocation(veskapi::core::CSP_CHECK, wxEmptyString, &time, wxEmptyString, wxEmptyString,
                              wxEmptyString, 15000, false);
}

StoreCheck storeCheck(const CrlStoresWith& stores, std::string der, bool ssl) {
  StoreCheck check;
  check.cert = storeCertificate(stores, std::move(der), ssl);
  check.code = runStoreCheck(*check.cert);
  return check;
}

std::string sha256HexOfFile(const std::string& path) {
  const std::string out = testutil::openssl({"dgst", "-sha256", "-r", path});
  return out.substr(0, out.find(' '));
}

class CrlStoreKept : public ::testing::TestWithParam<bool> {};

// The store names the CRL it hands out by the SHA-256 of its DER, and judges it by that name as
// it judges the bytes; another name is refused.
TEST_P(CrlStoreKept, TheStoreNamesItsCrlByItsDigestAndJudgesItByThatName) {
  const bool ssl = GetParam();
  const CrlStoresWith stores({"valid"});
  const std::string caDir = stores.caDir();
  const std::string crl = testutil::readFile(choiceCrls().path("valid"));
  for (const auto& [name, expected] :
       {std::pair<const char*, vesk_time>{"signer", 0}, {"revoked", kChoiceRevokedAt}}) {
    SCOPED_TRACE(name);
    const std::string der = revocationPeer().der(name);
    unsigned char id[VESK_CRL_ID_LENGTH] = {};
    int length = -1;
    ASSERT_EQ(ssl ? sslCRL_getCRLId(testutil::bytes(der), testutil::size(der), id, &length, caDir.c_str())
                  : CRL_getCRLId(testutil::bytes(der), testutil::size(der), id, &length),
              0);
    EXPECT_EQ(length, testutil::size(crl));
    EXPECT_EQ(testutil::hexOf(id, sizeof id), sha256HexOfFile(choiceCrls().path("valid")));
    const auto judge = [&](const unsigned char* given) {
      vesk_time revoked = -5;
      const int code =
          ssl ? sslCRL_FindCertInStoreCrl(testutil::bytes(der), testutil::size(der), given, &revoked,
                                          caDir.c_str())
              : CRL_FindCertInStoreCrl(testutil::bytes(der), testutil::size(der), given, &revoked);
      return std::make_pair(code, revoked);
    };
    EXPECT_EQ(judge(id), std::make_pair(0, expected));
    vesk_time byBytes = -5;
    EXPECT_EQ(ssl ? sslCRL_FindCertInCrl(testutil::bytes(der), testutil::size(der), testutil::bytes(crl),
                                         testutil::size(crl), &byBytes, caDir.c_str())
                  : CRL_FindCertInCrl(testutil::bytes(der), testutil::size(der), testutil::bytes(crl),
                                      testutil::size(crl), &byBytes),
              0);
    EXPECT_EQ(byBytes, expected);
    id[VESK_CRL_ID_LENGTH - 1] ^= 1;
    EXPECT_EQ(judge(id), std::make_pair(VESK_REV_CRL_UNUSABLE, vesk_time{-5}));
    EXPECT_EQ(judge(nullptr), std::make_pair(VESK_REV_CRL_UNUSABLE, vesk_time{-5}));
  }
}

// A later check against the unchanged CRL shares the first check's bytes (no copy out of the
// platform into a buffer of its own), with the same verdicts: the revoked signer stays refused.
TEST_P(CrlStoreKept, ALaterCheckSharesTheBytesOfTheFirst) {
  const bool ssl = GetParam();
  const CrlStoresWith stores({"valid"});
  const std::string crl = testutil::readFile(choiceCrls().path("valid"));
  for (const auto& [name, expected] :
       {std::pair<const char*, int>{"signer", 0}, {"revoked", kChoiceRevoked}}) {
    SCOPED_TRACE(name);
    const StoreCheck first = storeCheck(stores, revocationPeer().der(name), ssl);
    const StoreCheck later = storeCheck(stores, revocationPeer().der(name), ssl);
    EXPECT_EQ(first.code, expected);
    EXPECT_EQ(later.code, expected);
    ASSERT_NE(first.record(), nullptr);
    ASSERT_NE(later.record(), nullptr);
    EXPECT_EQ(later.bytes(), crl);
    EXPECT_EQ(later.record()->getResponseBlob(), first.record()->getResponseBlob());
    EXPECT_EQ(later.record()->getStatus(), expected ? CRevokation::REVOKED : CRevokation::UNKNOWN);
    if (expected) {
      EXPECT_EQ(later.record()->getDate(), wxDateTime(wxLongLong(kChoiceRevokedAt) * 1000));
      EXPECT_TRUE(later.record()->getRevocationDate().IsValid());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, CrlStoreKept, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ca_directory" : "key_store");
                         });

enum class CrlReplacement { RenamedOver, RewrittenInPlace };

class CrlStoreReplaced : public ::testing::TestWithParam<std::tuple<CrlReplacement, bool>> {};

// A CRL replaced between two checks gives the new CRL's bytes and verdict: renamed over the old
// file, or rewritten in place to the same size with the modification time set back.
TEST_P(CrlStoreReplaced, TheNewCrlsBytesAndVerdictCount) {
  const CrlReplacement how = std::get<0>(GetParam());
  const bool ssl = std::get<1>(GetParam());
  const std::string before = testutil::readFile(choiceCrls().path("listing-neighbour"));
  const std::string after = testutil::readFile(choiceCrls().path("listing-signer"));
  ASSERT_EQ(before.size(), after.size());
  const CrlStoresWith stores({"listing-neighbour"});
  const std::string file = (ssl ? stores.caDir() : stores.crlFolder()) + "/a-listing-neighbour.crl";
  const std::string signer = revocationPeer().der("signer");
  waitUntilSettled(stores);
  const StoreCheck first = storeCheck(stores, signer, ssl);
  const StoreCheck again = storeCheck(stores, signer, ssl);
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(first.bytes(), before);
  ASSERT_NE(again.record(), nullptr);
  EXPECT_EQ(again.record()->getResponseBlob(), first.record()->getResponseBlob());
  if (how == CrlReplacement::RenamedOver) {
    testutil::writeFile(file + ".new", after);
    ASSERT_EQ(std::rename((file + ".new").c_str(), file.c_str()), 0);
  } else {
    rewriteKeepingTimes(file, after);
  }
  // Past the time between two looks at the folder's files.
  std::this_thread::sleep_for(vesk::kFolderRecheckInterval + std::chrono::milliseconds(200));
  const StoreCheck replaced = storeCheck(stores, signer, ssl);
  EXPECT_EQ(replaced.code, kChoiceRevoked);
  EXPECT_EQ(replaced.bytes(), after);
  const StoreCheck later = storeCheck(stores, signer, ssl);
  EXPECT_EQ(later.code, kChoiceRevoked);
  EXPECT_EQ(later.bytes(), after);
}

INSTANTIATE_TEST_SUITE_P(Changes, CrlStoreReplaced,
                         ::testing::Combine(::testing::Values(CrlReplacement::RenamedOver,
                                                              CrlReplacement::RewrittenInPlace),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<CrlReplacement, bool>>& info) {
                           return std::string(std::get<0>(info.param) == CrlReplacement::RenamedOver
                                                  ? "renamed_over"
                                                  : "rewritten_in_place") +
                                  (std::get<1>(info.param) ? "_ca_directory" : "_key_store");
                         });

// Checks in several threads at once, of both families, some fetching the CRL and some sharing
// what another fetched, give the verdicts a check alone gives. Each thread makes its own
// certificate objects too, as a host's threads do.
TEST(CrlStoreThreads, ChecksAtOnceAgree) {
  constexpr int kThreads = 8, kChecks = 6;
  const CrlStoresWith stores({"valid"});
  const std::string crl = testutil::readFile(choiceCrls().path("valid"));
  const std::string signer = revocationPeer().der("signer");
  const std::string revoked = revocationPeer().der("revoked");
  const auto isRevoked = [](int t, int i) { return (t + i / 2) % 2 == 1; };
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kChecks; ++i) {
        StoreCheck check;
        check.cert = storeCertificate(stores, isRevoked(t, i) ? revoked : signer, (t + i) % 2 == 0);
        check.code = runStoreCheck(*check.cert);
        if (check.code != (isRevoked(t, i) ? kChoiceRevoked : 0) || check.bytes() != crl) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
