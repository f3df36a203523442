#include "pkcs7/QuickCheck.h"

#include <vesk/pkcs7.h>

#include "cms/SignerSignature.h"
#include "common/Asn1Text.h"
#include "pkcs7/ContentReader.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace vesk {
namespace {

// The quick check reads detached content in blocks of this size.
constexpr size_t kContentBlock = 1u << 16;

// EdDSA without signed attributes signs the content itself, which OpenSSL verifies only in one
// piece: content read from a file is held in memory up to this size (the size up to which the
// library holds a detached document), and a larger one leaves such a signer unjudged.
constexpr int64_t kWholeContentLimit = int64_t{100} << 20;

// The digests the quick check knows by itself (ids of GetHashFromPKCS1Signature, 0 for one outside
// that table). Any other that OpenSSL computes is fetched for the blob that names it.
struct QuickDigest {
  const char* oid;
  int id;
  const char* name;
  int size;
  bool xof;  // an extendable-output function, read to `size` bytes
};
constexpr QuickDigest kQuickDigests[] = {
    {"1.3.14.3.2.26", 1, "SHA1", 20, false},
    {"2.16.840.1.101.3.4.2.1", 4, "SHA256", 32, false},
    {"2.16.840.1.101.3.4.2.2", 5, "SHA384", 48, false},
    {"2.16.840.1.101.3.4.2.3", 6, "SHA512", 64, false},
    // Ed448's message digest (RFC 8419): 512 bits, where OpenSSL's default output is 256; under
    // id-shake256-len only where its parameter says 512 (digestLengthKnown).
    {"2.16.840.1.101.3.4.2.12", 0, "SHAKE256", 64, true},
    {"2.16.840.1.101.3.4.2.18", 0, "SHAKE256", 64, true},
};
constexpr size_t kQuickDigestCount = sizeof kQuickDigests / sizeof kQuickDigests[0];

// Fetched once for the process, so no check pays for a provider lookup; NULL when the providers
// offer it not.
const EVP_MD* quickDigestMd(size_t index) {
  static const std::array<EVP_MD*, kQuickDigestCount> fetched = [] {
    std::array<EVP_MD*, kQuickDigestCount> mds{};
    for (size_t i = 0; i < kQuickDigestCount; ++i)
      mds[i] = EVP_MD_fetch(nullptr, kQuickDigests[i].name, nullptr);
    return mds;
  }();
  return index < kQuickDigestCount ? fetched[index] : nullptr;
}

// How the quick check computes the digest `oid`: from its table, else as OpenSSL's CMS layer
// fetches it. Nothing for a digest OpenSSL does not compute, and for an extendable-output function
// outside the table, whose length the OID alone does not settle.
std::optional<ContentDigest> contentDigestFor(const std::string& oid) {
  ContentDigest digest;
  digest.oid = oid;
  for (size_t i = 0; i < kQuickDigestCount; ++i) {
    if (oid != kQuickDigests[i].oid) continue;
    const EVP_MD* md = quickDigestMd(i);
    if (!md) return std::nullopt;
    digest.md = std::shared_ptr<const EVP_MD>(md, [](const EVP_MD*) {});  // the process's own
    digest.id = kQuickDigests[i].id;
    digest.size = static_cast<size_t>(kQuickDigests[i].size);
    digest.xof = kQuickDigests[i].xof;
    return digest;
  }
  Asn1ObjectPtr object(OBJ_txt2obj(oid.c_str(), 1));
  EvpMdPtr md = fetchDigest(object.get());
  if (!md || (EVP_MD_get_flags(md.get()) & EVP_MD_FLAG_XOF) != 0 || EVP_MD_get_size(md.get()) <= 0)
    return std::nullopt;
  digest.size = static_cast<size_t>(EVP_MD_get_size(md.get()));
  digest.md = std::shared_ptr<const EVP_MD>(md.release(),
                                            [](const EVP_MD* m) { EVP_MD_free(const_cast<EVP_MD*>(m)); });
  return digest;
}

// The place of the digest `oid` in `digests`, added there when it is not yet; -1 for a digest the
// quick check cannot compute.
int contentDigestIndex(const std::optional<std::string>& oid, std::vector<ContentDigest>* digests) {
  if (!oid) return -1;
  for (size_t i = 0; i < digests->size(); ++i)
    if ((*digests)[i].oid == *oid) return static_cast<int>(i);
  std::optional<ContentDigest> digest = contentDigestFor(*oid);
  if (!digest) return -1;
  digests->push_back(std::move(*digest));
  return static_cast<int>(digests->size() - 1);
}

// The digest a context of `digest` has taken in.
std::optional<std::string> finishDigest(EVP_MD_CTX* ctx, const ContentDigest& digest) {
  unsigned char out[EVP_MAX_MD_SIZE];
  if (digest.size > sizeof out) return std::nullopt;
  if (digest.xof) {
    if (EVP_DigestFinalXOF(ctx, out, digest.size) != 1) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out), digest.size);
  }
  unsigned int outLen = 0;
  if (EVP_DigestFinal_ex(ctx, out, &outLen) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out), outLen);
}

std::optional<std::string> digestOf(const ContentDigest& digest, const unsigned char* data, size_t len) {
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), digest.md.get(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data, len) != 1)
    return std::nullopt;
  return finishDigest(ctx.get(), digest);
}

// The content check of one signer, given the content's digest with the signer's algorithm `md`:
// the messageDigest attribute, or without signed attributes the signature over the digest itself.
// An EdDSA signer without signed attributes signed the content, not a digest: it never passes here.
bool contentVerifies(const SignerValues& signer, const EVP_MD* md, const std::string& digest) {
  if (signer.signedAttributes) return signer.messageDigest && *signer.messageDigest == digest;
  if (!signer.key || signer.wholeContent) return false;
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, signer.key.get(), nullptr));
  const auto* signature = reinterpret_cast<const unsigned char*>(signer.signatureValue.data());
  const auto* value = reinterpret_cast<const unsigned char*>(digest.data());
  return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 && EVP_PKEY_CTX_set_signature_md(ctx.get(), md) > 0 &&
         EVP_PKEY_verify(ctx.get(), signature, signer.signatureValue.size(), value, digest.size()) > 0;
}

// An RSA key (not RSA-PSS) signing under rsaEncryption or an RSA signature OID: the signature
// over the digest that CMS_verify checks with the key's defaults (PKCS#1 v1.5) and nothing else.
bool plainRsaSigner(CMS_SignerInfo* si, EVP_PKEY* key) {
  if (!key || !EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_is_a(key, "RSA-PSS")) return false;
  X509_ALGOR* algorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &algorithm);
  const ASN1_OBJECT* obj = nullptr;
  if (algorithm) X509_ALGOR_get0(&obj, nullptr, nullptr, algorithm);
  const int nid = obj ? OBJ_obj2nid(obj) : NID_undef;
  int keyNid = NID_undef;
  return nid == NID_rsaEncryption ||
         (OBJ_find_sigid_algs(nid, nullptr, &keyNid) && keyNid == NID_rsaEncryption);
}

// Whether OpenSSL computes every digest of the digestAlgorithms set: CMS_verify digests the
// content with each of them, and fails as a whole on one it cannot fetch.
bool setDigestsAvailable(const std::vector<std::string>& setAlgorithms) {
  for (const std::string& oid : setAlgorithms) {
    Asn1ObjectPtr object(OBJ_txt2obj(oid.c_str(), 1));
    if (!digestAvailable(object.get())) return false;
  }
  return true;
}

// The part of the quick check that does not need the content, in CMS_verify's order: every
// signer's certificate is in the set (and settled, see signerIdentity) and its digest listed, then
// every signature over signed attributes that can be judged verifies.
int quickSigners(const SignedDataValues& values) {
  for (const SignerValues& signer : values.signers)
    if (!signer.certificateFound || signer.identity != VESK_OK || !signer.digestListed)
      return VESK_PKCS7_E_SIGNATURE;
  for (const SignerValues& signer : values.signers)
    if (signer.signedAttributes && !signer.attributesVerified && !signer.unsupported)
      return VESK_PKCS7_E_SIGNATURE;
  return VESK_OK;
}

// The verdict once no signer has failed: VESK_PKCS7_E_UNSUPPORTED when one was left unjudged.
int unfailedVerdict(const SignedDataValues& values, bool unjudged) {
  for (const SignerValues& signer : values.signers) unjudged = unjudged || signer.unsupported;
  return unjudged ? VESK_PKCS7_E_UNSUPPORTED : VESK_OK;
}

}  // namespace

bool cmsVerifyCannotJudge(CMS_SignerInfo* si, X509* cert) {
  return signerKeyKind(cert ? X509_get0_pubkey(cert) : nullptr) != SignerKeyKind::Cms ||
         !digestAvailable(signerDigestOid(si));
}

// What CMS_verify would find before and besides the content, each signer judged on its own: the
// signer's certificate, taken from the set as CMS_verify takes it, whether the digestAlgorithms set
// lists its digest (CMS_verify fails a signer whose digest it does not list), the signature over
// the signed attributes (or, without them, the key that signed the digest itself, or for EdDSA the
// content), and for carried content the content check. EdDSA signers, which CMS_verify cannot
// judge, are judged here alike, and a signer no check here judges (its key, its digest, or beside
// such a signer one without signed attributes that signed a digest with another key than plain
// RSA) is marked as such, its messageDigest still compared where its digest is computed, so that
// it hides no other signer's failure. Only a SignedData whose every signer CMS_verify judges, and
// one of them not the quick check, is left to CMS_verify. The verdicts depend on the bytes alone,
// so the cache keeps them with the values.
void learnQuickCheck(CMS_ContentInfo* cms, const std::optional<std::vector<std::string>>& setAlgorithms,
                     SignedDataValues* values) {
  if (values->signers.empty() || !setAlgorithms) return;
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
  if (sk_CMS_SignerInfo_num(infos) != static_cast<int>(values->signers.size())) return;
  ERR_set_mark();
  CMS_set1_signers_certs(cms, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
  std::vector<X509*> certs(values->signers.size(), nullptr);
  bool cmsJudgesAll = setDigestsAvailable(*setAlgorithms);
  bool quickTakesAll = true;
  for (size_t i = 0; i < values->signers.size(); ++i) {
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(infos, static_cast<int>(i));
    SignerValues& signer = values->signers[i];
    CMS_SignerInfo_get0_algs(si, nullptr, &certs[i], nullptr, nullptr);
    signer.certificateFound = certs[i] != nullptr;
    signer.signedAttributes = CMS_signed_get_attr_count(si) >= 0;
    signer.contentDigest =
        digestLengthKnown(si) ? contentDigestIndex(signer.digestOid, &values->digests) : -1;
    signer.digestListed = signer.digestOid && std::find(setAlgorithms->begin(), setAlgorithms->end(),
                                                        *signer.digestOid) != setAlgorithms->end();
    // A signer without its certificate fails either way.
    if (!certs[i]) continue;
    EVP_PKEY* key = X509_get0_pubkey(certs[i]);
    cmsJudgesAll = cmsJudgesAll && !cmsVerifyCannotJudge(si, certs[i]);
    quickTakesAll = quickTakesAll && (signer.signedAttributes || signerKeyKind(key) == SignerKeyKind::EdDsa ||
                                      plainRsaSigner(si, key));
  }
  if (!quickTakesAll && cmsJudgesAll) {
    ERR_pop_to_mark();
    return;
  }
  ASN1_OCTET_STRING** content = values->withoutContent ? nullptr : CMS_get0_content(cms);
  for (size_t i = 0; i < values->signers.size(); ++i) {
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(infos, static_cast<int>(i));
    SignerValues& signer = values->signers[i];
    X509* cert = certs[i];
    if (!cert) continue;
    const ContentDigest* digest =
        signer.contentDigest >= 0 ? &values->digests[static_cast<size_t>(signer.contentDigest)] : nullptr;
    // An EdDSA signer that fails needs no content to fail: its signature does not verify, or RFC
    // 8419 forbids its algorithms, whether its digest is computed or not.
    bool failedAnyway = false;
    if (signer.signedAttributes) {
      const SignerVerdict verdict = signedAttributesVerdict(si, cert);
      signer.attributesVerified = verdict == SignerVerdict::Verified;
      signer.unsupported = verdict == SignerVerdict::Unsupported;
      signer.contentJudged = digest != nullptr;
      failedAnyway =
          verdict == SignerVerdict::Failed && signerKeyKind(X509_get0_pubkey(cert)) == SignerKeyKind::EdDsa;
    } else {
      EVP_PKEY* key = X509_get0_pubkey(cert);
      const bool edDsa = signerKeyKind(key) == SignerKeyKind::EdDsa;
      if ((edDsa || plainRsaSigner(si, key)) && EVP_PKEY_up_ref(key) == 1) {
        signer.key.reset(key, EVP_PKEY_free);
        signer.wholeContent = edDsa;
        if (edDsa && !edDsaAlgorithmsHold(si, key)) signer.key.reset();
        const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(si);
        if (signature)
          signer.signatureValue.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(signature)),
                                       static_cast<size_t>(ASN1_STRING_length(signature)));
        signer.contentJudged = edDsa || digest != nullptr;
      }
    }
    // Content the check cannot compare leaves the signer unjudged, unless it fails otherwise.
    if (!signer.contentJudged && !failedAnyway) signer.unsupported = true;
    if (content && *content && signer.contentJudged) {
      const unsigned char* data = ASN1_STRING_get0_data(*content);
      const auto length = static_cast<size_t>(ASN1_STRING_length(*content));
      if (signer.wholeContent) {
        signer.contentMatches = edDsaVerifies(signer.key.get(), signer.signatureValue, data, length);
      } else {
        const auto computed = digestOf(*digest, data, length);
        signer.contentMatches = computed && contentVerifies(signer, digest->md.get(), *computed);
      }
    }
  }
  ERR_pop_to_mark();
  values->quickCheck = true;
}

// CMS_verify's verdict from the values learned at the parse: the content is read once, in pieces,
// and digested with each algorithm the signers use; each digest is compared with the signer's
// messageDigest. An EdDSA signer without signed attributes is verified over the content itself:
// given in memory, or read whole from the file up to kWholeContentLimit. A signer whose content
// check is none the quick check makes is skipped: it is unjudged already.
int quickVerify(const SignedDataValues& values, const ContentSource& source) {
  if (!values.withoutContent) {
    if (const int code = quickSigners(values); code != VESK_OK) return code;
    for (const SignerValues& signer : values.signers)
      if (signer.contentJudged && !signer.contentMatches.value_or(false)) return VESK_PKCS7_E_SIGNATURE;
    return unfailedVerdict(values, false);
  }
  ContentReader reader;
  if (const int code = reader.open(source); code != VESK_OK) return code;
  if (const int code = quickSigners(values); code != VESK_OK) return code;

  bool wholeSigners = false;
  std::vector<EvpMdCtxPtr> contexts(values.digests.size());
  for (const SignerValues& signer : values.signers) {
    if (!signer.contentJudged) continue;
    if (signer.wholeContent) {
      if (!signer.key) return VESK_PKCS7_E_SIGNATURE;
      wholeSigners = true;
      continue;
    }
    const size_t at = static_cast<size_t>(signer.contentDigest);
    EvpMdCtxPtr& ctx = contexts[at];
    if (ctx) continue;
    ctx.reset(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), values.digests[at].md.get(), nullptr) != 1) return VESK_E_MEMORY;
  }
  const bool fromFile = reader.ranges.file != nullptr;
  int64_t total = 0;
  for (const auto& range : reader.ranges.ranges) total += range.second;
  const bool tooLarge = wholeSigners && fromFile && total > kWholeContentLimit;
  const bool keepWhole = wholeSigners && fromFile && !tooLarge;
  std::string whole;
  if (keepWhole) whole.reserve(static_cast<size_t>(total));
  const bool digesting =
      std::any_of(contexts.begin(), contexts.end(), [](const EvpMdCtxPtr& c) { return c != nullptr; });

  if (digesting || keepWhole) {
    std::vector<unsigned char> block(kContentBlock);
    for (;;) {
      size_t got = 0;
      if (BIO_read_ex(reader.bio.get(), block.data(), block.size(), &got) != 1 || got == 0) break;
      for (EvpMdCtxPtr& ctx : contexts)
        if (ctx && EVP_DigestUpdate(ctx.get(), block.data(), got) != 1) return VESK_E_MEMORY;
      if (keepWhole) whole.append(reinterpret_cast<const char*>(block.data()), got);
    }
    if (reader.ranges.failed) return VESK_PKCS7_E_FILE;
  }
  std::vector<std::optional<std::string>> digests(contexts.size());
  for (size_t i = 0; i < contexts.size(); ++i) {
    if (!contexts[i]) continue;
    digests[i] = finishDigest(contexts[i].get(), values.digests[i]);
    if (!digests[i]) return VESK_E_MEMORY;
  }
  const unsigned char* content =
      fromFile ? reinterpret_cast<const unsigned char*>(whole.data()) : source.bytes;
  const size_t contentLength = fromFile ? whole.size() : static_cast<size_t>(source.length);
  for (const SignerValues& signer : values.signers) {
    if (!signer.contentJudged) continue;
    if (signer.wholeContent) {
      if (!tooLarge && !edDsaVerifies(signer.key.get(), signer.signatureValue, content, contentLength))
        return VESK_PKCS7_E_SIGNATURE;
      continue;
    }
    const size_t at = static_cast<size_t>(signer.contentDigest);
    const auto& digest = digests[at];
    if (!digest || !contentVerifies(signer, values.digests[at].md.get(), *digest))
      return VESK_PKCS7_E_SIGNATURE;
  }
  return unfailedVerdict(values, tooLarge);
}

int verifySignedDataDigest(const unsigned char* der, int len, int digestId, const unsigned char* digest,
                           int digestLen) {
  if (!der || len <= 0 || !digest || digestLen <= 0) return VESK_E_ARGUMENT;
  const auto values = signedDataValues(der, len);
  // A timestamp response, or a SignedData carrying its content: checked over that content.
  if (!values || !values->withoutContent) return verifySignedData(der, len, ContentSource());
  if (!values->quickCheck) return VESK_PKCS7_E_NEED_CONTENT;
  for (const SignerValues& signer : values->signers) {
    if (!signer.contentJudged) continue;  // unjudged already: the content would not settle it
    const ContentDigest& known = values->digests[static_cast<size_t>(signer.contentDigest)];
    if (signer.wholeContent || known.id == 0 || known.id != digestId) return VESK_PKCS7_E_NEED_CONTENT;
    if (known.size != static_cast<size_t>(digestLen)) return VESK_E_ARGUMENT;
  }
  if (const int code = quickSigners(*values); code != VESK_OK) return code;
  const std::string given(reinterpret_cast<const char*>(digest), static_cast<size_t>(digestLen));
  ERR_set_mark();
  bool verified = true;
  for (const SignerValues& signer : values->signers) {
    if (!signer.contentJudged) continue;
    const ContentDigest& known = values->digests[static_cast<size_t>(signer.contentDigest)];
    verified = verified && contentVerifies(signer, known.md.get(), given);
  }
  ERR_pop_to_mark();
  return verified ? unfailedVerdict(*values, false) : VESK_PKCS7_E_SIGNATURE;
}

}  // namespace vesk
