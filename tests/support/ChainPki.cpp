#include "support/ChainPki.h"

#include "support/TestUtil.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace testutil {

namespace {

// Each test case runs in a process of its own: the certificates are kept under a name derived
// from the script, so a changed script makes new ones.
std::string scriptKey(const std::string& script) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : script) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

std::string makeChains() {
  const std::string script = std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/make-chains.sh";
  const std::filesystem::path root = std::filesystem::path(VESKAPI_TEST_BINARY_DIR) / "pki-cache";
  const std::filesystem::path final = root / ("chains-" + scriptKey(readFile(script)));
  if (fileExists((final / "ready").string())) return final.string();
  std::filesystem::create_directories(root);
  std::string work = (root / "new-chains-XXXXXX").string();
  if (!mkdtemp(work.data())) {
    std::fprintf(stderr, "cannot create a folder below %s\n", root.c_str());
    std::abort();
  }
  std::string out;
  const int rc = run({"bash", script, work}, &out);
  if (rc != 0) {
    std::fprintf(stderr, "make-chains.sh failed (%d):\n%s\n", rc, out.c_str());
    std::abort();
  }
  writeFile(work + "/ready", "");
  // Several test programs may build it at once: the first rename wins.
  std::error_code ec;
  std::filesystem::rename(work, final, ec);
  if (ec) std::filesystem::remove_all(work, ec);
  return final.string();
}

}  // namespace

const std::string& chainPkiDir() {
  static const std::string dir = makeChains();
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
