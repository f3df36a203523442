/*
 * Answers certificate-chain questions against a TrustStore: issuer lookup, chain length, single
 * signatures, self-signature, anchoring and path structure. parseCertificateDer keeps a per-thread
 * cache of parsed certificates keyed by their DER and hands out extra references to the cached
 * object. checkCertSignature and isSelfSignedCertificate also cache verdicts per thread, keyed by
 * their input bytes. walkIssuers is the one issuer walk, and chainSize and checkChainStructure
 * build on it. Issuers come back either into the caller's fixed buffer or through returnBytes.
 */
#include "trust/Chain.h"

#include "common/RecentAnswers.h"
#include "common/ReturnedText.h"
#include "trust/PathStructure.h"

#include <vesk/chain.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vesk {
namespace {

// A certificate shared by the cache and its callers, who only read it.
struct SharedX509 {
  X509Ptr x509;
  // Gives the caller a new reference to the cached certificate, or null when there is none or the
  // reference count cannot be raised.
  X509Ptr share() const { return X509Ptr(x509 && X509_up_ref(x509.get()) == 1 ? x509.get() : nullptr); }
};

}  // namespace

std::vector<TrustedX509> walkIssuers(X509* cert, const TrustStore& store) {
  std::vector<TrustedX509> issuers;
  // Issuers are the store's own objects, one per DER: the same object means the same bytes. The
  // certificate itself is one of them when the store holds it.
  std::unordered_set<const X509*> seen;
  // With a self-signed root R held by the store, R is seen first. findIssuer(R) then returns R
  // itself, and the walk ends with no issuers.
  if (const TrustedX509 own = store.own(cert)) seen.insert(own.get());
  X509* link = cert;
  // The walk yields at most VESK_CHAIN_MAX_LINKS issuers. It also stops at a missing issuer or at
  // a repeated object.
  while (issuers.size() < VESK_CHAIN_MAX_LINKS) {
    TrustedX509 issuer = store.findIssuer(link);
    if (!issuer || !seen.insert(issuer.get()).second) break;
    issuers.push_back(std::move(issuer));
    link = issuers.back().get();
  }
  return issuers;
}

X509Ptr parseCertificateDer(const unsigned char* der, int derLen) {
  if (!der || derLen <= 0) return nullptr;
  // Every caller of the same DER on this thread shares one X509, so the certificates handed out
  // must only be read.
  thread_local RecentAnswers<SharedX509> recent;
  std::string key(reinterpret_cast<const char*>(der), static_cast<size_t>(derLen));
  if (const SharedX509* known = recent.find(key)) return known->share();
  const unsigned char* p = der;
  X509Ptr parsed(d2i_X509(nullptr, &p, derLen));
  if (!parsed) return nullptr;
  SharedX509 entry{std::move(parsed)};
  X509Ptr answer = entry.share();
  // An entry is cached only when sharing succeeded; parse failures are never cached.
  if (answer) recent.add(std::move(key), std::move(entry));
  return answer;
}

int chainSize(const unsigned char* der, int derLen, const TrustStore& store) {
  if (!der || derLen <= 0) return VESK_E_ARGUMENT;
  X509Ptr cert = parseCertificateDer(der, derLen);
  if (!cert) return VESK_E_PARSE;
  // The count excludes the certificate itself, so a self-signed anchor counts 0.
  return static_cast<int>(walkIssuers(cert.get(), store).size());
}

namespace {

// The DER of the issuer that the store finds for `der` into *issuerDer; a chain code otherwise.
int issuerDerOf(const unsigned char* der, int derLen, const TrustStore& store, std::string* issuerDer) {
  const std::string* remembered = nullptr;
  // When the store remembers an answer for these bytes, no parse is needed. A remembered null
  // means the store already knows there is no issuer.
  if (store.rememberedIssuer(der, static_cast<size_t>(derLen), remembered)) {
    if (!remembered) return VESK_CHAIN_NO_ISSUER;
    *issuerDer = *remembered;
  } else {
    X509Ptr cert = parseCertificateDer(der, derLen);
    if (!cert) return VESK_E_PARSE;
    const TrustedX509 issuer = store.findIssuer(cert.get());
    if (!issuer) return VESK_CHAIN_NO_ISSUER;
    *issuerDer = derOf(issuer.get());
  }
  // An issuer that encodes to no bytes is reported as an internal error, not as a missing issuer.
  return issuerDer->empty() ? VESK_E_INTERNAL : VESK_OK;
}

}  // namespace

int nextChainCert(const unsigned char* der, int derLen, unsigned char** buffer, int* bufferLen,
                  const TrustStore& store) {
  if (bufferLen) *bufferLen = 0;
  // `*buffer` must point at the caller's buffer of VESK_CHAIN_CERT_CAPACITY bytes, since that is
  // the only bound checked before the copy. `*bufferLen` is output only and is zeroed first.
  if (!der || derLen <= 0 || !buffer || !*buffer || !bufferLen) return VESK_E_ARGUMENT;
  std::string issuerDer;
  if (const int rc = issuerDerOf(der, derLen, store, &issuerDer)) return rc;
  if (issuerDer.size() > VESK_CHAIN_CERT_CAPACITY) return VESK_E_CAPACITY;
  std::memcpy(*buffer, issuerDer.data(), issuerDer.size());
  *bufferLen = static_cast<int>(issuerDer.size());
  return VESK_OK;
}

int nextChainCertAnySize(const unsigned char* der, int derLen, const unsigned char** issuer, int* issuerLen,
                         const TrustStore& store) {
  if (issuer) *issuer = nullptr;
  if (issuerLen) *issuerLen = 0;
  if (!der || derLen <= 0 || !issuer || !issuerLen) return VESK_E_ARGUMENT;
  std::string issuerDer;
  if (const int rc = issuerDerOf(der, derLen, store, &issuerDer)) return rc;
  // Store files are far smaller; the check keeps the narrowing below honest.
  if (issuerDer.size() > static_cast<size_t>(INT_MAX)) return VESK_E_CAPACITY;
  const int length = static_cast<int>(issuerDer.size());
  const unsigned char* held = returnBytes(std::move(issuerDer));
  if (!held) return VESK_E_MEMORY;
  *issuer = held;
  *issuerLen = length;
  return VESK_OK;
}

int trustStoreState(const char** text, const TrustStore& store) {
  if (text) *text = nullptr;
  // With no limit note the call succeeds and `*text` stays null. Otherwise the note is returned
  // along with VESK_CHAIN_STORE_LIMIT.
  if (store.limitNote().empty()) return VESK_OK;
  if (text) *text = returnText(store.limitNote());
  return VESK_CHAIN_STORE_LIMIT;
}

int checkCertSignature(const unsigned char* der, int derLen, const unsigned char* issuer, int issuerLen) {
  if (!der || derLen <= 0 || !issuer || issuerLen <= 0) return VESK_E_ARGUMENT;
  // The verdict depends on nothing but the two certificates' bytes.
  thread_local RecentAnswers<int> recent;
  // The length prefix fixes where the first certificate ends. Inputs split as (AB, C) and as (A,
  // BC) then get the keys "2:ABC" and "1:ABC", which differ.
  std::string key = std::to_string(derLen) + ':';
  key.append(reinterpret_cast<const char*>(der), static_cast<size_t>(derLen));
  key.append(reinterpret_cast<const char*>(issuer), static_cast<size_t>(issuerLen));
  if (const int* known = recent.find(key)) return *known;
  X509Ptr cert = parseCertificateDer(der, derLen);
  X509Ptr signer = parseCertificateDer(issuer, issuerLen);
  if (!cert || !signer) return VESK_E_PARSE;
  EVP_PKEY* publicKey = X509_get0_pubkey(signer.get());
  // An issuer whose key cannot be read counts as a bad signature, not as a parse error.
  const int verdict =
      publicKey && X509_verify(cert.get(), publicKey) == 1 ? VESK_OK : VESK_CHAIN_BAD_SIGNATURE;
  // Verdicts are cached, but parse failures return before this point and are asked again next
  // time.
  recent.add(std::move(key), verdict);
  return verdict;
}

int isSelfSignedCertificate(const unsigned char* der, int derLen) {
  if (!der || derLen <= 0) return VESK_E_ARGUMENT;
  // Asked for every link of every walk the library makes: the verdict depends on the bytes alone.
  thread_local RecentAnswers<int> recent;
  std::string key(reinterpret_cast<const char*>(der), static_cast<size_t>(derLen));
  if (const int* known = recent.find(key)) return *known;
  X509Ptr cert = parseCertificateDer(der, derLen);
  if (!cert) return VESK_E_PARSE;
  const int verdict = isSelfSigned(cert.get()) ? VESK_OK : VESK_CHAIN_NOT_SELF_SIGNED;
  recent.add(std::move(key), verdict);
  return verdict;
}

int isTrustAnchor(const unsigned char* der, int derLen, const TrustStore& store) {
  if (!der || derLen <= 0) return VESK_E_ARGUMENT;
  X509Ptr cert = parseCertificateDer(der, derLen);
  if (!cert) return VESK_E_PARSE;
  return store.isAnchor(cert.get()) ? VESK_OK : VESK_CHAIN_NOT_ANCHOR;
}

int checkChainStructure(const unsigned char* der, int derLen, const char** reason, const TrustStore& store) {
  if (reason) *reason = nullptr;
  if (!der || derLen <= 0) return VESK_E_ARGUMENT;
  X509Ptr cert = parseCertificateDer(der, derLen);
  if (!cert) return VESK_E_PARSE;
  const std::vector<TrustedX509> issuers = walkIssuers(cert.get(), store);
  std::vector<X509*> path{cert.get()};
  for (const TrustedX509& issuer : issuers) path.push_back(issuer.get());
  // The top of the walked path must be an anchor before its structure is judged. A chain that
  // stops short of an anchor reports VESK_CHAIN_NOT_ANCHOR whatever its structure is.
  if (!store.isAnchor(path.back())) return VESK_CHAIN_NOT_ANCHOR;
  const PathVerdict verdict = judgePathStructure(path, PathTop::Anchor);
  if (verdict.sound) return VESK_OK;
  if (reason) *reason = returnText(verdict.reason);
  return VESK_CHAIN_STRUCTURE;
}

}  // namespace vesk
