#ifndef VESKAPI_CERT_ISSUERWALK_H
#define VESKAPI_CERT_ISSUERWALK_H

// The one walk from a certificate up through its issuers, nearest first, as every chain check,
// chain list and report element of CCertRaw takes it.
//
// The platform decides where the walk ends (vesk/chain.h, CERT_getChainSize): after a
// self-signed issuer, at an issuer its family's trusted store does not hold, before an issuer
// seen already (issuers that certify each other) and after VESK_CHAIN_MAX_LINKS issuers. The walk
// asks for that count once and then fetches the issuers one by one (an issuer longer than the
// fixed issuer buffer through the platform's own copy); a fetch that fails before the count is
// reached (the store changed in between) ends the walk as broken.
//
//   for (IssuerWalk walk(cert); walk.next();) use(walk.below(), walk.link());

#include <veskapi/core/CertRaw.h>

#include <memory>

namespace veskapi::core::detail {

class IssuerWalk {
 public:
  explicit IssuerWalk(CCertRaw& cert) : m_link(&cert), m_left(cert.GetChainSize()) {}
  IssuerWalk(const IssuerWalk&) = delete;
  IssuerWalk& operator=(const IssuerWalk&) = delete;

  // One step up: true when the issuer of the current link was reached, which is then link().
  bool next() {
    if (m_left <= 0) return false;
    std::unique_ptr<CCertRaw> issuer(m_link->GetCaCert(m_link));
    if (!issuer) {
      m_left = 0;
      m_broken = true;
      return false;
    }
    --m_left;
    // The link below stays alive for one more step, so a caller can judge the pair.
    m_belowOwned = std::move(m_owned);
    m_below = m_link;
    m_owned = std::move(issuer);
    m_link = m_owned.get();
    return true;
  }

  // How many issuers the walk has still to reach; the last of them is the top.
  int remaining() const { return m_left; }
  // The certificate reached: the walk's certificate before the first step, the top after the last.
  CCertRaw& link() const { return *m_link; }
  // The certificate that link() issued (valid after a step that returned true).
  CCertRaw& below() const { return *m_below; }
  // An issuer the platform counted could not be fetched; link() is the certificate whose issuer
  // is missing.
  bool broken() const { return m_broken; }
  // Hands the issuer reached by the last step over to the caller (who deletes it, and keeps it
  // alive while the walk goes on from it).
  CCertRaw* release() { return m_owned.release(); }

 private:
  CCertRaw* m_link;
  CCertRaw* m_below = nullptr;
  std::unique_ptr<CCertRaw> m_owned;
  std::unique_ptr<CCertRaw> m_belowOwned;
  int m_left;
  bool m_broken = false;
};

}  // namespace veskapi::core::detail

#endif
