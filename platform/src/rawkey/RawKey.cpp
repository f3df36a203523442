// Raw use of a sign session's key: digests and data signed, RSA blocks decrypted, with the
// PKCS#12 or key-store key through OpenSSL or with the token key through PKCS#11.

#include <vesk/rawkey.h>

#include <vesk/smartcard.h>

#include "common/DerOf.h"
#include "common/Guard.h"
#include "common/OsslPtr.h"
#include "signsession/SignSession.h"
#include "signsession/SignatureCheck.h"
#include "smartcard/CardSettings.h"
#include "smartcard/Token.h"

#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vesk {
namespace {

struct HashAlgo {
  const EVP_MD* (*md)();
  size_t length;
  // The DER of a DigestInfo up to the digest itself, for tokens that pad but do not hash.
  std::vector<unsigned char> digestInfoPrefix;
  CK_MECHANISM_TYPE tokenHash;  // 0: the token's PSS has no such hash
  CK_RSA_PKCS_MGF_TYPE tokenMgf;
};

// Indexed by SignatureHashAlgo.
const HashAlgo* hashAlgo(int algo) {
  static const HashAlgo table[] = {
      {EVP_sha1,
       20,
       {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14},
       CKM_SHA_1,
       CKG_MGF1_SHA1},
      {EVP_sha256,
       32,
       {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00,
        0x04, 0x20},
       CKM_SHA256,
       CKG_MGF1_SHA256},
      {EVP_sha384,
       48,
       {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00,
        0x04, 0x30},
       CKM_SHA384,
       CKG_MGF1_SHA384},
      {EVP_sha512,
       64,
       {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00,
        0x04, 0x40},
       CKM_SHA512,
       CKG_MGF1_SHA512},
      {EVP_ripemd160,
       20,
       {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x24, 0x03, 0x02, 0x01, 0x05, 0x00, 0x04, 0x14},
       0,
       0},
  };
  if (algo < 0 || algo >= static_cast<int>(sizeof table / sizeof table[0])) return nullptr;
  return &table[algo];
}

enum class KeyType { Rsa, Ec, Other };

// The session's key as the operations need it: the session (holding the key alive), the key's
// type and the largest output it can give.
struct SessionKey {
  std::shared_ptr<const SignSession> session;
  const X509* certificate = nullptr;  // the caller's handle of the session's certificate
  KeyType type = KeyType::Other;
  size_t maxOutput = 0;
  size_t modulus = 0;  // RSA: the modulus in bytes
};

KeyType typeOf(const EVP_PKEY* key) {
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
      return KeyType::Rsa;
    case EVP_PKEY_EC:
      return KeyType::Ec;
    default:
      return KeyType::Other;
  }
}

// Finds the session and checks the certificate; 0 or a code.
int sessionKey(void* session, void* x509, SessionKey& out) {
  out.session = findSignSession(session);
  if (!session || !out.session) return VESK_RAW_E_NO_SESSION;
  if (!x509) return VESK_RAW_E_CERT_MISMATCH;
  X509* cert = static_cast<X509*>(x509);
  const Der der = derOf(cert, i2d_X509);
  if (der.empty() || out.session->certificate != der) return VESK_RAW_E_CERT_MISMATCH;
  out.certificate = cert;

  // A token key's size shows in its certificate, which is the session's.
  const EVP_PKEY* key = out.session->softwareKey() ? out.session->softwareKey() : X509_get0_pubkey(cert);
  if (!key) return VESK_E_INTERNAL;
  if (out.session->tokenKey) {
    const CK_KEY_TYPE t = out.session->tokenKey->keyType();
    out.type = t == CKK_RSA ? KeyType::Rsa : t == CKK_EC ? KeyType::Ec : KeyType::Other;
  } else {
    out.type = typeOf(key);
  }
  const int size = EVP_PKEY_get_size(key);
  if (size <= 0) return VESK_E_INTERNAL;
  out.maxOutput = static_cast<size_t>(size);
  if (out.type == KeyType::Rsa) out.modulus = static_cast<size_t>(size);
  return VESK_OK;
}

int copyOut(const std::vector<unsigned char>& bytes, unsigned char* output, unsigned int* outputLength) {
  if (bytes.size() > VESK_RAW_OUTPUT_CAPACITY) return VESK_E_CAPACITY;
  std::memcpy(output, bytes.data(), bytes.size());
  *outputLength = static_cast<unsigned int>(bytes.size());
  return VESK_OK;
}

// Wipes a buffer of plaintext before it is released, its spare capacity included.
void wipe(std::vector<unsigned char>& bytes) {
  bytes.resize(bytes.capacity());
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

int signWithSoftwareKey(const SessionKey& k, const HashAlgo& h, const unsigned char* digest, bool pss,
                        unsigned char* output, unsigned int* outputLength) {
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, k.session->softwareKey(), nullptr));
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0) return VESK_E_INTERNAL;
  if (k.type == KeyType::Rsa) {
    const EVP_MD* md = h.md();
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md) <= 0)
      return VESK_RAW_E_ALGORITHM;
    if (pss && (EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md) <= 0 ||
                EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), RSA_PSS_SALTLEN_DIGEST) <= 0))
      return VESK_RAW_E_ALGORITHM;
  }
  // ECDSA signs the digest's bytes as they are; OpenSSL's ECDSA refuses to be told RIPEMD-160,
  // and needs no digest name to sign.
  size_t length = VESK_RAW_OUTPUT_CAPACITY;
  if (EVP_PKEY_sign(ctx.get(), output, &length, digest, h.length) <= 0) return VESK_E_INTERNAL;
  *outputLength = static_cast<unsigned int>(length);
  return VESK_OK;
}

int signWithToken(const SessionKey& k, const HashAlgo& h, const unsigned char* digest, bool pss,
                  unsigned char* output, unsigned int* outputLength) {
  const card::TokenKey& key = *k.session->tokenKey;
  std::vector<unsigned char> signature;
  int rc = VESK_OK;
  if (k.type == KeyType::Ec) {
    CK_MECHANISM m{CKM_ECDSA, nullptr, 0};
    rc = key.sign(m, digest, h.length, signature);
    if (rc != VESK_OK) return rc;
    // The token gives r and s side by side; callers get the DER of an ECDSA-Sig-Value.
    const Der der = ecdsaSignatureDer(signature.data(), signature.size());
    if (der.empty()) return VESK_SC_E_CARD;
    return copyOut(der, output, outputLength);
  }
  if (pss) {
    if (!h.tokenHash) return VESK_RAW_E_ALGORITHM;
    CK_RSA_PKCS_PSS_PARAMS params{h.tokenHash, h.tokenMgf, h.length};
    CK_MECHANISM m{CKM_RSA_PKCS_PSS, &params, sizeof params};
    rc = key.sign(m, digest, h.length, signature);
  } else {
    std::vector<unsigned char> info(h.digestInfoPrefix);
    info.insert(info.end(), digest, digest + h.length);
    CK_MECHANISM m{CKM_RSA_PKCS, nullptr, 0};
    rc = key.sign(m, info.data(), info.size(), signature);
  }
  if (rc != VESK_OK) return rc;
  return copyOut(signature, output, outputLength);
}

// Checks the arguments and finds the session's key; 0 or a code, *outputLength 0 either way.
int prepare(const unsigned char* input, unsigned int inputLength, unsigned char* output,
            unsigned int* outputLength, void* x509, void* session, int flag, SessionKey& k) {
  card::clearFailure();
  if (!output || !outputLength) return VESK_E_ARGUMENT;
  *outputLength = 0;
  if (!input || inputLength == 0 || (flag != 0 && flag != 1)) return VESK_E_ARGUMENT;
  return sessionKey(session, x509, k);
}

int signDigest(const SessionKey& k, const unsigned char* digest, size_t digestLength, const HashAlgo& h,
               int padding, unsigned char* output, unsigned int* outputLength) {
  if (digestLength != h.length) return VESK_RAW_E_DIGEST_LENGTH;
  if (k.type == KeyType::Other) return VESK_RAW_E_KEY_TYPE;
  if (k.maxOutput > VESK_RAW_OUTPUT_CAPACITY) return VESK_E_CAPACITY;
  const bool pss = k.type == KeyType::Rsa && padding == 1;
  int rc = k.session->softwareKey() ? signWithSoftwareKey(k, h, digest, pss, output, outputLength)
                                    : signWithToken(k, h, digest, pss, output, outputLength);
  if (rc == VESK_OK) {
    // Whatever key made the value, the caller gets it only when it verifies.
    SignedInput input;
    input.md = h.md();
    input.bytes = digest;
    input.length = h.length;
    input.isDigest = true;
    input.pss = pss;
    rc = checkSignatureValue(k.certificate, input, output, *outputLength, k.session->tokenKey.get());
  }
  if (rc != VESK_OK) {
    std::memset(output, 0, *outputLength);
    *outputLength = 0;
  }
  return rc;
}

// The steps both signing functions share: arguments, session and algorithm, then `sign`.
template <typename Sign>
int signInput(const unsigned char* input, unsigned int inputLength, unsigned char* output,
              unsigned int* outputLength, void* x509, void* session, int algo, int padding, Sign sign) {
  SessionKey k;
  const int rc = prepare(input, inputLength, output, outputLength, x509, session, padding, k);
  if (rc != VESK_OK) return rc;
  const HashAlgo* h = hashAlgo(algo);
  if (!h) return VESK_RAW_E_ALGORITHM;
  return sign(k, *h);
}

int decryptBlock(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                 unsigned int* outputLength, void* x509, void* session, int oaep) {
  SessionKey k;
  const int rc = prepare(input, inputLength, output, outputLength, x509, session, oaep, k);
  if (rc != VESK_OK) return rc;
  if (k.type != KeyType::Rsa) return VESK_RAW_E_KEY_TYPE;
  if (k.maxOutput > VESK_RAW_OUTPUT_CAPACITY) return VESK_E_CAPACITY;
  if (inputLength != k.modulus) return VESK_RAW_E_DECRYPT;

  if (const card::TokenKey* key = k.session->tokenKey.get()) {
    CK_RSA_PKCS_OAEP_PARAMS params{CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, nullptr, 0};
    CK_MECHANISM m = oaep ? CK_MECHANISM{CKM_RSA_PKCS_OAEP, &params, sizeof params}
                          : CK_MECHANISM{CKM_RSA_PKCS, nullptr, 0};
    std::vector<unsigned char> plain;
    const int code = key->decrypt(m, input, inputLength, plain);
    // The token's refusal of the block is the one decrypt code; a token gone stays what it is.
    int result = code == VESK_OK          ? copyOut(plain, output, outputLength)
                 : code == VESK_SC_E_CARD ? VESK_RAW_E_DECRYPT
                                          : code;
    wipe(plain);
    return result;
  }

  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, k.session->softwareKey(), nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0) return VESK_E_INTERNAL;
  if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) <= 0)
    return VESK_E_INTERNAL;
  if (oaep && (EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) <= 0 ||
               EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) <= 0))
    return VESK_E_INTERNAL;
  size_t length = VESK_RAW_OUTPUT_CAPACITY;
  if (EVP_PKEY_decrypt(ctx.get(), output, &length, input, inputLength) <= 0 ||
      length > VESK_RAW_OUTPUT_CAPACITY) {
    OPENSSL_cleanse(output, k.modulus);
    return VESK_RAW_E_DECRYPT;
  }
  *outputLength = static_cast<unsigned int>(length);
  return VESK_OK;
}

}  // namespace
}  // namespace vesk

extern "C" {

int SignHashRawSSL(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                   unsigned int* outputLength, void* x509, void* session, int hashAlgo, int padding) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] {
    return vesk::signInput(input, inputLength, output, outputLength, x509, session, hashAlgo, padding,
                           [&](const vesk::SessionKey& k, const vesk::HashAlgo& h) {
                             return vesk::signDigest(k, input, inputLength, h, padding, output, outputLength);
                           });
  });
}

int SignDataRawSSL(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                   unsigned int* outputLength, void* x509, void* session, int hashAlgo, int padding) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] {
    return vesk::signInput(input, inputLength, output, outputLength, x509, session, hashAlgo, padding,
                           [&](const vesk::SessionKey& k, const vesk::HashAlgo& h) {
                             unsigned char digest[EVP_MAX_MD_SIZE];
                             unsigned int length = 0;
                             if (EVP_Digest(input, inputLength, digest, &length, h.md(), nullptr) != 1)
                               return VESK_E_INTERNAL;
                             return vesk::signDigest(k, digest, length, h, padding, output, outputLength);
                           });
  });
}

int RSADecryptBlobSSL(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                      unsigned int* outputLength, void* x509, void* session, int oaep) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] {
    return vesk::decryptBlock(input, inputLength, output, outputLength, x509, session, oaep);
  });
}

}  // extern "C"
