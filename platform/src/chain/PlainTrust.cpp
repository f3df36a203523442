#include "chain/PlainTrust.h"

namespace vesk {

// Until the directory key store exists, the plain family trusts nothing.
TrustStorePtr keyStoreTrustStore() { return TrustStore::empty(); }

}  // namespace vesk
