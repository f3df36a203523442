#include "cms/SignerSignature.h"

#include "common/OsslPtr.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>

namespace vesk {

namespace {

inline void attributeViewFree(STACK_OF(X509_ATTRIBUTE) * s) noexcept { sk_X509_ATTRIBUTE_free(s); }
// A stack of attributes that belong to the SignerInfo.
using AttributeViewPtr = OsslPtr<STACK_OF(X509_ATTRIBUTE), attributeViewFree>;

// The rules CMS_SignerInfo_verify applies to signed attributes before their signature (RFC 5652
// section 11), applied alike to an EdDSA signer, which that function cannot judge.
struct AttributeRule {
  int nid;
  bool required;  // whenever there are signed attributes
};
constexpr AttributeRule kSignedOnce[] = {
    {NID_pkcs9_contentType, true},
    {NID_pkcs9_messageDigest, true},
    {NID_pkcs9_signingTime, false},
    {NID_id_smime_aa_signingCertificate, false},
    {NID_id_smime_aa_signingCertificateV2, false},
    {NID_id_smime_aa_receiptRequest, false},
};

bool attributesWellFormed(CMS_SignerInfo* si) {
  for (const AttributeRule& rule : kSignedOnce) {
    const int first = CMS_signed_get_attr_by_NID(si, rule.nid, -1);
    if (first < 0) {
      if (rule.required) return false;
    } else if (CMS_signed_get_attr_by_NID(si, rule.nid, first) >= 0 ||
               X509_ATTRIBUTE_count(CMS_signed_get_attr(si, first)) != 1) {
      return false;
    }
    if (CMS_unsigned_get_attr_by_NID(si, rule.nid, -1) >= 0) return false;
  }
  return CMS_signed_get_attr_by_NID(si, NID_pkcs9_countersignature, -1) < 0;
}

// The signed attributes as CMS_SignerInfo_verify signs them over: in the order received, tagged as
// the SET OF they are. Empty when there are none or they cannot be encoded.
std::string signedAttributesDer(CMS_SignerInfo* si) {
  const int count = CMS_signed_get_attr_count(si);
  if (count <= 0) return std::string();
  AttributeViewPtr view(sk_X509_ATTRIBUTE_new_null());
  if (!view) return std::string();
  for (int i = 0; i < count; ++i)
    if (sk_X509_ATTRIBUTE_push(view.get(), CMS_signed_get_attr(si, i)) <= 0) return std::string();
  unsigned char* der = nullptr;
  const int len =
      ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(view.get()), &der, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  const OpensslBytes owned(der);
  if (len <= 0 || !der) return std::string();
  return std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(len));
}

}  // namespace

const ASN1_OBJECT* signerDigestOid(CMS_SignerInfo* si) {
  X509_ALGOR* digest = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, nullptr);
  const ASN1_OBJECT* oid = nullptr;
  if (digest) X509_ALGOR_get0(&oid, nullptr, nullptr, digest);
  return oid;
}

EvpMdPtr fetchDigest(const ASN1_OBJECT* oid) {
  if (!oid) return nullptr;
  char name[128];
  if (OBJ_obj2txt(name, sizeof name, oid, 0) <= 0) return nullptr;
  ERR_set_mark();
  EvpMdPtr md(EVP_MD_fetch(nullptr, name, nullptr));
  if (!md) {
    const EVP_MD* known = EVP_get_digestbyobj(oid);
    if (known) md.reset(EVP_MD_fetch(nullptr, EVP_MD_get0_name(known), nullptr));
  }
  ERR_pop_to_mark();
  return md;
}

SignerKeyKind signerKeyKind(const EVP_PKEY* key) {
  if (!key) return SignerKeyKind::Unsupported;
  if (EVP_PKEY_is_a(key, "ED25519") || EVP_PKEY_is_a(key, "ED448")) return SignerKeyKind::EdDsa;
  for (const char* name : {"RSA", "RSA-PSS", "EC", "DSA"})
    if (EVP_PKEY_is_a(key, name)) return SignerKeyKind::Cms;
  return SignerKeyKind::Unsupported;
}

bool edDsaAlgorithmsHold(CMS_SignerInfo* si, const EVP_PKEY* key) {
  if (signerKeyKind(key) != SignerKeyKind::EdDsa) return false;
  X509_ALGOR* digest = nullptr;
  X509_ALGOR* signature = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, &signature);
  if (!digest || !signature) return false;
  const ASN1_OBJECT* digestOid = nullptr;
  const ASN1_OBJECT* signatureOid = nullptr;
  X509_ALGOR_get0(&digestOid, nullptr, nullptr, digest);
  X509_ALGOR_get0(&signatureOid, nullptr, nullptr, signature);
  const bool ed448 = EVP_PKEY_is_a(key, "ED448");
  return OBJ_obj2nid(signatureOid) == (ed448 ? NID_ED448 : NID_ED25519) &&
         OBJ_obj2nid(digestOid) == (ed448 ? NID_shake256 : NID_sha512);
}

bool edDsaVerifies(EVP_PKEY* key, const unsigned char* signature, size_t signatureLength,
                   const unsigned char* data, size_t length) {
  if (!key || !signature || (!data && length > 0)) return false;
  static const unsigned char kNothing = 0;
  if (!data) data = &kNothing;
  ERR_set_mark();  // a signature that does not verify is a verdict, not an error to leave behind
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  // No digest: EdDSA hashes the message itself, in one piece.
  const bool verified =
      ctx && EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key, nullptr) == 1 &&
      EVP_DigestVerify(ctx.get(), signature, signatureLength, data, length) == 1;
  ERR_pop_to_mark();
  return verified;
}

SignerVerdict signedAttributesVerdict(CMS_SignerInfo* si, X509* cert) {
  if (!si || !cert) return SignerVerdict::Failed;
  EVP_PKEY* key = X509_get0_pubkey(cert);
  switch (signerKeyKind(key)) {
    case SignerKeyKind::Unsupported:
      return SignerVerdict::Unsupported;
    case SignerKeyKind::Cms: {
      if (!digestAvailable(signerDigestOid(si))) return SignerVerdict::Unsupported;
      ERR_set_mark();
      const bool verified = CMS_SignerInfo_verify(si) > 0;
      ERR_pop_to_mark();
      return verified ? SignerVerdict::Verified : SignerVerdict::Failed;
    }
    case SignerKeyKind::EdDsa:
      break;
  }
  if (!edDsaAlgorithmsHold(si, key) || !attributesWellFormed(si)) return SignerVerdict::Failed;
  const std::string attributes = signedAttributesDer(si);
  const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(si);
  if (attributes.empty() || !signature) return SignerVerdict::Failed;
  return edDsaVerifies(key, ASN1_STRING_get0_data(signature),
                       static_cast<size_t>(ASN1_STRING_length(signature)),
                       reinterpret_cast<const unsigned char*>(attributes.data()), attributes.size())
             ? SignerVerdict::Verified
             : SignerVerdict::Failed;
}

}  // namespace vesk
