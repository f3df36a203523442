#ifndef VESKAPI_TESTS_SUPPORT_CHAINPKI_H
#define VESKAPI_TESTS_SUPPORT_CHAINPKI_H

// The certificates of tests/pki/make-chains.sh (chains, trust anchors, qualification), made by
// the openssl tool the first time a test asks for them and kept in the build tree
// (tests/pki-cache/chains-<key>), like the test PKI of TestPki.h.

#include <string>
#include <vector>

namespace testutil {

const std::string& chainPkiDir();
// A file of that folder ("root-a.pem").
std::string chainPath(const std::string& name);
// The DER bytes of certificate `name` ("leaf2" reads leaf2.der).
std::string chainDer(const std::string& name);

// What tests/pki/make-large-stores.sh makes for the test PKI of TestPki.h, once per fixture cache
// (half a minute): store/ (kLargeStoreFillers certificate files that sort before the PKI's
// inter.pem and root.pem), keystore/ (a key store whose ca/ is that folder) and the chain
// huge-root, huge-inter, huge-leaf, whose two CAs exceed 1 MiB each.
inline constexpr int kLargeStoreFillers = 10000;
const std::string& largeStoresDir();

// A folder of trusted certificates for the ssl family or the key store's ca/ folder: each named
// certificate is copied there as NAME.pem.
void fillTrustFolder(const std::string& folder, const std::vector<std::string>& names);

}  // namespace testutil

#endif
