// GetHashFromPKCS1Signature: the DigestInfo inside an RSA PKCS#1 v1.5 signature value.

#include <vesk/pkcs7.h>

#include "cms/Cms.h"
#include "common/Guard.h"
#include "common/OsslPtr.h"

#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <vector>

using namespace vesk;

namespace {

using X509SigPtr = OsslPtr<X509_SIG, X509_SIG_free>;

struct Recovered {
  std::string digest;
  int algo = 0;
};

std::optional<Recovered> recover(const unsigned char* sig, int sigLen, const unsigned char* cert,
                                 int certLen) {
  if (!sig || sigLen <= 0 || !cert || certLen <= 0) return std::nullopt;
  const unsigned char* p = cert;
  X509Ptr x509(d2i_X509(nullptr, &p, certLen));
  EVP_PKEY* key = x509 ? X509_get0_pubkey(x509.get()) : nullptr;
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return std::nullopt;
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
    return std::nullopt;
  size_t outLen = 0;
  if (EVP_PKEY_verify_recover(ctx.get(), nullptr, &outLen, sig, static_cast<size_t>(sigLen)) <= 0)
    return std::nullopt;
  std::vector<unsigned char> out(outLen);
  if (EVP_PKEY_verify_recover(ctx.get(), out.data(), &outLen, sig, static_cast<size_t>(sigLen)) <= 0)
    return std::nullopt;
  // The recovered block must be exactly one DigestInfo: trailing bytes would mean a value made
  // for another reading.
  const unsigned char* q = out.data();
  X509SigPtr info(d2i_X509_SIG(nullptr, &q, static_cast<long>(outLen)));
  if (!info || q != out.data() + outLen) return std::nullopt;
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* digest = nullptr;
  X509_SIG_get0(info.get(), &algorithm, &digest);
  if (!algorithm || !digest) return std::nullopt;
  const ASN1_OBJECT* obj = nullptr;
  X509_ALGOR_get0(&obj, nullptr, nullptr, algorithm);
  Recovered result;
  result.algo = hashAlgorithmIdOf(OBJ_obj2nid(obj));
  result.digest.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(digest)),
                       static_cast<size_t>(ASN1_STRING_length(digest)));
  return result;
}

}  // namespace

extern "C" const unsigned char* GetHashFromPKCS1Signature(const unsigned char* sig, int sigLen,
                                                          const unsigned char* cert, int certLen, int* len,
                                                          int* algo) {
  std::optional<Recovered> recovered;
  guarded(0, [&] {
    recovered = recover(sig, sigLen, cert, certLen);
    return 0;
  });
  if (len) *len = recovered ? static_cast<int>(recovered->digest.size()) : 0;
  if (algo) *algo = recovered ? recovered->algo : 0;
  return returnBytes(recovered ? std::optional<std::string>(std::move(recovered->digest)) : std::nullopt);
}
