// Where a certificate names its revocation sources: distribution points and the OCSP responder,
// cut out of the extension texts, for certificates that the openssl tool made.

#include <veskapi/core/CertRaw.h>

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testutil::B;
using veskapi::core::CCertRaw;

namespace {

// OpenSSL keeps one extension per OID. A second distribution point or access extension is
// written under a stand-in OID of the same length, which is then renamed in the DER; the
// signature no longer matches, which nothing here looks at.
const std::string kStandInCdp("\x06\x03\x55\x1d\x63", 5);                       // 2.5.29.99
const std::string kStandInAia("\x06\x08\x2b\x06\x01\x05\x05\x07\x01\x63", 10);  // 1.3.6.1.5.5.7.1.99

void rename(std::string& der, const std::string& standIn, char last) {
  for (size_t at; (at = der.find(standIn)) != std::string::npos;) der[at + standIn.size() - 1] = last;
}

// A certificate issued by the test PKI's intermediate with the given extension lines.
std::unique_ptr<CCertRaw> certWith(const std::vector<std::string>& extensions) {
  testutil::TempDir dir;
  std::string config = "[ e ]\n";
  for (const std::string& line : extensions) config += line + "\n";
  testutil::writeFile(dir.file("ext.cnf"), config);
  bool ok = false;
  testutil::openssl({"req", "-new", "-key", testutil::pkiPath("signer.key"), "-subj", "/CN=Sources", "-out",
                     dir.file("req.csr")},
                    &ok);
  EXPECT_TRUE(ok);
  testutil::openssl({"x509",        "-req",
                     "-in",         dir.file("req.csr"),
                     "-CA",         testutil::pkiPath("inter.pem"),
                     "-CAkey",      testutil::pkiPath("inter.key"),
                     "-set_serial", "4242",
                     "-days",       "30",
                     "-extfile",    dir.file("ext.cnf"),
                     "-extensions", "e",
                     "-outform",    "DER",
                     "-out",        dir.file("cert.der")},
                    &ok);
  EXPECT_TRUE(ok);
  std::string der = testutil::readFile(dir.file("cert.der"));
  rename(der, kStandInCdp, '\x1f');
  rename(der, kStandInAia, '\x01');
  return std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                    static_cast<long>(der.size()), CCertRaw::CERT);
}

// One distribution point extension with a single address, as DER: http://a/3.crl.
const char kOneCdpDer[] = "DER:30:16:30:14:A0:12:A0:10:86:0E:68:74:74:70:3A:2F:2F:61:2F:33:2E:63:72:6C";

std::vector<std::string> crlUris(CCertRaw& cert) {
  std::vector<std::string> out;
  for (int i = 0; i < cert.GetCrlNum(); ++i) out.push_back(B(cert.GetCrlUri(i)));
  return out;
}

TEST(RevocationSources, TheQualifiedSignerNamesItsPointsAndResponder) {
  std::string der = testutil::pkiDer("signer");
  CCertRaw cert(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()), CCertRaw::CERT);
  EXPECT_EQ(crlUris(cert), (std::vector<std::string>{"http://127.0.0.1:18880/inter.crl",
                                                     "http://127.0.0.1:18880/inter-2.crl"}));
  EXPECT_EQ(B(cert.GetOcspUri()), "http://127.0.0.1:18880/ocsp");
  EXPECT_EQ(B(cert.GetCrlUri(2)), "");
  EXPECT_EQ(B(cert.GetCrlUri(-1)), "");
}

TEST(RevocationSources, ACertificateWithoutExtensionsHasNone) {
  std::string der = testutil::pkiDer("root");
  CCertRaw root(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()), CCertRaw::CERT);
  EXPECT_EQ(root.GetCrlNum(), 0);
  EXPECT_EQ(B(root.GetCrlUri(0)), "");
  EXPECT_EQ(B(root.GetOcspUri()), "");
  CCertRaw empty(static_cast<CCertRaw*>(nullptr));
  EXPECT_EQ(empty.GetCrlNum(), 0);
  EXPECT_EQ(B(empty.GetOcspUri()), "");
}

TEST(RevocationSources, PointsAreCountedOverEveryDistributionPointExtension) {
  auto cert = certWith({"crlDistributionPoints = URI:http://a/1.crl, URI:http://a/2.crl",
                        std::string("2.5.29.99 = ") + kOneCdpDer});
  EXPECT_EQ(cert->GetCrlNum(), 3);
  EXPECT_EQ(crlUris(*cert), (std::vector<std::string>{"http://a/1.crl", "http://a/2.crl", "http://a/3.crl"}));
}

TEST(RevocationSources, MarksInsideAddressesDoNotCutThem) {
  // The forged certificate of the PKI: "]", "}", "URI" and "cRLIssuer" inside its addresses.
  std::string der = testutil::pkiDer("forged");
  CCertRaw cert(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()), CCertRaw::CERT);
  EXPECT_EQ(crlUris(cert), (std::vector<std::string>{"http://[::1]:18880/a%5Db%7D%55RI.crl",
                                                     "http://127.0.0.1/%63RLIssuer%20x.crl"}));
  EXPECT_EQ(B(cert.GetOcspUri()), "http://127.0.0.1/ocsp%7D%55RI=x");
}

struct OcspCase {
  const char* name;
  std::vector<std::string> extensions;
  const char* expected;
};

class OcspResponder : public ::testing::TestWithParam<OcspCase> {};

TEST_P(OcspResponder, IsTheFirstDescriptionWithTheWholeOcspMethod) {
  auto cert = certWith(GetParam().extensions);
  EXPECT_EQ(B(cert->GetOcspUri()), GetParam().expected);
}

std::string elevenDescriptions() {
  std::string line = "authorityInfoAccess = ";
  for (int i = 0; i < 10; ++i) line += "caIssuers;URI:http://ca/" + std::to_string(i) + ".cer, ";
  return line + "OCSP;URI:http://eleventh/ocsp";
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, OcspResponder,
    ::testing::Values(
        OcspCase{"second_description",
                 {"authorityInfoAccess = caIssuers;URI:http://ca/i.cer, OCSP;URI:http://r/ocsp"},
                 "http://r/ocsp"},
        // A longer method OID that begins with the OCSP digits is another method.
        OcspCase{"longer_oid",
                 {"authorityInfoAccess = 1.3.6.1.5.5.7.48.10;URI:http://long/ocsp, OCSP;URI:http://r/ocsp"},
                 "http://r/ocsp"},
        OcspCase{"sub_oid", {"authorityInfoAccess = 1.3.6.1.5.5.7.48.1.5;URI:http://sub/ocsp"}, ""},
        // An OCSP description without an http address ends the search.
        OcspCase{"no_http",
                 {"authorityInfoAccess = OCSP;URI:ldap://r/ocsp, OCSP;URI:http://r/ocsp",
                  "1.3.6.1.5.5.7.1.99 = "
                  "DER:30:16:30:14:06:08:2B:06:01:05:05:07:30:01:86:08:68:74:74:70:3A:2F:2F:78"},
                 ""},
        // A text shorter than six characters ends the search before a later extension.
        OcspCase{"short_text",
                 {"1.3.6.1.5.5.7.1.99 = DER:30:00", "authorityInfoAccess = OCSP;URI:http://r/ocsp"},
                 ""},
        OcspCase{"only_ten_looked_at", {elevenDescriptions()}, ""},
        OcspCase{"second_extension",
                 {"authorityInfoAccess = caIssuers;URI:http://ca/i.cer",
                  "1.3.6.1.5.5.7.1.99 = "
                  "DER:30:16:30:14:06:08:2B:06:01:05:05:07:30:01:86:08:68:74:74:70:3A:2F:2F:78"},
                 "http://x"}),
    [](const ::testing::TestParamInfo<OcspCase>& info) { return std::string(info.param.name); });

}  // namespace
