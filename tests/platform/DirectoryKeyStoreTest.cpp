// The directory key store, filled by the openssl tool from the test PKI: where its root is, which
// files are entries and in which order, certificates and CRLs in DER and PEM, and when a private
// key opens.

#include "keystore/DirectoryKeyStore.h"

#include <vesk/signing.h>
#include <vesk/signsession.h>
#include <vesk/smartcard.h>
#include <vesk/softcert.h>

#include "support/TestKeyStore.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using testutil::Pkcs12Spec;
using testutil::ScopedEnv;
using testutil::TestKeyStore;
using vesk::Der;
using vesk::DirectoryKeyStore;
using vesk::KeyOpenStatus;
using vesk::KeyStoreFolder;

namespace {

// der copies each byte of a string into a Der, and pkiDer does this for the DER of a named
// test-PKI certificate, so that expected values compare directly with what the store returns.
Der der(const std::string& bytes) { return Der(bytes.begin(), bytes.end()); }
Der pkiDer(const std::string& name) { return der(testutil::pkiDer(name)); }

// Gathers the entry names in listing order, so that a test can check the whole order against one
// vector literal.
std::vector<std::string> names(const vesk::KeyStoreListing& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.entries()) out.push_back(e.name);
  return out;
}

// ---- root ------------------------------------------------------------------------------------

struct RootCase {
  // Each pointer is the value a case gives its variable, with nullptr and the empty string run as
  // separate cases; the expected roots show that both fall through to the next variable.
  const char* keystore;
  const char* xdg;
  const char* home;
  // The root that both root functions must return for this case.
  const char* expected;
};

// Value-parameterised fixture: each RootCase below runs FollowsTheEnvironment once.
class KeyStoreRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(KeyStoreRoot, FollowsTheEnvironment) {
  const RootCase& c = GetParam();
  // All three variables get the case's value, so no value from the runner's own environment
  // decides the root.
  ScopedEnv keystore("VESKAPI_KEYSTORE", c.keystore);
  ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
  ScopedEnv home("HOME", c.home);
  // The free function and the store built from the environment must agree; for example, with
  // VESKAPI_KEYSTORE unset and XDG_DATA_HOME "/data", both give "/data/veskapi/keystore".
  EXPECT_EQ(vesk::keyStoreRootFromEnvironment(), c.expected);
  EXPECT_EQ(DirectoryKeyStore::fromEnvironment().root(), c.expected);
}

// Precedence shown by the cases: a non-empty VESKAPI_KEYSTORE is used as it stands; otherwise a
// non-empty absolute XDG_DATA_HOME plus "/veskapi/keystore"; otherwise HOME plus
// "/.local/share/veskapi/keystore". In the last case "data" is relative, so HOME decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyStoreRoot,
    ::testing::Values(RootCase{"/srv/keys", "/data", "/home/u", "/srv/keys"},
                      RootCase{nullptr, "/data", "/home/u", "/data/veskapi/keystore"},
                      RootCase{"", "/data", "/home/u", "/data/veskapi/keystore"},
                      RootCase{nullptr, nullptr, "/home/u", "/home/u/.local/share/veskapi/keystore"},
                      RootCase{nullptr, "", "/home/u", "/home/u/.local/share/veskapi/keystore"},
                      // a relative XDG_DATA_HOME is invalid and ignored
                      RootCase{nullptr, "data", "/home/u", "/home/u/.local/share/veskapi/keystore"}),
    [](const ::testing::TestParamInfo<RootCase>& info) {
      // Builds each instance's name from its three values, writing "unset" for nullptr, because
      // gtest needs a distinct name for each instance.
      auto value = [](const char* v) { return v ? testutil::spelledName(v) : std::string("unset"); };
      return "keystore_" + value(info.param.keystore) + "_xdg_" + value(info.param.xdg) + "_home_" +
             value(info.param.home);
    });

TEST(KeyStoreRoot, FolderPaths) {
  // The root ends in a slash, yet the folder paths have no doubled slash, so the store joins root
  // and folder name without adding a second one.
  const DirectoryKeyStore store("/srv/keys/");
  EXPECT_EQ(store.folderPath(KeyStoreFolder::My), "/srv/keys/my");
  EXPECT_EQ(store.folderPath(KeyStoreFolder::AddressBook), "/srv/keys/addressbook");
  EXPECT_EQ(store.folderPath(KeyStoreFolder::Ca), "/srv/keys/ca");
  EXPECT_EQ(store.folderPath(KeyStoreFolder::Crl), "/srv/keys/crl");
  // An empty root gives an empty folder path and no entries, not a path relative to the working
  // directory.
  EXPECT_EQ(DirectoryKeyStore("").folderPath(KeyStoreFolder::My), "");
  EXPECT_EQ(DirectoryKeyStore("").count(KeyStoreFolder::My), 0);
}

// ---- entries ---------------------------------------------------------------------------------

TEST(KeyStoreEntries, RegularFilesOfTheFolderKindInByteOrderOfTheirNames) {
  TestKeyStore ks;
  const std::string pem = testutil::pkiPem("root");
  // Which names are listed: extensions match without regard to case (B.crt, c.CER, z.Pem), while
  // notes.txt, the dot-file .hidden.pem and the bare name "pem" are left out.
  for (const char* name : {"b.pem", "a.der", "B.crt", "c.CER", "z.Pem", "notes.txt", ".hidden.pem", "pem"})
    ks.addFile("ca", name, pem);
  // A directory with a certificate extension is not an entry, and neither is the dangling symlink
  // below; the symlink to a regular file is listed.
  std::filesystem::create_directories(ks.path("ca", "dir.pem"));
  std::filesystem::create_symlink(ks.path("ca", "a.der"), ks.path("ca", "link.pem"));
  std::filesystem::create_symlink(ks.path("ca", "missing"), ks.path("ca", "dangling.pem"));
  const DirectoryKeyStore store(ks.root());
  const auto listing = store.list(KeyStoreFolder::Ca);
  // Byte order puts "B.crt" first, because 'B' (0x42) sorts before 'a' (0x61).
  EXPECT_EQ(names(listing),
            (std::vector<std::string>{"B.crt", "a.der", "b.pem", "c.CER", "link.pem", "z.Pem"}));
  // entry(i) gives the full path. Six entries are listed, so index 6 and any negative index give
  // nullptr.
  EXPECT_EQ(listing.entry(0)->path, ks.path("ca", "B.crt"));
  EXPECT_EQ(listing.entry(6), nullptr);
  EXPECT_EQ(listing.entry(-1), nullptr);
  // Nothing was put in addressbook, so that folder has no entries even though the root exists.
  EXPECT_EQ(store.count(KeyStoreFolder::AddressBook), 0);
}

TEST(KeyStoreEntries, EachFolderHasItsOwnFileKinds) {
  TestKeyStore ks;
  // The files are empty, so the listing here depends only on each name's extension, not on
  // content.
  for (const char* folder : {"my", "addressbook", "ca", "crl"})
    for (const char* name : {"x.p12", "x.pfx", "x.pem", "x.crt", "x.cer", "x.der", "x.crl"})
      ks.addFile(folder, name, "");
  const DirectoryKeyStore store(ks.root());
  // my takes only .p12 and .pfx; addressbook and ca take .cer, .crt, .der and .pem; crl takes
  // .crl, .der and .pem. No folder lists another folder's kinds, for example .crl in ca.
  EXPECT_EQ(names(store.list(KeyStoreFolder::My)), (std::vector<std::string>{"x.p12", "x.pfx"}));
  const std::vector<std::string> certs{"x.cer", "x.crt", "x.der", "x.pem"};
  EXPECT_EQ(names(store.list(KeyStoreFolder::AddressBook)), certs);
  EXPECT_EQ(names(store.list(KeyStoreFolder::Ca)), certs);
  EXPECT_EQ(names(store.list(KeyStoreFolder::Crl)), (std::vector<std::string>{"x.crl", "x.der", "x.pem"}));
}

TEST(KeyStoreEntries, MissingRootOrFolderHasNoEntries) {
  testutil::TempDir dir;
  // A root that does not exist, then an existing root that has no folder inside it: both count
  // zero entries, and lookups by index give an empty optional.
  EXPECT_EQ(DirectoryKeyStore(dir.file("nowhere")).count(KeyStoreFolder::Ca), 0);
  EXPECT_EQ(DirectoryKeyStore(dir.path()).count(KeyStoreFolder::My), 0);
  EXPECT_FALSE(DirectoryKeyStore(dir.path()).certificate(KeyStoreFolder::Ca, 0));
  EXPECT_FALSE(DirectoryKeyStore(dir.path()).crl(0));
}

TEST(KeyStoreEntries, ListingRefreshesWhenTheFolderChanges) {
  TestKeyStore ks;
  ks.addFile("addressbook", "b.pem", testutil::pkiPem("signer"));
  ks.addFile("addressbook", "d.pem", testutil::pkiPem("signer-ec"));
  const DirectoryKeyStore store(ks.root());
  // The listing is a snapshot. isCurrent compares it with the folder now, and refresh reports
  // whether it had to reload.
  auto listing = store.list(KeyStoreFolder::AddressBook);
  EXPECT_TRUE(listing.isCurrent());
  EXPECT_FALSE(listing.refresh());

  // a.pem sorts before b.pem and shifts every index by one: the listing's entry 0 is still b.pem
  // (signer), while the store's index 0 is now a.pem (root).
  ks.addFile("addressbook", "a.pem", testutil::pkiPem("root"));
  EXPECT_FALSE(listing.isCurrent());
  // The listing keeps its view until refreshed; the index-taking calls see the folder now.
  EXPECT_EQ(store.certificate(*listing.entry(0)), pkiDer("signer"));
  EXPECT_EQ(store.certificate(KeyStoreFolder::AddressBook, 0), pkiDer("root"));
  EXPECT_TRUE(listing.refresh());
  EXPECT_EQ(names(listing), (std::vector<std::string>{"a.pem", "b.pem", "d.pem"}));
  EXPECT_TRUE(listing.isCurrent());

  // A rename counts as a change, and so does the removal below. After a.pem is gone, entry 0 is
  // b.pem again.
  std::filesystem::rename(ks.path("addressbook", "d.pem"), ks.path("addressbook", "c.pem"));
  EXPECT_TRUE(listing.refresh());
  EXPECT_EQ(names(listing), (std::vector<std::string>{"a.pem", "b.pem", "c.pem"}));
  std::filesystem::remove(ks.path("addressbook", "a.pem"));
  EXPECT_TRUE(listing.refresh());
  EXPECT_EQ(store.certificate(*listing.entry(0)), pkiDer("signer"));
}

// ---- certificates and CRLs -------------------------------------------------------------------

TEST(KeyStoreCertificates, DerPemAndBundles) {
  TestKeyStore ks;
  // The number prefixes fix the index of each file: root 0, inter 1, bundle 2, broken 3, trusted
  // 4, trailing 5.
  ks.addFile("ca", "1-root.der", testutil::pkiDer("root"));
  // Text ahead of the PEM block is skipped when the certificate is read.
  ks.addFile("ca", "2-inter.pem", "Inter CA as printed by a tool\n" + testutil::pkiPem("inter"));
  ks.addFile("ca", "3-bundle.pem", testutil::pkiPem("inter") + testutil::pkiPem("root"));
  // Four bytes that do not parse as a certificate; the file is still listed and counted.
  ks.addFile("ca", "4-broken.der", "\x30\x03\x02\x01");
  bool ok = false;
  // -trustout writes the certificate as a PEM block with trust settings; the store must read the
  // certificate out of that form too (index 4 gives root).
  const std::string trusted = testutil::openssl(
      {"x509", "-in", testutil::pkiPath("root.pem"), "-trustout", "-addtrust", "anyExtendedKeyUsage"}, &ok);
  ASSERT_TRUE(ok);
  // Makes sure the tool really wrote the trusted form, so the case is not just a second plain PEM.
  ASSERT_NE(trusted.find("TRUSTED CERTIFICATE"), std::string::npos);
  ks.addFile("ca", "5-trusted.pem", trusted);
  // DER with bytes behind the certificate is no certificate file.
  ks.addFile("ca", "6-trailing.der", testutil::pkiDer("root") + "x");

  const DirectoryKeyStore store(ks.root());
  // count includes entries that do not parse: six files, six entries.
  EXPECT_EQ(store.count(KeyStoreFolder::Ca), 6);
  EXPECT_EQ(store.certificate(KeyStoreFolder::Ca, 0), pkiDer("root"));
  EXPECT_EQ(store.certificate(KeyStoreFolder::Ca, 1), pkiDer("inter"));
  // For a bundle, certificate(index) gives only the first certificate in it.
  EXPECT_EQ(store.certificate(KeyStoreFolder::Ca, 2), pkiDer("inter"));
  EXPECT_FALSE(store.certificate(KeyStoreFolder::Ca, 3));
  EXPECT_EQ(store.certificate(KeyStoreFolder::Ca, 4), pkiDer("root"));
  EXPECT_FALSE(store.certificate(KeyStoreFolder::Ca, 5));
  EXPECT_FALSE(store.certificate(KeyStoreFolder::Ca, 6));
  // allCertificates skips the two unreadable entries but takes every certificate of a bundle:
  // root, inter, then inter and root from the bundle, then root from the trusted file, five in
  // all.
  EXPECT_EQ(
      store.allCertificates(KeyStoreFolder::Ca),
      (std::vector<Der>{pkiDer("root"), pkiDer("inter"), pkiDer("inter"), pkiDer("root"), pkiDer("root")}));
}

TEST(KeyStoreCrls, DerAndPemMadeByOpenssl) {
  TestKeyStore ks;
  testutil::TempDir work;
  // An empty database means the CRL revokes nothing. The minimal config makes the intermediate CA
  // the issuer, signing with sha256.
  testutil::writeFile(work.file("index.txt"), "");
  testutil::writeFile(work.file("ca.cnf"),
                      "[ ca ]\ndefault_ca = c\n[ c ]\ndatabase = " + work.file("index.txt") +
                          "\ncertificate = " + testutil::pkiPath("inter.pem") + "\nprivate_key = " +
                          testutil::pkiPath("inter.key") + "\ndefault_md = sha256\ndefault_crl_days = 30\n");
  bool ok = false;
  testutil::openssl({"ca", "-gencrl", "-config", work.file("ca.cnf"), "-out", work.file("crl.pem")}, &ok);
  ASSERT_TRUE(ok);
  // Converts the same CRL to DER, so the PEM and DER files can be compared with one expected
  // value.
  testutil::openssl({"crl", "-in", work.file("crl.pem"), "-outform", "DER", "-out", work.file("crl.der")},
                    &ok);
  ASSERT_TRUE(ok);
  const Der expected = der(testutil::readFile(work.file("crl.der")));
  ks.addFile("crl", "a.crl", testutil::readFile(work.file("crl.der")));
  // b.pem holds the same CRL twice: crl(1) gives the first copy, and allCrls gives both.
  ks.addFile("crl", "b.pem",
             testutil::readFile(work.file("crl.pem")) + testutil::readFile(work.file("crl.pem")));
  ks.addFile("crl", "c.der", testutil::pkiDer("root"));  // a certificate is no CRL

  const DirectoryKeyStore store(ks.root());
  // Indexes are a.crl 0, b.pem 1, c.der 2. c.der holds a certificate and gives no CRL, and index 3
  // is past the three entries.
  EXPECT_EQ(store.crl(0), expected);
  EXPECT_EQ(store.crl(1), expected);
  EXPECT_FALSE(store.crl(2));
  EXPECT_FALSE(store.crl(3));
  // One CRL from a.crl and two from b.pem; c.der adds nothing.
  EXPECT_EQ(store.allCrls(), (std::vector<Der>{expected, expected, expected}));
  // certificate() finds no certificate in a CRL file.
  EXPECT_FALSE(store.certificate(KeyStoreFolder::Crl, 0));
}

// ---- my/ -------------------------------------------------------------------------------------

// The store of the key tests. Entry order is the order of the names.
class MyFolder : public ::testing::Test {
 protected:
  // Only .p12 and .pfx are listed in my, so the nine key files get indexes 0 to 8 in name order.
  // 20-protected.pem is not an entry; it serves as a companion.
  void SetUp() override {
    // With the spec's defaults the file opens without a passphrase and holds signer (see the cases
    // below). Here it also carries inter and root as its chain.
    Pkcs12Spec open;
    open.chain = {"inter", "root"};
    ks.addKeyFile("10-open.p12", open);

    Pkcs12Spec isProtected;
    isProtected.cert = isProtected.key = "signer-ec";
    isProtected.password = "correct horse";
    ks.addKeyFile("20-protected.p12", isProtected);
    // The companion shares the key file's stem, and it lets a certificate be read without the
    // passphrase.
    ks.addFile("my", "20-protected.pem", testutil::pkiPem("signer-ec"));  // companion certificate

    // A copy of the protected spec whose certificates sit in unencrypted bags, so they can be read
    // without the password.
    Pkcs12Spec plainCerts = isProtected;
    plainCerts.plainCertificates = true;
    ks.addKeyFile("30-protected-plain-certs.p12", plainCerts);

    Pkcs12Spec noKey;
    noKey.withKey = false;
    ks.addKeyFile("40-nokey.p12", noKey);

    Pkcs12Spec groupReadable;
    // Mode 0640 adds the group-read bit and 0604 below adds the other-read bit; opening either
    // without a passphrase gives UnsafeFile.
    groupReadable.mode = 0640;
    ks.addKeyFile("50-group-readable.p12", groupReadable);

    Pkcs12Spec worldReadable;
    worldReadable.mode = 0604;
    ks.addKeyFile("60-world-readable.p12", worldReadable);

    // Not a PKCS#12 file, with owner-only mode, so the status comes from its content alone:
    // NotPkcs12.
    ks.addFile("my", "70-junk.p12", "not a PKCS#12 file", 0600);

    Pkcs12Spec readOnly;
    readOnly.cert = "expired";
    // Owner-only and read-only; an expired certificate still opens, so opening does not check
    // validity dates.
    readOnly.mode = 0400;
    ks.addKeyFile("80-read-only.p12", readOnly);

    // Same content as 20-protected, but with no companion and the .pfx extension.
    Pkcs12Spec protectedAlone = isProtected;
    ks.addKeyFile("90-protected-alone.pfx", protectedAlone);
  }

  TestKeyStore ks;
};

struct OpenCase {
  int index;
  const char* passphrase;
  KeyOpenStatus status;
  // An empty string means the opened key must come with an empty certificate.
  const char* certificate;  // PKI name of the key's certificate, or "" for none
};

TEST_F(MyFolder, OpensKeysOnlyWithTheirPassphraseOrWhenSafelyUnprotected) {
  // Entry 0 has an empty password: nullptr and "" both open it, and any other passphrase is wrong.
  // Entry 1 needs its passphrase and compares it with case, so "Correct horse" fails. Entries 4
  // and 5 have empty passwords but modes readable by others. Index 9 is past the nine entries.
  const OpenCase cases[] = {
      {0, nullptr, KeyOpenStatus::Opened, "signer"},
      {0, "", KeyOpenStatus::Opened, "signer"},
      {0, "guess", KeyOpenStatus::WrongPassphrase, ""},
      {1, nullptr, KeyOpenStatus::PassphraseNeeded, ""},
      {1, "", KeyOpenStatus::PassphraseNeeded, ""},
      {1, "correct horse", KeyOpenStatus::Opened, "signer-ec"},
      {1, "Correct horse", KeyOpenStatus::WrongPassphrase, ""},
      {2, "correct horse", KeyOpenStatus::Opened, "signer-ec"},
      {3, nullptr, KeyOpenStatus::NoKey, ""},
      {4, nullptr, KeyOpenStatus::UnsafeFile, ""},
      {5, nullptr, KeyOpenStatus::UnsafeFile, ""},
      {6, nullptr, KeyOpenStatus::NotPkcs12, ""},
      {7, nullptr, KeyOpenStatus::Opened, "expired"},
      {8, "correct horse", KeyOpenStatus::Opened, "signer-ec"},
      {9, nullptr, KeyOpenStatus::NoEntry, ""},
      {-1, nullptr, KeyOpenStatus::NoEntry, ""},
  };
  const DirectoryKeyStore store(ks.root());
  ASSERT_EQ(store.count(KeyStoreFolder::My), 9);
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "entry " << c.index << " passphrase " << (c.passphrase ? c.passphrase : "(none)"));
    vesk::OpenedKey opened = store.openPrivateKey(c.index, c.passphrase);
    EXPECT_EQ(static_cast<int>(opened.status), static_cast<int>(c.status));
    // A key is returned only on Opened; every other status leaves it null and the certificate
    // empty.
    EXPECT_EQ(opened.key != nullptr, c.status == KeyOpenStatus::Opened);
    EXPECT_EQ(opened.certificate, *c.certificate ? pkiDer(c.certificate) : Der());
    if (opened.key && !opened.certificate.empty()) {
      // d2i_X509 moves p forward, so a copy of the data pointer is passed. X509_check_private_key
      // returns 1 when the key matches the certificate's public key.
      const unsigned char* p = opened.certificate.data();
      vesk::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(opened.certificate.size())));
      ASSERT_TRUE(cert);
      EXPECT_EQ(X509_check_private_key(cert.get(), opened.key.get()), 1);
    }
  }
}

TEST_F(MyFolder, KeepsTheChainOfTheKeyFile) {
  // The certificate is signer itself; others holds the chain in the order the spec gave, inter
  // then root.
  const vesk::OpenedKey opened = DirectoryKeyStore(ks.root()).openPrivateKey(0, nullptr);
  ASSERT_EQ(opened.status, KeyOpenStatus::Opened);
  EXPECT_EQ(opened.others, (std::vector<Der>{pkiDer("inter"), pkiDer("root")}));
}

TEST_F(MyFolder, CertificatesWithoutAnyPassphrase) {
  const DirectoryKeyStore store(ks.root());
  // empty password: from the file; protected: from the companion file or the unencrypted bags;
  // protected without either: none.
  EXPECT_EQ(store.certificate(KeyStoreFolder::My, 0), pkiDer("signer"));
  EXPECT_EQ(store.certificate(KeyStoreFolder::My, 1), pkiDer("signer-ec"));
  EXPECT_EQ(store.certificate(KeyStoreFolder::My, 2), pkiDer("signer-ec"));
  EXPECT_EQ(store.certificate(KeyStoreFolder::My, 3), pkiDer("signer"));
  EXPECT_EQ(store.certificate(KeyStoreFolder::My, 4), pkiDer("signer"));
  EXPECT_FALSE(store.certificate(KeyStoreFolder::My, 6));
  EXPECT_EQ(store.certificate(KeyStoreFolder::My, 7), pkiDer("expired"));
  EXPECT_FALSE(store.certificate(KeyStoreFolder::My, 8));
  EXPECT_EQ(store.allCertificates(KeyStoreFolder::My).size(), 7u);
}

TEST_F(MyFolder, EmptyPasswordFileOfAnotherUserStaysClosed) {
  // Needs an effective uid of 0, because only then can chown give the file another owner.
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  ASSERT_EQ(::chown(ks.path("my", "10-open.p12").c_str(), 65534, 65534), 0);
  // A file owned by someone else does not open with its empty password, whatever its mode.
  EXPECT_EQ(DirectoryKeyStore(ks.root()).openPrivateKey(0, nullptr).status, KeyOpenStatus::UnsafeFile);
  // Nor does a passphrase get around the rule: the file's password is empty, so any other is wrong.
  EXPECT_EQ(DirectoryKeyStore(ks.root()).openPrivateKey(0, "x").status, KeyOpenStatus::WrongPassphrase);
}

// ---- key derivations within bounds -------------------------------------------------------------

// A derivation at this count takes minutes: a test that ends ran none at it.
constexpr const char* kForever = "2147483647";
// The number behind kForever, which is its text as given to the file-making tool;
// opened.iterations is compared with it.
constexpr std::uint64_t kForeverCount = 2147483647;

// Turns the bound constants into the decimal text that the tool's options take.
std::string countText(std::uint64_t n) { return std::to_string(n); }

// my/: a good file beside files whose MAC or encryption asks for derivations beyond the bounds.
class HostileKeyFiles : public ::testing::Test {
 protected:
  // Six entries, indexes 0 to 5 in name order.
  void SetUp() override {
    ks.addKeyFile("10-good.p12", Pkcs12Spec{});  // OpenSSL 3's default: encrypted certificates
    Pkcs12Spec mac;
    // Only the MAC count is beyond the bound. The file with the same spec and a companion can
    // still be listed from that companion.
    mac.counts = {"--mac", kForever};
    ks.addKeyFile("20-mac.p12", mac);
    ks.addKeyFile("30-mac-companion.p12", mac);
    ks.addFile("my", "30-mac-companion.pem", testutil::pkiPem("signer"));
    Pkcs12Spec plain;
    plain.plainCertificates = true;
    // Certificates are in plain bags, so listing needs no derivation, even though both counts are
    // beyond the bound.
    plain.counts = {"--mac", kForever, "--pbe", kForever};
    ks.addKeyFile("40-plain-certificates.p12", plain);
    Pkcs12Spec legacy;  // RC2-encrypted certificates
    legacy.options = {"-legacy"};
    legacy.counts = {"--pbe", kForever};
    ks.addKeyFile("50-legacy.p12", legacy);
    // Counts of 2048 each, but five encrypted safes (and no MAC, which the copies would not
    // match): more than listing may derive, well within what an opening may.
    Pkcs12Spec copies;
    copies.options = {"-nomac", "-certpbe", "AES-256-CBC"};
    copies.counts = {"--copies", "5"};
    ks.addKeyFile("60-five-safes.p12", copies);
  }

  TestKeyStore ks;
};

TEST_F(HostileKeyFiles, ListingReadsPlainBagsAndCompanionsAndDerivesOnlyWithinItsBound) {
  const DirectoryKeyStore store(ks.root());
  ASSERT_EQ(store.count(KeyStoreFolder::My), 6);
  // Entry 0 derives within listing's bound; entry 2 is read from its companion and entry 3 from
  // plain bags. Entries 1 and 4 would need the huge counts, and entry 5's five safes exceed what
  // listing may derive.
  const std::optional<Der> expected[] = {pkiDer("signer"), std::nullopt, pkiDer("signer"),
                                         pkiDer("signer"), std::nullopt, std::nullopt};
  // Twice over: the second round answers from what the first learnt.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 6; ++i) EXPECT_EQ(store.certificate(KeyStoreFolder::My, i), expected[i]) << i;
  // Three certificates, from entries 0, 2 and 3.
  EXPECT_EQ(store.allCertificates(KeyStoreFolder::My).size(), 3u);
}

TEST_F(HostileKeyFiles, OpeningRefusesBeyondTheBoundBeforeAnyDerivation) {
  const struct {
    int index;
    KeyOpenStatus status;
    // The count the store reports; 0 for a file that opened.
    std::uint64_t iterations;
  } cases[] = {
      {0, KeyOpenStatus::Opened, 0},
      {1, KeyOpenStatus::BeyondBound, kForeverCount},
      {2, KeyOpenStatus::BeyondBound, kForeverCount},
      {3, KeyOpenStatus::BeyondBound, kForeverCount},
      {4, KeyOpenStatus::BeyondBound, kForeverCount},
      {5, KeyOpenStatus::Opened, 0},
  };
  const DirectoryKeyStore store(ks.root());
  for (const auto& c : cases) {
    for (const char* passphrase : {static_cast<const char*>(nullptr), "a passphrase"}) {
      // Opened entries have empty passwords, so a passphrase would only make them wrong; they are
      // tried without one.
      if (c.status == KeyOpenStatus::Opened && passphrase) continue;
      SCOPED_TRACE(::testing::Message()
                   << "entry " << c.index << (passphrase ? " with" : " without") << " a passphrase");
      const vesk::OpenedKey opened = store.openPrivateKey(c.index, passphrase);
      EXPECT_EQ(static_cast<int>(opened.status), static_cast<int>(c.status));
      // A refused file reports the count that was found, not the work that was done.
      EXPECT_EQ(opened.iterations, c.iterations);
      EXPECT_EQ(opened.key != nullptr, c.status == KeyOpenStatus::Opened);
    }
  }
  // The file of five safes opens, its certificate five times over.
  const vesk::OpenedKey five = store.openPrivateKey(5, nullptr);
  EXPECT_EQ(five.certificate, pkiDer("signer"));
  // Each of the five safes holds signer: one copy becomes the certificate, the other four become
  // others.
  EXPECT_EQ(five.others, (std::vector<Der>(4, pkiDer("signer"))));
}

TEST(KeyDerivationBound, ACountAtTheBoundOpensBeyondItNothingIsDerived) {
  TestKeyStore ks;
  // Certificates and MAC without a derivation worth the name: the key alone is at the bound.
  Pkcs12Spec atBound;
  atBound.plainCertificates = true;
  // -iter puts the key's count at the bound, -nomaciter makes the MAC cheap, and plain
  // certificates need no derivation, so the key alone is measured.
  atBound.options = {"-iter", countText(vesk::kOpeningIterations), "-nomaciter"};
  ks.addKeyFile("1-at-bound.p12", atBound);
  Pkcs12Spec beyond;
  beyond.plainCertificates = true;
  // One over the bound: refused, with kOpeningIterations + 1 reported.
  beyond.counts = {"--pbe", countText(vesk::kOpeningIterations + 1)};
  ks.addKeyFile("2-beyond.p12", beyond);
  // Each count at the bound, together more than an opening may run: MAC twice, two safes, the key.
  Pkcs12Spec sum;
  // Each single count passes, but the sum of the derivations does not. The reported count is
  // kOpeningBudget + kOpeningIterations, not any one count of the file.
  sum.counts = {"--mac",    countText(vesk::kOpeningIterations),
                "--pbe",    countText(vesk::kOpeningIterations),
                "--copies", "2"};
  ks.addKeyFile("3-sum.p12", sum);

  const DirectoryKeyStore store(ks.root());
  const vesk::OpenedKey atBoundKey = store.openPrivateKey(0, nullptr);
  EXPECT_EQ(atBoundKey.status, KeyOpenStatus::Opened);
  EXPECT_EQ(atBoundKey.certificate, pkiDer("signer"));
  const vesk::OpenedKey beyondKey = store.openPrivateKey(1, nullptr);
  EXPECT_EQ(beyondKey.status, KeyOpenStatus::BeyondBound);
  EXPECT_EQ(beyondKey.iterations, vesk::kOpeningIterations + 1);
  const vesk::OpenedKey sumKey = store.openPrivateKey(2, nullptr);
  EXPECT_EQ(sumKey.status, KeyOpenStatus::BeyondBound);
  EXPECT_EQ(sumKey.iterations, vesk::kOpeningBudget + vesk::kOpeningIterations);
  // Files named by a caller keep the same bound.
  EXPECT_EQ(vesk::openPkcs12File(ks.path("my", "2-beyond.p12"), nullptr, true).status,
            KeyOpenStatus::BeyondBound);
  // Listing reads the plain bags; it derives nothing at such counts.
  EXPECT_EQ(store.certificate(KeyStoreFolder::My, 1), pkiDer("signer"));
  // Entry 2's certificates are encrypted at the bound count, so listing yields nothing for it.
  EXPECT_FALSE(store.certificate(KeyStoreFolder::My, 2));
}

TEST(KeyStoreListingMemory, AFileRewrittenInPlaceIsListedAnew) {
  TestKeyStore ks;
  ks.addKeyFile("a.p12", Pkcs12Spec{});
  const DirectoryKeyStore store(ks.root());
  // The first lookup reads the signer file. Rewriting the same path with an EC key must change the
  // answer, so what the store remembers does not outlive a rewrite.
  EXPECT_EQ(store.certificate(KeyStoreFolder::My, 0), pkiDer("signer"));
  Pkcs12Spec ec;
  ec.cert = ec.key = "signer-ec";
  ks.addKeyFile("a.p12", ec);
  EXPECT_EQ(store.certificate(KeyStoreFolder::My, 0), pkiDer("signer-ec"));
}

TEST_F(HostileKeyFiles, SignSessionsAndSigningRefuseWithTheirCodeAndLogTheFile) {
  ScopedEnv root("VESKAPI_KEYSTORE", ks.root().c_str());
  testutil::TempDir dir;
  // SC_InitLogging returns 1 when the log file is set up; the refusals below are then written to
  // it.
  ASSERT_EQ(SC_InitLogging(dir.file("sessions.log").c_str(), 1), 1);
  const std::string in = dir.file("in.txt");
  testutil::writeFile(in, "content");
  // Entry 3 is 40-plain-certificates.p12, beyond the bound: all three index-taking session calls
  // give no session.
  EXPECT_EQ(OpenSignSession(3), nullptr);
  EXPECT_EQ(OpenSignSessionEx(3, 1, 0), nullptr);
  EXPECT_EQ(OpenSignSessionWithPINEx(3, 1), nullptr);
  // The calls that take a file path refuse the same file with passphrase "x".
  EXPECT_EQ(
      OpenSignSessionSSL(-1, 0, nullptr, ks.path("my", "40-plain-certificates.p12").c_str(), "x", nullptr),
      nullptr);
  EXPECT_EQ(GetCertX509_P12(ks.path("my", "40-plain-certificates.p12").c_str(), "x"), nullptr);
  // Signing without a session opens the key itself: the listed certificate, the key refused.
  EXPECT_EQ(SignDocumentDetached2008(in.c_str(), dir.file("out.p7s").c_str(), 3, nullptr, 1, nullptr, 0),
            VESK_SIGN_E_KEY_COST);
  EXPECT_FALSE(testutil::fileExists(dir.file("out.p7s")));
  // The good file beside them signs.
  EXPECT_EQ(SignDocumentDetached2008(in.c_str(), dir.file("good.p7s").c_str(), 0, nullptr, 1, nullptr, 0),
            VESK_OK);
  SC_SetLogLevel(0);
  const std::string log = testutil::readFile(dir.file("sessions.log"));
  // The log names the refused file and its count. The good file, which signed, does not appear in
  // it at all.
  EXPECT_NE(log.find("40-plain-certificates.p12 refused: 2147483647 iterations"), std::string::npos) << log;
  EXPECT_EQ(log.find("10-good.p12"), std::string::npos) << log;
}

// ---- the exported sign-session functions ------------------------------------------------------

TEST_F(MyFolder, SignSessionOpensExactlyForKeysThatOpenNow) {
  ScopedEnv root("VESKAPI_KEYSTORE", ks.root().c_str());
  // Sessions take no passphrase, so only entries 0 and 7 open: each has an empty password and
  // owner-only mode. Ids 9 and 10 are past the nine entries.
  const bool opens[] = {true, false, false, false, false, false, false, true, false, false};
  for (int id = 0; id < 10; ++id) {
    void* session = OpenSignSession(id);
    EXPECT_EQ(session != nullptr, opens[id]) << "entry " << id;
    if (session) {
      EXPECT_EQ(CloseSignSession(session), VESK_OK);
    }
  }
  EXPECT_EQ(OpenSignSession(-1), nullptr);
}

TEST_F(MyFolder, SignSessionHandlesAreRefusedOnceClosed) {
  ScopedEnv root("VESKAPI_KEYSTORE", ks.root().c_str());
  // Two sessions on one key get distinct handles. A handle closes once; closing it again, closing
  // nullptr, or closing a pointer that was never a session gives VESK_E_ARGUMENT.
  void* first = OpenSignSession(0);
  void* second = OpenSignSession(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(CloseSignSession(first), VESK_OK);
  EXPECT_EQ(CloseSignSession(first), VESK_E_ARGUMENT);
  EXPECT_EQ(CloseSignSession(nullptr), VESK_E_ARGUMENT);
  int unrelated = 0;
  EXPECT_EQ(CloseSignSession(&unrelated), VESK_E_ARGUMENT);
  EXPECT_EQ(CloseSignSession(second), VESK_OK);
}

TEST(SignSession, NoKeyStoreNoSession) {
  testutil::TempDir dir;
  // A key store root that does not exist has no entry 0, so no session opens.
  ScopedEnv root("VESKAPI_KEYSTORE", dir.file("nowhere").c_str());
  EXPECT_EQ(OpenSignSession(0), nullptr);
}

}  // namespace
