#ifndef VESK_CHAIN_PLAINTRUST_H
#define VESK_CHAIN_PLAINTRUST_H

#include "common/TrustStore.h"

namespace vesk {

// The plain family's trusted store: the ca/ folder of the directory key store, as it is now.
TrustStorePtr keyStoreTrustStore();

}  // namespace vesk

#endif
