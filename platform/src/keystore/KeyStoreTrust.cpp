#include "keystore/KeyStoreTrust.h"

#include "keystore/DirectoryKeyStore.h"

namespace vesk {

TrustStorePtr keyStoreTrustStore() {
  // The key store decides which files of ca/ are certificate files: its entries, by name. The
  // folder store lists the folder itself, so ca/ is listed once per look, not twice.
  static const std::function<bool(const std::string&)> isEntry = [](const std::string& name) {
    return isKeyStoreEntryName(KeyStoreFolder::Ca, name);
  };
  return listedFolderTrustStore(DirectoryKeyStore::fromEnvironment().folderPath(KeyStoreFolder::Ca), isEntry);
}

}  // namespace vesk
