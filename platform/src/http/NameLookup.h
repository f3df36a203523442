#ifndef VESK_HTTP_NAMELOOKUP_H
#define VESK_HTTP_NAMELOOKUP_H

// Host name lookups for the HTTP client, each ended at its caller's deadline.
//
// The system resolver (getaddrinfo) knows no deadline of ours and cannot be stopped: a name server
// that never answers holds its thread for as long as resolv.conf says, 20 s and more, and libcurl's
// own threaded resolver either waits that long after the transfer's time-out or, told to quit at
// once, leaves its thread and a socket pair behind for every stalled call. The client therefore
// looks names up here, with c-ares, and hands libcurl the addresses.
//
// A lookup runs on the calling thread, on a resolver channel of its own, until it has its answer or
// the caller's deadline passes; the last caller to leave destroys the channel, which closes its
// sockets and drops its queries. Calls that want the same name at the same time share one lookup:
// one of them drives it while the others wait, and when the driver's deadline passes first, a
// waiter whose deadline lies later drives on. So nothing runs for a lookup once its callers have
// returned, a name server that never answers costs only the calls that need its names, and no
// limit of the process fills up with names that never resolve.
//
// c-ares reads /etc/hosts, /etc/resolv.conf (and RES_OPTIONS, LOCALDOMAIN) and the order of
// "files" and "dns" in /etc/nsswitch.conf, but none of the system's NSS modules (mdns, ldap,
// nss-resolve, nss-myhostname, ...): a name only those know does not resolve here. "localhost" is
// the loopback addresses (127.0.0.1 and ::1), whatever /etc/hosts says or lacks.
//
// Kept once for the process: defined in libveskapi.so.2 alone (see common/ProcessSettings.h) and
// exported from it, so that the calls of all six objects share their lookups.

#include <vesk/platform.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vesk {

enum class LookupStatus {
  Ok,
  NoSuchName,  // the name server (or /etc/hosts) answered: no address for the name
  Failed,      // no name server answered before the resolver gave up, or no lookup could start
  TimedOut,    // the lookup had no answer by the deadline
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

// How many names calls are looking up now: none once every call has returned.
VESK_API std::size_t runningNameLookups();

}  // namespace vesk

#endif
