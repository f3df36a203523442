// The process-wide settings of common/ProcessSettings.h, kept by libveskapi.so.2 for all six
// shared objects (this file is built into that object alone, not into the common library).

#include "common/ProcessSettings.h"

#include "http/HttpAddress.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>

namespace vesk {
namespace {

struct Slot {
  bool refused = false;
  std::optional<HttpProxy> proxy;
  unsigned int timeoutMs = kDefaultHttpTimeoutMs;
};

struct Settings {
  std::mutex mutex;
  Slot slots[2];
  std::string timestampServers[2];
  Slot& slot(HttpFamily family) { return slots[family == HttpFamily::Ssl ? 1 : 0]; }
};

Settings& settings() {
  // Never destroyed: a request may still read it while the process exits.
  static Settings* s = new Settings;
  return *s;
}

std::atomic<unsigned long> g_caStoreGeneration{0};

// Per thread: a call server belongs to the calls of the thread that set it.
thread_local std::optional<CallTimestamp> t_callTimestamps[2];

bool holdsControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// Scheme-less "host:port" of the SSL family read as an http address, so both slots compare alike.
std::optional<HttpOrigin> proxyOrigin(const std::string& url) {
  return httpOrigin(url.find("://") == std::string::npos ? "http://" + url : url);
}

}  // namespace

int pushHttpProxy(HttpFamily family, const HttpProxy& proxy) {
  if (proxy.url.empty()) {
    // A withdrawal sends nothing anywhere: the other texts do not matter.
    resetHttpProxy(family);
    return VESK_OK;
  }
  const bool refused = holdsControlCharacter(proxy.url) || holdsControlCharacter(proxy.user) ||
                       holdsControlCharacter(proxy.userAgent);
  std::lock_guard<std::mutex> lock(settings().mutex);
  Slot& slot = settings().slot(family);
  slot.refused = refused;
  slot.proxy.reset();
  if (refused) return VESK_E_ARGUMENT;
  slot.proxy = proxy;
  return VESK_OK;
}

void resetHttpProxy(HttpFamily family) {
  std::lock_guard<std::mutex> lock(settings().mutex);
  Slot& slot = settings().slot(family);
  slot.refused = false;
  slot.proxy.reset();
}

void setHttpTimeoutMs(HttpFamily family, unsigned int milliseconds) {
  std::lock_guard<std::mutex> lock(settings().mutex);
  settings().slot(family).timeoutMs =
      milliseconds == 0 ? kDefaultHttpTimeoutMs : std::min(milliseconds, kMaxHttpTimeoutMs);
}

HttpRoute httpRoute(HttpFamily family) {
  Slot own, ssl;
  {
    std::lock_guard<std::mutex> lock(settings().mutex);
    own = settings().slot(family);
    ssl = settings().slot(HttpFamily::Ssl);
  }
  HttpRoute route;
  route.refused = own.refused;
  route.proxy = own.proxy;
  route.timeoutMs = own.timeoutMs;
  if (family != HttpFamily::Plain || !route.proxy || !ssl.proxy || ssl.refused) return route;
  HttpProxy& plain = *route.proxy;
  if (!plain.user.empty() || !plain.password.empty() || httpHasUserInfo(plain.url)) return route;
  const std::optional<HttpOrigin> plainOrigin = proxyOrigin(plain.url);
  const std::optional<HttpOrigin> sslOrigin = proxyOrigin(ssl.proxy->url);
  if (!plainOrigin || !sslOrigin || plainOrigin->host != sslOrigin->host ||
      plainOrigin->port != sslOrigin->port)
    return route;
  plain.user = ssl.proxy->user;
  plain.password = ssl.proxy->password;
  plain.userAgent = ssl.proxy->userAgent;
  return route;
}

unsigned long caStoreGeneration() { return g_caStoreGeneration.load(); }
void nextCaStoreGeneration() { ++g_caStoreGeneration; }

bool setTimestampServer(HttpFamily family, const std::string& url) {
  const bool valid = url.empty() || httpOrigin(url).has_value();
  std::lock_guard<std::mutex> lock(settings().mutex);
  settings().timestampServers[family == HttpFamily::Ssl ? 1 : 0] = url;
  return valid;
}

std::string timestampServer(HttpFamily family) {
  std::lock_guard<std::mutex> lock(settings().mutex);
  return settings().timestampServers[family == HttpFamily::Ssl ? 1 : 0];
}

std::optional<CallTimestamp> exchangeCallTimestamp(HttpFamily family, std::optional<CallTimestamp> call) {
  std::optional<CallTimestamp>& slot = t_callTimestamps[family == HttpFamily::Ssl ? 1 : 0];
  std::swap(slot, call);
  return call;
}

std::optional<CallTimestamp> callTimestamp(HttpFamily family) {
  return t_callTimestamps[family == HttpFamily::Ssl ? 1 : 0];
}

}  // namespace vesk
