// Every network road while the name server never answers: each ends at its own time-out (the
// SSL family's setting, the plain family's, the timestamp service's) and says so, as it does when
// a server never answers; an OCSP check of two attempts ends within both time-outs and its pause;
// and however many calls ask, the lookups that outlive them stay few: one per name, and at most
// kMaxNameLookups in all.
//
// The name server is the test's own: the case runs this program again inside a network and mount
// namespace of its own (unshare -n -m, which needs root), where only the loopback interface exists,
// /etc/resolv.conf names 127.0.0.1, and a UDP socket there reads the queries and answers none.
// Without the rights to make the namespace the case is skipped, saying so.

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
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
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
// How long the system resolver waits for the name server: well past the bounds asserted below, so
// that a road which waited for the resolver would fail them.
constexpr int kResolverSeconds = 8;

// A UDP socket on 127.0.0.1:53 that reads queries and answers none, counting them by name.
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

 private:
  void read() {
    unsigned char packet[1500];
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(m_fd, packet, sizeof packet, 0);
      // The question's name follows the 12-byte header as length-prefixed labels.
      std::string name;
      for (ssize_t at = 12; at < n && packet[at] != 0 && at + packet[at] < n; at += packet[at] + 1)
        name += (name.empty() ? "" : ".") + std::string(reinterpret_cast<char*>(packet + at + 1), packet[at]);
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_queries[name];
    }
  }

  int m_fd = -1;
  std::string m_error;
  std::atomic<bool> m_stop{false};
  std::thread m_reader;
  std::mutex m_mutex;
  std::map<std::string, int> m_queries;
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
  std::string why;
  ASSERT_TRUE(loopbackUp(&why)) << why;
  testutil::TempDir dir;
  const std::string resolvConf = dir.file("resolv.conf");
  testutil::writeFile(resolvConf, "nameserver 127.0.0.1\noptions timeout:" +
                                      std::to_string(kResolverSeconds) + " attempts:1\n");
  ASSERT_EQ(::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  SilentNameServer nameServer;
  ASSERT_EQ(nameServer.error(), "");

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

  // Two attempts, each to its time-out (the second waits for the first one's lookup), and the
  // pause between them.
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

  // Many names at once: the lookups still running above hold their places, and no more than
  // kMaxNameLookups ever run; the calls without a place end at their time-outs all the same.
  constexpr int kNames = 2 * static_cast<int>(vesk::kMaxNameLookups);
  std::vector<RoadRun> many(kNames);
  std::atomic<bool> asking{true};
  size_t mostRunning = 0;
  std::thread watcher([&] {
    while (asking) {
      mostRunning = std::max(mostRunning, vesk::runningNameLookups());
      std::this_thread::sleep_for(milliseconds(5));
    }
  });
  std::vector<std::function<void()>> manyCalls;
  for (int i = 0; i < kNames; ++i)
    manyCalls.push_back(
        [&many, i] { many[i] = timed([i] { return loadCrl(stalled("n" + std::to_string(i))); }); });
  testutil::runTogether(manyCalls);
  asking = false;
  watcher.join();
  EXPECT_LE(mostRunning, vesk::kMaxNameLookups);
  int withoutPlace = 0;
  for (const RoadRun& run : many) {
    expectEndsAtItsTimeOut(run, kPlainMs, "many names");
    EXPECT_EQ(run.code, VESK_REV_SERVER);
    if (run.text.find("lookups of other names did not end in time") != std::string::npos) ++withoutPlace;
  }
  EXPECT_GE(withoutPlace, kNames - static_cast<int>(vesk::kMaxNameLookups));
}

std::string thisProgram() {
  char path[PATH_MAX] = "";
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

TEST(StalledNameServer, EveryRoadEndsAtItsTimeOutAndTheLookupsStayBounded) {
  if (const char* pki = std::getenv(kInsideTheNamespace)) {
    roadsWhileTheNameServerStalls(pki);
    return;
  }
  if (testutil::run({"unshare", "-n", "-m", "true"}) != 0)
    GTEST_SKIP() << "no network and mount namespace can be made here (unshare -n -m needs root): the "
                    "name server that never answers is the test's own, inside one";
  const testutil::RevocationStores stores(false);  // the key store of the certificate check
  const testutil::ScopedEnv inside(kInsideTheNamespace, testutil::revocationPeer().pkiDir().c_str());
  std::string output;
  const int rc =
      testutil::run({"unshare", "-n", "-m", thisProgram(),
                     "--gtest_filter=StalledNameServer.EveryRoadEndsAtItsTimeOutAndTheLookupsStayBounded",
                     "--gtest_color=no"},
                    &output);
  EXPECT_EQ(rc, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
