#include "support/RevocationStores.h"

#include <veskapi/core/CertRaw.h>

#include "support/RevocationPeer.h"

#include <filesystem>

namespace testutil {

RevocationStores::RevocationStores(bool keyStoreCrl, const std::string& crlFile)
    : m_env("VESKAPI_KEYSTORE", m_keyStore.path().c_str()) {
  const RevocationPeer& peer = revocationPeer();
  std::filesystem::create_directories(m_keyStore.file("ca"));
  for (const char* name : {"root", "inter"}) {
    writeFile(m_keyStore.file("ca/") + name + ".pem", readFile(peer.pkiPath(name) + ".pem"));
    writeFile(m_caDir.file(name) + ".pem", readFile(peer.pkiPath(name) + ".pem"));
  }
  writeFile(m_caDir.file("inter.crl"), readFile(peer.pkiPath(crlFile)));
  if (keyStoreCrl) {
    std::filesystem::create_directories(m_keyStore.file("crl"));
    writeFile(m_keyStore.file("crl/inter.crl"), readFile(peer.pkiPath(crlFile)));
  }
}

std::unique_ptr<veskapi::core::CCertRaw> peerCertificate(const std::string& name,
                                                         const RevocationStores* ssl) {
  std::string der = revocationPeer().der(name);
  auto c = std::make_unique<veskapi::core::CCertRaw>(
      reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()),
      veskapi::core::CCertRaw::CERT, -1, -1, wxEmptyString, ssl != nullptr);
  if (ssl) c->setSSLCaPath(wxString::FromUTF8(ssl->caDir().c_str()));
  return c;
}

std::unique_ptr<veskapi::core::CCertRaw> peer::cert(const std::string& name, const RevocationStores* ssl) {
  return peerCertificate(name, ssl);
}

wxString peer::url(const std::string& path) { return wxString::FromUTF8(revocationPeer().url(path).c_str()); }

}  // namespace testutil
