#ifndef VESK_SIGNING_SIGNINGKEY_H
#define VESK_SIGNING_SIGNINGKEY_H

// The key and certificates one signing call works with, found from the family's arguments.

#include "cms/CmsSigner.h"

#include <vesk/signing.h>

#include <memory>
#include <vector>

namespace vesk {

namespace card {
class TokenKey;
}

struct SigningKey {
  X509Ptr certificate;
  std::vector<X509Ptr> chain;  // the caller's chain entries, parsed; not kept after the call
  SignFunction sign;
  std::shared_ptr<const void> holder;  // keeps the key alive while the call signs
  const card::TokenKey* token = nullptr;  // a token's key (kept by `holder`); NULL for a software key
  const EVP_MD* md = nullptr;
  std::string timestampUrl;          // the call's timestamp server, else the family's now; empty: none
  std::string timestampCaDirectory;  // where the ssl family anchors the token's authority
  int family = 0;

  // The request of a CMS signature with this key. Its signature function hands on only a value
  // that verifies against the certificate (checkSignatureValue); one that does not fails the
  // signature with VESK_SC_E_SIGNATURE (cmsCode).
  CmsSignRequest request(bool signingTime) const;
  // A bound on the DER size of a SignedData this key makes, timestamp included.
  size_t signatureSizeBound() const;
};

// Finds the key of the plain family (signer id, session) or of the ssl family (certificate
// handle, session), parses the chain and reads the timestamp server: the calling thread's for
// the family (CallTimestampServer), else the family's process-wide one. VESK_OK, or the signing
// code to return.
int plainSigningKey(int signerId, void* session, int hash, const vesk_chain_entry* chain, int chainSize,
                    SigningKey* out);
int sslSigningKey(void* signer, void* session, int hash, const vesk_chain_entry* chain, int chainSize,
                  SigningKey* out);

// The code of a CMS outcome. A token key refused for its PIN (wrong, blocked, dialog declined,
// none at hand for a key that asks before every use) gives the card layer's code of that
// refusal, on the thread that signed, instead of VESK_SIGN_E_SIGN; so does a signature value that
// does not verify (VESK_SC_E_SIGNATURE). Why a key failed is in SC_GetLastFailure.
int cmsCode(CmsSignOutcome outcome);

}  // namespace vesk

#endif
