#ifndef VESK_HTTP_NAMELOOKUP_H
#define VESK_HTTP_NAMELOOKUP_H

// Host name lookups for the HTTP client, each ended at its caller's deadline.
//
// The system resolver (getaddrinfo) knows no deadline of ours: a name server that never answers
// holds it for as long as resolv.conf says, 20 s and more. libcurl's own threaded resolver either
// waits that long after the transfer's time-out or, told to quit at once, leaves its thread and a
// socket pair behind for every stalled call, so that a host calling in a loop piles up threads
// and descriptors without bound. The client therefore looks names up here and hands libcurl the
// addresses: each lookup runs in a thread of its own, and its callers wait for it only until
// their deadlines. A lookup that outlives its callers ends by itself when the resolver gives up;
// until then later callers of the same name wait for that lookup rather than start another, and
// at most kMaxNameLookups names are looked up at once. A stalled name server thus costs a bounded
// number of threads and sockets however many calls ask.
//
// Kept once for the process: defined in libveskapi.so.2 alone (see common/ProcessSettings.h) and
// exported from it, so that the lookups of all six objects share the bound.

#include <vesk/platform.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vesk {

constexpr std::size_t kMaxNameLookups = 16;

enum class LookupStatus {
  Ok,
  NoSuchName,  // the name server answered: no address for the name
  Failed,      // the resolver gave up (no answer from any name server), or no thread could run
  TimedOut,    // the lookup did not end before the deadline
  Busy,        // kMaxNameLookups other names were being looked up until the deadline
};

struct NameLookup {
  LookupStatus status = LookupStatus::Failed;
  std::vector<std::string> addresses;  // with Ok: numeric addresses, IPv6 ones in brackets
  std::string cause;                   // otherwise: why (empty when memory ran out), without the
                                       // deadline, which only the caller knows
};

// The addresses of `host` (a host name, not an address literal), or why there are none by
// `deadline`.
VESK_API NameLookup lookUpName(const std::string& host, std::chrono::steady_clock::time_point deadline);

// How many lookups run now, those whose callers left included: what a stalled name server costs.
VESK_API std::size_t runningNameLookups();

}  // namespace vesk

#endif
