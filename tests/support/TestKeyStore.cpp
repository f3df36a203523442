#include "support/TestKeyStore.h"

#include "support/TestPki.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace testutil {

TestKeyStore::TestKeyStore() {
  for (const char* folder : {"my", "addressbook", "ca", "crl"})
    std::filesystem::create_directories(std::filesystem::path(root()) / folder);
}

std::string TestKeyStore::path(const std::string& folder, const std::string& name) const {
  return root() + "/" + folder + "/" + name;
}

namespace {

// What `openssl pkcs12 -export` (and p12-counts.py) make of `keyFile`, made once in the fixture
// cache for every test program and build that shares it: a key store per case, each with its own
// export, started a tool per case. The key changes with every field of the key file's description
// and with the bytes it is made from. Empty, after a failed expectation, when a tool failed.
std::string keptKeyFile(const Pkcs12Spec& keyFile) {
  const std::string countsScript = std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/p12-counts.py";
  std::string what = keyFile.cert + '\0' + pkiPem(keyFile.cert) + '\0' + keyFile.password + '\0' +
                     (keyFile.withKey ? "key\0" + keyFile.key + '\0' + readFile(pkiPath(keyFile.key + ".key"))
                                      : std::string("nokeys")) +
                     '\0' + (keyFile.plainCertificates ? "plain" : "") + '\0' +
                     std::to_string(keyFile.fillers) + '\0';
  for (const std::string& c : keyFile.chain) what += "chain\0" + pkiPem(c) + '\0';
  for (const std::string& o : keyFile.options) what += "option\0" + o + '\0';
  for (const std::string& c : keyFile.counts) what += "count\0" + c + '\0';
  if (!keyFile.counts.empty()) what += readFile(countsScript);
  const std::filesystem::path root = std::filesystem::path(fixtureCacheRoot()) / "pkcs12";
  const std::string final = (root / (textKey(what) + ".p12")).string();
  if (fileExists(final)) return final;
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  const FixtureLock lock(final);
  if (fileExists(final)) return final;

  const TempDir work;
  const std::string out = work.file("out.p12");
  std::vector<std::string> args{"pkcs12", "-export",   "-in",      pkiPath(keyFile.cert + ".pem"),
                                "-out",   out,         "-passout", "pass:" + keyFile.password,
                                "-name",  keyFile.cert};
  if (keyFile.withKey) {
    args.insert(args.end(), {"-inkey", pkiPath(keyFile.key + ".key")});
  } else {
    args.push_back("-nokeys");
  }
  if (!keyFile.chain.empty() || keyFile.fillers > 0) {
    std::string chain;
    for (const std::string& c : keyFile.chain) chain += pkiPem(c);
    if (keyFile.fillers > 0) chain += fillerCertificates(keyFile.fillers);
    const std::string chainFile = work.file("chain.pem");
    writeFile(chainFile, chain);
    args.insert(args.end(), {"-certfile", chainFile});
  }
  if (keyFile.plainCertificates) args.insert(args.end(), {"-certpbe", "NONE"});
  args.insert(args.end(), keyFile.options.begin(), keyFile.options.end());
  bool ok = false;
  openssl(args, &ok);
  EXPECT_TRUE(ok) << "openssl pkcs12 -export failed for " << keyFile.cert;
  if (!ok) return std::string();
  if (!keyFile.counts.empty()) {
    std::vector<std::string> edit{"/usr/bin/python3", countsScript, out, out};
    edit.insert(edit.end(), keyFile.counts.begin(), keyFile.counts.end());
    std::string log;
    const int rc = run(edit, &log);
    EXPECT_EQ(rc, 0) << "p12-counts.py failed for " << keyFile.cert << ": " << log;
    if (rc != 0) return std::string();
  }
  // Into the cache's folder first, then under its name: a program that looks without the lock
  // finds the whole file or none.
  std::string placed = (root / "new-XXXXXX").string();
  const int fd = ::mkstemp(placed.data());
  if (fd < 0) return std::string();
  ::close(fd);
  writeFile(placed, readFile(out));
  std::filesystem::rename(placed, final, ec);
  if (ec) std::filesystem::remove(placed, ec);
  return fileExists(final) ? final : std::string();
}

}  // namespace

void TestKeyStore::addKeyFile(const std::string& name, const Pkcs12Spec& keyFile) {
  const std::string kept = keptKeyFile(keyFile);
  ASSERT_FALSE(kept.empty()) << "no key file for " << name;
  const std::string out = path("my", name);
  writeFile(out, readFile(kept));
  ASSERT_EQ(::chmod(out.c_str(), keyFile.mode), 0);
}

void TestKeyStore::addFile(const std::string& folder, const std::string& name, const std::string& bytes,
                           mode_t mode) {
  const std::string out = path(folder, name);
  writeFile(out, bytes);
  ASSERT_EQ(::chmod(out.c_str(), mode), 0);
}

std::string pkiPem(const std::string& name) { return readFile(pkiPath(name + ".pem")); }

std::string fillerCertificates(int count) {
  // One key signs them all: what costs is the number of certificates, not of keys.
  static const char* const kScript = R"(
import datetime, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
key = ec.generate_private_key(ec.SECP256R1())
issuer = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Filler CA")])
for n in range(int(sys.argv[1])):
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Filler %d" % n)]))
            .issuer_name(issuer).public_key(key.public_key()).serial_number(0x10000 + n)
            .not_valid_before(datetime.datetime(2024, 1, 1)).not_valid_after(datetime.datetime(2034, 1, 1))
            .sign(key, hashes.SHA256()))
    sys.stdout.buffer.write(cert.public_bytes(serialization.Encoding.PEM))
)";
  std::string pem;
  EXPECT_EQ(run({"/usr/bin/python3", "-c", kScript, std::to_string(count)}, &pem), 0) << pem;
  return pem;
}

}  // namespace testutil
