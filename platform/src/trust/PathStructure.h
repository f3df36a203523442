#ifndef VESK_TRUST_PATHSTRUCTURE_H
#define VESK_TRUST_PATHSTRUCTURE_H

// The structure of a certificate path, judged by OpenSSL's own path validation over exactly the
// path a caller walked: CA status of every issuer (basicConstraints), path length constraints
// (self-issued certificates not counted), keyCertSign of issuers, critical extensions OpenSSL
// does not process, name constraints and policy constraints. Validity periods, signatures and
// revocation are left out: callers judge those themselves, link by link. A self-issued link (a
// key rollover, with or without key identifiers) is judged like every other link, and so is what
// lies above it: OpenSSL, which would end the path at such a link without key identifiers, walks
// a stand-in for it that differs only in its key identifiers.
//
// Usage:
//   const PathVerdict verdict = judgePathStructure({leaf, intermediate, anchor}, PathTop::Anchor);
//   if (!verdict.sound) ... verdict.reason ...

#include <openssl/x509.h>

#include <string>
#include <vector>

namespace vesk {

// What the last certificate of a path is.
enum class PathTop {
  Anchor,   // a self-signed trust anchor: the path must end there
  Trusted,  // a certificate trusted as given (not self-signed, say): its own issuers are not asked
};

struct PathVerdict {
  bool sound = false;
  std::string reason;  // with sound false: OpenSSL's reason and the depth it names
};

// `path` runs from the certificate judged (first) to its top (last), each certificate issued by
// the next; none may be null. The certificates are only read.
PathVerdict judgePathStructure(const std::vector<X509*>& path, PathTop top);

}  // namespace vesk

#endif
