#include "signing/SigningKey.h"

#include "common/ProcessSettings.h"
#include "keystore/DirectoryKeyStore.h"
#include "signsession/SignSession.h"

#include <vesk/timestamp.h>

namespace vesk {
namespace {

X509Ptr parse(const unsigned char* der, size_t len) {
  if (!der || len == 0 || len > static_cast<size_t>(INT32_MAX)) return nullptr;
  const unsigned char* p = der;
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(len)));
  return cert && p == der + len ? std::move(cert) : nullptr;
}

X509Ptr parse(const Der& der) { return parse(der.data(), der.size()); }

int common(int hash, const vesk_chain_entry* chain, int chainSize, HttpFamily family, SigningKey* out) {
  out->md = signatureDigest(hash);
  if (!out->md) return VESK_SIGN_E_HASH;
  if (chainSize < 0 || (chainSize > 0 && !chain)) return VESK_E_ARGUMENT;
  for (int i = 0; i < chainSize; ++i) {
    X509Ptr c = parse(chain[i].der, chain[i].length);
    if (!c) return VESK_E_ARGUMENT;
    out->chain.push_back(std::move(c));
  }
  out->family = family == HttpFamily::Ssl ? 1 : 0;
  out->timestampUrl = timestampServer(family);
  return VESK_OK;
}

// A software key from a session; its certificate must be `expected` when one is given.
int fromSession(void* session, const X509* expected, SigningKey* out) {
  auto s = findSignSession(session);
  if (!s || !s->key) return VESK_SIGN_E_KEY;
  X509Ptr cert = parse(s->certificate);
  if (!cert || (expected && X509_cmp(cert.get(), expected) != 0)) return VESK_SIGN_E_KEY;
  if (X509_check_private_key(cert.get(), s->key.get()) != 1) return VESK_SIGN_E_KEY;
  out->certificate = std::move(cert);
  out->sign = softwareSigner(s->key.get());
  out->holder = std::move(s);
  return VESK_OK;
}

}  // namespace

CmsSignRequest SigningKey::request(bool signingTime) const {
  CmsSignRequest r;
  r.signer = certificate.get();
  for (const X509Ptr& c : chain) r.chain.push_back(c.get());
  r.md = md;
  r.signingTime = signingTime;
  r.timestampUrl = timestampUrl;
  r.family = family;
  r.sign = sign;
  return r;
}

size_t SigningKey::signatureSizeBound() const {
  size_t n = 4096;  // structure, algorithms, attributes
  n += static_cast<size_t>(i2d_X509(certificate.get(), nullptr));
  for (const X509Ptr& c : chain) n += static_cast<size_t>(i2d_X509(c.get(), nullptr));
  if (EVP_PKEY* pub = X509_get0_pubkey(certificate.get())) n += static_cast<size_t>(EVP_PKEY_get_size(pub));
  if (!timestampUrl.empty()) n += kMaxTimestampAnswer;
  return n;
}

int plainSigningKey(int signerId, void* session, int hash, const vesk_chain_entry* chain, int chainSize,
                    SigningKey* out) {
  if (const int code = common(hash, chain, chainSize, HttpFamily::Plain, out)) return code;
  if (signerId < 0) return VESK_E_ARGUMENT;
  const DirectoryKeyStore store = DirectoryKeyStore::fromEnvironment();
  const std::optional<Der> der = store.certificate(KeyStoreFolder::My, signerId);
  X509Ptr expected = der ? parse(*der) : nullptr;
  if (!expected) return VESK_SIGN_E_KEY;
  if (session) return fromSession(session, expected.get(), out);
  // Without a session only a key that opens without a passphrase under the store's rule.
  OpenedKey opened = store.openPrivateKey(signerId, nullptr);
  if (opened.status != KeyOpenStatus::Opened) return VESK_SIGN_E_KEY;
  if (X509_check_private_key(expected.get(), opened.key.get()) != 1) return VESK_SIGN_E_KEY;
  std::shared_ptr<EVP_PKEY> key(opened.key.release(), EVP_PKEY_free);
  out->certificate = std::move(expected);
  out->sign = softwareSigner(key.get());
  out->holder = std::move(key);
  return VESK_OK;
}

int sslSigningKey(void* signer, void* session, int hash, const vesk_chain_entry* chain, int chainSize,
                  SigningKey* out) {
  if (const int code = common(hash, chain, chainSize, HttpFamily::Ssl, out)) return code;
  if (!signer) return VESK_E_ARGUMENT;
  // The ssl family keeps its keys in sessions only (PKCS#12 files, tokens).
  if (!session) return VESK_SIGN_E_KEY;
  return fromSession(session, static_cast<const X509*>(signer), out);
}

int cmsCode(CmsSignOutcome outcome) {
  switch (outcome) {
    case CmsSignOutcome::Ok:
      return VESK_OK;
    case CmsSignOutcome::Sign:
      return VESK_SIGN_E_SIGN;
    case CmsSignOutcome::Timestamp:
      return VESK_SIGN_E_TIMESTAMP;
    case CmsSignOutcome::Argument:
      break;
  }
  return VESK_E_INTERNAL;
}

}  // namespace vesk
