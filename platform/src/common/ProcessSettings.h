#ifndef VESK_COMMON_PROCESSSETTINGS_H
#define VESK_COMMON_PROCESSSETTINGS_H

// Settings the platform keeps once for the whole process, whichever of the six shared objects
// writes or reads them: the HTTP proxy and time-out of each function family, and the generation
// of the CA-directory stores.
//
// The shared code (common/ and the engine folders beside it) is linked into every object, so a
// setting kept there would exist once per object. These functions are defined in libveskapi.so.2 alone
// (ProcessSettings.cpp beside this header is built into that object only) and exported from it; the other
// five objects link libveskapi.so.2 and reach the same copy. All of them are thread-safe.

#include <vesk/platform.h>

#include <optional>
#include <string>

namespace vesk {

// The function family a request belongs to: its proxy and time-out come from that family's slot.
enum class HttpFamily { Plain, Ssl };

struct HttpProxy {
  std::string url;  // "host:port" or a full address; user information in it goes to the proxy only
  std::string user;
  std::string password;
  std::string userAgent;
};

constexpr unsigned int kDefaultHttpTimeoutMs = 15000;
// Longer time-outs are cut to this; a request must end.
constexpr unsigned int kMaxHttpTimeoutMs = 600000;

// Pushes the proxy of a family. The address ("host:port", or for the plain family also
// "http://[user:password@]host:port"), the user name and the user agent end up in request lines
// and headers: one holding a control character (below 0x20, or 0x7F) is refused with
// VESK_E_ARGUMENT, and the family's requests then fail until a valid push or a reset, rather than
// go out without the proxy the client asked for. An empty address withdraws the proxy. VESK_OK
// otherwise.
VESK_API int pushHttpProxy(HttpFamily family, const HttpProxy& proxy);
// Withdraws the family's proxy (and a refusal): its requests go direct.
VESK_API void resetHttpProxy(HttpFamily family);
// The time-out of the family's requests; 0 restores the default, longer than kMaxHttpTimeoutMs
// counts as that.
VESK_API void setHttpTimeoutMs(HttpFamily family, unsigned int milliseconds);

// How a family's request goes out.
struct HttpRoute {
  bool refused = false;            // the last push was refused: fail the request
  std::optional<HttpProxy> proxy;  // none: direct
  unsigned int timeoutMs = kDefaultHttpTimeoutMs;
};
// The route of the family's next request. The plain family's push is an address only: when it
// carries no login of its own and the SSL family's proxy names the same host and port, the plain
// family's requests log in with the SSL slot's user name and password and send its user agent
// (the provider pushes one proxy to both families that way). A plain push alone sends no login.
VESK_API HttpRoute httpRoute(HttpFamily family);

// Counts the releases of the CA-directory stores (sslCleanUpCAStore); a store loaded under an
// older generation is loaded again.
VESK_API unsigned long caStoreGeneration();
VESK_API void nextCaStoreGeneration();

// The timestamp server of a family (setTsServerUrl, setTsServerUrlSSL): while one is set, every
// signature the family makes carries a signature timestamp from it. An empty text withdraws it.
// A text that is no http or https address is kept all the same, so the family's signing fails
// rather than go out without the timestamp asked for; false then.
VESK_API bool setTimestampServer(HttpFamily family, const std::string& url);
// The family's timestamp server; empty when none is set.
VESK_API std::string timestampServer(HttpFamily family);

// The timestamp server of the signing calls one thread makes (CallTimestampServer of
// vesk/signing.h): while the calling thread has one for a family, its signing calls take it in
// place of the family's process-wide server, whatever other threads set there.
struct CallTimestamp {
  std::string url;          // empty: no timestamp
  std::string caDirectory;  // the ssl family's store of the authority
};
// Sets the calling thread's call server of the family (nothing: withdraws it) and returns the one
// it replaces.
VESK_API std::optional<CallTimestamp> exchangeCallTimestamp(HttpFamily family,
                                                            std::optional<CallTimestamp> call);
// The calling thread's call server of the family; nothing when none is set.
VESK_API std::optional<CallTimestamp> callTimestamp(HttpFamily family);

}  // namespace vesk

#endif
