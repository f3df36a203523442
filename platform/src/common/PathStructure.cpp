#include "common/PathStructure.h"

#include "common/OsslPtr.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <utility>

namespace vesk {
namespace {

using StoreCtxPtr = OsslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;

// Where the path hangs on a verification context while OpenSSL builds its chain.
int pathIndex() {
  static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// OpenSSL's issuer lookup, pinned to the walked path: the issuer of a path certificate is the
// next one, whatever else would match its name. OpenSSL would otherwise build a chain of its own
// choice, which need not be the one the caller walked and checked link by link.
int pinnedIssuer(X509** issuer, X509_STORE_CTX* ctx, X509* cert) {
  *issuer = nullptr;
  const auto* path = static_cast<const std::vector<X509*>*>(X509_STORE_CTX_get_ex_data(ctx, pathIndex()));
  if (!path) return 0;
  for (size_t i = 0; i < path->size(); ++i) {
    if ((*path)[i] != cert) continue;
    // The top has no issuer, unless it is the whole path: then it is its own trusted self.
    if (i + 1 == path->size() && i != 0) return 0;
    X509* next = (*path)[i + 1 < path->size() ? i + 1 : i];
    if (!X509_up_ref(next)) return -1;
    *issuer = next;
    return 1;
  }
  return 0;
}

// OpenSSL's last step of validation verifies every signature and validity period, both of which
// the caller judges link by link. What remains of it here is its issuer check (names, key
// identifiers and keyCertSign of the issuer); every finding stands.
int issuersOnly(X509_STORE_CTX* ctx) {
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  for (int i = 0; i + 1 < sk_X509_num(chain); ++i) {
    X509* issuer = sk_X509_value(chain, i + 1);
    const int error = X509_check_issued(issuer, sk_X509_value(chain, i));
    if (error == X509_V_OK) continue;
    X509_STORE_CTX_set_error_depth(ctx, i + 1);
    X509_STORE_CTX_set_current_cert(ctx, issuer);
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

}  // namespace

PathVerdict judgePathStructure(const std::vector<X509*>& path, PathTop top) {
  if (path.empty()) return refused("no certificate");
  for (X509* cert : path)
    if (!cert) return refused("no certificate");
  X509_STORE* store = pinnedStore();
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!store || !ctx) return refused("out of memory");
  if (X509_STORE_CTX_init(ctx.get(), store, path.front(), nullptr) != 1) return refused("out of memory");
  X509_STORE_CTX_set_ex_data(ctx.get(), pathIndex(), const_cast<std::vector<X509*>*>(&path));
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
  // The chain OpenSSL built must be the whole path. It ends earlier only at a self-issued
  // certificate without key identifiers (a key rollover), which OpenSSL takes for self-signed
  // without checking its signature; any other shorter chain judged something else.
  if (built != static_cast<int>(path.size())) {
    X509* end = built > 0 ? sk_X509_value(chain, built - 1) : nullptr;
    if (!end || built > static_cast<int>(path.size()) || end != path[static_cast<size_t>(built) - 1] ||
        X509_NAME_cmp(X509_get_subject_name(end), X509_get_issuer_name(end)) != 0)
      return refused("the verified chain is not the walked path");
  }
  PathVerdict verdict;
  verdict.sound = true;
  return verdict;
}

}  // namespace vesk
