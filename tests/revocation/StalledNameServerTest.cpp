// Every network road while the name server never answers: each ends at its own time-out (the
// SSL family's setting, the plain family's, the timestamp service's) and says so, as it does when
// a server never answers; an OCSP check of two attempts ends within both time-outs and its pause;
// calls that want one name at once share one lookup of it. And however many names never resolve
// (16, 32, 256 at once), a call by a name that resolves gets its answer meanwhile, and once the
// calls have returned nothing runs for their lookups: the process has the threads and descriptors
// it had before. A proxy whose name never resolves holds its call no longer than its time-out.
//
// The name server is the test's own: each case runs this program again inside a network and mount
// namespace of its own (unshare -n -m, which needs root), where only the loopback interface exists,
// /etc/resolv.conf names 127.0.0.1, a UDP socket there reads the queries and answers none, and
// /etc/hosts names one host (crl.hosts.test) but not localhost. Without the rights to make the
// namespace the case is skipped, saying so.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/VerificationTypes.h>
#include <veskapi/timestamp/TimestampService.h>
#include <veskapi/timestamp/entities/URL.h>

#include <vesk/proxy.h>
#include <vesk/revocation.h>
#include <vesk/timestamp.h>

#include "common/ProcessSettings.h"
#include "http/NameLookup.h"
#include "sigdata/TimestampServiceTimeout.h"

#include "support/LogLines.h"
#include "support/RevocationPeer.h"
#include "support/RevocationStores.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Set in the program run inside the namespace: the folder of the peer's PKI.
constexpr char kInsideTheNamespace[] = "VESKAPI_TEST_STALLED_NAME_SERVER_PKI";

constexpr unsigned int kPlainMs = 1000;    // the plain family's time-out, cut for the test
constexpr unsigned int kSslMs = 1500;      // the SSL family's setting
constexpr unsigned int kServiceMs = 1200;  // the timestamp service's, cut for the test
constexpr unsigned int kRetryPauseMs = 200;
// How long the resolver waits for the name server (resolv.conf's time-out): well past the
// time-outs above, so that a road which waited for the resolver would end late and say that no
// name server answered instead of its time-out.
constexpr int kResolverSeconds = 8;
// The one name of the namespace's /etc/hosts.
constexpr char kHostsName[] = "crl.hosts.test";

// A UDP socket on 127.0.0.1:53 that reads queries, counting them by name, and answers none, except
// those for the names it was told to answer late: 127.0.0.1 for A, no address for any other type.
class SilentNameServer {
 public:
  SilentNameServer() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      m_error = std::string("no socket on 127.0.0.1:53: ") + std::strerror(errno);
      return;
    }
    m_reader = std::thread([this] { read(); });
  }
  ~SilentNameServer() {
    m_stop = true;
    if (m_reader.joinable()) m_reader.join();
    if (m_fd >= 0) ::close(m_fd);
  }
  const std::string& error() const { return m_error; }
  // Queries whose name begins with `name` (a search domain may follow it).
  int queriesFor(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& [queried, count] : m_queries)
      if (queried.rfind(name, 0) == 0) n += count;
    return n;
  }
  // From now on, each query for `name` is answered `delay` after it came.
  void answerLate(const std::string& name, Clock::duration delay) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_late[name] = delay;
  }

 private:
  struct Reply {
    Clock::time_point due;
    sockaddr_in to;
    std::string bytes;
  };

  void read() {
    unsigned char packet[1500];
    std::vector<Reply> replies;
    while (!m_stop) {
      const auto now = Clock::now();
      for (auto it = replies.begin(); it != replies.end();) {
        if (it->due > now) {
          ++it;
          continue;
        }
        ::sendto(m_fd, it->bytes.data(), it->bytes.size(), 0, reinterpret_cast<const sockaddr*>(&it->to),
                 sizeof it->to);
        it = replies.erase(it);
      }
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n =
          ::recvfrom(m_fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      // The question's name follows the 12-byte header as length-prefixed labels; its type and
      // class follow the name.
      std::string name;
      ssize_t at = 12;
      for (; at < n && packet[at] != 0 && at + packet[at] < n; at += packet[at] + 1)
        name += (name.empty() ? "" : ".") + std::string(reinterpret_cast<char*>(packet + at + 1), packet[at]);
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_queries[name];
      const auto late = m_late.find(name);
      if (late == m_late.end() || at + 5 > n || packet[at] != 0) continue;
      std::string reply(reinterpret_cast<char*>(packet), static_cast<size_t>(at + 5));
      const bool a = packet[at + 1] == 0 && packet[at + 2] == 1;
      // A response with recursion, no error; the question, and one answer for A.
      reply[2] = '\x81';
      reply[3] = '\x80';
      reply.replace(6, 6, std::string("\0", 1) + (a ? '\x01' : '\0') + std::string(4, '\0'));
      if (a) reply += std::string("\xC0\x0C\0\x01\0\x01\0\0\0\x3C\0\x04\x7F\0\0\x01", 16);
      replies.push_back(Reply{now + late->second, from, reply});
    }
  }

  int m_fd = -1;
  std::string m_error;
  std::atomic<bool> m_stop{false};
  std::thread m_reader;
  std::mutex m_mutex;
  std::map<std::string, int> m_queries;
  std::map<std::string, Clock::duration> m_late;
};

bool loopbackUp(std::string* why) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  if (!ok) *why = std::string("the loopback interface does not come up: ") + std::strerror(errno);
  if (fd >= 0) ::close(fd);
  return ok;
}

// A loopback HTTP server of the namespace that answers every request with the same body, one
// connection after another.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string body) : m_body(std::move(body)) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_fd, 64) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      m_error = std::string("no HTTP server on 127.0.0.1: ") + std::strerror(errno);
      return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
  }
  const std::string& error() const { return m_error; }
  int port() const { return m_port; }
  // Returns once no connection is open or waiting to be taken: the server holds no descriptor
  // beyond its listening socket.
  void settle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const int asked = ++m_settleAsked;
    m_changed.wait(lock, [&] { return m_settled >= asked; });
  }

 private:
  void serve() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) return;
      }
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_settled = m_settleAsked;
        m_changed.notify_all();
        continue;
      }
      const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      answer(client);
      ::close(client);
    }
  }
  // Reads the request's head (a client that stalls or leaves gets nothing) and answers it.
  void answer(int client) const {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/pkix-crl\r\nContent-Length: " +
                              std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
    for (size_t sent = 0; sent < reply.size();) {
      const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  const std::string m_body;
  int m_fd = -1;
  int m_port = 0;
  std::string m_error;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stop = false;
  int m_settleAsked = 0;
  int m_settled = 0;
};

// The entries of a folder of /proc/self: the process's threads (task) or open descriptors (fd).
int entriesOf(const char* folder) {
  DIR* dir = ::opendir(folder);
  if (!dir) return -1;
  int n = 0;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++n;
  ::closedir(dir);
  return n;
}

// The namespace's network: the loopback interface up, resolv.conf and hosts of the test's own
// mounted over the system's, and the name server they name.
class TestNetwork {
 public:
  // Empty when all is in place, else why not.
  std::string setUp() {
    std::string why;
    if (!loopbackUp(&why)) return why;
    const std::string resolvConf = m_dir.file("resolv.conf"), hosts = m_dir.file("hosts");
    testutil::writeFile(resolvConf, "nameserver 127.0.0.1\noptions timeout:" +
                                        std::to_string(kResolverSeconds) + " attempts:1\n");
    testutil::writeFile(hosts, std::string("127.0.0.1 ") + kHostsName + "\n");
    for (const auto& [mine, system] :
         {std::pair{resolvConf, "/etc/resolv.conf"}, std::pair{hosts, "/etc/hosts"}})
      if (::mount(mine.c_str(), system, nullptr, MS_BIND, nullptr) != 0)
        return std::string("cannot mount over ") + system + ": " + std::strerror(errno);
    m_nameServer.emplace();
    return m_nameServer->error();
  }
  SilentNameServer& nameServer() { return *m_nameServer; }

 private:
  testutil::TempDir m_dir;
  std::optional<SilentNameServer> m_nameServer;
};

// What one road did: its code, how long it took, and the text it left its thread.
struct RoadRun {
  int code = 0;
  Clock::duration took{};
  std::string text;
};

RoadRun timed(const std::function<int()>& road) {
  RoadRun run;
  const auto start = Clock::now();
  run.code = road();
  run.took = Clock::now() - start;
  const char* text = GetNetworkFailure();
  run.text = text ? text : "<none>";
  return run;
}

int loadCrl(const std::string& url) {
  std::vector<unsigned char> buffer(1 << 16);
  unsigned char* p = buffer.data();
  int length = static_cast<int>(buffer.size());
  return CRL_loadCRL(url.c_str(), &p, &length, nullptr, nullptr, nullptr);
}

int askOcsp(const std::string& url, const std::string& cert, const std::string& issuer, bool ssl) {
  std::vector<unsigned char> response(VESK_OCSP_RESPONSE_CAPACITY),
      responder(VESK_OCSP_RESPONDER_CERT_CAPACITY);
  unsigned char* responsePtr = response.data();
  unsigned char* responderPtr = responder.data();
  unsigned int responseLen = 0, responderLen = 0;
  vesk_time when = 0;
  return ssl ? sslCRL_CheckOCSP(url.c_str(), testutil::bytes(cert), static_cast<unsigned>(cert.size()),
                                testutil::bytes(issuer), static_cast<unsigned>(issuer.size()), &responsePtr,
                                &responseLen, &when, &responderPtr, &responderLen)
             : CRL_CheckOCSP(url.c_str(), testutil::bytes(cert), static_cast<unsigned>(cert.size()),
                             testutil::bytes(issuer), static_cast<unsigned>(issuer.size()), &responsePtr,
                             &responseLen, &when);
}

int stamp(const std::string& url, bool ssl) {
  const unsigned char data[] = "document";
  std::vector<unsigned char> response(VESK_TIMESTAMP_CAPACITY), token(VESK_TIMESTAMP_CAPACITY);
  unsigned int responseLen = 0, tokenLen = 0;
  return ssl ? GetTimestampRFC3161SSL(data, sizeof data, url.c_str(), 1, response.data(), &responseLen,
                                      token.data(), &tokenLen)
             : GetTimestampRFC3161(data, sizeof data, url.c_str(), 1, response.data(), &responseLen,
                                   token.data(), &tokenLen);
}

std::string stalled(const std::string& name) { return "http://" + name + ".stalled.test/"; }

// How the text of a road that waited for the name until its time-out begins; `address` as the road
// names it (the timestamp service names its port).
std::string timeOutText(const std::string& step, const std::string& name, unsigned int ms,
                        const std::string& address = {}) {
  return step + " " + (address.empty() ? stalled(name) : address) + ": time-out: the host name " + name +
         ".stalled.test did not resolve within " + std::to_string(ms) + " ms";
}

void expectEndsAtItsTimeOut(const RoadRun& run, unsigned int timeoutMs, const char* road) {
  EXPECT_GE(run.took, milliseconds(timeoutMs - 50)) << road;
  EXPECT_LT(run.took, testutil::hangBound(timeoutMs)) << road;
}

// Inside the namespace: the roads against names that never resolve.
void roadsWhileTheNameServerStalls(const std::string& pki) {
  TestNetwork network;
  ASSERT_EQ(network.setUp(), "");
  SilentNameServer& nameServer = network.nameServer();

  vesk::setHttpTimeoutMs(vesk::HttpFamily::Plain, kPlainMs);
  ASSERT_EQ(CRL_SetTimeOutSSL(kSslMs), 0);
  veskapi::timestamp::detail::setServiceTimeoutMsForTesting(kServiceMs);
  veskapi::core::CCertRaw::setOcspRetryPause(kRetryPauseMs);
  const std::string cert = testutil::readFile(pki + "/signer.der");
  const std::string issuer = testutil::readFile(pki + "/inter.der");

  // Every road at once, with a name of its own; eight downloads of one name beside them.
  RoadRun crl, ocspPlain, ocspSsl, stampPlain, stampSsl, service, check;
  std::vector<RoadRun> sameName(8);
  int checkLines = 0, checkLinesTimedOut = 0;
  std::vector<std::function<void()>> calls = {
      [&] { crl = timed([&] { return loadCrl(stalled("crl")); }); },
      [&] { ocspPlain = timed([&] { return askOcsp(stalled("ocsp-plain"), cert, issuer, false); }); },
      [&] { ocspSsl = timed([&] { return askOcsp(stalled("ocsp-ssl"), cert, issuer, true); }); },
      [&] { stampPlain = timed([&] { return stamp(stalled("tsa-plain"), false); }); },
      [&] { stampSsl = timed([&] { return stamp(stalled("tsa-ssl"), true); }); },
      [&] {
        service = timed([&] {
          unsigned char digest[20] = {1, 2, 3};
          veskapi::timestamp::entities::URL url(wxString::FromUTF8(stalled("tsa-service").c_str()));
          const veskapi::timestamp::CTimestampService exchange(&url, digest);
          return exchange.hasErrors() && !exchange.getTimestamp() ? 1 : 0;
        });
      },
      [&] {
        testutil::LogLines log(veskapi::core::CCertRaw::m_logger, log4cxx::Level::getWarn());
        std::string der = cert;
        veskapi::core::CCertRaw c(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()),
                                  veskapi::core::CCertRaw::CERT, -1, -1, wxEmptyString, false);
        wxDateTime when;
        check = timed([&] {
          return c.CheckRevocation(veskapi::core::OCSP_CHECK,
                                   wxString::FromUTF8(stalled("ocsp-check").c_str()), &when, wxEmptyString,
                                   wxEmptyString, wxEmptyString, 15000, false);
        });
        checkLines =
            log.count(log4cxx::Level::WARN_INT, "CRL_CheckOCSP: OCSP request to " + stalled("ocsp-check"));
        checkLinesTimedOut =
            log.count(log4cxx::Level::WARN_INT, timeOutText("OCSP request to", "ocsp-check", kPlainMs));
      },
  };
  for (RoadRun& run : sameName)
    calls.push_back([&run] { run = timed([] { return loadCrl(stalled("same")); }); });
  testutil::runTogether(calls);

  expectEndsAtItsTimeOut(crl, kPlainMs, "crl");
  EXPECT_EQ(crl.code, VESK_REV_SERVER);
  EXPECT_EQ(crl.text.rfind(timeOutText("CRL download from", "crl", kPlainMs), 0), 0u) << crl.text;
  expectEndsAtItsTimeOut(ocspPlain, kPlainMs, "ocsp plain");
  EXPECT_EQ(ocspPlain.code, VESK_REV_OCSP_COMM);
  EXPECT_EQ(ocspPlain.text.rfind(timeOutText("OCSP request to", "ocsp-plain", kPlainMs), 0), 0u)
      << ocspPlain.text;
  expectEndsAtItsTimeOut(ocspSsl, kSslMs, "ocsp ssl");
  EXPECT_EQ(ocspSsl.code, VESK_REV_OCSP_COMM);
  EXPECT_EQ(ocspSsl.text.rfind(timeOutText("OCSP request to", "ocsp-ssl", kSslMs), 0), 0u) << ocspSsl.text;
  expectEndsAtItsTimeOut(stampPlain, kPlainMs, "timestamp plain");
  EXPECT_EQ(stampPlain.code, VESK_TS_E_TRANSPORT);
  EXPECT_EQ(stampPlain.text.rfind(timeOutText("timestamp request to", "tsa-plain", kPlainMs), 0), 0u)
      << stampPlain.text;
  expectEndsAtItsTimeOut(stampSsl, kSslMs, "timestamp ssl");
  EXPECT_EQ(stampSsl.code, VESK_TS_E_TRANSPORT);
  EXPECT_EQ(stampSsl.text.rfind(timeOutText("timestamp request to", "tsa-ssl", kSslMs), 0), 0u)
      << stampSsl.text;
  expectEndsAtItsTimeOut(service, kServiceMs, "timestamp service");
  EXPECT_EQ(service.code, 1) << "an answer was kept";
  EXPECT_EQ(service.text.rfind(timeOutText("timestamp request to", "tsa-service", kServiceMs,
                                           "http://tsa-service.stalled.test:80/"),
                               0),
            0u)
      << service.text;

  // Two attempts, each to its time-out (each looks the name up anew), and the pause between them.
  EXPECT_GE(check.took, milliseconds(2 * kPlainMs + kRetryPauseMs - 50));
  EXPECT_LT(check.took, testutil::hangBound(2 * kPlainMs + kRetryPauseMs));
  EXPECT_EQ(checkLines, 2);
  EXPECT_EQ(checkLinesTimedOut, 2);

  for (const RoadRun& run : sameName) {
    expectEndsAtItsTimeOut(run, kPlainMs, "same name");
    EXPECT_EQ(run.code, VESK_REV_SERVER);
  }
  // One lookup served all eight: the name server saw its queries once, not eight times.
  EXPECT_GE(nameServer.queriesFor("same.stalled.test"), 1);
  EXPECT_LT(nameServer.queriesFor("same.stalled.test"), static_cast<int>(sameName.size()));
  // And none of the lookups outlived its calls.
  EXPECT_EQ(vesk::runningNameLookups(), 0u);

  // A call that leaves before the answer comes hands the shared lookup on to one that waits
  // longer: the answer, 600 ms late, reaches that call, from the first call's queries alone.
  const std::string late = "late.stalled.test";
  nameServer.answerLate(late, milliseconds(600));
  vesk::NameLookup early, patient;
  std::atomic<bool> earlyReturned{false};
  testutil::runTogether({
      [&] {
        early = vesk::lookUpName(late, Clock::now() + milliseconds(300));
        earlyReturned = true;
      },
      [&] {
        // Not before the first call drives the lookup: its queries went out.
        while (nameServer.queriesFor(late) == 0 && !earlyReturned)
          std::this_thread::sleep_for(milliseconds(1));
        patient = vesk::lookUpName(late, Clock::now() + milliseconds(kPlainMs * 3));
      },
  });
  EXPECT_EQ(early.status, vesk::LookupStatus::TimedOut);
  EXPECT_EQ(patient.status, vesk::LookupStatus::Ok) << patient.cause;
  EXPECT_EQ(patient.addresses, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(nameServer.queriesFor(late), 2) << "one query for A, one for AAAA";
  EXPECT_EQ(vesk::runningNameLookups(), 0u);
}

// Inside the namespace: `count` names that never resolve at once, beside calls by names that
// resolve (localhost, which /etc/hosts lacks, and its one name) to a loopback server.
void namesThatNeverResolveBeside(int count, LoopbackServer& server) {
  SCOPED_TRACE(std::to_string(count) + " names that never resolve");
  constexpr int kResolvingCalls = 8;
  std::vector<RoadRun> stalledRuns(static_cast<size_t>(count)), resolvingRuns(kResolvingCalls);
  std::atomic<int> stalledLeft{count};
  std::vector<std::function<void()>> calls;
  for (int i = 0; i < count; ++i)
    calls.push_back([&, i] {
      stalledRuns[i] =
          timed([&] { return loadCrl(stalled("m" + std::to_string(count) + "-" + std::to_string(i))); });
      --stalledLeft;
    });
  for (int i = 0; i < kResolvingCalls; ++i)
    calls.push_back([&, i] {
      // Not before every name that never resolves is being looked up.
      while (vesk::runningNameLookups() < static_cast<size_t>(count) && stalledLeft > 0)
        std::this_thread::sleep_for(milliseconds(1));
      const std::string host = i % 2 ? "localhost" : kHostsName;
      resolvingRuns[i] = timed(
          [&] { return loadCrl("http://" + host + ":" + std::to_string(server.port()) + "/inter.crl"); });
    });
  testutil::runTogether(calls);

  for (int i = 0; i < kResolvingCalls; ++i)
    EXPECT_EQ(resolvingRuns[i].code, 0)
        << (i % 2 ? "localhost" : kHostsName) << ": " << resolvingRuns[i].text;
  for (int i = 0; i < count; ++i) {
    const std::string name = "m" + std::to_string(count) + "-" + std::to_string(i);
    expectEndsAtItsTimeOut(stalledRuns[i], kPlainMs, name.c_str());
    EXPECT_EQ(stalledRuns[i].code, VESK_REV_SERVER);
    EXPECT_EQ(stalledRuns[i].text.rfind(timeOutText("CRL download from", name, kPlainMs), 0), 0u)
        << stalledRuns[i].text;
  }
  EXPECT_EQ(vesk::runningNameLookups(), 0u);
}

void manyNamesWhileTheNameServerStalls(const std::string& pki) {
  TestNetwork network;
  ASSERT_EQ(network.setUp(), "");
  LoopbackServer server(testutil::readFile(pki + "/www/inter.crl"));
  ASSERT_EQ(server.error(), "");
  vesk::setHttpTimeoutMs(vesk::HttpFamily::Plain, kPlainMs);

  // What a first call of each kind sets up for the process stays: the baseline comes after it.
  namesThatNeverResolveBeside(1, server);
  server.settle();
  const int threads = entriesOf("/proc/self/task"), descriptors = entriesOf("/proc/self/fd");
  ASSERT_GT(threads, 0);
  ASSERT_GT(descriptors, 0);
  for (const int count : {16, 32, 256}) {
    namesThatNeverResolveBeside(count, server);
    server.settle();
    EXPECT_EQ(entriesOf("/proc/self/task"), threads) << count << " names";
    EXPECT_EQ(entriesOf("/proc/self/fd"), descriptors) << count << " names";
  }

  // A proxy's name is looked up as the server's is: the call ends at its time-out, names the
  // proxy without its login, and leaves nothing running.
  ASSERT_EQ(vesk::pushHttpProxy(vesk::HttpFamily::Plain,
                                {"http://puser:ppass@proxy.stalled.test:3128", "", "", ""}),
            VESK_OK);
  const std::string url =
      "http://" + std::string(kHostsName) + ":" + std::to_string(server.port()) + "/inter.crl";
  const RoadRun viaProxy = timed([&] { return loadCrl(url); });
  vesk::resetHttpProxy(vesk::HttpFamily::Plain);
  expectEndsAtItsTimeOut(viaProxy, kPlainMs, "proxy");
  EXPECT_EQ(viaProxy.code, VESK_REV_SERVER);
  EXPECT_EQ(viaProxy.text,
            "CRL download from " + url +
                ": the proxy http://***@proxy.stalled.test:3128 cannot be reached: time-out: the "
                "host name proxy.stalled.test did not resolve within " +
                std::to_string(kPlainMs) + " ms");
  EXPECT_EQ(vesk::runningNameLookups(), 0u);
  EXPECT_EQ(entriesOf("/proc/self/task"), threads) << "proxy";
  EXPECT_EQ(entriesOf("/proc/self/fd"), descriptors) << "proxy";
}

std::string thisProgram() {
  char path[PATH_MAX] = "";
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool canMakeTheNamespace() { return testutil::run({"unshare", "-n", "-m", "true"}) == 0; }

constexpr char kNoNamespace[] =
    "no network and mount namespace can be made here (unshare -n -m needs root): the name server that "
    "never answers is the test's own, inside one";

// Runs the case `name` of this suite again, inside a namespace of its own.
void runInTheNamespace(const std::string& name) {
  const testutil::RevocationStores stores(false);  // the key store of the certificate check
  const testutil::ScopedEnv inside(kInsideTheNamespace, testutil::revocationPeer().pkiDir().c_str());
  std::string output;
  const int rc = testutil::run(
      {"unshare", "-n", "-m", thisProgram(), "--gtest_filter=StalledNameServer." + name, "--gtest_color=no"},
      &output);
  EXPECT_EQ(rc, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(StalledNameServer, EveryRoadEndsAtItsTimeOutAndCallsShareALookup) {
  if (const char* pki = std::getenv(kInsideTheNamespace)) return roadsWhileTheNameServerStalls(pki);
  if (!canMakeTheNamespace()) GTEST_SKIP() << kNoNamespace;
  runInTheNamespace("EveryRoadEndsAtItsTimeOutAndCallsShareALookup");
}

TEST(StalledNameServer, NamesThatNeverResolveHoldOnlyTheirOwnCalls) {
  if (const char* pki = std::getenv(kInsideTheNamespace)) return manyNamesWhileTheNameServerStalls(pki);
  if (!canMakeTheNamespace()) GTEST_SKIP() << kNoNamespace;
  runInTheNamespace("NamesThatNeverResolveHoldOnlyTheirOwnCalls");
}

}  // namespace
