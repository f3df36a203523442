// The chain family on certificates made by the openssl tool: issuers only from the trusted
// folder, matching by name and key identifier, the caller's fixed buffer, trust anchors, and a
// folder store that follows changes of its files.

#include <vesk/chain.h>

#include "crlocsp/CrlCheck.h"
#include "trust/PathStructure.h"
#include "trust/TrustStore.h"

#include "support/ChainPki.h"
#include "support/SettledFiles.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testutil::chainDer;
using testutil::chainPath;
using testutil::fillTrustFolder;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

using testutil::bytes;
using testutil::size;

// The DER with its last byte changed: the certificate still parses, its signature no longer
// verifies.
std::string withBrokenSignature(std::string der) {
  der.back() = static_cast<char>(der.back() ^ 0x01);
  return der;
}

int chainSize(const std::string& name, const std::string& folder) {
  const std::string der = chainDer(name);
  return sslCERT_getChainSize(bytes(der), size(der), folder.c_str());
}

// The issuer the ssl family finds for `der`, as DER; empty when it finds none.
std::string nextIssuer(const std::string& der, const std::string& folder, int* rc = nullptr) {
  std::vector<unsigned char> buffer(VESK_CHAIN_CERT_CAPACITY);
  unsigned char* p = buffer.data();
  int length = 12345;
  const int code = sslCERT_getNextChainCert(bytes(der), size(der), &p, &length, folder.c_str());
  if (rc) *rc = code;
  EXPECT_EQ(p, buffer.data()) << "the caller's pointer was replaced";
  if (code != 0) {
    EXPECT_EQ(length, 0);
    return {};
  }
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(length));
}

// Moves a file's modification time so that a rewrite within the same clock tick still shows.
void touchLater(const std::string& path, int seconds) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  struct timeval times[2] = {{st.st_atim.tv_sec, 0}, {st.st_mtim.tv_sec + seconds, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

class ChainFamily : public ::testing::Test {
 protected:
  void SetUp() override {
    m_store = m_dir.file("ca");
    fillTrustFolder(m_store, {"root-a", "inter-a", "inter2-a", "inter-old", "loop-x", "loop-y"});
  }
  TempDir m_dir;
  std::string m_store;
};

struct ChainCase {
  const char* certificate;
  int links;
  bool anchor;
};

const ChainCase kChains[] = {
    {"root-a", 0, true},                                    // a trust anchor has no issuer
    {"leaf1", 1, false},                                    // root-a
    {"leaf2", 2, false},                                    // inter-a, root-a
    {"leaf3", 3, false},                                    // inter2-a, inter-a, root-a
    {"leaf-old-ok", 2, false},                              // expired issuers are still issuers
    {"inter-a", 1, false},        {"root-evil", 0, false},  // self-signed, not in the folder
    {"leaf-evil", 0, false},                                // its issuer is not in the folder
    {"leaf-twin-akid", 0, false},  // root-a's name, but the key identifier names another key
    {"leaf-twin", 1, false},       // root-a's name, no key identifier: found, its signature fails
    {"leaf-loop", 2, false},       // loop-x, loop-y, then loop-x again
};

TEST_F(ChainFamily, CountsIssuersFoundInTheFolder) {
  for (const ChainCase& c : kChains) {
    const std::string der = chainDer(c.certificate);
    EXPECT_EQ(sslCERT_getChainSize(bytes(der), size(der), m_store.c_str()), c.links) << c.certificate;
    EXPECT_EQ(sslCERT_isTrustAnchor(bytes(der), size(der), m_store.c_str()),
              c.anchor ? 0 : VESK_CHAIN_NOT_ANCHOR)
        << c.certificate;
  }
}

TEST_F(ChainFamily, WalksUpTheChainIntoTheCallersBuffer) {
  EXPECT_EQ(nextIssuer(chainDer("leaf3"), m_store), chainDer("inter2-a"));
  EXPECT_EQ(nextIssuer(chainDer("inter2-a"), m_store), chainDer("inter-a"));
  EXPECT_EQ(nextIssuer(chainDer("inter-a"), m_store), chainDer("root-a"));
  int rc = 0;
  EXPECT_EQ(nextIssuer(chainDer("root-a"), m_store, &rc), "");
  EXPECT_EQ(rc, VESK_CHAIN_NO_ISSUER);
  EXPECT_EQ(nextIssuer(chainDer("leaf-evil"), m_store, &rc), "");
  EXPECT_EQ(rc, VESK_CHAIN_NO_ISSUER);
  EXPECT_EQ(nextIssuer(chainDer("leaf-loop"), m_store), chainDer("loop-x"));
  EXPECT_EQ(nextIssuer(chainDer("loop-x"), m_store), chainDer("loop-y"));
  EXPECT_EQ(nextIssuer(chainDer("loop-y"), m_store), chainDer("loop-x"));
}

TEST_F(ChainFamily, WithoutAFolderNothingIsTrusted) {
  for (const char* folder : {"", "/nonexistent/folder"}) {
    EXPECT_EQ(chainSize("leaf2", folder), 0) << folder;
    const std::string root = chainDer("root-a");
    EXPECT_EQ(sslCERT_isTrustAnchor(bytes(root), size(root), folder), VESK_CHAIN_NOT_ANCHOR) << folder;
  }
  const std::string leaf = chainDer("leaf2");
  EXPECT_EQ(sslCERT_getChainSize(bytes(leaf), size(leaf), nullptr), 0);
}

TEST_F(ChainFamily, BadArguments) {
  const std::string leaf = chainDer("leaf2");
  const std::string junk = "not a certificate";
  std::vector<unsigned char> buffer(VESK_CHAIN_CERT_CAPACITY);
  unsigned char* p = buffer.data();
  unsigned char* none = nullptr;
  int length = 7;
  EXPECT_EQ(sslCERT_getNextChainCert(bytes(leaf), size(leaf), nullptr, &length, m_store.c_str()),
            VESK_E_ARGUMENT);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(sslCERT_getNextChainCert(bytes(leaf), size(leaf), &none, &length, m_store.c_str()),
            VESK_E_ARGUMENT);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(sslCERT_getNextChainCert(bytes(leaf), size(leaf), &p, nullptr, m_store.c_str()), VESK_E_ARGUMENT);
  EXPECT_EQ(sslCERT_getNextChainCert(nullptr, 10, &p, &length, m_store.c_str()), VESK_E_ARGUMENT);
  EXPECT_EQ(sslCERT_getNextChainCert(bytes(junk), size(junk), &p, &length, m_store.c_str()), VESK_E_PARSE);
  EXPECT_EQ(sslCERT_getChainSize(bytes(leaf), 0, m_store.c_str()), VESK_E_ARGUMENT);
  EXPECT_EQ(sslCERT_getChainSize(bytes(junk), size(junk), m_store.c_str()), VESK_E_PARSE);
  EXPECT_EQ(sslCERT_checkCertSignature(bytes(junk), size(junk), bytes(leaf), size(leaf), ""), VESK_E_PARSE);
  EXPECT_EQ(sslCERT_isTrustAnchor(nullptr, 0, m_store.c_str()), VESK_E_ARGUMENT);
  EXPECT_EQ(p, buffer.data());
}

TEST_F(ChainFamily, AnIssuerLargerThanTheBufferIsAFailureAndWritesNothing) {
  fillTrustFolder(m_store, {"big-ca"});
  ASSERT_GT(chainDer("big-ca").size(), static_cast<size_t>(VESK_CHAIN_CERT_CAPACITY));
  const std::string leaf = chainDer("big-leaf");
  // One byte of guard behind the capacity shows a write past it.
  std::vector<unsigned char> buffer(VESK_CHAIN_CERT_CAPACITY + 1, 0xA5);
  unsigned char* p = buffer.data();
  int length = 0;
  EXPECT_EQ(sslCERT_getNextChainCert(bytes(leaf), size(leaf), &p, &length, m_store.c_str()), VESK_E_CAPACITY);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(p, buffer.data());
  for (unsigned char b : buffer) ASSERT_EQ(b, 0xA5);
  // Counting does not need the buffer.
  EXPECT_EQ(sslCERT_getChainSize(bytes(leaf), size(leaf), m_store.c_str()), 1);
}

TEST_F(ChainFamily, AnIssuerOfAnySizeComesFromThePlatformsCopy) {
  fillTrustFolder(m_store, {"big-ca"});
  const std::string leaf = chainDer("big-leaf");
  const unsigned char* issuer = nullptr;
  int length = 0;
  ASSERT_EQ(sslCERT_getNextChainCertAnySize(bytes(leaf), size(leaf), &issuer, &length, m_store.c_str()), 0);
  ASSERT_NE(issuer, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(issuer), static_cast<size_t>(length)),
            chainDer("big-ca"));
  // The plain family, on the key store's ca/ folder.
  TempDir keyStore;
  fillTrustFolder(keyStore.file("ca"), {"big-ca"});
  {
    testutil::ScopedEnv root("VESKAPI_KEYSTORE", keyStore.path().c_str());
    ASSERT_EQ(CERT_getNextChainCertAnySize(bytes(leaf), size(leaf), &issuer, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(issuer), static_cast<size_t>(length)),
              chainDer("big-ca"));
  }
  // No issuer, bad arguments: nothing handed out.
  const std::string evil = chainDer("leaf-evil");
  EXPECT_EQ(sslCERT_getNextChainCertAnySize(bytes(evil), size(evil), &issuer, &length, m_store.c_str()),
            VESK_CHAIN_NO_ISSUER);
  EXPECT_EQ(issuer, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(sslCERT_getNextChainCertAnySize(bytes(leaf), size(leaf), nullptr, &length, m_store.c_str()),
            VESK_E_ARGUMENT);
  EXPECT_EQ(sslCERT_getNextChainCertAnySize(bytes(leaf), size(leaf), &issuer, nullptr, m_store.c_str()),
            VESK_E_ARGUMENT);
  const std::string junk = "not a certificate";
  EXPECT_EQ(sslCERT_getNextChainCertAnySize(bytes(junk), size(junk), &issuer, &length, m_store.c_str()),
            VESK_E_PARSE);
}

TEST_F(ChainFamily, SignatureChecks) {
  const struct {
    const char* certificate;
    const char* issuer;
    int code;
  } cases[] = {
      {"leaf2", "inter-a", 0},
      {"inter-a", "root-a", 0},
      {"root-a", "root-a", 0},  // the self-signature
      {"leaf2", "root-a", VESK_CHAIN_BAD_SIGNATURE},
      {"leaf-twin", "root-a", VESK_CHAIN_BAD_SIGNATURE},
      {"leaf-twin", "root-a-twin", 0},
  };
  for (const auto& c : cases) {
    const std::string der = chainDer(c.certificate);
    const std::string issuer = chainDer(c.issuer);
    EXPECT_EQ(CERT_checkCertSignature(bytes(der), size(der), bytes(issuer), size(issuer)), c.code)
        << c.certificate << " by " << c.issuer;
    EXPECT_EQ(sslCERT_checkCertSignature(bytes(der), size(der), bytes(issuer), size(issuer), ""), c.code)
        << c.certificate << " by " << c.issuer;
  }
  const std::string broken = withBrokenSignature(chainDer("leaf2"));
  const std::string inter = chainDer("inter-a");
  EXPECT_EQ(CERT_checkCertSignature(bytes(broken), size(broken), bytes(inter), size(inter)),
            VESK_CHAIN_BAD_SIGNATURE);
}

TEST_F(ChainFamily, ARootCountsOnlyWhenItsSelfSignatureVerifies) {
  TempDir dir;
  const std::string store = dir.file("ca");
  const std::string broken = withBrokenSignature(chainDer("root-a"));
  std::filesystem::create_directories(store);
  writeFile(store + "/root.der", broken);
  // The key still verifies what root-a issued, so the root is found as issuer ...
  EXPECT_EQ(chainSize("leaf1", store), 1);
  EXPECT_EQ(nextIssuer(chainDer("leaf1"), store), broken);
  // ... but it is no anchor, and neither is the intact root, which the folder does not hold.
  EXPECT_EQ(sslCERT_isTrustAnchor(bytes(broken), size(broken), store.c_str()), VESK_CHAIN_NOT_ANCHOR);
  const std::string intact = chainDer("root-a");
  EXPECT_EQ(sslCERT_isTrustAnchor(bytes(intact), size(intact), store.c_str()), VESK_CHAIN_NOT_ANCHOR);
}

TEST_F(ChainFamily, PrefersTheCandidateWhoseKeyVerifies) {
  // Two roots with one name; the first in file order did not sign leaf-twin.
  TempDir dir;
  const std::string store = dir.file("ca");
  std::filesystem::create_directories(store);
  writeFile(store + "/a.pem", readFile(chainPath("root-a.pem")));
  writeFile(store + "/b.pem", readFile(chainPath("root-a-twin.pem")));
  EXPECT_EQ(nextIssuer(chainDer("leaf-twin"), store), chainDer("root-a-twin"));
  EXPECT_EQ(nextIssuer(chainDer("leaf1"), store), chainDer("root-a"));
  // With a key identifier the other root is no candidate at all.
  EXPECT_EQ(nextIssuer(chainDer("leaf-twin-akid"), store), chainDer("root-a-twin"));
}

TEST_F(ChainFamily, ReadsDerAndPemBundlesAndSkipsEverythingElse) {
  TempDir dir;
  const std::string store = dir.file("ca");
  std::filesystem::create_directories(store + "/sub");
  writeFile(store + "/root.der", chainDer("root-a"));
  writeFile(store + "/bundle.pem", "text before\n" + readFile(chainPath("inter2-a.pem")) +
                                       readFile(chainPath("root-a.key")) +
                                       readFile(chainPath("inter-a.pem")));
  writeFile(store + "/notes.txt", "no certificate here\n");
  writeFile(store + "/empty.crt", "");
  writeFile(store + "/sub/loop-x.pem", readFile(chainPath("loop-x.pem")));
  std::filesystem::create_symlink(store + "/root.der", store + "/1a2b3c4d.0");
  EXPECT_EQ(chainSize("leaf3", store), 3);
  EXPECT_EQ(chainSize("leaf-loop", store), 0);
}

TEST_F(ChainFamily, ReadsEveryCertificateBlockAndUnusualEncodings) {
  TempDir dir;
  const std::string store = dir.file("ca");
  std::filesystem::create_directories(store);
  // A block that does not decode does not hide the blocks after it; a trusted certificate's
  // trust settings are passed over.
  std::string broken = readFile(chainPath("loop-x.pem"));
  broken.insert(broken.find('\n') + 1, "@@@@\n");
  bool ok = false;
  const std::string trusted = testutil::openssl(
      {"x509", "-in", chainPath("inter2-a.pem"), "-trustout", "-addtrust", "anyExtendedKeyUsage"}, &ok);
  ASSERT_TRUE(ok);
  ASSERT_NE(trusted.find("BEGIN TRUSTED CERTIFICATE"), std::string::npos);
  writeFile(store + "/bundle.pem", broken + trusted + readFile(chainPath("inter-a.pem")));
  // DER whose outer length takes more octets than it needs: OpenSSL reads it, and the store holds
  // the certificate as OpenSSL encodes it.
  const std::string root = chainDer("root-a");
  ASSERT_EQ(static_cast<unsigned char>(root[1]), 0x82);
  writeFile(store + "/root.der", root.substr(0, 1) + "\x83" + std::string(1, '\0') + root.substr(2));
  EXPECT_EQ(chainSize("leaf3", store), 3);
  EXPECT_EQ(nextIssuer(chainDer("inter-a"), store), root);
  EXPECT_EQ(sslCERT_isTrustAnchor(bytes(root), size(root), store.c_str()), 0);
  EXPECT_EQ(sslCERT_getTrustStoreState(nullptr, store.c_str()), 0);
}

TEST_F(ChainFamily, FollowsChangesOfTheFolder) {
  TempDir dir;
  const std::string store = dir.file("ca");
  std::filesystem::create_directories(store);
  EXPECT_EQ(chainSize("leaf2", store), 0);
  writeFile(store + "/inter.pem", readFile(chainPath("inter-a.pem")));
  EXPECT_EQ(chainSize("leaf2", store), 1);
  writeFile(store + "/root.pem", readFile(chainPath("root-a.pem")));
  EXPECT_EQ(chainSize("leaf2", store), 2);
  // Replaced in place by a file of the same size: the changed time shows it.
  writeFile(store + "/root.pem", readFile(chainPath("root-a-twin.pem")));
  touchLater(store + "/root.pem", 10);
  EXPECT_EQ(chainSize("leaf2", store), 1);
  std::filesystem::remove(store + "/inter.pem");
  EXPECT_EQ(chainSize("leaf2", store), 0);
}

// ---- freshness of the trusted stores: a check looks at the folder's own entry, and at every
// file at most once per kFolderRecheckInterval

struct StoreFamily {
  const char* name;
  bool ssl;  // the CA directory of the ssl family, else the key store's ca/ folder
};

class StoreFreshness : public ::testing::TestWithParam<StoreFamily> {
 protected:
  void SetUp() override {
    if (GetParam().ssl) {
      m_folder = m_dir.file("ca");
    } else {
      m_env = std::make_unique<testutil::ScopedEnv>("VESKAPI_KEYSTORE", m_dir.file("keystore").c_str());
      m_folder = m_dir.file("keystore") + "/ca";
    }
    std::filesystem::create_directories(m_folder);
  }

  int chain(const std::string& name) {
    const std::string der = chainDer(name);
    return GetParam().ssl ? sslCERT_getChainSize(bytes(der), size(der), m_folder.c_str())
                          : CERT_getChainSize(bytes(der), size(der));
  }
  bool anchor(const std::string& name) {
    const std::string der = chainDer(name);
    return (GetParam().ssl ? sslCERT_isTrustAnchor(bytes(der), size(der), m_folder.c_str())
                           : CERT_isTrustAnchor(bytes(der), size(der))) == 0;
  }
  // The folder as it looks long after its last change: its own time lies in the past, so a
  // check may take its unchanged entry as proof that nothing was added or removed.
  void settle() {
    struct timeval past[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimes(m_folder.c_str(), past), 0);
  }

  TempDir m_dir;
  std::unique_ptr<testutil::ScopedEnv> m_env;
  std::string m_folder;
};

TEST_P(StoreFreshness, AnAddedCaCountsAtTheNextCheck) {
  writeFile(m_folder + "/root.pem", readFile(chainPath("root-a.pem")));
  settle();
  EXPECT_EQ(chain("leaf2"), 0);
  EXPECT_EQ(chain("leaf2"), 0) << "answered from the snapshot";
  writeFile(m_folder + "/inter.pem", readFile(chainPath("inter-a.pem")));
  EXPECT_EQ(chain("leaf2"), 2);
}

TEST_P(StoreFreshness, ARemovedCaStopsCountingAtTheNextCheck) {
  writeFile(m_folder + "/root.pem", readFile(chainPath("root-a.pem")));
  writeFile(m_folder + "/inter.pem", readFile(chainPath("inter-a.pem")));
  settle();
  // Asked twice, so that the issuers are remembered with the snapshot.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(chain("leaf2"), 2);
    EXPECT_TRUE(anchor("root-a"));
  }
  std::filesystem::remove(m_folder + "/root.pem");
  EXPECT_FALSE(anchor("root-a")) << "a removed anchor no longer counts";
  EXPECT_EQ(chain("leaf2"), 1);
  settle();
  EXPECT_EQ(chain("leaf2"), 1);
  std::filesystem::remove(m_folder + "/inter.pem");
  EXPECT_EQ(chain("leaf2"), 0) << "the issuer remembered by the old snapshot is forgotten";
}

TEST_P(StoreFreshness, AFileReplacedInPlaceCountsWithinTheRecheckInterval) {
  writeFile(m_folder + "/root.pem", readFile(chainPath("root-a.pem")));
  writeFile(m_folder + "/inter.pem", readFile(chainPath("inter-a.pem")));
  settle();
  EXPECT_EQ(chain("leaf2"), 2);
  // Rewritten in place: the folder's entry does not change, the file's time does.
  writeFile(m_folder + "/root.pem", readFile(chainPath("root-a-twin.pem")));
  touchLater(m_folder + "/root.pem", 10);
  settle();
  std::this_thread::sleep_for(vesk::kFolderRecheckInterval + std::chrono::milliseconds(100));
  EXPECT_EQ(chain("leaf2"), 1);
  EXPECT_FALSE(anchor("root-a")) << "the replaced anchor no longer counts";
}

TEST_P(StoreFreshness, AFileRewrittenUnderItsOldTimeCountsWithinTheRecheckInterval) {
  // Two roots of one name in files of one size: a rewrite that keeps size, inode and (set back)
  // modification time shows only in the file's change time.
  std::string root = readFile(chainPath("root-a.pem"));
  std::string twin = readFile(chainPath("root-a-twin.pem"));
  root.resize(std::max(root.size(), twin.size()), '\n');
  twin.resize(root.size(), '\n');
  const std::string file = m_folder + "/root.pem";
  writeFile(file, root);
  writeFile(m_folder + "/inter.pem", readFile(chainPath("inter-a.pem")));
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  settle();
  // Read once the files have settled, so that what was read is kept.
  testutil::waitUntilSettled(m_folder);
  EXPECT_EQ(chain("leaf2"), 2);
  writeFile(file, twin);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_ino, before.st_ino);
  settle();
  std::this_thread::sleep_for(vesk::kFolderRecheckInterval + std::chrono::milliseconds(100));
  EXPECT_EQ(chain("leaf2"), 1);
  EXPECT_FALSE(anchor("root-a"));
}

TEST_P(StoreFreshness, TenThousandCertificatesBeforeTheAnchorsAreRead) {
  // The test PKI's signer, its issuing CA and root behind kLargeStoreFillers files, half of them
  // named like the issuing CA (tests/pki/make-large-stores.sh).
  const std::string large = testutil::largeStoresDir();
  const std::string folder = large + "/store";
  testutil::ScopedEnv keyStore("VESKAPI_KEYSTORE", (large + "/keystore").c_str());
  const std::string signer = testutil::pkiDer("signer"), root = testutil::pkiDer("root");
  const char* text = "untouched";
  if (GetParam().ssl) {
    EXPECT_EQ(sslCERT_getChainSize(bytes(signer), size(signer), folder.c_str()), 2);
    EXPECT_EQ(sslCERT_isTrustAnchor(bytes(root), size(root), folder.c_str()), 0);
    EXPECT_EQ(sslCERT_checkChainStructure(bytes(signer), size(signer), nullptr, folder.c_str()), 0);
    EXPECT_EQ(sslCERT_getTrustStoreState(&text, folder.c_str()), 0);
  } else {
    EXPECT_EQ(CERT_getChainSize(bytes(signer), size(signer)), 2);
    EXPECT_EQ(CERT_isTrustAnchor(bytes(root), size(root)), 0);
    EXPECT_EQ(CERT_checkChainStructure(bytes(signer), size(signer), nullptr), 0);
    EXPECT_EQ(CERT_getTrustStoreState(&text), 0);
  }
  EXPECT_EQ(text, nullptr);
}

std::string familyName(const ::testing::TestParamInfo<StoreFamily>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Families, StoreFreshness,
                         ::testing::Values(StoreFamily{"ca_directory", true},
                                           StoreFamily{"key_store", false}),
                         familyName);

// A snapshot is kept beyond the call that read it only once the folder's files have settled
// (files/FileStamp.h): a file written a moment before the read, past the clock tick of a local
// file system yet within the steps of a coarse one, is read again by the next call.
TEST(FolderStoreSnapshot, IsKeptOnlyOnceItsFilesHaveSettled) {
  TempDir dir;
  const std::string store = dir.file("ca");
  std::filesystem::create_directories(store);
  writeFile(store + "/root.pem", readFile(chainPath("root-a.pem")));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const vesk::TrustStorePtr young = vesk::directoryTrustStore(store);
  struct stat st {};
  ASSERT_EQ(::stat((store + "/root.pem").c_str(), &st), 0);
  if (vesk::settledBefore(*vesk::stampOf(st), vesk::realTimeNs())) GTEST_SKIP() << "the read came 2 s late";
  EXPECT_NE(vesk::directoryTrustStore(store), young) << "a snapshot of a file that had not settled was kept";
  testutil::waitUntilSettled(store);
  const vesk::TrustStorePtr settled = vesk::directoryTrustStore(store);
  EXPECT_EQ(vesk::directoryTrustStore(store), settled);
}

// ---- limits of a store: what a limit leaves out is named, never dropped without a word

struct LimitCase {
  const char* name;
  // Fills the folder with what passes the limit; inter.pem and root.pem of leaf2's chain follow.
  void (*fill)(const std::string& folder);
  bool rootInOversizedFile;  // root.pem itself is the file past the limit
  const char* limit;         // what the text names
  const char* from;          // the file the text names as the first one left out
};

void oversizedRoot(const std::string& folder) {
  writeFile(folder + "/root.pem",
            std::string(vesk::kTrustFileMaxBytes, '#') + "\n" + readFile(chainPath("root-a.pem")));
}

void tooManyFiles(const std::string& folder) {
  // Empty files, most of them links to a few (a file system allows some 65,000 links to one).
  std::string first;
  char name[32];
  for (size_t i = 0; i < vesk::kTrustStoreMaxFiles; ++i) {
    std::snprintf(name, sizeof name, "/0-%06zu.pem", i);
    if (i % 50000 == 0) {
      first = folder + name;
      writeFile(first, "");
    } else {
      std::filesystem::create_hard_link(first, folder + name);
    }
  }
}

void tooManyCertificates(const std::string& folder) {
  // Bundles of one certificate again and again: each copy counts as it is read.
  const std::string pem = readFile(chainPath("inter2-a.pem"));
  const size_t perFile = 15000;
  std::string bundle;
  bundle.reserve(pem.size() * perFile);
  for (size_t i = 0; i < perFile; ++i) bundle += pem;
  for (size_t n = 0; n * perFile <= vesk::kTrustStoreMaxCertificates; ++n)
    writeFile(folder + "/0-bundle-" + std::to_string(n) + ".pem", bundle);
}

void tooManyBytes(const std::string& folder) {
  // Files without blocks on disk, read as zeros.
  const size_t each = vesk::kTrustFileMaxBytes - 1;
  for (size_t n = 0; n * each <= vesk::kTrustStoreMaxBytes; ++n) {
    const std::string file = folder + "/0-pad-" + std::to_string(n + 10) + ".pem";
    writeFile(file, "");
    std::filesystem::resize_file(file, each);
  }
}

const LimitCase kLimits[] = {
    {"file_over_16_mib", oversizedRoot, true, "16 MiB", "root.pem"},
    {"more_than_100000_files", tooManyFiles, false, "100000 files", "inter.pem"},
    {"more_than_100000_certificates", tooManyCertificates, false, "100000 certificates", "0-bundle-6.pem"},
    {"more_than_256_mib", tooManyBytes, false, "256 MiB", "0-pad-26.pem"},
};

class StoreLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(StoreLimits, WhatALimitLeavesOutIsNamedWithTheLimitAndTheFolder) {
  const LimitCase& c = GetParam();
  TempDir dir;
  const std::string folder = dir.file("ca");
  std::filesystem::create_directories(folder);
  c.fill(folder);
  writeFile(folder + "/inter.pem", readFile(chainPath("inter-a.pem")));
  if (!c.rootInOversizedFile) writeFile(folder + "/root.pem", readFile(chainPath("root-a.pem")));
  const std::string leaf = chainDer("leaf2"), root = chainDer("root-a");
  EXPECT_EQ(sslCERT_getChainSize(bytes(leaf), size(leaf), folder.c_str()), c.rootInOversizedFile ? 1 : 0);
  EXPECT_EQ(sslCERT_isTrustAnchor(bytes(root), size(root), folder.c_str()), VESK_CHAIN_NOT_ANCHOR);
  const char* text = nullptr;
  ASSERT_EQ(sslCERT_getTrustStoreState(&text, folder.c_str()), VESK_CHAIN_STORE_LIMIT);
  ASSERT_NE(text, nullptr);
  const std::string said = text;
  EXPECT_NE(said.find(folder), std::string::npos) << said;
  EXPECT_NE(said.find(c.limit), std::string::npos) << said;
  EXPECT_NE(said.find(c.from), std::string::npos) << said;
  // The same store answers the same until it changes.
  EXPECT_EQ(sslCERT_getTrustStoreState(nullptr, folder.c_str()), VESK_CHAIN_STORE_LIMIT);
}

INSTANTIATE_TEST_SUITE_P(Limits, StoreLimits, ::testing::ValuesIn(kLimits),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PlainChainFamily, TrustsTheCertificateFilesOfTheKeyStoresCaFolder) {
  TempDir dir;
  testutil::ScopedEnv keystore("VESKAPI_KEYSTORE", dir.file("keystore").c_str());
  const std::string ca = dir.file("keystore") + "/ca";
  std::filesystem::create_directories(ca);
  const std::string leaf3 = chainDer("leaf3");
  const std::string root = chainDer("root-a");
  EXPECT_EQ(CERT_getChainSize(bytes(leaf3), size(leaf3)), 0);
  writeFile(ca + "/root.crt", readFile(chainPath("root-a.pem")));
  writeFile(ca + "/inter.der", chainDer("inter-a"));
  // Not certificate files of the key store: another extension, a hidden file.
  writeFile(ca + "/sub.txt", readFile(chainPath("inter2-a.pem")));
  writeFile(ca + "/.sub.pem", readFile(chainPath("inter2-a.pem")));
  EXPECT_EQ(CERT_getChainSize(bytes(leaf3), size(leaf3)), 0);
  const std::string leaf2 = chainDer("leaf2");
  EXPECT_EQ(CERT_getChainSize(bytes(leaf2), size(leaf2)), 2);
  EXPECT_EQ(CERT_isTrustAnchor(bytes(root), size(root)), 0);
  writeFile(ca + "/sub.cer", readFile(chainPath("inter2-a.pem")));
  EXPECT_EQ(CERT_getChainSize(bytes(leaf3), size(leaf3)), 3);
  std::vector<unsigned char> buffer(VESK_CHAIN_CERT_CAPACITY);
  unsigned char* p = buffer.data();
  int length = 0;
  ASSERT_EQ(CERT_getNextChainCert(bytes(leaf3), size(leaf3), &p, &length), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(length)), chainDer("inter2-a"));
  // The ssl family does not look there.
  EXPECT_EQ(sslCERT_getChainSize(bytes(leaf3), size(leaf3), dir.file("elsewhere").c_str()), 0);
  // Another root named by the environment is read at the next call.
  testutil::ScopedEnv other("VESKAPI_KEYSTORE", dir.file("other").c_str());
  EXPECT_EQ(CERT_getChainSize(bytes(leaf3), size(leaf3)), 0);
  EXPECT_EQ(CERT_isTrustAnchor(bytes(root), size(root)), VESK_CHAIN_NOT_ANCHOR);
}

// ---- structure of the walked path

struct StructureCase {
  const char* certificate;
  int code;
  const char* reason;  // with VESK_CHAIN_STRUCTURE: OpenSSL's reason
};

const StructureCase kStructure[] = {
    {"leaf1", 0, nullptr},
    {"leaf3", 0, nullptr},
    {"root-a", 0, nullptr},
    {"leaf-pl0", 0, nullptr},
    {"leaf-pl0-si", 0, nullptr},
    {"leaf-nc-ok", 0, nullptr},
    {"leaf-v1", 0, nullptr},
    {"root-v1", 0, nullptr},
    {"leaf-roll", 0, nullptr},
    {"leaf-twin", 0, nullptr},  // its link's signature fails, which is no matter of structure
    {"amp", 0, nullptr},        // certificate policies below CAs without any
    {"leaf-by-ee-cafalse", VESK_CHAIN_STRUCTURE, "invalid CA certificate at depth 1"},
    {"leaf-by-ee-bare", VESK_CHAIN_STRUCTURE, "invalid CA certificate at depth 1"},
    {"leaf-cafalse-ku", VESK_CHAIN_STRUCTURE, "invalid CA certificate at depth 1"},
    {"leaf-nobc", VESK_CHAIN_STRUCTURE, "invalid CA certificate at depth 1"},
    {"leaf-pl0-deep", VESK_CHAIN_STRUCTURE, "path length constraint exceeded at depth 2"},
    {"leaf-crit", VESK_CHAIN_STRUCTURE, "unhandled critical extension at depth 0"},
    {"leaf-inter-crit", VESK_CHAIN_STRUCTURE, "unhandled critical extension at depth 1"},
    {"leaf-root-crit", VESK_CHAIN_STRUCTURE, "unhandled critical extension at depth 1"},
    {"root-crit", VESK_CHAIN_STRUCTURE, "unhandled critical extension at depth 0"},
    {"leaf-nc-bad", VESK_CHAIN_STRUCTURE, "excluded subtree violation at depth 0"},
    {"leaf-root-cafalse", VESK_CHAIN_STRUCTURE, "invalid CA certificate at depth 1"},
    // No anchor at the end: nothing to judge.
    {"leaf-evil", VESK_CHAIN_NOT_ANCHOR, nullptr},
    {"root-evil", VESK_CHAIN_NOT_ANCHOR, nullptr},
    {"leaf-loop", VESK_CHAIN_NOT_ANCHOR, nullptr},
    // Through self-issued links without key identifiers, which OpenSSL alone would take for the
    // top of the path: everything above them is judged too (tests/cert has the openssl verdicts).
    {"leaf-bare", 0, nullptr},
    {"leaf-bare-akid", 0, nullptr},
    {"leaf-bare2", 0, nullptr},
    {"bare-link", 0, nullptr},  // the link itself, judged up to the old root
    {"leaf-si-pl0", 0, nullptr},
    {"leaf-si-ee", VESK_CHAIN_STRUCTURE, "invalid CA certificate at depth 2"},
    {"si-ee-link", VESK_CHAIN_STRUCTURE, "invalid CA certificate at depth 1"},
    {"leaf-si-nobc", VESK_CHAIN_STRUCTURE, "invalid CA certificate at depth 2"},
    {"leaf-si-pl0-deep", VESK_CHAIN_STRUCTURE, "path length constraint exceeded at depth 3"},
    {"leaf-si-crit", VESK_CHAIN_STRUCTURE, "unhandled critical extension at depth 2"},
    {"leaf-si-nc", VESK_CHAIN_STRUCTURE, "excluded subtree violation at depth 0"},
};

class ChainStructure : public ::testing::TestWithParam<StructureCase> {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TempDir();
    fillTrustFolder(
        s_dir->file("ca"),
        {"root-a",      "inter-a",      "inter2-a",     "ee-cafalse",   "ee-bare",     "inter-cafalse-ku",
         "inter-nobc",  "inter-pl0",    "sub-pl0",      "inter-pl0-si", "inter-crit",  "root-crit",
         "inter-nc-ok", "inter-nc-bad", "root-v1",      "root-cafalse", "root-roll",   "roll-link",
         "loop-x",      "loop-y",       "root-bare",    "bare-link",    "bare-link2",  "si-ee",
         "si-ee-link",  "si-nobc",      "si-nobc-link", "si-pl0",       "si-pl0-link", "si-pl0-sub",
         "si-crit",     "si-crit-link", "si-nc",        "si-nc-link"});
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  static TempDir* s_dir;
};
TempDir* ChainStructure::s_dir = nullptr;

TEST_P(ChainStructure, IsJudgedOverTheWalkedPathInBothFamilies) {
  const StructureCase& c = GetParam();
  const std::string der = chainDer(c.certificate);
  const std::string ca = s_dir->file("ca");
  const char* reason = "untouched";
  EXPECT_EQ(sslCERT_checkChainStructure(bytes(der), size(der), &reason, ca.c_str()), c.code);
  if (c.reason)
    EXPECT_STREQ(reason, c.reason);
  else
    EXPECT_EQ(reason, nullptr);
  // The plain family walks the key store's ca/ folder, here the same folder.
  testutil::ScopedEnv keystore("VESKAPI_KEYSTORE", s_dir->path().c_str());
  EXPECT_EQ(CERT_checkChainStructure(bytes(der), size(der), nullptr), c.code);
}

INSTANTIATE_TEST_SUITE_P(Chains, ChainStructure, ::testing::ValuesIn(kStructure),
                         [](const ::testing::TestParamInfo<StructureCase>& info) {
                           std::string name = info.param.certificate;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

TEST_F(ChainFamily, StructureBadArguments) {
  const char* reason = "untouched";
  const std::string junk = "not a certificate";
  EXPECT_EQ(sslCERT_checkChainStructure(nullptr, 0, &reason, m_store.c_str()), VESK_E_ARGUMENT);
  EXPECT_EQ(reason, nullptr);
  EXPECT_EQ(sslCERT_checkChainStructure(bytes(junk), size(junk), &reason, m_store.c_str()), VESK_E_PARSE);
  EXPECT_EQ(sslCERT_checkChainStructure(bytes(junk), size(junk), nullptr, nullptr), VESK_E_PARSE);
  const std::string leaf = chainDer("leaf2");
  EXPECT_EQ(sslCERT_checkChainStructure(bytes(leaf), size(leaf), &reason, ""), VESK_CHAIN_NOT_ANCHOR);
}

// Paths given whole; a delegated OCSP responder's ends at the CA that issued it, trusted as given.
TEST(PathStructure, APathEndingAtATrustedIssuer) {
  const struct {
    std::vector<const char*> path;
    vesk::PathTop top;
    const char* reason;  // nullptr: sound
  } cases[] = {
      {{"leaf2", "inter-a"}, vesk::PathTop::Trusted, nullptr},
      {{"leaf2", "inter-a", "root-a"}, vesk::PathTop::Anchor, nullptr},
      {{"leaf-by-ee-cafalse", "ee-cafalse"}, vesk::PathTop::Trusted, "invalid CA certificate at depth 1"},
      {{"leaf-crit", "inter-a"}, vesk::PathTop::Trusted, "unhandled critical extension at depth 0"},
      {{"leaf-inter-crit", "inter-crit"}, vesk::PathTop::Trusted, "unhandled critical extension at depth 1"},
      // Not self-signed: no anchor.
      {{"leaf2", "inter-a"}, vesk::PathTop::Anchor, "unable to get issuer certificate at depth 1"},
      // A self-issued link without key identifiers, issued by an end entity trusted as given.
      {{"si-ee-link", "si-ee"}, vesk::PathTop::Trusted, "invalid CA certificate at depth 1"},
      {{"leaf-bare", "bare-link", "root-bare"}, vesk::PathTop::Anchor, nullptr},
      // The key identifiers of a self-issued link are still checked: leaf-pl0 names the key of
      // inter-pl0, not of the link inter-pl0-si with inter-pl0's name.
      {{"leaf-pl0", "inter-pl0-si", "inter-pl0", "root-a"},
       vesk::PathTop::Anchor,
       "authority and subject key identifier mismatch at depth 1"},
  };
  for (const auto& c : cases) {
    std::vector<vesk::X509Ptr> owned;
    std::vector<X509*> path;
    for (const char* name : c.path) {
      const std::string der = chainDer(name);
      owned.push_back(vesk::parseCertificate(bytes(der), der.size()));
      path.push_back(owned.back().get());
    }
    const vesk::PathVerdict verdict = vesk::judgePathStructure(path, c.top);
    EXPECT_EQ(verdict.sound, c.reason == nullptr) << c.path.front();
    if (c.reason) {
      EXPECT_EQ(verdict.reason, c.reason) << c.path.front();
    }
  }
  EXPECT_FALSE(vesk::judgePathStructure({}, vesk::PathTop::Anchor).sound);
}

TEST_F(ChainFamily, AKeyRolloverIsWalkedToTheOldRoot) {
  TempDir dir;
  const std::string store = dir.file("ca");
  fillTrustFolder(store, {"root-roll", "roll-link"});
  EXPECT_EQ(chainSize("leaf-roll", store), 2);
  EXPECT_EQ(nextIssuer(chainDer("leaf-roll"), store), chainDer("roll-link"));
  EXPECT_EQ(nextIssuer(chainDer("roll-link"), store), chainDer("root-roll"));
  const std::string link = chainDer("roll-link");
  EXPECT_EQ(sslCERT_isTrustAnchor(bytes(link), size(link), store.c_str()), VESK_CHAIN_NOT_ANCHOR);
}

// OpenSSL's own verification over a snapshot: it finds each trusted issuer through the
// snapshot's index (of two roots of one name the one that signed), and certificates added to the
// store itself as well; nothing else.
TEST_F(ChainFamily, OpenSslFindsItsTrustedIssuersInTheSnapshot) {
  fillTrustFolder(m_store, {"root-a-twin"});
  TempDir empty;
  const struct {
    const char* certificate;
    bool inFolder;  // the snapshot of the fixture's folder, else an empty one and root-a added
    bool verifies;
  } cases[] = {{"leaf3", true, true},      {"leaf1", true, true},  {"leaf-twin", true, true},
               {"leaf-evil", true, false}, {"leaf1", false, true}, {"leaf2", false, false}};
  for (const auto& c : cases) {
    const vesk::X509StorePtr store =
        vesk::directoryTrustStore(c.inFolder ? m_store : empty.path())->openSslStore();
    ASSERT_NE(store, nullptr);
    if (!c.inFolder) {
      const std::string root = chainDer("root-a");
      ASSERT_EQ(X509_STORE_add_cert(store.get(), vesk::parseCertificate(bytes(root), root.size()).get()), 1);
    }
    const std::string der = chainDer(c.certificate);
    const vesk::X509Ptr cert = vesk::parseCertificate(bytes(der), der.size());
    vesk::X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), nullptr), 1);
    X509_STORE_CTX_set_time(ctx.get(), 0, 1748736000);  // 2025-06-01
    EXPECT_EQ(X509_verify_cert(ctx.get()) == 1, c.verifies)
        << c.certificate << ": " << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
  }
}

TEST_F(ChainFamily, ManyThreadsShareOneFolder) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      const std::string leaf = chainDer("leaf3");
      for (int i = 0; i < 50; ++i) {
        if (sslCERT_getChainSize(bytes(leaf), size(leaf), m_store.c_str()) != 3) ++wrong;
        if (nextIssuer(leaf, m_store) != chainDer("inter2-a")) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
