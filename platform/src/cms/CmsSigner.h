#ifndef VESK_CMS_CMSSIGNER_H
#define VESK_CMS_CMSSIGNER_H

// CMS SignedData made by our own hand around OpenSSL's structures: OpenSSL builds the SignerInfo
// (signer identifier, algorithms, signingCertificateV2), we add the signed attributes we decide
// on and sign their DER ourselves, so no attribute appears that we did not put there (OpenSSL's
// own signing always adds signingTime) and the key may live anywhere that can sign a digest.

#include "common/OsslPtr.h"

#include <openssl/cms.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk {

// Signs `tbs` (the DER of the signed attributes) with `md`; the signature value as the key's
// algorithm encodes it (PKCS#1 v1.5 for RSA, DER for ECDSA).
using SignFunction = std::function<bool(const EVP_MD* md, const std::string& tbs, std::string* signature)>;

// A SignFunction over a software key (the key is borrowed and must outlive the function).
SignFunction softwareSigner(EVP_PKEY* key);

// The digest of SignatureHashAlgo 0 to 4; NULL for any other value.
const EVP_MD* signatureDigest(int hash);

struct CmsSignRequest {
  X509* signer = nullptr;    // borrowed
  std::vector<X509*> chain;  // borrowed; added after the signer, duplicates left out
  const EVP_MD* md = nullptr;
  bool signingTime = true;           // add the signingTime attribute (now)
  std::string timestampUrl;          // non-empty: add a signature timestamp from this server
  int family = 0;                    // whose HTTP slot carries the timestamp request, whose store anchors it
  std::string timestampCaDirectory;  // the ssl family's store (plain: the key store's ca/ folder)
  SignFunction sign;
};

struct CmsSignResult {
  std::vector<unsigned char> der;             // the ContentInfo, detached
  std::vector<unsigned char> timestampToken;  // the signature timestamp's token, when one was asked
  std::vector<unsigned char> timestampSigner;
};

enum class CmsSignOutcome { Ok, Argument, Sign, Timestamp };

// A detached SignedData over content whose digest under request.md is `contentDigest`.
CmsSignOutcome signDetached(const CmsSignRequest& request, const std::string& contentDigest,
                            CmsSignResult* out);

// The digest of the bytes of the file open at `fd` (from its start, read in blocks) and their
// count; false when it cannot be read. The descriptor's position moves.
bool digestFile(int fd, const EVP_MD* md, std::string* digest, unsigned long long* size);

// Writes to `fd` the enveloping form of a detached SignedData (`detached`, DER): the same
// structure with the bytes of the file open at `contentFd` (from its start) as its encapsulated
// content, copied in blocks.
// `contentSize` is the size the digest was made over; a file that has another size now fails.
bool writeEnveloping(const std::vector<unsigned char>& detached, int contentFd,
                     unsigned long long contentSize, int fd);

}  // namespace vesk

#endif
