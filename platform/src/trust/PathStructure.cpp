#include "trust/PathStructure.h"

#include "common/OsslPtr.h"
#include "trust/TrustStore.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <utility>

namespace vesk {
namespace {

using OctetStringPtr = OsslPtr<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using AuthorityKeyIdPtr = OsslPtr<AUTHORITY_KEYID, AUTHORITY_KEYID_free>;

// The path on a verification context: OpenSSL builds its chain over `judged`, the walked path
// with stand-ins (see standIn), and the issuer check reads the `walked` certificates themselves.
struct PinnedPath {
  const std::vector<X509*>& walked;
  const std::vector<X509*>& judged;
};

// Where the path hangs on a verification context while OpenSSL builds its chain.
int pathIndex() {
  static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

const PinnedPath* pinnedPath(X509_STORE_CTX* ctx) {
  return static_cast<const PinnedPath*>(X509_STORE_CTX_get_ex_data(ctx, pathIndex()));
}

// OpenSSL's issuer lookup, pinned to the path: the issuer of a path certificate is the next one,
// whatever else would match its name. OpenSSL would otherwise build a chain of its own choice,
// which need not be the one the caller walked and checked link by link.
int pinnedIssuer(X509** issuer, X509_STORE_CTX* ctx, X509* cert) {
  *issuer = nullptr;
  const PinnedPath* pinned = pinnedPath(ctx);
  if (!pinned) return 0;
  const std::vector<X509*>& path = pinned->judged;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != cert) continue;
    // The top has no issuer, unless it is the whole path: then it is its own trusted self.
    if (i + 1 == path.size() && i != 0) return 0;
    X509* next = path[i + 1 < path.size() ? i + 1 : i];
    if (!X509_up_ref(next)) return -1;
    *issuer = next;
    return 1;
  }
  return 0;
}

// OpenSSL's last step of validation verifies every signature and validity period, both of which
// the caller judges link by link. What remains of it here is its issuer check (names, key
// identifiers and keyCertSign of the issuer), on the walked certificates; every finding stands.
int issuersOnly(X509_STORE_CTX* ctx) {
  const PinnedPath* pinned = pinnedPath(ctx);
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  if (!pinned) {
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  const std::vector<X509*>& walked = pinned->walked;
  for (size_t i = 0; i + 1 < walked.size() && static_cast<int>(i) + 1 < sk_X509_num(chain); ++i) {
    const int error = X509_check_issued(walked[i + 1], walked[i]);
    if (error == X509_V_OK) continue;
    X509_STORE_CTX_set_error_depth(ctx, static_cast<int>(i) + 1);
    X509_STORE_CTX_set_current_cert(ctx, sk_X509_value(chain, static_cast<int>(i) + 1));
    X509_STORE_CTX_set_error(ctx, error);
    return 0;
  }
  return 1;
}

// Every certificate OpenSSL takes from the trusted side comes through pinnedIssuer, so one store
// without certificates serves every path. Never freed, like the platform's other caches.
X509_STORE* pinnedStore() {
  static X509_STORE* const store = [] {
    X509_STORE* s = X509_STORE_new();
    if (s) {
      X509_STORE_set_get_issuer(s, pinnedIssuer);
      X509_STORE_set_verify(s, issuersOnly);
    }
    return s;
  }();
  return store;
}

PathVerdict refused(std::string reason) {
  PathVerdict verdict;
  verdict.reason = std::move(reason);
  return verdict;
}

bool selfIssued(X509* cert) {
  return X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)) == 0;
}

std::string octets(const ASN1_OCTET_STRING* s) {
  if (!s) return {};
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<size_t>(ASN1_STRING_length(s)));
}

bool setOctets(ASN1_OCTET_STRING* s, const std::string& value) {
  return ASN1_OCTET_STRING_set(s, reinterpret_cast<const unsigned char*>(value.data()),
                               static_cast<int>(value.size())) == 1;
}

// OpenSSL's chain building ends at any self-issued certificate whose key identifiers do not tell
// it from a self-signed one (a key rollover link without any, say), and takes it for the top:
// whatever the path holds above would escape every rule. A self-issued certificate below the top
// of the path is therefore judged as a stand-in: a copy whose key identifiers, and nothing else,
// are replaced by ones that name its neighbours in the path and never itself, so that OpenSSL
// walks on to its issuer. Key identifiers only match issuers, and the issuer check (issuersOnly)
// reads the walked certificates with their own; no other rule judged here reads them. The copy's
// signature no longer verifies, which is no matter here either. `below` is the path's
// certificate under the link (null at the bottom; a stand-in itself where that one is
// self-issued too), `issuer` the one above it.
X509Ptr standIn(X509* link, X509* below, X509* issuer) {
  std::string authorityId = octets(X509_get0_subject_key_id(issuer));
  std::string subjectId = below ? octets(X509_get0_authority_key_id(below)) : std::string();
  // Where a neighbour names no key, any value serves that differs from the other one. Should both
  // neighbours name the same key, the copy still looks self-signed and OpenSSL's chain ends
  // there: such a path is refused as not the walked one.
  if (subjectId.empty()) subjectId = authorityId + '\x01';
  if (authorityId.empty()) authorityId = subjectId + '\x01';

  X509Ptr copy(X509_dup(link));
  OctetStringPtr skid(ASN1_OCTET_STRING_new());
  AuthorityKeyIdPtr akid(AUTHORITY_KEYID_new());
  if (!copy || !skid || !akid || !setOctets(skid.get(), subjectId)) return nullptr;
  akid->keyid = ASN1_OCTET_STRING_new();
  if (!akid->keyid || !setOctets(akid->keyid, authorityId)) return nullptr;
  for (const int nid : {NID_subject_key_identifier, NID_authority_key_identifier})
    for (int at; (at = X509_get_ext_by_NID(copy.get(), nid, -1)) >= 0;)
      X509_EXTENSION_free(X509_delete_ext(copy.get(), at));
  if (X509_add1_ext_i2d(copy.get(), NID_subject_key_identifier, skid.get(), 0, X509V3_ADD_APPEND) != 1 ||
      X509_add1_ext_i2d(copy.get(), NID_authority_key_identifier, akid.get(), 0, X509V3_ADD_APPEND) != 1)
    return nullptr;
  // The copy still holds the original's encoding and OpenSSL's reading of its extensions: encode
  // it afresh and parse that.
  if (i2d_re_X509_tbs(copy.get(), nullptr) <= 0) return nullptr;
  const std::string der = derOf(copy.get());
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

}  // namespace

PathVerdict judgePathStructure(const std::vector<X509*>& path, PathTop top) {
  if (path.empty()) return refused("no certificate");
  for (X509* cert : path)
    if (!cert) return refused("no certificate");
  // The path OpenSSL judges: the walked one, with stand-ins for self-issued certificates below
  // its top, from the bottom up so that each stand-in sees the one below it.
  std::vector<X509*> judged(path);
  std::vector<X509Ptr> standIns;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (!selfIssued(path[i])) continue;
    X509Ptr copy = standIn(path[i], i > 0 ? judged[i - 1] : nullptr, path[i + 1]);
    if (!copy) {
      ERR_clear_error();
      return refused("out of memory");
    }
    judged[i] = copy.get();
    standIns.push_back(std::move(copy));
  }
  X509_STORE* store = pinnedStore();
  X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!store || !ctx) return refused("out of memory");
  if (X509_STORE_CTX_init(ctx.get(), store, judged.front(), nullptr) != 1) return refused("out of memory");
  PinnedPath pinned{path, judged};
  X509_STORE_CTX_set_ex_data(ctx.get(), pathIndex(), &pinned);
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_ANY);
  // Validity is the caller's validity model; policies are evaluated so that their constraints hold.
  unsigned long flags = X509_V_FLAG_NO_CHECK_TIME | X509_V_FLAG_POLICY_CHECK;
  if (top == PathTop::Trusted) flags |= X509_V_FLAG_PARTIAL_CHAIN;
  X509_STORE_CTX_set_flags(ctx.get(), flags);

  const int ok = X509_verify_cert(ctx.get());
  const int error = X509_STORE_CTX_get_error(ctx.get());
  const int depth = X509_STORE_CTX_get_error_depth(ctx.get());
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
  const int built = chain ? sk_X509_num(chain) : 0;
  ERR_clear_error();
  if (ok != 1)
    return refused(std::string(X509_verify_cert_error_string(error)) + " at depth " + std::to_string(depth));
  // The chain OpenSSL built must be the whole path; a shorter one judged something else.
  if (built != static_cast<int>(judged.size()) || sk_X509_value(chain, built - 1) != judged.back())
    return refused("the verified chain is not the walked path");
  PathVerdict verdict;
  verdict.sound = true;
  return verdict;
}

}  // namespace vesk
