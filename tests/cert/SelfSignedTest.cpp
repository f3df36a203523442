// What "self-signed" means, asked of the platform (both families) and of the certificate object,
// which asks the platform: one answer, on certificates that the openssl tool makes here. Each case
// had two answers before the definition was shared: the certificate object compared the name
// texts and checked the self-signature only, the platform's trusted stores also wanted the key
// identifiers to agree. `openssl verify -CAfile C -check_ss_sig C` (the certificate trusting
// itself) gives the same verdict as ours in every case.

#include <veskapi/core/CertRaw.h>

#include <vesk/chain.h>

#include "support/CertObjects.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testutil::TempDir;
using veskapi::core::CCertRaw;

namespace {

struct SelfSignedCase {
  const char* name;
  // The issuing certificate, made with the key "k" (no file: the certificate signs itself).
  const char* issuerSubject;
  const char* issuerKeyId;  // its explicit subject key identifier, or null for the key's hash
  // The certificate asked about: its subject, its key ("k", or "k2" for another key) and its
  // extensions (written to a file for `openssl x509 -req -extfile`; null for none).
  const char* subject;
  const char* key;
  const char* extensions;
  bool selfSigned;       // the one answer now, which openssl verify gives too
  bool objectUsedToSay;  // the certificate object's earlier answer
};

const char* const kKeyIds = "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid:always\n";

const SelfSignedCase kCases[] = {
    // Equal names, no key identifiers, its own key signed it: a plain old root.
    {"NoKeyIdentifiers", nullptr, nullptr, "/CN=Bare Root", "k", nullptr, true, true},
    // Equal names and its own key signed it, but the authority key identifier names another key:
    // the certificate says another certificate issued it, so it is not self-signed and the walk
    // looks for that issuer.
    {"AuthorityKeyIdNamesAnotherKey", "/CN=Odd Root", "0A0B0C0D", "/CN=Odd Root", "k", kKeyIds, false, true},
    // Equal names, signed by another key (a key rollover's link): neither ever took it.
    {"SignedByAnotherKey", "/CN=Shared Name", nullptr, "/CN=Shared Name", "k2", kKeyIds, false, false},
    // Self-issued by another key whose identifier it copies as its own: the identifiers agree, the
    // signature does not verify with its own key.
    {"MatchingKeyIdsOtherSigner", "/CN=Twin Name", "0A0B0C0D", "/CN=Twin Name", "k2",
     "subjectKeyIdentifier=0A0B0C0D\nauthorityKeyIdentifier=keyid:always\n", false, false},
    // Names that differ in case only: equal as X.500 compares names (RFC 5280 7.1), its own key
    // signed it and the identifiers agree. The object compared the texts and said no.
    {"NamesEqualButForCase", "/CN=CASE ROOT", nullptr, "/CN=Case Root", "k", kKeyIds, true, false},
};

class SelfSigned : public ::testing::TestWithParam<SelfSignedCase> {
 protected:
  void openssl(std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    ASSERT_EQ(testutil::run(args), 0) << args[1] << " " << args[2];
  }
  std::string path(const std::string& name) const { return m_dir.file(name); }

  // The DER of the case's certificate.
  std::string make(const SelfSignedCase& c) {
    testutil::writeFile(path("req.cnf"), "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\n");
    for (const char* key : {"k", "k2"})
      openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path(key)});
    const std::vector<std::string> common{"-config", path("req.cnf"), "-days", "30"};
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.end(), common.begin(), common.end());
      return args;
    };
    if (!c.issuerSubject) {
      openssl(with({"req", "-x509", "-new", "-key", path("k"), "-subj", c.subject, "-addext",
                    "subjectKeyIdentifier=none", "-addext", "authorityKeyIdentifier=none", "-outform", "DER",
                    "-out", path("cert.der")}));
    } else {
      openssl(with({"req", "-x509", "-new", "-key", path("k"), "-subj", c.issuerSubject, "-addext",
                    std::string("subjectKeyIdentifier=") + (c.issuerKeyId ? c.issuerKeyId : "hash"), "-out",
                    path("issuer.pem")}));
      openssl({"req", "-new", "-key", path(c.key), "-config", path("req.cnf"), "-subj", c.subject, "-out",
               path("cert.csr")});
      testutil::writeFile(path("cert.ext"), c.extensions);
      openssl({"x509", "-req", "-in", path("cert.csr"), "-CA", path("issuer.pem"), "-CAkey", path("k"),
               "-set_serial", "2", "-days", "30", "-extfile", path("cert.ext"), "-outform", "DER", "-out",
               path("cert.der")});
    }
    return testutil::readFile(path("cert.der"));
  }

 private:
  TempDir m_dir;
};

TEST_P(SelfSigned, OneAnswerForThePlatformAndTheCertificateObject) {
  const SelfSignedCase& c = GetParam();
  std::string der = make(c);
  ASSERT_FALSE(der.empty());
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  const int len = static_cast<int>(der.size());
  const int expected = c.selfSigned ? 0 : VESK_CHAIN_NOT_SELF_SIGNED;
  EXPECT_EQ(CERT_isSelfSigned(bytes, len), expected);
  EXPECT_EQ(sslCERT_isSelfSigned(bytes, len, nullptr), expected);
  for (const bool ssl : {false, true}) {
    std::unique_ptr<CCertRaw> cert = testutil::certFromDer(der);
    cert->setSSLActive(ssl);
    EXPECT_EQ(cert->isSelfsigned(), c.selfSigned)
        << (ssl ? "ssl" : "plain") << " family; the object used to say " << c.objectUsedToSay;
  }
}

INSTANTIATE_TEST_SUITE_P(Certificates, SelfSigned, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SelfSignedCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SelfSignedInput, BadBytesAreNoCertificate) {
  const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x00};
  EXPECT_EQ(CERT_isSelfSigned(nullptr, 10), VESK_E_ARGUMENT);
  EXPECT_EQ(CERT_isSelfSigned(junk, 0), VESK_E_ARGUMENT);
  EXPECT_EQ(CERT_isSelfSigned(junk, sizeof junk), VESK_E_PARSE);
}

}  // namespace
