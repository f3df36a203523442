#ifndef VESK_KEYSTORE_KEYSTORETRUST_H
#define VESK_KEYSTORE_KEYSTORETRUST_H

// The plain family's trusted store: the certificate files of the directory key store's ca/ folder
// (as the key store lists them), under the caching of the folder stores (trust/TrustStore.h).

#include "trust/TrustStore.h"

namespace vesk {

// Never null; the key store's root is read from the environment at each call.
TrustStorePtr keyStoreTrustStore();

}  // namespace vesk

#endif
