#include "keystore/KeyStoreTrust.h"

#include "keystore/DirectoryKeyStore.h"

namespace vesk {

TrustStorePtr keyStoreTrustStore() {
  // The key store decides which files of ca/ are certificate files. While the folder is unchanged
  // its listing is not asked for again.
  const std::string caPath = DirectoryKeyStore::fromEnvironment().folderPath(KeyStoreFolder::Ca);
  return listedFolderTrustStore(caPath, [&caPath] {
    const KeyStoreListing ca(KeyStoreFolder::Ca, caPath);
    std::vector<std::string> names;
    for (const KeyStoreEntry& entry : ca.entries()) names.push_back(entry.name);
    return names;
  });
}

}  // namespace vesk
