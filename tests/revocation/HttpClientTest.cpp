// The platform's HTTP client against the loopback peer: schemes, redirects, the size cap,
// time-outs, servers that misbehave, where credentials go, and proxies.

#include "common/ProcessSettings.h"
#include "http/HttpAddress.h"
#include "http/HttpClient.h"

#include "support/RevocationPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using testutil::RevocationPeer;
using testutil::revocationPeer;
using vesk::HttpOutcome;

std::string crlBytes() { return testutil::readFile(revocationPeer().pkiPath("www/inter.crl")); }

using vesk::HttpFamily;

vesk::HttpResponse get(const std::string& url, size_t capacity = 1 << 20,
                       std::optional<vesk::HttpCredentials> credentials = std::nullopt,
                       HttpFamily family = HttpFamily::Plain) {
  vesk::HttpRequest request;
  request.family = family;
  request.url = url;
  request.capacity = capacity;
  request.credentials = credentials;
  return vesk::httpFetch(request);
}

vesk::HttpResponse post(const std::string& url) {
  vesk::HttpRequest request;
  request.url = url;
  request.post = true;
  request.body = "0";
  request.contentType = "application/ocsp-request";
  request.capacity = 1 << 20;
  return vesk::httpFetch(request);
}

struct FetchCase {
  const char* path;
  HttpOutcome outcome;
};

class Redirects : public ::testing::TestWithParam<FetchCase> {};

TEST_P(Redirects, FollowAtMostThreeWithinTheScheme) {
  const vesk::HttpResponse r = get(revocationPeer().url(GetParam().path));
  EXPECT_EQ(r.outcome, GetParam().outcome) << GetParam().path;
  if (GetParam().outcome == HttpOutcome::Ok) {
    EXPECT_EQ(r.body, crlBytes());
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Redirects,
                         ::testing::Values(FetchCase{"/inter.crl", HttpOutcome::Ok},
                                           FetchCase{"/r301/1/inter.crl", HttpOutcome::Ok},
                                           FetchCase{"/r302/3/inter.crl", HttpOutcome::Ok},
                                           FetchCase{"/r303/2/inter.crl", HttpOutcome::Ok},
                                           FetchCase{"/r307/1/inter.crl", HttpOutcome::Ok},
                                           FetchCase{"/r308/3/inter.crl", HttpOutcome::Ok},
                                           FetchCase{"/r302/4/inter.crl", HttpOutcome::RedirectRefused},
                                           FetchCase{"/to-https/inter.crl", HttpOutcome::RedirectRefused},
                                           FetchCase{"/missing.crl", HttpOutcome::Status},
                                           FetchCase{"/status/500", HttpOutcome::Status},
                                           FetchCase{"/status/302", HttpOutcome::Status}),
                         [](const ::testing::TestParamInfo<FetchCase>& info) {
                           return testutil::spelledName(info.param.path);
                         });

TEST(HttpClient, PostFollowsOnlyRedirectsThatKeepTheMethod) {
  const std::string tryLater("\x30\x03\x0a\x01\x03", 5);
  vesk::HttpResponse r = post(revocationPeer().url("/r307/2/ocsp-trylater"));
  ASSERT_EQ(r.outcome, HttpOutcome::Ok);
  EXPECT_EQ(r.body, tryLater);
  EXPECT_EQ(post(revocationPeer().url("/r308/1/ocsp-trylater")).outcome, HttpOutcome::Ok);
  EXPECT_EQ(post(revocationPeer().url("/r302/1/ocsp-trylater")).outcome, HttpOutcome::RedirectRefused);
  EXPECT_EQ(post(revocationPeer().url("/r303/1/ocsp-trylater")).outcome, HttpOutcome::RedirectRefused);
}

TEST(HttpClient, RefusesAddressesThatAreNotPlainHttp) {
  const std::string port = std::to_string(revocationPeer().port());
  for (const std::string& url :
       {std::string("ftp://127.0.0.1:") + port + "/inter.crl", std::string("file:///etc/passwd"),
        std::string("ldap://127.0.0.1/cn=x"), std::string("127.0.0.1:") + port + "/inter.crl",
        std::string(""), std::string("http://127.0.0.1:") + port + "/inter crl",
        std::string("http://127.0.0.1:") + port + "/x\r\nX: y", std::string("http:///inter.crl"),
        std::string("http:/127.0.0.1:") + port + "/inter.crl"}) {
    EXPECT_EQ(get(url).outcome, HttpOutcome::BadAddress) << url;
  }
  EXPECT_EQ(get("HTTP://127.0.0.1:" + port + "/inter.crl").outcome, HttpOutcome::Ok);
}

TEST(HttpClient, TakesNoMoreThanTheCapacity) {
  const RevocationPeer& peer = revocationPeer();
  EXPECT_EQ(get(peer.url("/big/5000"), 5000).outcome, HttpOutcome::Ok);
  EXPECT_EQ(get(peer.url("/big/5001"), 5000).outcome, HttpOutcome::TooLarge);
  // Without a Content-Length the transfer is cut once the capacity is passed.
  EXPECT_EQ(get(peer.url("/bigstream/5000"), 5000).outcome, HttpOutcome::Ok);
  EXPECT_EQ(get(peer.url("/bigstream/50000000"), 5000).outcome, HttpOutcome::TooLarge);
  EXPECT_EQ(get(peer.url("/r302/1/big/5001"), 5000).outcome, HttpOutcome::TooLarge);
}

TEST(HttpClient, EndsEveryRequestAtTheTimeOut) {
  vesk::setHttpTimeoutMs(HttpFamily::Ssl, 400);
  // The peer answers after 3000 ms: a failed transfer is the client that gave up first.
  const vesk::HttpResponse slow =
      get(revocationPeer().url("/slow/3000/inter.crl"), 1 << 20, {}, HttpFamily::Ssl);
  // The budget covers the redirects too.
  const vesk::HttpResponse slowRedirects =
      get(revocationPeer().url("/r302/2/slow/250/r302/1/slow/250/inter.crl"), 1 << 20, {}, HttpFamily::Ssl);
  // The time-out is the SSL family's only.
  const vesk::HttpResponse plain = get(revocationPeer().url("/slow/600/inter.crl"));
  vesk::setHttpTimeoutMs(HttpFamily::Ssl, 0);
  EXPECT_EQ(slow.outcome, HttpOutcome::Transport);
  EXPECT_EQ(slowRedirects.outcome, HttpOutcome::Transport);
  EXPECT_EQ(plain.outcome, HttpOutcome::Ok);
  EXPECT_EQ(vesk::httpRoute(HttpFamily::Ssl).timeoutMs, vesk::kDefaultHttpTimeoutMs);
  EXPECT_EQ(get(revocationPeer().url("/slow/300/inter.crl"), 1 << 20, {}, HttpFamily::Ssl).outcome,
            HttpOutcome::Ok);
}

TEST(HttpClient, ReportsAPeerThatIsDown) {
  const vesk::HttpResponse r =
      get("http://127.0.0.1:" + std::to_string(RevocationPeer::closedPort()) + "/inter.crl");
  EXPECT_EQ(r.outcome, HttpOutcome::Transport);
  EXPECT_EQ(r.error, "connection refused by the server");
}

// A server that misbehaves: the request ends within its time-out whatever the server sends or
// withholds, fails, and says why.
struct Misbehaviour {
  const char* name;
  const char* path;
  const char* cause;   // how HttpResponse::error begins
  bool runsToTimeOut;  // the server would hold the request for ever
};

// Short for the servers that would hold a request for ever; ample for the others, which must fail
// for their own fault however busy the machine.
unsigned int timeoutFor(const Misbehaviour& c) { return c.runsToTimeOut ? 1000 : 10000; }

// The answer to a GET of `url` with the time-out `timeoutMs`, which the request must keep: it ends
// well within it, and at it when the peer would hold the request for ever (`runsToTimeOut`).
vesk::HttpResponse fetchWithin(const std::string& url, unsigned int timeoutMs, bool runsToTimeOut) {
  vesk::HttpRequest request;
  request.url = url;
  request.capacity = 1 << 20;
  request.timeoutMs = timeoutMs;
  const auto start = std::chrono::steady_clock::now();
  const vesk::HttpResponse r = vesk::httpFetch(request);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, testutil::hangBound(timeoutMs));
  if (runsToTimeOut) {
    EXPECT_GE(took, std::chrono::milliseconds(timeoutMs - 50));
  }
  return r;
}

class Misbehaviours : public ::testing::TestWithParam<Misbehaviour> {};

TEST_P(Misbehaviours, EndWithinTheTimeOutAndSayWhy) {
  const Misbehaviour& c = GetParam();
  const vesk::HttpResponse r = fetchWithin(revocationPeer().url(c.path), timeoutFor(c), c.runsToTimeOut);
  EXPECT_EQ(r.outcome, HttpOutcome::Transport);
  EXPECT_EQ(r.error.rfind(c.cause, 0), 0u) << r.error;
  EXPECT_TRUE(r.body.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Misbehaviours,
    ::testing::Values(
        // The whole answer, a byte every 100 ms: progress all the time, never done.
        Misbehaviour{"trickle", "/trickle/100/inter.crl",
                     "time-out: the exchange did not end within 1000 ms (", true},
        Misbehaviour{"header_lines_trickle", "/header-trickle/100",
                     "time-out: the exchange did not end within 1000 ms (", true},
        Misbehaviour{"header_lines_without_end", "/header-flood",
                     "the answer's header lines are longer than 65536 bytes", false},
        Misbehaviour{"continue_without_end", "/continue-forever/0",
                     "the answer's header lines are longer than 65536 bytes", false},
        Misbehaviour{"continue_now_and_then", "/continue-forever/100",
                     "time-out: the exchange did not end within 1000 ms (", true},
        Misbehaviour{"silent", "/silent",
                     "time-out: the exchange did not end within 1000 ms (0 bytes of headers and 0 bytes",
                     true},
        Misbehaviour{"short_of_its_length", "/short/5000/big/3000",
                     "the answer broke off after 3000 of its 8000 bytes", false},
        Misbehaviour{"reset_mid_body", "/reset/big/200000",
                     "the connection broke off while the answer was read", false}),
    [](const ::testing::TestParamInfo<Misbehaviour>& info) { return std::string(info.param.name); });

// "Basic " and the Base64 of "DOM\\alice:s3cret".
const char kExpectedAuth[] = "Basic RE9NXGFsaWNlOnMzY3JldA==";

vesk::HttpCredentials alice() { return {"alice", "s3cret", "DOM"}; }

TEST(HttpClient, SendsCredentialsToTheConfiguredServerWhenItAsks) {
  RevocationPeer& peer = revocationPeer();
  peer.clearRequests();
  const vesk::HttpResponse r = get(peer.url("/auth/inter.crl"), 1 << 20, alice());
  ASSERT_EQ(r.outcome, HttpOutcome::Ok);
  EXPECT_EQ(r.body, crlBytes());
  const std::vector<RevocationPeer::Request> seen = peer.requests();
  ASSERT_EQ(seen.size(), 2u);  // the challenge first, then the login
  EXPECT_FALSE(seen[0].hasAuth);
  EXPECT_EQ(seen[1].auth, kExpectedAuth);
  // A redirect within the same origin keeps the login.
  EXPECT_EQ(get(peer.url("/r302/1/auth/inter.crl"), 1 << 20, alice()).outcome, HttpOutcome::Ok);
  // No credentials, no login.
  EXPECT_EQ(get(peer.url("/auth/inter.crl")).outcome, HttpOutcome::Status);
}

TEST(HttpClient, NeverSendsCredentialsToAnotherHost) {
  RevocationPeer& peer = revocationPeer();
  peer.clearRequests();
  // The same server under another name: for the client another origin.
  const vesk::HttpResponse r = get(peer.url("/to-host/localhost/auth/inter.crl"), 1 << 20, alice());
  EXPECT_EQ(r.outcome, HttpOutcome::Status);
  const std::vector<RevocationPeer::Request> seen = peer.requests();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back().host, "localhost:" + std::to_string(peer.port()));
  for (const RevocationPeer::Request& request : seen) {
    EXPECT_FALSE(request.hasAuth) << request.path;
    EXPECT_EQ(request.path.find("s3cret"), std::string::npos);
  }
}

class Proxy : public ::testing::Test {
 protected:
  void TearDown() override {
    vesk::resetHttpProxy(HttpFamily::Plain);
    vesk::resetHttpProxy(HttpFamily::Ssl);
  }
  static std::string peerAddress() { return "127.0.0.1:" + std::to_string(revocationPeer().port()); }
};

TEST_F(Proxy, CarriesEveryRequestOnceSet) {
  RevocationPeer& peer = revocationPeer();
  ASSERT_EQ(vesk::pushHttpProxy(HttpFamily::Plain, {peerAddress(), "", "", "vesk-test/1"}), VESK_OK);
  peer.clearRequests();
  const vesk::HttpResponse r = get("http://crl.invalid/inter.crl");
  ASSERT_EQ(r.outcome, HttpOutcome::Ok);
  EXPECT_EQ(r.body, crlBytes());
  const std::vector<RevocationPeer::Request> seen = peer.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "http://crl.invalid/inter.crl");
  EXPECT_EQ(seen[0].userAgent, "vesk-test/1");
  vesk::resetHttpProxy(HttpFamily::Plain);
  EXPECT_EQ(get("http://crl.invalid/inter.crl").outcome, HttpOutcome::Transport);
}

TEST_F(Proxy, CredentialsOfTheProxyGoToTheProxyOnly) {
  RevocationPeer& peer = revocationPeer();
  ASSERT_EQ(vesk::pushHttpProxy(HttpFamily::Plain, {peerAddress(), "puser", "ppass", ""}), VESK_OK);
  peer.clearRequests();
  ASSERT_EQ(get("http://needs-auth.invalid/inter.crl").outcome, HttpOutcome::Ok);
  const std::vector<RevocationPeer::Request> seen = peer.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].hasProxyAuth);
  EXPECT_EQ(seen[1].proxyAuth, "Basic cHVzZXI6cHBhc3M=");  // puser:ppass
  EXPECT_FALSE(seen[1].hasAuth);
}

TEST_F(Proxy, EachFamilyUsesItsOwnSlot) {
  RevocationPeer& peer = revocationPeer();
  ASSERT_EQ(vesk::pushHttpProxy(HttpFamily::Ssl, {peerAddress(), "", "", "ssl-agent"}), VESK_OK);
  peer.clearRequests();
  EXPECT_EQ(get("http://crl.invalid/inter.crl", 1 << 20, {}, HttpFamily::Ssl).outcome, HttpOutcome::Ok);
  EXPECT_EQ(get("http://crl.invalid/inter.crl").outcome, HttpOutcome::Transport) << "no plain proxy: direct";
  const std::vector<RevocationPeer::Request> seen = peer.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].userAgent, "ssl-agent");
}

// The plain family's push is an address; it borrows the SSL slot's login and user agent only for
// the same proxy and only when it carries no login of its own.
TEST_F(Proxy, PlainRequestsBorrowTheSslLoginOfTheSameProxyOnly) {
  RevocationPeer& peer = revocationPeer();
  const std::string other = "127.0.0.1:" + std::to_string(RevocationPeer::closedPort());
  const struct {
    const char* name;
    std::string plain;  // the plain slot's address
    std::string ssl;    // the SSL slot's address, "" for none
    std::string proxyAuth;
    std::string agent;
  } cases[] = {
      {"same proxy", "http://" + peerAddress(), peerAddress(), "Basic c3VzZXI6c3Bhc3M=", "ssl-agent"},
      {"same proxy, host in capitals", "http://LOCALHOST:" + std::to_string(peer.port()),
       "localhost:" + std::to_string(peer.port()), "Basic c3VzZXI6c3Bhc3M=", "ssl-agent"},
      {"own login wins", "http://puser:ppass@" + peerAddress(), peerAddress(), "Basic cHVzZXI6cHBhc3M=", ""},
      {"another proxy", "http://" + peerAddress(), other, "", ""},
      {"plain push alone", "http://" + peerAddress(), "", "", ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(vesk::pushHttpProxy(HttpFamily::Plain, {c.plain, "", "", ""}), VESK_OK);
    if (c.ssl.empty())
      vesk::resetHttpProxy(HttpFamily::Ssl);
    else
      ASSERT_EQ(vesk::pushHttpProxy(HttpFamily::Ssl, {c.ssl, "suser", "spass", "ssl-agent"}), VESK_OK);
    peer.clearRequests();
    get("http://needs-auth.invalid/inter.crl");
    const std::vector<RevocationPeer::Request> seen = peer.requests();
    ASSERT_FALSE(seen.empty()) << c.name;
    EXPECT_EQ(seen.back().proxyAuth, c.proxyAuth) << c.name;
    if (c.agent.empty()) {
      EXPECT_NE(seen.back().userAgent, "ssl-agent") << c.name;
    } else {
      EXPECT_EQ(seen.back().userAgent, c.agent) << c.name;
    }
  }
}

// Address, user name and user agent reach request lines and headers: a control character in any
// of them refuses the push, and the family's requests fail until a valid push or a reset.
TEST_F(Proxy, APushHoldingAControlCharacterIsRefusedAndBlocksTheFamily) {
  RevocationPeer& peer = revocationPeer();
  const struct {
    const char* name;
    vesk::HttpProxy proxy;
  } cases[] = {
      {"agent with CR LF", {peerAddress(), "", "", "agent\r\nX-Injected: 1"}},
      {"user with LF", {peerAddress(), "us\ner", "pw", ""}},
      {"address with TAB", {"127.0.0.1\t:" + std::to_string(peer.port()), "", "", ""}},
      {"agent with DEL", {peerAddress(), "", "", "agent\x7f"}},
  };
  for (const HttpFamily family : {HttpFamily::Plain, HttpFamily::Ssl}) {
    for (const auto& c : cases) {
      peer.clearRequests();
      EXPECT_EQ(vesk::pushHttpProxy(family, c.proxy), VESK_E_ARGUMENT) << c.name;
      EXPECT_EQ(get(peer.url("/inter.crl"), 1 << 20, {}, family).outcome, HttpOutcome::Transport) << c.name;
      EXPECT_TRUE(peer.requests().empty()) << c.name;
      vesk::resetHttpProxy(family);
      EXPECT_EQ(get(peer.url("/inter.crl"), 1 << 20, {}, family).outcome, HttpOutcome::Ok) << c.name;
    }
    // A valid push lifts the block as well.
    ASSERT_EQ(vesk::pushHttpProxy(family, cases[0].proxy), VESK_E_ARGUMENT);
    ASSERT_EQ(vesk::pushHttpProxy(family, {peerAddress(), "", "", "fine"}), VESK_OK);
    EXPECT_EQ(get("http://crl.invalid/inter.crl", 1 << 20, {}, family).outcome, HttpOutcome::Ok);
    vesk::resetHttpProxy(family);
  }
  // A withdrawal sends nothing: its other texts do not matter.
  ASSERT_EQ(vesk::pushHttpProxy(HttpFamily::Ssl, cases[0].proxy), VESK_E_ARGUMENT);
  EXPECT_EQ(vesk::pushHttpProxy(HttpFamily::Ssl, {"", "", "", "agent\r\n"}), VESK_OK);
  EXPECT_EQ(get(peer.url("/inter.crl"), 1 << 20, {}, HttpFamily::Ssl).outcome, HttpOutcome::Ok);
  // A password is sent encoded, never in a line of its own: it may hold anything.
  EXPECT_EQ(vesk::pushHttpProxy(HttpFamily::Ssl, {peerAddress(), "u", "p\nw", ""}), VESK_OK);
}

TEST_F(Proxy, TheEnvironmentIsNotAProxySetting) {
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(RevocationPeer::closedPort());
  testutil::ScopedEnv http("http_proxy", nowhere.c_str());
  testutil::ScopedEnv all("ALL_PROXY", nowhere.c_str());
  EXPECT_EQ(get(revocationPeer().url("/inter.crl")).outcome, HttpOutcome::Ok);
  // Nor are its exceptions: a pushed proxy carries every request.
  testutil::ScopedEnv noProxy("no_proxy", "*");
  testutil::ScopedEnv noProxyUpper("NO_PROXY", "*");
  ASSERT_EQ(vesk::pushHttpProxy(HttpFamily::Plain, {peerAddress(), "", "", ""}), VESK_OK);
  EXPECT_EQ(get("http://crl.invalid/inter.crl").outcome, HttpOutcome::Ok);
}

// A request through a proxy leaves the target's name to the proxy, and says which proxy it could
// not reach.
TEST_F(Proxy, AProxyThatIsDownIsNamedWithoutItsLogin) {
  const std::string down = "http://puser:ppass@127.0.0.1:" + std::to_string(RevocationPeer::closedPort());
  ASSERT_EQ(vesk::pushHttpProxy(HttpFamily::Plain, {down, "", "", ""}), VESK_OK);
  const vesk::HttpResponse r = get("http://crl.invalid/inter.crl");
  EXPECT_EQ(r.outcome, HttpOutcome::Transport);
  EXPECT_EQ(r.error, "connection refused by the proxy http://***@127.0.0.1:" +
                         std::to_string(RevocationPeer::closedPort()));
}

// A proxy that fails: the failure names the proxy, without its login, and not the server behind
// it, whether the proxy hangs, is down, or answers a request or a CONNECT (an https address) with
// an error of its own.
struct ProxyFailure {
  const char* name;
  int (*port)();       // where the proxy listens
  bool login;          // the proxy's address carries a login
  const char* target;  // the address asked for
  HttpOutcome outcome;
  const char* cause;  // how HttpResponse::error begins, "{proxy}" standing for the proxy as named
  bool runsToTimeOut;
};

int peerPort() { return revocationPeer().port(); }

unsigned int timeoutFor(const ProxyFailure& c) { return c.runsToTimeOut ? 500 : 10000; }

class ProxyFailures : public Proxy, public ::testing::WithParamInterface<ProxyFailure> {};

TEST_P(ProxyFailures, NameTheProxyWithoutItsLogin) {
  const ProxyFailure& c = GetParam();
  const std::string port = std::to_string(c.port());
  const std::string proxy = std::string("http://") + (c.login ? "puser:ppass@" : "") + "127.0.0.1:" + port;
  ASSERT_EQ(vesk::pushHttpProxy(HttpFamily::Plain, {proxy, "", "", ""}), VESK_OK);
  std::string cause = c.cause;
  const std::string named = std::string("the proxy http://") + (c.login ? "***@" : "") + "127.0.0.1:" + port;
  cause.replace(cause.find("{proxy}"), 7, named);
  const vesk::HttpResponse r = fetchWithin(c.target, timeoutFor(c), c.runsToTimeOut);
  EXPECT_EQ(r.outcome, c.outcome);
  EXPECT_EQ(r.error.rfind(cause, 0), 0u) << r.error;
  EXPECT_EQ(r.error.find("ppass"), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, ProxyFailures,
    ::testing::Values(
        ProxyFailure{"silent", &RevocationPeer::silentPort, true, "http://crl.invalid/inter.crl",
                     HttpOutcome::Transport,
                     "time-out: the exchange through {proxy} did not end within 500 ms (0 bytes of headers",
                     true},
        ProxyFailure{"silent_tunnel", &RevocationPeer::silentPort, true, "https://crl.invalid/inter.crl",
                     HttpOutcome::Transport, "time-out: {proxy} opened no tunnel to the server within 500 ms",
                     true},
        ProxyFailure{"refused", &RevocationPeer::closedPort, true, "http://crl.invalid/inter.crl",
                     HttpOutcome::Transport, "connection refused by {proxy}", false},
        ProxyFailure{"refused_tunnel", &RevocationPeer::closedPort, true, "https://crl.invalid/inter.crl",
                     HttpOutcome::Transport, "connection refused by {proxy}", false},
        ProxyFailure{"status_404", &peerPort, true, "http://crl.invalid/status/404", HttpOutcome::Status,
                     "HTTP status 404 through {proxy}", false},
        ProxyFailure{"status_502", &peerPort, true, "http://crl.invalid/status/502", HttpOutcome::Status,
                     "HTTP status 502 through {proxy}", false},
        ProxyFailure{"login_asked", &peerPort, false, "http://needs-auth.invalid/inter.crl",
                     HttpOutcome::Status, "{proxy} asks for a login: HTTP status 407", false},
        ProxyFailure{"login_refused", &peerPort, true, "http://refuses-login.invalid/inter.crl",
                     HttpOutcome::Status, "{proxy} refused its login: HTTP status 407", false},
        ProxyFailure{"tunnel_404", &peerPort, true, "https://status-404.invalid/inter.crl",
                     HttpOutcome::Transport, "{proxy} refused the tunnel to the server: HTTP status 404",
                     false},
        ProxyFailure{"tunnel_502", &peerPort, true, "https://status-502.invalid/inter.crl",
                     HttpOutcome::Transport, "{proxy} refused the tunnel to the server: HTTP status 502",
                     false},
        ProxyFailure{"tunnel_login_asked", &peerPort, false, "https://status-407.invalid/inter.crl",
                     HttpOutcome::Transport, "{proxy} asks for a login: HTTP status 407", false},
        ProxyFailure{"tunnel_login_refused", &peerPort, true, "https://status-407.invalid/inter.crl",
                     HttpOutcome::Transport, "{proxy} refused its login: HTTP status 407", false}),
    [](const ::testing::TestParamInfo<ProxyFailure>& info) { return std::string(info.param.name); });

TEST(HttpOrigin, ComparesSchemeHostAndPortWithDefaults) {
  const auto a = vesk::httpOrigin("http://Example.ORG/x");
  const auto b = vesk::httpOrigin("http://example.org:80/y?z");
  const auto c = vesk::httpOrigin("https://example.org/x");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(*a == *b);
  EXPECT_FALSE(*a == *c);
  EXPECT_EQ(c->port, 443);
  EXPECT_FALSE(vesk::httpOrigin("gopher://example.org/"));
}

// libcurl is opened on the first request. Where it cannot be opened (missing, or a library without
// its functions), every request is a transport failure that says why, whatever the address, and
// no address passes as valid.
TEST(HttpClient, WithoutLibcurlEveryRequestFailsAsTransport) {
  struct Restore {
    ~Restore() { vesk::setCurlLibraryForTesting(""); }
  } restore;
  const std::string url = revocationPeer().url("/inter.crl");
  for (const std::string library : {"libveskapi-test-absent.so.0", "libz.so.1"}) {
    SCOPED_TRACE(library);
    vesk::setCurlLibraryForTesting(library);
    for (const vesk::HttpResponse& r :
         {get(url), post(revocationPeer().url("/ocsp-trylater")), get("ftp://x/")}) {
      EXPECT_EQ(r.outcome, HttpOutcome::Transport);
      EXPECT_EQ(r.error.rfind(library + " cannot be loaded: ", 0), 0u) << r.error;
    }
    EXPECT_FALSE(vesk::httpOrigin(url));
    EXPECT_FALSE(vesk::httpHasUserInfo("http://user@127.0.0.1/"));
  }
  vesk::setCurlLibraryForTesting("");
  const vesk::HttpResponse back = get(url);
  EXPECT_EQ(back.outcome, HttpOutcome::Ok);
  EXPECT_EQ(back.error, "");
  EXPECT_EQ(back.body, crlBytes());
}

}  // namespace
