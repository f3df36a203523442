// The name lookups of http/NameLookup.h, kept by libveskapi.so.2 for all six shared objects
// (this file is built into that object alone, not into the common library).

#include "http/NameLookup.h"

#include "common/SystemMessage.h"

#include <ares.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;

// More addresses than this are of no use to one request: libcurl tries them in turn.
constexpr std::size_t kMaxAddresses = 16;

// One lookup of a name, shared by the calls that want the name while it runs.
struct Flight {
  explicit Flight(std::string name) : host(std::move(name)) {}
  ~Flight() {
    // Drops the queries (their callback sees ARES_EDESTRUCTION) and closes the channel's sockets.
    if (channel) ::ares_destroy(channel);
  }
  Flight(const Flight&) = delete;
  Flight& operator=(const Flight&) = delete;

  const std::string host;
  int callers = 0;  // guarded by the registry's mutex

  std::mutex mutex;
  std::condition_variable changed;  // the driver stopped, or the answer came
  bool driving = false;             // a caller works the channel, without the mutex
  bool done = false;
  NameLookup result;

  // Touched only by the caller that drives, and by the destructor once every caller left.
  ares_channel channel = nullptr;
  bool asked = false;
  bool answered = false;
  NameLookup answer;
  std::vector<pollfd> sockets;  // what the channel waits for, as c-ares reports it
  bool socketsLost = false;     // a socket could not be noted: the lookup cannot be driven
};

struct Registry {
  std::mutex mutex;  // never held across a lookup
  std::map<std::string, std::shared_ptr<Flight>> flights;
};

Registry& registry() {
  // Never destroyed: a call may still look a name up while the process exits.
  static Registry* r = new Registry;
  return *r;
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

NameLookup answerOf(const std::string& host, int status, const ares_addrinfo* found) {
  NameLookup out;
  switch (status) {
    case ARES_SUCCESS:
      break;
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
    case ARES_ENONAME:
      out.status = LookupStatus::NoSuchName;
      out.cause = "the host name " + host + " does not resolve";
      return out;
    case ARES_ETIMEOUT:
    case ARES_ECONNREFUSED:
      out.cause = "the host name " + host + " does not resolve: no name server answered";
      return out;
    case ARES_ENOMEM:
      return out;
    default:
      out.cause = "the host name " + host + " does not resolve: " + ::ares_strerror(status);
      return out;
  }
  for (const ares_addrinfo_node* a = found ? found->nodes : nullptr;
       a && out.addresses.size() < kMaxAddresses; a = a->ai_next) {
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

void onAnswer(void* data, int status, int /*timeouts*/, ares_addrinfo* found) noexcept {
  std::unique_ptr<ares_addrinfo, decltype(&::ares_freeaddrinfo)> owner(found, &::ares_freeaddrinfo);
  // The channel is being destroyed: every caller has left.
  if (status == ARES_EDESTRUCTION || status == ARES_ECANCELLED) return;
  Flight* flight = static_cast<Flight*>(data);
  try {
    flight->answer = answerOf(flight->host, status, found);
  } catch (...) {
    flight->answer = NameLookup{};  // out of memory: a failure without a cause, which the caller names
  }
  flight->answered = true;
}

void onSocket(void* data, ares_socket_t fd, int readable, int writable) noexcept {
  Flight* flight = static_cast<Flight*>(data);
  auto& sockets = flight->sockets;
  const auto it = std::find_if(sockets.begin(), sockets.end(), [fd](const pollfd& p) { return p.fd == fd; });
  if (!readable && !writable) {
    if (it != sockets.end()) sockets.erase(it);
    return;
  }
  const short events = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
  if (it != sockets.end()) {
    it->events = events;
    return;
  }
  try {
    sockets.push_back(pollfd{fd, events, 0});
  } catch (...) {
    flight->socketsLost = true;
  }
}

void fail(Flight& flight, std::string cause) {
  flight.answer = NameLookup{};
  flight.answer.cause = std::move(cause);
  flight.answered = true;
}

// Works the flight's channel until it has its answer or `until` passes. Only the driving caller
// calls it.
void drive(Flight& flight, Clock::time_point until) {
  if (!flight.channel) {
    // ares_library_init does nothing on this system but count; it is called once all the same,
    // as c-ares asks of its users.
    static const int library = ::ares_library_init(ARES_LIB_INIT_ALL);
    ares_options options{};
    options.sock_state_cb = &onSocket;
    options.sock_state_cb_data = &flight;
    const int rc = library != ARES_SUCCESS
                       ? library
                       : ::ares_init_options(&flight.channel, &options, ARES_OPT_SOCK_STATE_CB);
    if (rc != ARES_SUCCESS) {
      flight.channel = nullptr;
      return fail(flight, "the host name " + flight.host + " could not be looked up: " + ::ares_strerror(rc));
    }
  }
  if (!flight.asked) {
    flight.asked = true;
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // An answer from /etc/hosts comes back before this returns.
    ::ares_getaddrinfo(flight.channel, flight.host.c_str(), nullptr, &hints, &onAnswer, &flight);
  }
  std::vector<pollfd> ready;
  while (!flight.answered) {
    if (flight.socketsLost) return fail(flight, {});
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return;
    const auto leftUs = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    timeval most{static_cast<time_t>(leftUs / 1000000), static_cast<suseconds_t>(leftUs % 1000000)};
    timeval next{};
    const timeval* wait = ::ares_timeout(flight.channel, &most, &next);
    // Rounded up: a wait cut short only turns the loop once more.
    const int waitMs = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
    ready = flight.sockets;
    const int n = ::poll(ready.data(), ready.size(), waitMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(flight, "the host name " + flight.host + " could not be looked up: " + systemErrorText(errno));
    }
    if (n == 0) {
      // No socket is ready: the channel's own time-outs (a query sent again, or given up).
      ::ares_process_fd(flight.channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      continue;
    }
    for (const pollfd& p : ready) {
      if (!p.revents) continue;
      const bool in = p.revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL);
      const bool out = p.revents & POLLOUT;
      ::ares_process_fd(flight.channel, in ? p.fd : ARES_SOCKET_BAD, out ? p.fd : ARES_SOCKET_BAD);
    }
  }
}

std::shared_ptr<Flight> join(const std::string& host) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.flights.find(host);
  if (it == r.flights.end()) it = r.flights.emplace(host, std::make_shared<Flight>(host)).first;
  ++it->second->callers;
  return it->second;
}

// The last caller to leave ends the lookup: no later call finds it, and its channel goes with the
// last reference, outside the registry's lock.
void leave(const std::shared_ptr<Flight>& flight) noexcept {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (--flight->callers > 0) return;
  const auto it = r.flights.find(flight->host);
  if (it != r.flights.end() && it->second == flight) r.flights.erase(it);
}

}  // namespace

NameLookup lookUpName(const std::string& host, std::chrono::steady_clock::time_point deadline) {
  NameLookup out;
  std::shared_ptr<Flight> flight;
  try {
    // localhost is the loopback interface, whatever /etc/hosts says or lacks, and no name server is
    // asked about it. c-ares 1.18 answers so too where /etc/hosts lacks it, but leaks the name at
    // every such answer.
    if (host == "localhost" || host == "localhost.") {
      out.addresses = {"127.0.0.1", "[::1]"};
      out.status = LookupStatus::Ok;
      return out;
    }
    flight = join(host);
  } catch (...) {
    return out;  // out of memory
  }
  try {
    std::unique_lock<std::mutex> lock(flight->mutex);
    for (;;) {
      if (flight->done) {
        out = flight->result;
        break;
      }
      if (Clock::now() >= deadline) {
        out.status = LookupStatus::TimedOut;
        out.cause = "the lookup has no answer yet";
        break;
      }
      if (flight->driving) {
        flight->changed.wait_until(lock, deadline);
        continue;
      }
      flight->driving = true;
      lock.unlock();
      try {
        drive(*flight, deadline);
      } catch (...) {
        fail(*flight, {});  // out of memory
      }
      lock.lock();
      flight->driving = false;
      if (flight->answered) {
        flight->done = true;
        flight->result = flight->answer;
      }
      flight->changed.notify_all();
    }
  } catch (...) {
    out = NameLookup{};
  }
  leave(flight);
  return out;
}

std::size_t runningNameLookups() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.flights.size();
}

}  // namespace vesk
