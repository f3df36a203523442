/*
 * Turns the scripts of tests/pki into folders of certificates. chainPkiDir and largeStoresDir each
 * run their script through cachedScriptOutput once per process and keep the folder in a
 * function-local static. chainPath, chainDer and fillTrustFolder all go through chainPkiDir, so
 * the first call to any of them makes the chains.
 */
#include "support/ChainPki.h"

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <filesystem>

namespace testutil {

const std::string& chainPkiDir() {
  static const std::string dir = cachedScriptOutput("make-chains.sh", "");
  return dir;
}

const std::string& largeStoresDir() {
  static const std::string dir = [] {
    const ScopedEnv pki("LARGE_PKI_DIR", pkiDir().c_str());
    const ScopedEnv count("LARGE_COUNT", std::to_string(kLargeStoreFillers).c_str());
    // The second argument joins the PKI folder and the filler count with a NUL byte, so neither
    // value can run into the other.
    return cachedScriptOutput("make-large-stores.sh", pkiDir() + '\0' + std::to_string(kLargeStoreFillers));
  }();
  return dir;
}

std::string chainPath(const std::string& name) { return chainPkiDir() + "/" + name; }

std::string chainDer(const std::string& name) { return readFile(chainPath(name + ".der")); }

void fillTrustFolder(const std::string& folder, const std::vector<std::string>& names) {
  std::filesystem::create_directories(folder);
  for (const std::string& name : names)
    writeFile(folder + "/" + name + ".pem", readFile(chainPath(name + ".pem")));
}

}  // namespace testutil
