#ifndef VESKAPI_TESTS_SUPPORT_PEERTRUST_H
#define VESKAPI_TESTS_SUPPORT_PEERTRUST_H

#include "support/RevocationPeer.h"
#include "support/TestCms.h"
#include "support/TestUtil.h"

#include <string>

namespace testutil {

// The peer's PKI as the trust of both families for one scope: a key store (VESKAPI_KEYSTORE while
// the object lives) whose ca/ folder holds the peer's root and inter, and a CA directory holding
// the same two.
class PeerTrust {
 public:
  PeerTrust();
  ActiveKeyStore& keyStore() { return m_store; }
  const std::string& caDirectory() const { return m_ca.path(); }

 private:
  ActiveKeyStore m_store;
  TempDir m_ca;
};

}  // namespace testutil

#endif
