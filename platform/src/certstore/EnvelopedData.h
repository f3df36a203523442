#ifndef VESK_CERTSTORE_ENVELOPEDDATA_H
#define VESK_CERTSTORE_ENVELOPEDDATA_H

// CMS enveloped data on OpenSSL: making a message for RSA recipients, listing the recipient
// records of a message, and opening a message with one key.

#include "common/OsslPtr.h"

#include <openssl/cms.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vesk {

// A caller's output buffer and the number of bytes it holds.
struct OutputBuffer {
  unsigned char* data;
  int64_t capacity;
};

// The message as a CMS object; empty when the bytes are not CMS enveloped data.
CmsPtr parseEnvelopedData(const unsigned char* der, int len);

// The encodings of the message's RecipientInfos in the message's order; empty when the bytes are
// not CMS enveloped data. From a small cache keyed by the SHA-256 of the message.
std::shared_ptr<const std::vector<std::string>> recipientRecords(const unsigned char* der, int len);

// Encrypts `msgLen` bytes for the recipients (AES-256-CBC, RSA key transport, recipients named
// by issuer and serial) and writes the DER into `out`. Returns 0 and sets *outLen, or a code of
// vesk/certstore.h.
int encryptFor(const std::vector<X509*>& recipients, const unsigned char* msg, int msgLen, OutputBuffer out,
               int* outLen);

// True when a key-transport recipient of `cms` names `cert`.
bool namesRecipient(CMS_ContentInfo* cms, X509* cert);

// Opens the message with `key`, whose certificate is `cert`, into `out`. Returns 0 and sets
// *outLen, VESK_CERTSTORE_E_DECRYPT, or VESK_E_CAPACITY.
int decryptWith(const unsigned char* enc, int encLen, X509* cert, EVP_PKEY* key, OutputBuffer out,
                int* outLen);

}  // namespace vesk

#endif
