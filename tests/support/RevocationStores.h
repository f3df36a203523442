#ifndef VESKAPI_TESTS_SUPPORT_REVOCATIONSTORES_H
#define VESKAPI_TESTS_SUPPORT_REVOCATIONSTORES_H

// The trusted stores of the loopback peer's PKI (RevocationPeer.h) for one test: a directory key
// store whose ca/ folder trusts the PKI (the plain family's store, VESKAPI_KEYSTORE pointing at it
// while the object lives), optionally with a crl/ folder, and a CA directory for the SSL family
// with the same certificates and CRL.

#include "support/TestUtil.h"

#include <wx/string.h>

#include <memory>
#include <string>

namespace veskapi::core {
class CCertRaw;
}

namespace testutil {

class RevocationStores {
 public:
  // `crlFile`: the PKI's file that serves as the issuer's CRL in the CA directory, and in the key
  // store's crl/ folder when `keyStoreCrl` is set.
  explicit RevocationStores(bool keyStoreCrl, const std::string& crlFile = "www/inter.crl.pem");
  std::string caDir() const { return m_caDir.path(); }

 private:
  TempDir m_keyStore;
  TempDir m_caDir;
  ScopedEnv m_env;
};

// Certificate `name` of the peer's PKI; with `ssl` an SSL-family certificate on its CA directory.
std::unique_ptr<veskapi::core::CCertRaw> peerCertificate(const std::string& name,
                                                         const RevocationStores* ssl = nullptr);

// The short names the revocation tests use.
namespace peer {
// The peer's certificate `name` (peerCertificate).
std::unique_ptr<veskapi::core::CCertRaw> cert(const std::string& name, const RevocationStores* ssl = nullptr);
// The address of `path` on the loopback revocation peer.
wxString url(const std::string& path);
}  // namespace peer

}  // namespace testutil

#endif
