#ifndef VESKAPI_TESTS_SUPPORT_REVOCATIONPEER_H
#define VESKAPI_TESTS_SUPPORT_REVOCATIONPEER_H

// The loopback CRL, OCSP and timestamp peer of tests/peers/revocation_peer.py, on 127.0.0.1 and a
// port the system chooses, with a test PKI (tests/pki/make-pki.sh, and its time-stamping authority
// from tests/pki/make-tsa.sh) whose distribution points and access descriptions name that port. Both live in
// a temporary folder for one test program: the first call of revocationPeer() starts the peer and makes the
// PKI; the end of the program stops the peer and removes the folder. The peer also dies with the program if
// that is killed.

#include "support/TestUtil.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testutil {

class RevocationPeer {
 public:
  RevocationPeer();
  ~RevocationPeer();
  RevocationPeer(const RevocationPeer&) = delete;
  RevocationPeer& operator=(const RevocationPeer&) = delete;

  int port() const { return m_port; }
  // "http://127.0.0.1:<port>" followed by `path` ("/inter.crl").
  std::string url(const std::string& path) const;
  // Files of the PKI made for this peer.
  const std::string& pkiDir() const { return m_pki; }
  std::string pkiPath(const std::string& name) const { return m_pki + "/" + name; }
  std::string der(const std::string& name) const { return readFile(pkiPath(name + ".der")); }

  // An OCSP answer about the PKI's certificate `cert` made by tests/peers/ocsp_answer.py, signed
  // by the OCSP responder: thisUpdate `age` seconds ago, nextUpdate `nextIn` seconds from now
  // (none when not given; negative lies in the past), no nonce.
  std::string ocspAnswer(const std::string& cert, long age, std::optional<long> nextIn = std::nullopt) const;
  // The answer of the PKI's time-stamping authority to the RFC 3161 query `query` (DER), made by
  // `openssl ts -reply` as the peer's /tsa makes it.
  std::string timestampReply(const std::string& query) const;
  // The answer of the peer's timestamp path `path` ("/tsa", "/tsa-noeku", ...) to the RFC 3161
  // query `query`, made by tests/peers/tsa_answer.py as the peer makes it, without a request.
  std::string timestampAnswer(const std::string& path, const std::string& query) const;
  // Lets the peer serve `answer` for every POST to the path returned ("/premade/<name>").
  std::string premade(const std::string& name, const std::string& answer) const;

  struct Request {
    std::string method;
    std::string path;
    std::string host;
    bool hasAuth = false;
    std::string auth;  // the Authorization header
    bool hasProxyAuth = false;
    std::string proxyAuth;  // the Proxy-Authorization header
    std::string userAgent;
    std::string contentType;
  };
  // The requests the peer received since the last clearRequests(), in order.
  std::vector<Request> requests() const;
  void clearRequests();

  // A port on 127.0.0.1 that nothing listens on: a socket of this program is bound there, without
  // listening, until the program ends, so that no other program's peer can take it meanwhile. The
  // same port at every call.
  static int closedPort();
  // A port on 127.0.0.1 where a socket listens and nothing accepts: a connection is made there and
  // never answered, as by a server or proxy that hangs. The same port at every call.
  static int silentPort();

  // The PKI of tests/pki/make-path-revocation.sh for this peer, made at the first call (and kept
  // per port in the build tree, like the peer's own PKI): its folder, "path" below pkiDir(). The
  // peer serves its CRLs at "/path/<name>.crl" and answers OCSP for its CA X at
  // "/ocsp-ca/path/X".
  const std::string& pathPki();

  // The folder pkiPath(name): a copy of what `make` wrote into the folder it is given, made over
  // this peer's PKI (its port in every address) and kept in the fixture cache per port like the
  // PKI itself ("<name>-<key>-<port>"; `key` names the scripts and inputs). The first program that
  // asks makes it; programs running at once each make their own, and the first to finish keeps
  // it. Each program copies it, so that what a test writes there stays its own. `make` returns
  // false (after writing why) when it failed; the program aborts then.
  std::string keptForPort(const std::string& name, const std::string& key,
                          const std::function<bool(const std::string& out)>& make);

 private:
  TempDir m_dir;
  std::string m_pki;
  std::string m_log;
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_pathPki;
};

// The program's peer, started at the first call.
RevocationPeer& revocationPeer();

}  // namespace testutil

#endif
