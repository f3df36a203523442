/*
 * Gives each OpenSSL handle type a std::unique_ptr whose deleter calls that type's own free
 * function. The function is fixed at compile time through a non-type template parameter, so the
 * deleter carries no state. Stacks get wrapper functions that decide whether freeing the stack
 * also frees its elements. The caller chooses the alias by who owns those elements: an owning list
 * frees every certificate, a view frees only the stack.
 */
#ifndef VESK_COMMON_OSSLPTR_H
#define VESK_COMMON_OSSLPTR_H

// Owning pointers for OpenSSL handles: each type is released with its own free function.

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace vesk {

// FreeFn is a function pointer bound as a template argument, so each alias names its release
// function in its type.
template <auto FreeFn>
struct OsslDeleter {
  // The call operator is a template, so one deleter serves any pointer type that FreeFn accepts; a
  // mismatch fails to compile.
  template <typename T>
  void operator()(T* p) const noexcept {
    // A null pointer never reaches FreeFn, whatever that function does with null.
    if (p) FreeFn(p);
  }
};

// For example, OsslPtr<X509, X509_free> owns one certificate and calls X509_free on it.
template <typename T, auto FreeFn>
using OsslPtr = std::unique_ptr<T, OsslDeleter<FreeFn>>;

// OPENSSL_free is a macro; memory from OpenSSL's allocator goes back through this.
inline void opensslFree(void* p) noexcept { OPENSSL_free(p); }
// The sk_ macros cannot serve as template arguments, so this wrapper supplies a real function. It
// frees each ASN1_TYPE and then the stack.
inline void asn1SequenceAnyFree(ASN1_SEQUENCE_ANY* s) noexcept { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
// Frees each extension and then the stack itself.
inline void x509ExtensionsFree(STACK_OF(X509_EXTENSION) * s) noexcept {
  sk_X509_EXTENSION_pop_free(s, X509_EXTENSION_free);
}

// Frees every certificate on the stack and then the stack; use it only when the stack owns them.
inline void x509StackPopFree(STACK_OF(X509) * s) noexcept { sk_X509_pop_free(s, X509_free); }
// Frees the stack only: its certificates belong to someone else.
inline void x509StackShallowFree(STACK_OF(X509) * s) noexcept { sk_X509_free(s); }

using X509Ptr = OsslPtr<X509, X509_free>;
// A stack that owns its certificates.
using X509ListPtr = OsslPtr<STACK_OF(X509), x509StackPopFree>;
// A stack of certificates owned elsewhere (a view).
using X509ViewListPtr = OsslPtr<STACK_OF(X509), x509StackShallowFree>;
using BioPtr = OsslPtr<BIO, BIO_free_all>;
using BignumPtr = OsslPtr<BIGNUM, BN_free>;
using Asn1ObjectPtr = OsslPtr<ASN1_OBJECT, ASN1_OBJECT_free>;
using Asn1StringPtr = OsslPtr<ASN1_STRING, ASN1_STRING_free>;
using Asn1BitStringPtr = OsslPtr<ASN1_BIT_STRING, ASN1_BIT_STRING_free>;
using Asn1TypePtr = OsslPtr<ASN1_TYPE, ASN1_TYPE_free>;
using Asn1SequenceAnyPtr = OsslPtr<ASN1_SEQUENCE_ANY, asn1SequenceAnyFree>;
using GeneralNamesPtr = OsslPtr<GENERAL_NAMES, GENERAL_NAMES_free>;
using CrlDistPointsPtr = OsslPtr<CRL_DIST_POINTS, CRL_DIST_POINTS_free>;
using AuthorityInfoAccessPtr = OsslPtr<AUTHORITY_INFO_ACCESS, AUTHORITY_INFO_ACCESS_free>;
using IssuerAndSerialPtr = OsslPtr<PKCS7_ISSUER_AND_SERIAL, PKCS7_ISSUER_AND_SERIAL_free>;
using EvpMdPtr = OsslPtr<EVP_MD, EVP_MD_free>;
using EvpMdCtxPtr = OsslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using X509CrlPtr = OsslPtr<X509_CRL, X509_CRL_free>;
using IssuingDistPointPtr = OsslPtr<ISSUING_DIST_POINT, ISSUING_DIST_POINT_free>;
using OcspRequestPtr = OsslPtr<OCSP_REQUEST, OCSP_REQUEST_free>;
using OcspResponsePtr = OsslPtr<OCSP_RESPONSE, OCSP_RESPONSE_free>;
using OcspBasicRespPtr = OsslPtr<OCSP_BASICRESP, OCSP_BASICRESP_free>;
using OcspCertIdPtr = OsslPtr<OCSP_CERTID, OCSP_CERTID_free>;
using CmsPtr = OsslPtr<CMS_ContentInfo, CMS_ContentInfo_free>;
using TsRespPtr = OsslPtr<TS_RESP, TS_RESP_free>;
using TsTstInfoPtr = OsslPtr<TS_TST_INFO, TS_TST_INFO_free>;
using EssSigningCertPtr = OsslPtr<ESS_SIGNING_CERT, ESS_SIGNING_CERT_free>;
using EssSigningCertV2Ptr = OsslPtr<ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free>;
using EvpPkeyCtxPtr = OsslPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using X509StorePtr = OsslPtr<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = OsslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;
using EcdsaSigPtr = OsslPtr<ECDSA_SIG, ECDSA_SIG_free>;
using OpensslBytes = OsslPtr<unsigned char, opensslFree>;
using OpensslChars = OsslPtr<char, opensslFree>;

}  // namespace vesk

#endif
