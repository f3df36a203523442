// loadLegacyAlgorithms, in a file of its own: the PDF reader (RC4 of encrypted documents) needs
// it without the rest of the key store, whose answers about key files live in libveskapi.so.2.

#include "keystore/DirectoryKeyStore.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include <atomic>
#include <mutex>

namespace vesk {

void loadLegacyAlgorithms() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Files written by older tools (and by "openssl pkcs12 -legacy") encrypt their certificates
    // with RC2, which OpenSSL 3 keeps in its legacy provider. Loading a provider by name stops
    // the default one from loading on its own, so both are loaded; neither is ever unloaded. The
    // handles stay in storage the optimiser keeps (it drops an unused static pointer, but not the
    // store to an atomic one), so that the providers are still reachable at exit, not leaked.
    static std::atomic<OSSL_PROVIDER*> providers[2];
    providers[0] = OSSL_PROVIDER_load(nullptr, "default");
    providers[1] = OSSL_PROVIDER_load(nullptr, "legacy");
    ERR_clear_error();
  });
}

}  // namespace vesk
