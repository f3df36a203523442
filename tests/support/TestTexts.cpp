#include "support/TestTexts.h"

#include "support/TestPki.h"
#include "support/TestUtil.h"

namespace testutil {

const std::string& textsDir() {
  static const std::string dir = [] {
    ScopedEnv pki("TEXTS_PKI_DIR", pkiDir().c_str());
    // The message changes with the module the script builds it with, too.
    return cachedScriptOutput("make-texts.sh", pkiDir() + readFile(std::string(VESKAPI_TEST_SOURCE_DIR) +
                                                                   "/pki/demail_message.py"));
  }();
  return dir;
}

std::string textsPath(const std::string& name) { return textsDir() + "/" + name; }

}  // namespace testutil
