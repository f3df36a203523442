#include "support/TestPki.h"

#include "support/TestUtil.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace testutil {

std::string textKey(const std::string& input) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : input) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

namespace {

std::string makePki() {
  const char* peer = std::getenv("PKI_PEER_URL");
  return cachedScriptOutput("make-pki.sh", peer ? peer : "");
}

}  // namespace

// ctest runs every suite (or, under -DVESKAPI_TESTS_PER_SUITE=OFF, every case) in a process of
// its own, so "once per program" would still mean once per test. Script outputs are therefore
// kept in the build tree, under a name derived from the script and its settings: a changed script
// makes a new one. Dates and serials are fixed, so a kept output reads the same as a fresh one.
std::string fixtureCacheRoot() {
  const char* shared = std::getenv("VESKAPI_FIXTURE_CACHE");
  if (shared && *shared) return shared;
  return (std::filesystem::path(VESKAPI_TEST_BINARY_DIR) / "pki-cache").string();
}

std::string cachedScriptOutput(const std::string& script, const std::string& settings) {
  const std::string path = std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/" + script;
  const std::filesystem::path root = fixtureCacheRoot();
  const std::filesystem::path final = root / (script + "-" + textKey(readFile(path) + '\0' + settings));
  if (fileExists((final / "ready").string())) return final.string();
  std::filesystem::create_directories(root);
  const FixtureLock lock(final.string());
  if (fileExists((final / "ready").string())) return final.string();
  std::string work = (root / "new-XXXXXX").string();
  if (!mkdtemp(work.data())) {
    std::fprintf(stderr, "cannot create a folder below %s\n", root.c_str());
    std::abort();
  }
  std::string out;
  // Paths the script writes into its files must name where the output ends up, not `work`.
  const ScopedEnv finalDir("PKI_FINAL_DIR", final.c_str());
  const int rc = run({"bash", path, work}, &out);
  if (rc != 0) {
    std::fprintf(stderr, "%s failed (%d):\n%s\n", script.c_str(), rc, out.c_str());
    std::abort();
  }
  writeFile(work + "/ready", "");
  // A program that looked without the lock sees the folder only once it is complete.
  std::error_code ec;
  std::filesystem::rename(work, final, ec);
  if (ec) std::filesystem::remove_all(work, ec);
  return final.string();
}

FixtureLock::FixtureLock(const std::string& path) {
  m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Without the lock the fixture is still made, only perhaps by several programs at once.
  if (m_fd < 0) return;
  while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

FixtureLock::~FixtureLock() {
  if (m_fd >= 0) ::close(m_fd);
}

const std::string& pkiDir() {
  static const std::string dir = makePki();
  return dir;
}

std::string pkiPath(const std::string& name) { return pkiDir() + "/" + name; }

std::string pkiDer(const std::string& name) { return readFile(pkiPath(name + ".der")); }

std::string openssl(const std::vector<std::string>& args, bool* ok) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  const int rc = run(argv, &out);
  if (ok) *ok = rc == 0;
  return rc == 0 ? out : std::string();
}

std::string opensslX509Field(const std::string& name, const std::vector<std::string>& what) {
  std::vector<std::string> args{"x509", "-in", pkiPath(name + ".pem"), "-noout"};
  args.insert(args.end(), what.begin(), what.end());
  std::string out = openssl(args);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  const size_t eq = out.find('=');
  return eq == std::string::npos ? out : out.substr(eq + 1);
}

std::string cmsFirstRecord(const std::string& cmsDer) {
  // The record is the SEQUENCE that follows the last SET at depth 3: signerInfos of a SignedData,
  // recipientInfos of an EnvelopedData.
  TempDir dir;
  writeFile(dir.file("cms.der"), cmsDer);
  std::istringstream in(openssl({"asn1parse", "-inform", "DER", "-in", dir.file("cms.der")}));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  size_t setLine = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("d=3") != std::string::npos && lines[i].find("SET") != std::string::npos) setLine = i;
  if (setLine + 1 >= lines.size()) return {};
  const std::string& line = lines[setLine + 1];
  const size_t offset = std::stoul(line.substr(0, line.find(':')));
  const size_t hl = std::stoul(line.substr(line.find("hl=") + 3));
  const size_t l = std::stoul(line.substr(line.find(" l=") + 3));
  return cmsDer.substr(offset, hl + l);
}

}  // namespace testutil
