#include "support/TestTiffs.h"

#include "support/TestPki.h"
#include "support/TestUtil.h"

namespace testutil {

const std::string& tiffDir() {
  static const std::string dir = [] {
    ScopedEnv pki("TIFF_PKI_DIR", pkiDir().c_str());
    // The generator is part of what makes the files: a changed generator makes them anew.
    return cachedScriptOutput(
        "make-tiffs.sh",
        pkiDir() + '\0' + readFile(std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/tiff-sign.py"));
  }();
  return dir;
}

std::string tiffPath(const std::string& name) { return tiffDir() + "/" + name; }

}  // namespace testutil
