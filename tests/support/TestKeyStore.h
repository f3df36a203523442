#ifndef VESKAPI_TESTS_SUPPORT_TESTKEYSTORE_H
#define VESKAPI_TESTS_SUPPORT_TESTKEYSTORE_H

// A directory key store in a temporary folder, filled at test time by the openssl tool from the
// test PKI (tests/pki/make-pki.sh): PKCS#12 files in my/, certificate and CRL files elsewhere.

#include "support/TestUtil.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace testutil {

// How `openssl pkcs12 -export` makes a key file.
struct Pkcs12Spec {
  std::string cert = "signer";       // certificate of the PKI (NAME.pem)
  std::string key = "signer";        // its key (NAME.key)
  std::vector<std::string> chain;    // further certificates put into the file
  std::string password;              // empty: an empty password
  bool withKey = true;               // false: -nokeys, certificates only
  bool plainCertificates = false;    // true: -certpbe NONE, certificates readable without password
  std::vector<std::string> options;  // further options of the export ("-legacy", "-iter", "N", ...)
  // Arguments of tests/pki/p12-counts.py ("--mac", "N", "--pbe", "N", "--copies", "N"), which
  // rewrites the file's iteration counts afterwards; none: the file as openssl made it.
  std::vector<std::string> counts;
  int fillers = 0;  // further certificates made by python3's cryptography ("CN=Filler N")
  mode_t mode = 0600;
};

class TestKeyStore {
 public:
  // An empty store: root with the folders my/, addressbook/, ca/ and crl/.
  TestKeyStore();

  const std::string& root() const { return m_dir.path(); }
  // root/<folder>/<name>
  std::string path(const std::string& folder, const std::string& name) const;

  // Writes my/<name> as `openssl pkcs12 -export` makes it from `keyFile` (made once for every
  // test program that shares the fixture cache, and copied).
  void addKeyFile(const std::string& name, const Pkcs12Spec& keyFile);
  // Writes <folder>/<name> holding `bytes`.
  void addFile(const std::string& folder, const std::string& name, const std::string& bytes,
               mode_t mode = 0644);

 private:
  TempDir m_dir;
};

// The PEM text of certificate `name` of the PKI (NAME.pem).
std::string pkiPem(const std::string& name);
// `count` certificates "CN=Filler N" of one EC key, made by python3's cryptography, as PEM.
std::string fillerCertificates(int count);

}  // namespace testutil

#endif
