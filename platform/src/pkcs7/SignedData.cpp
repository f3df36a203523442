#include "pkcs7/SignedData.h"

#include <vesk/pkcs7.h>

#include "cms/Cms.h"
#include "cms/SignerSignature.h"
#include "common/Asn1Text.h"
#include "common/Der.h"
#include "common/DerOf.h"
#include "common/OfferedCertificates.h"
#include "common/ParsedCache.h"
#include "pkcs7/ContentReader.h"
#include "pkcs7/QuickCheck.h"

#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/objects.h>
#include <openssl/ts.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace vesk {
namespace {

inline void crlStackFree(STACK_OF(X509_CRL) * s) noexcept { sk_X509_CRL_pop_free(s, X509_CRL_free); }
using CrlStackPtr = OsslPtr<STACK_OF(X509_CRL), crlStackFree>;

// A caller reads a whole signature list before it checks the signatures one by one, so the cache
// holds a list of some hundred signatures; the values (certificates and CRLs, about as long as
// the DER) are bounded by their summed DER length, whatever the count.
constexpr size_t kSignedDataCacheCapacity = 256;
constexpr size_t kSignedDataCacheBytes = 4u << 20;

// Attribute certificates hide at most this deep inside a signed attribute's value.
constexpr int kAttrCertDepth = 4;

// The DER the values below keep; nothing when the object cannot be encoded.
template <typename T, typename F>
std::optional<std::string> derValue(T* object, F i2d) {
  std::string der = derOf<std::string>(object, i2d);
  if (der.empty()) return std::nullopt;
  return der;
}

std::string bytesOf(const DerElement& e) {
  return std::string(reinterpret_cast<const char*>(e.start), e.totalLen());
}

// An element given the tag of a SEQUENCE: [1] and [2] IMPLICIT attribute certificates are handed
// out as the AttributeCertificate they are.
std::string asSequence(const DerElement& e) {
  std::string out = bytesOf(e);
  out[0] = 0x30;
  return out;
}

// AttributeCertificate ::= SEQUENCE { acinfo SEQUENCE { version INTEGER, ... }, ... }: whatever
// the outer tag, the content begins with a SEQUENCE that begins with an INTEGER.
bool looksLikeAttributeCert(const DerElement& e) {
  DerElement info, version;
  return derFirstChild(e, &info) && info.tag() == 0x30 && derFirstChild(info, &version) &&
         version.tag() == 0x02;
}

// Collects the attribute certificates inside a signed attribute's value: SignerAttribute (a
// SEQUENCE OF choices whose [1] is an AttributeCertificate, tagged explicitly or implicitly) and
// SignerAttributeV2 (whose [1] holds a SEQUENCE OF AttributeCertificate). Claimed attributes [0]
// and signed assertions [2] are not looked into.
void collectAttributeCerts(const DerElement& e, int depth, std::vector<std::string>* out) {
  if (depth > kAttrCertDepth || !e.constructed()) return;
  if ((e.tag() == 0x30 || e.tag() == 0xA1) && depth > 0 && looksLikeAttributeCert(e)) {
    out->push_back(asSequence(e));
    return;
  }
  if (e.tag() != 0x30 && e.tag() != 0x31 && e.tag() != 0xA1) return;
  DerElement child;
  if (!derFirstChild(e, &child)) return;
  do {
    collectAttributeCerts(child, depth + 1, out);
  } while (derNext(child, e.end(), &child));
}

struct RawWalk {
  int version = -1;
  std::vector<std::string> attrCerts;
  std::vector<std::string> ocspResponses;                    // OCSPResponse DER
  std::optional<std::vector<std::string>> digestAlgorithms;  // dotted; nothing when unreadable
};

// A DER element of one-octet tag `tag` around `content`.
std::string derTlv(unsigned char tag, const std::string& content) {
  std::string out(1, static_cast<char>(tag));
  const size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<char>(n));
  } else {
    std::string octets;
    for (size_t v = n; v; v >>= 8) octets.insert(octets.begin(), static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(0x80 | octets.size()));
    out += octets;
  }
  return out + content;
}

// An OCSP answer a CRL set carries as an OtherRevocationInfoFormat ([1] of RevocationInfoChoice),
// as the OCSPResponse that the revocation functions read: RFC 5940's id-ri-ocsp-response holds
// one; id-pkix-ocsp-basic (as CAdES and PAdES signers write it) the BasicOCSPResponse alone, which
// gets the successful envelope it was taken out of. Nothing for any other format, which a verifier
// may not know and need not: the signature is judged without it.
std::optional<std::string> carriedOcspResponse(const DerElement& other) {
  static const unsigned char kOcspResponse[] = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x10, 0x02};
  static const unsigned char kOcspBasic[] = {0x06, 0x09, 0x2B, 0x06, 0x01, 0x05,
                                             0x05, 0x07, 0x30, 0x01, 0x01};
  DerElement format, value;
  if (!derFirstChild(other, &format) || format.tag() != 0x06 || !derNext(format, other.end(), &value) ||
      value.tag() != 0x30)
    return std::nullopt;
  const auto is = [&format](const unsigned char* oid, size_t length) {
    return format.totalLen() == length && std::memcmp(format.start, oid, length) == 0;
  };
  if (is(kOcspResponse, sizeof kOcspResponse)) return bytesOf(value);
  if (!is(kOcspBasic, sizeof kOcspBasic)) return std::nullopt;
  const std::string type(reinterpret_cast<const char*>(kOcspBasic), sizeof kOcspBasic);
  // responseStatus successful (0), responseBytes [0] EXPLICIT { responseType, response }
  return derTlv(
      0x30, std::string("\x0A\x01\x00", 3) + derTlv(0xA0, derTlv(0x30, type + derTlv(0x04, bytesOf(value)))));
}

// The dotted OIDs of the digestAlgorithms set; nothing when an entry is no AlgorithmIdentifier.
std::optional<std::vector<std::string>> setDigestAlgorithms(const DerElement& set) {
  if (set.tag() != 0x31) return std::nullopt;
  std::vector<std::string> oids;
  DerElement algorithm;
  if (set.contentLen == 0) return oids;
  if (!derFirstChild(set, &algorithm)) return std::nullopt;
  do {
    DerElement oid;
    if (algorithm.tag() != 0x30 || !derFirstChild(algorithm, &oid) || oid.tag() != 0x06) return std::nullopt;
    const unsigned char* p = oid.start;
    Asn1ObjectPtr object(d2i_ASN1_OBJECT(nullptr, &p, oid.totalLen()));
    auto text = object ? oidText(object.get()) : std::nullopt;
    if (!text) return std::nullopt;
    oids.push_back(std::move(*text));
  } while (derNext(algorithm, set.end(), &algorithm));
  return oids;
}

// Version and the attribute certificates of the set, read from a DER ContentInfo. False when the
// bytes cannot be walked as definite-length DER.
bool walkSignedData(const unsigned char* der, size_t len, RawWalk* walk) {
  DerElement contentInfo, type, wrapper, signedData, version;
  if (!derElementAt(der, der + len, &contentInfo) || contentInfo.tag() != 0x30) return false;
  if (!derFirstChild(contentInfo, &type) || !derNext(type, contentInfo.end(), &wrapper) ||
      wrapper.tag() != 0xA0)
    return false;
  if (!derFirstChild(wrapper, &signedData) || signedData.tag() != 0x30) return false;
  if (!derFirstChild(signedData, &version) || version.tag() != 0x02) return false;
  if (version.contentLen >= 1 && version.contentLen <= 3) {
    int64_t value = static_cast<signed char>(version.content()[0]);
    for (uint32_t i = 1; i < version.contentLen; ++i) value = value * 256 + version.content()[i];
    walk->version = static_cast<int>(value);
  }
  DerElement algorithms;
  if (derNext(version, signedData.end(), &algorithms))
    walk->digestAlgorithms = setDigestAlgorithms(algorithms);
  DerElement e = version;
  while (derNext(e, signedData.end(), &e)) {
    if (e.tag() != 0xA0 && e.tag() != 0xA1) continue;
    DerElement choice;
    if (!derFirstChild(e, &choice)) continue;
    do {
      if (e.tag() == 0xA0 && (choice.tag() == 0xA1 || choice.tag() == 0xA2)) {
        walk->attrCerts.push_back(asSequence(choice));
      } else if (e.tag() == 0xA1 && choice.tag() == 0xA1) {
        if (auto response = carriedOcspResponse(choice)) walk->ocspResponses.push_back(std::move(*response));
      }
    } while (derNext(choice, e.end(), &choice));
  }
  return true;
}

// The encapsulated content of a ContentInfo that OpenSSL has parsed as a SignedData carrying one,
// read from its DER: encapContentInfo's [0] holding a primitive OCTET STRING. Nothing when the
// bytes are laid out otherwise (BER, a constructed OCTET STRING), which a parse reads instead.
std::optional<std::string> carriedContent(const unsigned char* der, size_t len) {
  DerElement contentInfo, type, wrapper, signedData, version, algorithms, encap, eType, explicitTag, octets;
  if (!derElementAt(der, der + len, &contentInfo) || contentInfo.tag() != 0x30 ||
      !derFirstChild(contentInfo, &type) || !derNext(type, contentInfo.end(), &wrapper) ||
      wrapper.tag() != 0xA0 || !derFirstChild(wrapper, &signedData) || signedData.tag() != 0x30 ||
      !derFirstChild(signedData, &version) || !derNext(version, signedData.end(), &algorithms) ||
      !derNext(algorithms, signedData.end(), &encap) || encap.tag() != 0x30 ||
      !derFirstChild(encap, &eType) || eType.tag() != 0x06 || !derNext(eType, encap.end(), &explicitTag) ||
      explicitTag.tag() != 0xA0 || !derFirstChild(explicitTag, &octets) || octets.tag() != 0x04 ||
      octets.end() != explicitTag.end())
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(octets.content()), octets.contentLen);
}

// The head of a SignerInfo that names its certificate by key identifier: SEQUENCE { version 3,
// [0] subjectKeyIdentifier }. The CERT_S_ functions read it as a record without issuer and serial.
std::string keyIdRecord(const ASN1_OCTET_STRING* keyid) {
  const std::string id(reinterpret_cast<const char*>(ASN1_STRING_get0_data(keyid)),
                       static_cast<size_t>(ASN1_STRING_length(keyid)));
  return derTlv(0x30, std::string("\x02\x01\x03", 3) + derTlv(0x80, id));
}

std::optional<std::string> issuerAndSerial(const X509_NAME* issuer, const ASN1_INTEGER* serial) {
  IssuerAndSerialPtr ias(PKCS7_ISSUER_AND_SERIAL_new());
  if (!ias || !X509_NAME_set(&ias->issuer, const_cast<X509_NAME*>(issuer))) return std::nullopt;
  ASN1_INTEGER* copy = ASN1_INTEGER_dup(serial);
  if (!copy) return std::nullopt;
  ASN1_INTEGER_free(ias->serial);
  ias->serial = copy;
  return derValue(ias.get(), i2d_PKCS7_ISSUER_AND_SERIAL);
}

// The value of a signingCertificate(V2) attribute cut down to its first ESSCertID(v2), the one
// that names the signer's own certificate (RFC 5035 5.4); the others may name certificates of its
// path, which this check does not judge. Nothing when the value is no SEQUENCE { SEQUENCE OF
// id, ... } with at least one id.
std::optional<std::string> firstCertIdOnly(const ASN1_STRING* value) {
  const unsigned char* p = ASN1_STRING_get0_data(value);
  DerElement outer, ids, first;
  if (!derElementAt(p, p + ASN1_STRING_length(value), &outer) || outer.tag() != 0x30 ||
      outer.end() != p + ASN1_STRING_length(value) || !derFirstChild(outer, &ids) || ids.tag() != 0x30 ||
      !derFirstChild(ids, &first))
    return std::nullopt;
  return derTlv(0x30, derTlv(0x30, bytesOf(first)));
}

// One signing-certificate attribute of `si` decoded with `d2i`, cut to its first id: nothing
// when the attribute is absent, and *unreadable set when it is there but not once, with one value,
// that parses whole.
template <typename Ptr, typename D2i>
Ptr firstSigningCertId(CMS_SignerInfo* si, int nid, D2i d2i, bool* unreadable) {
  if (CMS_signed_get_attr_by_NID(si, nid, -1) < 0) return nullptr;
  // -3: the attribute must occur once, with one value.
  const auto* value =
      static_cast<const ASN1_STRING*>(CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(nid), -3, V_ASN1_SEQUENCE));
  if (!value) {
    *unreadable = true;
    return nullptr;
  }
  const unsigned char* p = ASN1_STRING_get0_data(value);
  Ptr whole(d2i(nullptr, &p, ASN1_STRING_length(value)));
  const auto first = whole ? firstCertIdOnly(value) : std::nullopt;
  if (!first) {
    *unreadable = true;
    return nullptr;
  }
  p = reinterpret_cast<const unsigned char*>(first->data());
  Ptr cut(d2i(nullptr, &p, static_cast<long>(first->size())));
  if (!cut) *unreadable = true;
  return cut;
}

// The signingCertificate and signingCertificateV2 attributes of `si` against `cert`, with
// OpenSSL's ESS check (as the timestamp client applies it): each attribute present must parse and
// its first id must hold the hash of the certificate's DER and, when it carries one, the
// certificate's issuer and serial.
int signingCertHolds(CMS_SignerInfo* si, X509* cert) {
  ERR_set_mark();  // a refused attribute is a verdict, not an error to leave behind
  const int verdict = [&] {
    bool unreadable = false;
    const auto v1 = firstSigningCertId<EssSigningCertPtr>(si, NID_id_smime_aa_signingCertificate,
                                                          d2i_ESS_SIGNING_CERT, &unreadable);
    const auto v2 = firstSigningCertId<EssSigningCertV2Ptr>(si, NID_id_smime_aa_signingCertificateV2,
                                                            d2i_ESS_SIGNING_CERT_V2, &unreadable);
    if (unreadable) return VESK_PKCS7_E_SIGNING_CERT;
    if (!v1 && !v2) return VESK_OK;
    X509ViewListPtr chain(sk_X509_new_null());
    if (!chain || !sk_X509_push(chain.get(), cert)) return VESK_E_MEMORY;
    return OSSL_ESS_check_signing_certs(v1.get(), v2.get(), chain.get(), 0) > 0 ? VESK_OK
                                                                                : VESK_PKCS7_E_SIGNING_CERT;
  }();
  ERR_pop_to_mark();
  return verdict;
}

// The authority rule's first step for a timestamp token's signer: a signingCertificate or
// signingCertificateV2 attribute is there, and the attributes name `cert` as OpenSSL's ESS check
// of a token asks (as TS_RESP_verify_signature does).
bool tokenEssHolds(CMS_SignerInfo* si, X509* cert) {
  ERR_set_mark();
  const bool holds = [&] {
    EssSigningCertPtr v1;
    EssSigningCertV2Ptr v2;
    for (const int nid : {NID_id_smime_aa_signingCertificate, NID_id_smime_aa_signingCertificateV2}) {
      const auto* value = static_cast<const ASN1_STRING*>(
          CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(nid), -3, V_ASN1_SEQUENCE));
      if (!value) continue;
      const unsigned char* p = ASN1_STRING_get0_data(value);
      if (nid == NID_id_smime_aa_signingCertificate) {
        v1.reset(d2i_ESS_SIGNING_CERT(nullptr, &p, ASN1_STRING_length(value)));
      } else {
        v2.reset(d2i_ESS_SIGNING_CERT_V2(nullptr, &p, ASN1_STRING_length(value)));
      }
    }
    X509ViewListPtr chain(sk_X509_new_null());
    if (!chain || !sk_X509_push(chain.get(), cert)) return false;
    return OSSL_ESS_check_signing_certs(v1.get(), v2.get(), chain.get(), 1) > 0;
  }();
  ERR_pop_to_mark();
  return holds;
}

}  // namespace

int signerIdentity(CMS_SignerInfo* si, STACK_OF(X509) * certs, bool signingCertAttribute, int* certIndex) {
  *certIndex = -1;
  int found = -1;
  // CMS_verify takes the first match in set order; a second, different match would let the
  // set's order decide which key is judged, and another certificate than that one be reported.
  for (int i = 0; i < sk_X509_num(certs); ++i) {
    X509* cert = sk_X509_value(certs, i);
    if (CMS_SignerInfo_cert_cmp(si, cert) != 0) continue;
    if (found < 0) {
      found = i;
    } else if (X509_cmp(cert, sk_X509_value(certs, found)) != 0) {
      return VESK_PKCS7_E_AMBIGUOUS_SIGNER;
    }
  }
  if (found < 0) return VESK_PKCS7_E_NO_ITEM;
  *certIndex = found;
  return signingCertAttribute ? signingCertHolds(si, sk_X509_value(certs, found)) : VESK_OK;
}

namespace {

std::optional<SignerValues> signerValues(CMS_SignerInfo* si, STACK_OF(X509) * certs, bool timestamp) {
  SignerValues values;
  ASN1_OCTET_STRING* keyid = nullptr;
  X509_NAME* issuer = nullptr;
  ASN1_INTEGER* serial = nullptr;
  if (!CMS_SignerInfo_get0_signer_id(si, &keyid, &issuer, &serial)) return std::nullopt;
  std::optional<std::string> record;
  if (issuer && serial) {
    record = issuerAndSerial(issuer, serial);
  } else if (keyid) {
    for (int i = 0; i < sk_X509_num(certs) && !record; ++i) {
      X509* cert = sk_X509_value(certs, i);
      if (CMS_SignerInfo_cert_cmp(si, cert) == 0)
        record = issuerAndSerial(X509_get_issuer_name(cert), X509_get0_serialNumber(cert));
    }
    if (!record) record = keyIdRecord(keyid);
  }
  if (!record) return std::nullopt;
  values.record = std::move(*record);
  values.identity = signerIdentity(si, certs, !timestamp, &values.certIndex);
  if (timestamp && values.certIndex >= 0)
    values.essNamesCertificate = tokenEssHolds(si, sk_X509_value(certs, values.certIndex));

  X509_ALGOR* digest = nullptr;
  X509_ALGOR* signature = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, &signature);
  if (digest) {
    const ASN1_OBJECT* obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, digest);
    values.digestOid = oidText(obj);
  }
  if (signature) {
    const ASN1_OBJECT* obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, signature);
    values.signatureOid = oidText(obj);
  }
  // -3: the attribute must occur once, with one value.
  if (const auto* md = static_cast<const ASN1_OCTET_STRING*>(
          CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING)))
    values.messageDigest = std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(md)),
                                       static_cast<size_t>(ASN1_STRING_length(md)));
  // The value's type must be named: a UTCTime until 2049, a GeneralizedTime afterwards.
  for (int type : {V_ASN1_UTCTIME, V_ASN1_GENERALIZEDTIME}) {
    if (const auto* t = static_cast<const ASN1_TIME*>(
            CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_pkcs9_signingTime), -3, type))) {
      values.signingTime = timeToUnix(t);
      break;
    }
  }

  static const int kSignerAttrNid = NID_id_smime_aa_ets_signerAttr;
  Asn1ObjectPtr signerAttrV2(OBJ_txt2obj("0.4.0.19122.1.1", 1));
  const ASN1_OBJECT* holders[] = {OBJ_nid2obj(kSignerAttrNid), signerAttrV2.get()};
  for (const ASN1_OBJECT* holder : holders) {
    if (!holder) continue;
    for (int pos = CMS_signed_get_attr_by_OBJ(si, holder, -1); pos >= 0;
         pos = CMS_signed_get_attr_by_OBJ(si, holder, pos)) {
      X509_ATTRIBUTE* attr = CMS_signed_get_attr(si, pos);
      for (int v = 0; v < X509_ATTRIBUTE_count(attr); ++v) {
        const auto value = derValue(X509_ATTRIBUTE_get0_type(attr, v), i2d_ASN1_TYPE);
        if (!value) continue;
        const auto* p = reinterpret_cast<const unsigned char*>(value->data());
        DerElement e;
        if (derElementAt(p, p + value->size(), &e)) collectAttributeCerts(e, 0, &values.attributeCerts);
      }
    }
  }
  return values;
}

std::shared_ptr<const SignedDataValues> parseValues(const unsigned char* der, size_t len) {
  if (len > static_cast<size_t>(INT_MAX)) return nullptr;
  CmsPtr cms = parseSignedData(der, static_cast<int>(len));
  if (!cms) return nullptr;
  auto values = std::make_shared<SignedDataValues>();

  RawWalk walk;
  if (!walkSignedData(der, len, &walk)) {
    // BER with indefinite lengths (as some PDF signers write): walk OpenSSL's DER encoding instead.
    walk = RawWalk();
    const auto reencoded = derValue(cms.get(), i2d_CMS_ContentInfo);
    if (!reencoded ||
        !walkSignedData(reinterpret_cast<const unsigned char*>(reencoded->data()), reencoded->size(), &walk))
      return nullptr;
  }
  values->version = walk.version;
  values->attrCerts = std::move(walk.attrCerts);
  values->ocspResponses = std::move(walk.ocspResponses);

  {
    ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
    values->withoutContent = CMS_is_detached(cms.get()) || !content || !*content;
  }
  values->timestamp = OBJ_obj2nid(CMS_get0_eContentType(cms.get())) == NID_id_smime_ct_TSTInfo;
  if (values->timestamp) {
    ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
    if (content && *content)
      values->tstInfo = std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(*content)),
                                    static_cast<size_t>(ASN1_STRING_length(*content)));
  }

  X509ListPtr certs(CMS_get1_certs(cms.get()));
  std::vector<std::pair<std::string, X509Ptr>> parsedCerts;
  for (int i = 0; i < sk_X509_num(certs.get()); ++i) {
    X509* x509 = sk_X509_value(certs.get(), i);
    auto cert = derValue(x509, i2d_X509);
    if (!cert) return nullptr;
    values->certs.push_back(*cert);
    // Cached now, while the object is this thread's alone (as the certificate questions parse).
    X509_check_purpose(x509, -1, 0);
    if (X509_up_ref(x509) == 1) parsedCerts.emplace_back(std::move(*cert), X509Ptr(x509));
  }
  CrlStackPtr crls(CMS_get1_crls(cms.get()));
  for (int i = 0; i < sk_X509_CRL_num(crls.get()); ++i) {
    auto crl = derValue(sk_X509_CRL_value(crls.get(), i), i2d_X509_CRL);
    if (!crl) return nullptr;
    values->crls.push_back(std::move(*crl));
  }
  STACK_OF(CMS_SignerInfo)* signerInfos = CMS_get0_SignerInfos(cms.get());
  for (int i = 0; i < sk_CMS_SignerInfo_num(signerInfos); ++i) {
    auto signer = signerValues(sk_CMS_SignerInfo_value(signerInfos, i), certs.get(), values->timestamp);
    if (!signer) return nullptr;
    values->signers.push_back(std::move(*signer));
  }
  learnQuickCheck(cms.get(), walk.digestAlgorithms, values.get());
  // The library makes a certificate object of every certificate of the set next.
  offerCertificates(std::move(parsedCerts));
  return values;
}

// The length of the ContentInfo at the start of the bytes, which is all the parse reads: a PDF's
// /Contents carries it with zero padding behind, often twice as long, that the cache key need not
// cover. All of them when the length cannot be read (BER with indefinite lengths).
size_t contentInfoLength(const unsigned char* der, size_t len) {
  DerElement contentInfo;
  return derElementAt(der, der + len, &contentInfo) ? contentInfo.totalLen() : len;
}

ParsedCache<SignedDataValues>& valuesCache() {
  static ParsedCache<SignedDataValues>* const cache =
      new ParsedCache<SignedDataValues>(kSignedDataCacheCapacity, kSignedDataCacheBytes);
  return *cache;
}

// The DER of the token of a timestamp response (PKIStatusInfo followed by the token); nothing for
// bytes that are none.
std::optional<std::string> responseToken(const unsigned char* der, int len) {
  if (const auto place = responseTokenBytes(der, len))
    return std::string(reinterpret_cast<const char*>(place->first), static_cast<size_t>(place->second));
  const unsigned char* p = der;
  TsRespPtr resp(d2i_TS_RESP(nullptr, &p, len));
  PKCS7* token = resp ? TS_RESP_get_token(resp.get()) : nullptr;
  if (!token) return std::nullopt;
  auto tokenDer = derValue(token, i2d_PKCS7);
  if (!tokenDer || tokenDer->size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  return tokenDer;
}

}  // namespace

std::optional<std::pair<const unsigned char*, int>> responseTokenBytes(const unsigned char* der, int len) {
  if (!der || len <= 0) return std::nullopt;
  DerElement response, status, statusFirst, token, tokenType;
  if (!derElementAt(der, der + len, &response) || response.tag() != 0x30 ||
      !derFirstChild(response, &status) || status.tag() != 0x30 || !derFirstChild(status, &statusFirst) ||
      statusFirst.tag() != 0x02 || !derNext(status, response.end(), &token) || token.tag() != 0x30 ||
      !derFirstChild(token, &tokenType) || tokenType.tag() != 0x06)
    return std::nullopt;
  return std::make_pair(token.start, static_cast<int>(token.totalLen()));
}

CmsPtr parseSignedData(const unsigned char* der, int len) {
  return parseContentInfo(der, len, NID_pkcs7_signed);
}

std::shared_ptr<const SignedDataValues> signedDataValues(const unsigned char* der, int len) {
  if (!der || len <= 0) return nullptr;
  return valuesCache().get(der, contentInfoLength(der, static_cast<size_t>(len)), parseValues);
}

int copyToScratch(const std::string& item, unsigned char** buffer, int64_t capacity, int* len) {
  if (!buffer || !*buffer || !len) return VESK_E_ARGUMENT;
  *len = 0;
  if (static_cast<int64_t>(item.size()) > capacity) return VESK_E_CAPACITY;
  std::memcpy(*buffer, item.data(), item.size());
  *len = static_cast<int>(item.size());
  return VESK_OK;
}

std::optional<std::string> encapsulatedContent(const unsigned char* der, int len, bool* parsed) {
  CmsPtr cms = parseSignedData(der, len);
  *parsed = cms != nullptr;
  if (!cms || CMS_is_detached(cms.get())) return std::nullopt;
  ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
  if (!content || !*content) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(*content)),
                     static_cast<size_t>(ASN1_STRING_length(*content)));
}

int contentInto(const unsigned char* der, int len, unsigned char* buffer, unsigned int* contentLen) {
  if (!contentLen) return VESK_E_ARGUMENT;
  const unsigned int capacity = *contentLen;
  // A SignedData already parsed needs no parse again (which decodes every certificate's key) to
  // tell that it has no content, or to hand out the content its DER carries.
  bool parsed = false;
  std::optional<std::string> content;
  if (der && len > 0) {
    const size_t length = contentInfoLength(der, static_cast<size_t>(len));
    const auto values = valuesCache().cached(der, length);
    if (values && values->withoutContent) {
      *contentLen = 0;
      return VESK_PKCS7_E_NO_CONTENT;
    }
    if (values) {
      content = carriedContent(der, length);
      parsed = content.has_value();
    }
  }
  if (!parsed) content = encapsulatedContent(der, len, &parsed);
  if (!parsed) return VESK_E_PARSE;
  if (!content) {
    *contentLen = 0;
    return VESK_PKCS7_E_NO_CONTENT;
  }
  if (content->size() > UINT_MAX) return VESK_E_CAPACITY;
  if (buffer) {
    if (content->size() > capacity) return VESK_E_CAPACITY;
    std::memcpy(buffer, content->data(), content->size());
  }
  *contentLen = static_cast<unsigned int>(content->size());
  return VESK_OK;
}

int isTimestampToken(const unsigned char* der, int len) {
  const auto values = signedDataValues(der, len);
  return values && values->timestamp ? 1 : 0;
}

int verifySignedData(const unsigned char* der, int len, const ContentSource& source) {
  if (!der || len <= 0) return VESK_E_ARGUMENT;
  std::shared_ptr<const SignedDataValues> values = signedDataValues(der, len);
  std::optional<std::string> token;
  if (!values) {
    // A timestamp response: its token is judged as any SignedData, where it lies if its DER shows
    // the place, else from a copy out of the parsed response.
    const auto place = responseTokenBytes(der, len);
    if (place) {
      der = place->first;
      len = place->second;
    } else if ((token = responseToken(der, len))) {
      der = reinterpret_cast<const unsigned char*>(token->data());
      len = static_cast<int>(token->size());
    }
    if (place || token) values = signedDataValues(der, len);
  }
  if (values && values->quickCheck) return quickVerify(*values, source);
  CmsPtr cms = parseSignedData(der, len);
  if (!cms) return VESK_E_PARSE;

  ContentReader reader;
  if (CMS_is_detached(cms.get())) {
    if (const int code = reader.open(source); code != VESK_OK) return code;
  }
  // The certificate CMS_verify will take must be the signer's only one, and named by its
  // signingCertificate(V2) attribute: CMS_verify checks that attribute only with CMS_CADES, which
  // also demands a chain to a store.
  {
    X509ListPtr certs(CMS_get1_certs(cms.get()));
    const bool timestamp = OBJ_obj2nid(CMS_get0_eContentType(cms.get())) == NID_id_smime_ct_TSTInfo;
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
    bool unjudged = false;
    for (int i = 0; i < sk_CMS_SignerInfo_num(infos); ++i) {
      CMS_SignerInfo* si = sk_CMS_SignerInfo_value(infos, i);
      int index = -1;
      if (signerIdentity(si, certs.get(), !timestamp, &index) != VESK_OK) return VESK_PKCS7_E_SIGNATURE;
      X509* cert = sk_X509_value(certs.get(), index);
      const bool cannotJudge = cmsVerifyCannotJudge(si, cert);
      unjudged = unjudged || cannotJudge;
      // CMS_verify takes signed attributes in the order received alone: their signature is judged
      // here, over them in DER order too, and CMS_verify judges the rest.
      if (cannotJudge || CMS_signed_get_attr_count(si) < 0) continue;
      CMS_SignerInfo_set1_signer_cert(si, cert);
      if (signedAttributesVerdict(si, cert) != SignerVerdict::Verified) return VESK_PKCS7_E_SIGNATURE;
    }
    // CMS_verify would fail on that signer whatever the others are: no verdict on the signature.
    // The quick check takes every SignedData with such a signer whose digestAlgorithms it reads.
    if (unjudged) return VESK_PKCS7_E_UNSUPPORTED;
  }
  // No chain, no purpose: the certificate layer judges the signer's certificate under its own
  // validity model.
  const int ok = CMS_verify(cms.get(), nullptr, nullptr, reader.bio.get(), nullptr,
                            CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY | CMS_NO_ATTR_VERIFY);
  if (reader.ranges.failed) return VESK_PKCS7_E_FILE;
  return ok == 1 ? VESK_OK : VESK_PKCS7_E_SIGNATURE;
}

}  // namespace vesk
