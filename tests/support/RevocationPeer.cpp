#include "support/RevocationPeer.h"

#include "support/TestPki.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testutil {

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "revocation peer: %s\n", what.c_str());
  std::abort();
}

// The value of "key": "..." (or null) in one JSON line the peer wrote; the peer's values are
// plain ASCII, so only \" and \\ need undoing.
bool jsonField(const std::string& line, const std::string& key, std::string* value) {
  const std::string mark = "\"" + key + "\": ";
  const size_t at = line.find(mark);
  if (at == std::string::npos) return false;
  size_t i = at + mark.size();
  if (line.compare(i, 4, "null") == 0) return false;
  if (i >= line.size() || line[i] != '"') return false;
  std::string out;
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    out.push_back(line[i]);
  }
  *value = out;
  return true;
}

// Making the peer's PKI (make-pki.sh and make-tsa.sh for the peer's address) costs more than most
// tests that use it, and ctest starts a program for every test case. So the PKI made for a port is
// kept in the build tree ("peer-<key>-<port>", the key changing with the scripts), and a new peer
// asks for the ports of the kept ones first; it copies the kept PKI of the port it gets, so tests
// that write into the PKI (answers, serial numbers) write into their own copy.
std::filesystem::path keptPkiRoot() { return fixtureCacheRoot(); }

std::string keptPkiKey() {
  const std::string pki = std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/";
  return textKey(readFile(pki + "make-pki.sh") + '\0' + readFile(pki + "make-tsa.sh"));
}

std::filesystem::path keptPki(const std::string& key, int port) {
  return keptPkiRoot() / ("peer-" + key + "-" + std::to_string(port));
}

// The ports of the kept PKIs, as the peer script takes them: "port,port,...".
std::string keptPorts(const std::string& key) {
  std::string ports;
  std::error_code ec;
  const std::string prefix = "peer-" + key + "-";
  for (const auto& entry : std::filesystem::directory_iterator(keptPkiRoot(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0 && fileExists((entry.path() / "ready").string()))
      ports += name.substr(prefix.size()) + ",";
  }
  return ports;
}

// The scripts write absolute paths of their output into the openssl settings (ca.cnf, tsa.cnf):
// a copy must name itself.
void renamePaths(const std::string& dir, const std::string& from, const std::string& to) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::string text = readFile(entry.path().string());
    if (text.find(from) == std::string::npos) continue;
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
    writeFile(entry.path().string(), text);
  }
}

void keep(const std::string& pki, const std::filesystem::path& kept) {
  std::filesystem::create_directories(keptPkiRoot());
  std::string work = (keptPkiRoot() / "new-XXXXXX").string();
  if (!mkdtemp(work.data())) fail("cannot create a folder below " + keptPkiRoot().string());
  std::filesystem::copy(pki, work, std::filesystem::copy_options::recursive);
  renamePaths(work, pki, kept.string());
  writeFile(work + "/ready", "");
  // Programs running at once may keep the same port's PKI: the first rename wins.
  std::error_code ec;
  std::filesystem::rename(work, kept, ec);
  if (ec) std::filesystem::remove_all(work, ec);
}

// The port of a socket bound on 127.0.0.1 for as long as the program runs, listening or not.
int boundPort(bool listening) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) fail("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    fail("bind failed");
  if (listening && listen(s, 128) != 0) fail("listen failed");
  return static_cast<int>(ntohs(addr.sin_port));
}

}  // namespace

RevocationPeer::RevocationPeer() {
  m_pki = m_dir.file("pki");
  m_log = m_dir.file("requests.log");
  const std::string portFile = m_dir.file("port");
  const std::string errFile = m_dir.file("peer.err");
  const std::string script = std::string(VESKAPI_TEST_SOURCE_DIR) + "/peers/revocation_peer.py";
  const std::string key = keptPkiKey();
  const std::string ports = keptPorts(key);
  writeFile(m_log, "");

  const pid_t parent = getpid();
  m_pid = fork();
  if (m_pid < 0) fail("fork failed");
  if (m_pid == 0) {
    // The peer must not outlive a test program that is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    const int devnull = open("/dev/null", O_RDWR);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
    }
    if (err >= 0) dup2(err, 2);
    execl("/usr/bin/python3", "python3", script.c_str(), m_pki.c_str(), portFile.c_str(), m_log.c_str(),
          ports.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The peer imports python3-cryptography first: on a busy machine that alone takes seconds, and
  // how many is not foreseeable. So the wait ends when the port is there or the peer has ended,
  // not after a time (CTest's time-out ends a peer that never comes).
  while (!fileExists(portFile)) {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      fail("the peer ended before it listened: " + readFile(errFile));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  m_port = std::atoi(readFile(portFile).c_str());
  if (m_port <= 0) fail("bad port file");

  const std::filesystem::path kept = keptPki(key, m_port);
  if (fileExists((kept / "ready").string())) {
    std::filesystem::copy(kept, m_pki, std::filesystem::copy_options::recursive);
    std::filesystem::remove(m_pki + "/ready");
    renamePaths(m_pki, kept.string(), m_pki);
    return;
  }
  ScopedEnv peer("PKI_PEER_URL", url("").c_str());
  std::string out;
  const std::string maker = std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/make-pki.sh";
  if (run({"bash", maker, m_pki}, &out) != 0) fail("make-pki.sh failed:\n" + out);
  const std::string tsa = std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/make-tsa.sh";
  if (run({"bash", tsa, m_pki}, &out) != 0) fail("make-tsa.sh failed:\n" + out);
  keep(m_pki, kept);
}

const std::string& RevocationPeer::pathPki() {
  if (!m_pathPki.empty()) return m_pathPki;
  const std::string pki = std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/";
  const std::string script = pki + "make-path-revocation.sh";
  const std::string key = textKey(readFile(script) + '\0' + readFile(pki + "demail_message.py") + '\0' +
                                  readFile(pki + "tiff-sign.py"));
  const std::filesystem::path kept = keptPkiRoot() / ("path-" + key + "-" + std::to_string(m_port));
  if (!fileExists((kept / "ready").string())) {
    std::filesystem::create_directories(keptPkiRoot());
    std::string work = (keptPkiRoot() / "new-XXXXXX").string();
    if (!mkdtemp(work.data())) fail("cannot create a folder below " + keptPkiRoot().string());
    ScopedEnv peer("PKI_PEER_URL", url("").c_str());
    ScopedEnv www("WWW_PATH", "/path");
    ScopedEnv ocsp("OCSP_PATH", "/ocsp-ca/path");
    std::string out;
    if (run({"bash", script, work + "/pki", work + "/www"}, &out) != 0)
      fail("make-path-revocation.sh failed:\n" + out);
    writeFile(work + "/ready", "");
    std::error_code ec;
    std::filesystem::rename(work, kept, ec);
    if (ec) std::filesystem::remove_all(work, ec);
  }
  std::filesystem::create_directories(m_pki + "/www");
  std::filesystem::copy(kept / "pki", m_pki + "/path", std::filesystem::copy_options::recursive);
  std::filesystem::copy(kept / "www", m_pki + "/www/path", std::filesystem::copy_options::recursive);
  m_pathPki = m_pki + "/path";
  return m_pathPki;
}

std::string RevocationPeer::keptForPort(const std::string& name, const std::string& key,
                                        const std::function<bool(const std::string& out)>& make) {
  const std::filesystem::path kept = keptPkiRoot() / (name + "-" + key + "-" + std::to_string(m_port));
  if (!fileExists((kept / "ready").string())) {
    std::filesystem::create_directories(keptPkiRoot());
    std::string work = (keptPkiRoot() / "new-XXXXXX").string();
    if (!mkdtemp(work.data())) fail("cannot create a folder below " + keptPkiRoot().string());
    if (!make(work)) fail("making " + name + " for port " + std::to_string(m_port) + " failed");
    // What names its own folder must name the kept one.
    renamePaths(work, work, kept.string());
    writeFile(work + "/ready", "");
    std::error_code ec;
    std::filesystem::rename(work, kept, ec);
    if (ec) std::filesystem::remove_all(work, ec);
  }
  const std::string copy = pkiPath(name);
  std::filesystem::copy(kept, copy, std::filesystem::copy_options::recursive);
  std::filesystem::remove(copy + "/ready");
  renamePaths(copy, kept.string(), copy);
  return copy;
}

RevocationPeer::~RevocationPeer() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
}

std::string RevocationPeer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string RevocationPeer::ocspAnswer(const std::string& cert, long age, std::optional<long> nextIn) const {
  TempDir dir;
  std::vector<std::string> argv{"/usr/bin/python3",
                                std::string(VESKAPI_TEST_SOURCE_DIR) + "/peers/ocsp_answer.py",
                                m_pki,
                                cert,
                                std::to_string(age),
                                dir.file("answer.der")};
  if (nextIn) argv.push_back("--next=" + std::to_string(*nextIn));
  std::string out;
  if (run(argv, &out) != 0 || !fileExists(dir.file("answer.der"))) fail("ocsp_answer.py failed: " + out);
  return readFile(dir.file("answer.der"));
}

std::string RevocationPeer::timestampReply(const std::string& query) const {
  TempDir dir;
  writeFile(dir.file("query.tsq"), query);
  std::string out;
  if (run({"openssl", "ts", "-reply", "-config", pkiPath("ca.cnf"), "-section", "tsa_config", "-queryfile",
           dir.file("query.tsq"), "-out", dir.file("reply.tsr")},
          &out) != 0 ||
      !fileExists(dir.file("reply.tsr")))
    fail("openssl ts -reply failed: " + out);
  return readFile(dir.file("reply.tsr"));
}

std::string RevocationPeer::timestampAnswer(const std::string& path, const std::string& query) const {
  TempDir dir;
  writeFile(dir.file("query.tsq"), query);
  std::string out;
  if (run({"/usr/bin/python3", std::string(VESKAPI_TEST_SOURCE_DIR) + "/peers/tsa_answer.py", m_pki, path,
           dir.file("query.tsq"), dir.file("answer.tsr")},
          &out) != 0 ||
      !fileExists(dir.file("answer.tsr")))
    fail("tsa_answer.py " + path + " failed: " + out);
  return readFile(dir.file("answer.tsr"));
}

std::string RevocationPeer::premade(const std::string& name, const std::string& answer) const {
  mkdir((m_pki + "/premade").c_str(), 0700);
  writeFile(m_pki + "/premade/" + name, answer);
  return "/premade/" + name;
}

std::vector<RevocationPeer::Request> RevocationPeer::requests() const {
  std::vector<Request> out;
  std::istringstream in(readFile(m_log));
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    Request r;
    jsonField(line, "method", &r.method);
    jsonField(line, "path", &r.path);
    jsonField(line, "host", &r.host);
    r.hasAuth = jsonField(line, "auth", &r.auth);
    r.hasProxyAuth = jsonField(line, "proxy_auth", &r.proxyAuth);
    jsonField(line, "agent", &r.userAgent);
    jsonField(line, "ctype", &r.contentType);
    out.push_back(r);
  }
  return out;
}

void RevocationPeer::clearRequests() { writeFile(m_log, ""); }

int RevocationPeer::closedPort() {
  // The socket stays bound, without listening, as long as the program runs: a connection to its
  // port is refused as to a closed one, and no other process can take the port meanwhile (a peer
  // of a test program running beside this one, of this tree or of another, that binds a port the
  // system chooses or one it kept a PKI for). A socket closed again would leave the port free for
  // them between this call and the test's connection.
  static const int port = boundPort(false);
  return port;
}

int RevocationPeer::silentPort() {
  // The kernel completes the connections of the listening socket's queue; nothing takes them.
  static const int port = boundPort(true);
  return port;
}

RevocationPeer& revocationPeer() {
  static RevocationPeer peer;
  return peer;
}

}  // namespace testutil
