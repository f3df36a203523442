// The name lookups of http/NameLookup.h, kept by libveskapi.so.2 for all six shared objects
// (this file is built into that object alone, not into the common library).

#include "http/NameLookup.h"

#include "common/SystemMessage.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace vesk {
namespace {

// More addresses than this are of no use to one request: libcurl tries them in turn.
constexpr std::size_t kMaxAddresses = 16;

struct Lookup {
  bool done = false;
  NameLookup result;
};

struct Lookups {
  std::mutex mutex;
  std::condition_variable changed;  // a lookup ended
  std::map<std::string, std::shared_ptr<Lookup>> running;
};

Lookups& lookups() {
  // Never destroyed: a lookup's thread may still end while the process exits.
  static Lookups* l = new Lookups;
  return *l;
}

std::string numeric(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return text;
  } else if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    // A scoped (link-local) address cannot be handed on without its interface.
    if (in6->sin6_scope_id == 0 && ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text))
      return "[" + std::string(text) + "]";
  }
  return {};
}

NameLookup resolve(const std::string& host) {
  NameLookup out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  const int error = errno;
  if (rc != 0) {
    switch (rc) {
      case EAI_NONAME:
      case EAI_NODATA:
        out.status = LookupStatus::NoSuchName;
        out.cause = "the host name " + host + " does not resolve";
        break;
      case EAI_AGAIN:
        out.cause = "the host name " + host + " does not resolve: no name server answered";
        break;
      case EAI_SYSTEM:
        out.cause = "the host name " + host + " does not resolve: " + systemErrorText(error);
        break;
      default:
        out.cause = "the host name " + host + " does not resolve: " + lookupErrorText(rc);
        break;
    }
    return out;
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  for (const addrinfo* a = found; a && out.addresses.size() < kMaxAddresses; a = a->ai_next) {
    if (!a->ai_addr) continue;
    std::string text = numeric(a->ai_addr);
    if (!text.empty() && std::find(out.addresses.begin(), out.addresses.end(), text) == out.addresses.end())
      out.addresses.push_back(std::move(text));
  }
  if (out.addresses.empty()) {
    out.status = LookupStatus::NoSuchName;
    out.cause = "the host name " + host + " resolves to no address that can be used";
    return out;
  }
  out.status = LookupStatus::Ok;
  return out;
}

// The body of a lookup's thread. It owns what it touches: its copy of the name and a share of the
// lookup, which its callers may have left long ago.
void run(const std::string host, const std::shared_ptr<Lookup> lookup) noexcept {
  NameLookup result;
  try {
    result = resolve(host);
  } catch (...) {
    // Out of memory: a failure without a cause, which the caller names.
    result = NameLookup{};
  }
  Lookups& l = lookups();
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    lookup->result = std::move(result);
    lookup->done = true;
    // A later caller starts a new lookup: nothing is kept beyond the callers of this one.
    const auto it = l.running.find(host);
    if (it != l.running.end() && it->second == lookup) l.running.erase(it);
  }
  l.changed.notify_all();
}

}  // namespace

NameLookup lookUpName(const std::string& host, std::chrono::steady_clock::time_point deadline) {
  NameLookup out;
  Lookups& l = lookups();
  try {
    std::unique_lock<std::mutex> lock(l.mutex);
    std::shared_ptr<Lookup> lookup;
    while (!lookup) {
      const auto it = l.running.find(host);
      if (it != l.running.end()) {
        lookup = it->second;
      } else if (l.running.size() < kMaxNameLookups) {
        lookup = std::make_shared<Lookup>();
        l.running.emplace(host, lookup);
        try {
          std::thread(run, host, lookup).detach();
        } catch (...) {
          l.running.erase(host);
          out.cause = "the host name " + host + " could not be looked up: no thread could be started";
          return out;
        }
      } else if (l.changed.wait_until(lock, deadline) == std::cv_status::timeout) {
        out.status = LookupStatus::Busy;
        out.cause = std::to_string(kMaxNameLookups) + " lookups of other names did not end in time";
        return out;
      }
    }
    if (!l.changed.wait_until(lock, deadline, [&lookup] { return lookup->done; })) {
      out.status = LookupStatus::TimedOut;
      out.cause = "the lookup has no answer yet";
      return out;
    }
    out = lookup->result;
  } catch (...) {
    out = NameLookup{};
  }
  return out;
}

std::size_t runningNameLookups() {
  Lookups& l = lookups();
  std::lock_guard<std::mutex> lock(l.mutex);
  return l.running.size();
}

}  // namespace vesk
