#include "support/ChainPki.h"

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <filesystem>

namespace testutil {

const std::string& chainPkiDir() {
  static const std::string dir = cachedScriptOutput("make-chains.sh", "");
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
