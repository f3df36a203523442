#ifndef VESK_SIGNSESSION_SIGNATURECHECK_H
#define VESK_SIGNSESSION_SIGNATURECHECK_H

// The check every signature value of a key passes before anyone gets it: the CMS signatures of
// every document road (SigningKey's request) and the raw signatures (rawkey.h) alike, whatever
// key made them. A card, its reader or its module can give any bytes as a signature; a software
// key's value is checked too, as the check costs one verification.

#include <vesk/platform.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>

namespace vesk {

namespace card {
class TokenKey;
}

// What a signature was made over.
struct SignedInput {
  const EVP_MD* md = nullptr;
  const unsigned char* bytes = nullptr;
  size_t length = 0;
  // false: a message that the key's own scheme digests with `md` (CMS: the signed attributes;
  // RSA PKCS#1 v1.5, ECDSA, or what a software key's type asks for). true: a digest made with
  // `md`: RSA signs its DigestInfo with PKCS#1 v1.5, or with `pss` RSASSA-PSS (MGF1 with `md`,
  // a salt as long as the digest); ECDSA signs it as it is.
  bool isDigest = false;
  bool pss = false;
};

// Whether `signature` (ECDSA: the DER of its value) verifies over `input` with the public key of
// `certificate`; says nothing anywhere.
VESK_API bool signatureVerifies(const X509* certificate, const SignedInput& input,
                                const unsigned char* signature, size_t length);

// VESK_OK when `signature` (ECDSA: the DER of its value) verifies over `input` with the public
// key of `certificate`. Otherwise VESK_SC_E_SIGNATURE, noted for SC_GetLastFailure and the card
// layer's log: "the card's signature does not verify against its certificate" and where the
// value came from for a token's key (`token`), "the key's signature does not verify against its
// certificate" for a software key (`token` NULL).
VESK_API int checkSignatureValue(const X509* certificate, const SignedInput& input,
                                 const unsigned char* signature, size_t length, const card::TokenKey* token);

}  // namespace vesk

#endif
