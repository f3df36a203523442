#ifndef VESK_PKCS7_QUICKCHECK_H
#define VESK_PKCS7_QUICKCHECK_H

// The quick check of a SignedData: each signer judged on its own from what the parse learned
// (its certificate, its digest in the digestAlgorithms set, its signature over the signed
// attributes), and the content read once, in pieces, for every digest the signers use. CMS_verify
// is left only the SignedData this check does not take (see SignedDataValues::quickCheck).

#include "pkcs7/SignedData.h"

#include <openssl/cms.h>
#include <openssl/x509.h>

#include <optional>
#include <string>
#include <vector>

namespace vesk {

// What the quick check needs besides the content, learned from the parsed `cms` into the values
// of its signers, with `setAlgorithms` the dotted OIDs of the digestAlgorithms set (nothing when
// the set cannot be read: the check is then CMS_verify's). Sets values->quickCheck when the quick
// check takes the SignedData.
void learnQuickCheck(CMS_ContentInfo* cms, const std::optional<std::vector<std::string>>& setAlgorithms,
                     SignedDataValues* values);

// CMS_verify's verdict on a SignedData the quick check takes, over its own content or `source`.
int quickVerify(const SignedDataValues& values, const ContentSource& source);

// A signer that CMS_verify cannot judge: its certificate's key is none that OpenSSL's CMS layer
// verifies (EdDSA included, which only the quick check judges), or its digest is one OpenSSL does
// not compute.
bool cmsVerifyCannotJudge(CMS_SignerInfo* si, X509* cert);

}  // namespace vesk

#endif
