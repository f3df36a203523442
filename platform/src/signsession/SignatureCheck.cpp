/*
 * Checks a signature value against a certificate's public key before it is handed on. verifies
 * runs one of two OpenSSL paths: for a message, EVP_DigestVerify hashes it with the given digest;
 * for a ready digest, EVP_PKEY_verify checks it directly, with RSA padding set to match.
 * signatureVerifies wraps it and empties OpenSSL's error queue, and checkSignatureValue turns a
 * failure into VESK_SC_E_SIGNATURE with a failure text that names the token's origin when there is
 * one.
 */
#include "signsession/SignatureCheck.h"

#include <vesk/smartcard.h>

#include "common/OsslPtr.h"
#include "smartcard/CardSettings.h"
#include "smartcard/Token.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

#include <string>

namespace vesk {
namespace {

bool verifies(const X509* certificate, const SignedInput& input, const unsigned char* signature,
              size_t length) {
  // X509_get0_pubkey takes no reference, so the key is not freed here; a missing certificate,
  // digest, input or an empty signature is a plain false.
  EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate) : nullptr;
  if (!key || !input.md || !input.bytes || !signature || length == 0) return false;
  if (!input.isDigest) {
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, input.md, nullptr, key) == 1 &&
           EVP_DigestVerify(ctx.get(), signature, length, input.bytes, input.length) == 1;
  }
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0) return false;
  // RSA needs its padding and digest set so PKCS#1 v1.5 compares against a DigestInfo; other key
  // types (ECDSA) check the digest as it is.
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), input.pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), input.md) <= 0)
      return false;
    // PSS follows SignedInput's rule: MGF1 with the same digest and a salt as long as the digest.
    if (input.pss && (EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), input.md) <= 0 ||
                      EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), RSA_PSS_SALTLEN_DIGEST) <= 0))
      return false;
  }
  return EVP_PKEY_verify(ctx.get(), signature, length, input.bytes, input.length) == 1;
}

}  // namespace

bool signatureVerifies(const X509* certificate, const SignedInput& input, const unsigned char* signature,
                       size_t length) {
  const bool good = verifies(certificate, input, signature, length);
  // A failed verification leaves errors on OpenSSL's thread queue; clearing them keeps a later,
  // unrelated OpenSSL call from reporting them.
  ERR_clear_error();
  return good;
}

int checkSignatureValue(const X509* certificate, const SignedInput& input, const unsigned char* signature,
                        size_t length, const card::TokenKey* token) {
  if (signatureVerifies(certificate, input, signature, length)) return VESK_OK;
  // Only a failed check notes a failure; a token key adds where its value came from.
  card::noteFailure(token ? "the card's signature does not verify against its certificate (C_Sign of " +
                                token->origin() + ")"
                          : std::string("the key's signature does not verify against its certificate"));
  return VESK_SC_E_SIGNATURE;
}

}  // namespace vesk
