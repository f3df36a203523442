#include "support/TestDeMails.h"

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <sstream>

namespace testutil {

const std::string& deMailDir() {
  static const std::string dir = [] {
    ScopedEnv pki("DEMAIL_PKI_DIR", pkiDir().c_str());
    // The messages change with the module the script builds them with, too.
    return cachedScriptOutput("make-demail.sh",
                              pkiDir() + readFile(std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/demail_message.py"));
  }();
  return dir;
}

std::string deMailPath(const std::string& name) { return deMailDir() + "/" + name; }

std::map<std::string, std::pair<std::string, std::string>> deMailHashes() {
  std::map<std::string, std::pair<std::string, std::string>> hashes;
  std::istringstream in(readFile(deMailPath("hashes.txt")));
  std::string name, body, header;
  while (in >> name >> body >> header) hashes[name] = {body, header};
  return hashes;
}

}  // namespace testutil
