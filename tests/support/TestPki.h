#ifndef VESKAPI_TESTS_SUPPORT_TESTPKI_H
#define VESKAPI_TESTS_SUPPORT_TESTPKI_H

// The test PKI of tests/pki/make-pki.sh, made by the openssl tool the first time a test asks for
// it and kept in the build tree (tests/pki-cache/<key>) for the tests that follow; the key
// changes with the script and with PKI_PEER_URL.

#include <string>
#include <vector>

namespace testutil {

// Runs tests/pki/<script> into a folder of the build tree the first time any test asks, and hands
// that folder to every later caller; the folder changes with the script's text and with
// `settings` (whatever the script reads from the environment). Aborts when the script fails.
std::string cachedScriptOutput(const std::string& script, const std::string& settings);
// A short name (16 hexadecimal digits, FNV-1a) for a text: the key of a kept script output.
std::string textKey(const std::string& text);
// Where script outputs are kept: $VESKAPI_FIXTURE_CACHE when set (so that several builds of one
// tree share what the independent tools made), else tests/pki-cache of the build tree.
std::string fixtureCacheRoot();

// Holds the lock of the fixture `path` of the cache (the file "<path>.lock") while the object
// lives: a program about to make a fixture takes it and looks again, so that a fixture several
// test programs ask for at once is made by one of them while the others wait for it, instead of
// by each. The lock goes with the process, however it ends.
class FixtureLock {
 public:
  explicit FixtureLock(const std::string& path);
  ~FixtureLock();
  FixtureLock(const FixtureLock&) = delete;
  FixtureLock& operator=(const FixtureLock&) = delete;

 private:
  int m_fd = -1;
};

// The folder holding the PKI; aborts the test program when the script fails.
const std::string& pkiDir();
// A file of the PKI ("signer.pem", "attr.der", ...).
std::string pkiPath(const std::string& name);
// The DER bytes of certificate `name` ("signer" reads signer.der).
std::string pkiDer(const std::string& name);

// Runs `openssl` with the arguments and returns its standard output; an empty text when it fails.
std::string openssl(const std::vector<std::string>& args, bool* ok = nullptr);

// A value that `openssl x509 -noout -<what>` prints for a certificate of the PKI, with the
// "key=" prefix and the line end removed ("serial", "startdate", "fingerprint -sha256" ...).
std::string opensslX509Field(const std::string& name, const std::vector<std::string>& what);

// The DER of the first SignerInfo of a CMS SignedData, or of the first RecipientInfo of an
// EnvelopedData, found with `openssl asn1parse`; empty when there is none.
std::string cmsFirstRecord(const std::string& cmsDer);

}  // namespace testutil

#endif
