/*
 * Copies the revocation peer's root and inter both into the key store's ca folder and into a
 * temporary CA directory.
 */
#include "support/PeerTrust.h"

namespace testutil {

PeerTrust::PeerTrust() {
  const RevocationPeer& peer = revocationPeer();
  for (const char* name : {"root.pem", "inter.pem"}) {
    m_store.addFile("ca", name, readFile(peer.pkiPath(name)));
    writeFile(m_ca.file(name), readFile(peer.pkiPath(name)));
  }
}

}  // namespace testutil
