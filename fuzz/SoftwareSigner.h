#ifndef VESKAPI_FUZZ_SOFTWARESIGNER_H
#define VESKAPI_FUZZ_SOFTWARESIGNER_H

// A software key for the PDF signing calls of a fuzz target or a tool, made at start without any
// file of the test tree: an EC P-256 key and a self-signed certificate made with OpenSSL, kept as
// the only entry of a key store (the plain family's store, which VESKAPI_KEYSTORE names from then
// on) in a private temporary folder, and a sign session on it. The folder holds the caller's
// scratch files too and is removed with the object.

#include <vesk/signsession.h>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

class SoftwareSigner {
 public:
  SoftwareSigner() {
    char pattern[] = "/tmp/vesk-signer-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    m_dir = pattern;
    std::filesystem::create_directories(m_dir + "/store/my");
    std::filesystem::permissions(m_dir + "/store", std::filesystem::perms::owner_all);
    std::filesystem::permissions(m_dir + "/store/my", std::filesystem::perms::owner_all);

    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> cert(X509_new());
    if (!key || !cert) throw std::runtime_error("no key");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 86400L);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Software Signer"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    Owned<X509_EXTENSION, X509_EXTENSION_free> usage(
        X509V3_EXT_conf_nid(nullptr, &ctx, NID_key_usage, "critical,digitalSignature,nonRepudiation"));
    if (!usage || X509_add_ext(cert.get(), usage.get(), -1) != 1 ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
      throw std::runtime_error("no certificate");

    // Neither encrypted nor under a MAC: the store opens it without a passphrase (only its owner
    // reads it), and each signing call, which reads the signer's certificate from the store
    // again, spends no key derivation on it.
    Owned<PKCS12, PKCS12_free> p12(
        PKCS12_create("", "signer", key.get(), cert.get(), nullptr, -1, -1, 0, -1, 0));
    const std::string p12Der = der(p12.get(), i2d_PKCS12);
    const std::string certDer = der(cert.get(), i2d_X509);
    if (p12Der.empty() || certDer.empty()) throw std::runtime_error("no key file");
    const std::string keyFile = m_dir + "/store/my/signer.p12";
    FILE* f = std::fopen(keyFile.c_str(), "wb");
    const bool written = f && std::fwrite(p12Der.data(), 1, p12Der.size(), f) == p12Der.size();
    if (f) std::fclose(f);
    if (!written || ::chmod(keyFile.c_str(), 0600) != 0) throw std::runtime_error("key file not written");

    std::string text(4 * ((certDer.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]),
                                  reinterpret_cast<const unsigned char*>(certDer.data()),
                                  static_cast<int>(certDer.size()));
    text.resize(static_cast<size_t>(n));
    m_certificateBase64 = text;

    ::setenv("VESKAPI_KEYSTORE", (m_dir + "/store").c_str(), 1);
    m_session = OpenSignSession(0);
    if (!m_session) throw std::runtime_error("no sign session");
  }

  ~SoftwareSigner() {
    CloseSignSession(m_session);
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

  SoftwareSigner(const SoftwareSigner&) = delete;
  SoftwareSigner& operator=(const SoftwareSigner&) = delete;

  // The private folder, for the caller's files.
  const std::string& dir() const { return m_dir; }
  // The session on the key, for signer id 0 of the plain family.
  void* session() const { return m_session; }
  // The certificate's DER as Base64 (a document security store record's text).
  const std::string& certificateBase64() const { return m_certificateBase64; }

 private:
  template <typename T, void (*Free)(T*)>
  struct Freer {
    void operator()(T* p) const { Free(p); }
  };
  template <typename T, void (*Free)(T*)>
  using Owned = std::unique_ptr<T, Freer<T, Free>>;

  template <typename T, typename Encode>
  static std::string der(const T* object, Encode encode) {
    if (!object) return {};
    unsigned char* bytes = nullptr;
    const int len = encode(object, &bytes);
    if (len <= 0) return {};
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len));
    OPENSSL_free(bytes);
    return out;
  }

  std::string m_dir;
  std::string m_certificateBase64;
  void* m_session = nullptr;
};

#endif
