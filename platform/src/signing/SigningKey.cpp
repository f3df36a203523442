#include "signing/SigningKey.h"

#include "common/DerOf.h"
#include "common/ProcessSettings.h"
#include "keystore/DirectoryKeyStore.h"
#include "signsession/SignSession.h"
#include "signsession/SignatureCheck.h"
#include "smartcard/CardSettings.h"

#include <vesk/smartcard.h>
#include <vesk/timestamp.h>

#include <openssl/ecdsa.h>

#include <utility>

namespace vesk {
namespace {

X509Ptr parse(const unsigned char* der, size_t len) {
  if (!der || len == 0 || len > static_cast<size_t>(INT32_MAX)) return nullptr;
  const unsigned char* p = der;
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(len)));
  return cert && p == der + len ? std::move(cert) : nullptr;
}

X509Ptr parse(const Der& der) { return parse(der.data(), der.size()); }

// The card layer's code of the last signature this thread's key refused (0: none, or it
// worked). CMS signing learns from a key only that it refused; cmsCode hands a PIN failure and a
// value that does not verify on, so the caller can tell them from a key that cannot sign.
thread_local int t_keyRefusal = VESK_OK;

bool isPassedOn(int code) {
  return code == VESK_SC_E_PIN_INCORRECT || code == VESK_SC_E_PIN_LOCKED || code == VESK_SC_E_NO_PIN ||
         code == VESK_SC_E_NO_CONTEXT_PIN || code == VESK_SC_E_SIGNATURE;
}

int common(int hash, const vesk_chain_entry* chain, int chainSize, HttpFamily family, SigningKey* out) {
  t_keyRefusal = VESK_OK;
  card::clearFailure();
  out->md = signatureDigest(hash);
  if (!out->md) return VESK_SIGN_E_HASH;
  if (chainSize < 0 || (chainSize > 0 && !chain)) return VESK_E_ARGUMENT;
  for (int i = 0; i < chainSize; ++i) {
    X509Ptr c = parse(chain[i].der, chain[i].length);
    if (!c) return VESK_E_ARGUMENT;
    out->chain.push_back(std::move(c));
  }
  out->family = family == HttpFamily::Ssl ? 1 : 0;
  if (std::optional<CallTimestamp> call = callTimestamp(family)) {
    out->timestampUrl = std::move(call->url);
    out->timestampCaDirectory = std::move(call->caDirectory);
  } else {
    out->timestampUrl = timestampServer(family);
  }
  return VESK_OK;
}

// The DER of a DigestInfo (PKCS#1 v1.5) of the digest of `data`.
std::vector<unsigned char> digestInfo(const EVP_MD* md, const std::string& data) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), value, &len, md, nullptr) != 1) return {};
  OsslPtr<X509_SIG, X509_SIG_free> info(X509_SIG_new());
  X509_ALGOR* alg = nullptr;
  ASN1_OCTET_STRING* digest = nullptr;
  if (!info) return {};
  X509_SIG_getm(info.get(), &alg, &digest);
  if (!X509_ALGOR_set0(alg, OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr) ||
      !ASN1_OCTET_STRING_set(digest, value, static_cast<int>(len)))
    return {};
  return derOf(info.get(), i2d_X509_SIG);
}

// A SignFunction over a token's key: the digest is made here, so every digest works whatever
// mechanisms the token offers (CKM_RSA_PKCS over a DigestInfo, CKM_ECDSA over the digest, whose
// r and s become a DER ECDSA-Sig-Value).
SignFunction tokenSigner(std::shared_ptr<card::TokenKey> key) {
  return [key](const EVP_MD* md, const std::string& tbs, std::string* signature) {
    std::vector<unsigned char> input, value;
    CK_MECHANISM mechanism{};
    if (key->keyType() == CKK_RSA) {
      input = digestInfo(md, tbs);
      mechanism.mechanism = CKM_RSA_PKCS;
    } else if (key->keyType() == CKK_EC) {
      unsigned char d[EVP_MAX_MD_SIZE];
      unsigned int len = 0;
      if (EVP_Digest(tbs.data(), tbs.size(), d, &len, md, nullptr) != 1) return false;
      input.assign(d, d + len);
      mechanism.mechanism = CKM_ECDSA;
    } else {
      return false;
    }
    if (input.empty()) return false;
    t_keyRefusal = key->sign(mechanism, input.data(), input.size(), value);
    if (t_keyRefusal != VESK_OK || value.empty()) return false;
    if (key->keyType() == CKK_RSA) {
      signature->assign(value.begin(), value.end());
      return true;
    }
    const Der der = ecdsaSignatureDer(value.data(), value.size());
    signature->assign(der.begin(), der.end());
    return !der.empty();
  };
}

// The key of a session (software or token); its certificate must be `expected` when one is given.
int fromSession(void* session, const X509* expected, SigningKey* out) {
  auto s = findSignSession(session);
  if (!s || (!s->softwareKey() && !s->tokenKey)) return VESK_SIGN_E_KEY;
  X509Ptr cert = parse(s->certificate);
  if (!cert || (expected && X509_cmp(cert.get(), expected) != 0)) return VESK_SIGN_E_KEY;
  if (s->softwareKey()) {
    if (X509_check_private_key(cert.get(), s->softwareKey()) != 1) return VESK_SIGN_E_KEY;
    out->sign = softwareSigner(s->softwareKey());
  } else {
    // The token's key is the one with the certificate's CKA_ID; each of its values is checked
    // against the certificate (request()).
    out->sign = tokenSigner(s->tokenKey);
    out->token = s->tokenKey.get();
  }
  out->certificate = std::move(cert);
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
  r.timestampCaDirectory = timestampCaDirectory;
  r.family = family;
  r.sign = [sign = sign, cert = certificate.get(), token = token](const EVP_MD* md, const std::string& tbs,
                                                                  std::string* signature) {
    if (!sign(md, tbs, signature)) return false;
    SignedInput input;
    input.md = md;
    input.bytes = reinterpret_cast<const unsigned char*>(tbs.data());
    input.length = tbs.size();
    const int code = checkSignatureValue(
        cert, input, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(), token);
    if (code == VESK_OK) return true;
    t_keyRefusal = code;
    signature->clear();
    return false;
  };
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
  const KeyStoreListing my = store.list(KeyStoreFolder::My);
  const KeyStoreEntry* entry = my.entry(signerId);
  if (!entry) return VESK_SIGN_E_KEY;
  const std::optional<Der> der = store.certificate(*entry);
  X509Ptr expected = der ? parse(*der) : nullptr;
  if (!expected) return VESK_SIGN_E_KEY;
  if (session) return fromSession(session, expected.get(), out);
  // Without a session only a key that opens without a passphrase under the store's rule.
  OpenedKey opened = store.openPrivateKey(*entry, nullptr);
  logKeyFileRefusal(entry->path, opened);
  if (opened.status == KeyOpenStatus::BeyondBound) return VESK_SIGN_E_KEY_COST;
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
    case CmsSignOutcome::Sign: {
      const int refusal = std::exchange(t_keyRefusal, VESK_OK);
      return isPassedOn(refusal) ? refusal : VESK_SIGN_E_SIGN;
    }
    case CmsSignOutcome::Timestamp:
      return VESK_SIGN_E_TIMESTAMP;
    case CmsSignOutcome::Argument:
      break;
  }
  return VESK_E_INTERNAL;
}

}  // namespace vesk
