// Which certificate a CMS signature is judged by, and whose signatures count: a signer's
// certificate is the one the platform's CMS check verifies with (a second certificate of the set
// that matches the same identifier makes the signature fail), every signer of a CMS counts, a
// signer's key usage must allow signing, and a signingCertificate(V2) attribute must name the
// signer's certificate. Detached, enveloping and PDF signatures in both families; inputs made by
// openssl and tests/pki/signer-cases.py, and every verdict set beside `openssl cms -verify
// -purpose smimesign` (with -cades for the signing-certificate cases) on the same bytes.

#include <vesk/pkcs7.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>
#include <veskapi/core/VerificationTypes.h>

#include "support/LogLines.h"
#include "support/RevocationPeer.h"
#include "support/RevocationStores.h"
#include "support/TestCms.h"
#include "support/TestKeyStore.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <log4cxx/level.h>
#include <openssl/sha.h>

#include <memory>
#include <string>
#include <vector>

using testutil::B;
using testutil::U;
using veskapi::core::CDetachedVerificationResult;
using veskapi::core::CInputDescriptor;
using veskapi::core::CSignatureProvider;
using veskapi::core::CVerificationDescriptor;
using veskapi::core::CVerificationResult;

namespace {

constexpr int kIntegrityWrong = static_cast<int>(0x80000001u);
constexpr int kChainRefused = static_cast<int>(0x80010000u);  // IscaCertNotFound
constexpr int kSteps =
    veskapi::core::VO_INTEGRITY | veskapi::core::VO_CERT_CHAIN | veskapi::core::VO_CERT_VALIDITY;

const std::string kDocument = "Vertrag Nr. 4712\r\nBetrag: 250 \xe2\x82\xac\r\n";

std::string script() { return std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/signer-cases.py"; }

// One test's folder, trust (a CA directory for the ssl family, the key store's ca/ for the plain
// one) and provider.
class Signers : public ::testing::Test {
 protected:
  Signers() {
    testutil::writeFile(document(), kDocument);
    for (const char* name : {"root", "inter"}) {
      testutil::writeFile(m_trusted.file(std::string(name) + ".pem"), testutil::pkiPem(name));
      m_store.addFile("ca", std::string(name) + ".der", testutil::pkiDer(name));
    }
    testutil::writeFile(file("ca.pem"), testutil::pkiPem("root") + testutil::pkiPem("inter"));
    m_descriptor.setSslCaPath(U(m_trusted.path().c_str()));
    m_descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
    m_descriptor.setVerificationMethod(veskapi::core::NO_CHECK);
    m_descriptor.setVerificationObject(kSteps);
  }

  std::string file(const std::string& name) const { return m_dir.file(name); }
  std::string document() const { return m_dir.file("doc.txt"); }

  void run(const std::vector<std::string>& argv) {
    std::string out;
    ASSERT_EQ(testutil::run(argv, &out), 0) << argv[0] << " " << (argv.size() > 2 ? argv[2] : "") << "\n"
                                            << out;
  }
  void openssl(const std::vector<std::string>& args) {
    bool ok = false;
    const std::string said = testutil::openssl(args, &ok);
    ASSERT_TRUE(ok) << "openssl " << args[0] << " " << (args.size() > 1 ? args[1] : "") << "\n" << said;
  }
  void cases(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/python3", script()};
    argv.insert(argv.end(), args.begin(), args.end());
    run(argv);
  }

  // `openssl cms -sign` of `in` into `out` (DER, SHA-256) by each certificate and key of `signers`,
  // with `options` and, unless `withInter` is false (a PDF's /Contents has room for so much), inter
  // in the set.
  std::string sign(const std::string& in, const std::string& out,
                   const std::vector<std::pair<std::string, std::string>>& signers,
                   const std::vector<std::string>& options = {}, bool withInter = true) {
    std::vector<std::string> args{"cms",    "-sign",    "-binary", "-in",  in, "-md",
                                  "sha256", "-outform", "DER",     "-out", out};
    if (withInter) args.insert(args.end(), {"-certfile", testutil::pkiPath("inter.pem")});
    for (const auto& [cert, key] : signers) args.insert(args.end(), {"-signer", cert, "-inkey", key});
    args.insert(args.end(), options.begin(), options.end());
    openssl(args);
    return out;
  }
  std::pair<std::string, std::string> pki(const std::string& cert, const std::string& key) const {
    return {testutil::pkiPath(cert + ".pem"), testutil::pkiPath(key + ".key")};
  }

  // What `openssl cms -verify -purpose smimesign` says of a signature over `content` ("" for an
  // enveloping one), trusting the test PKI's root and inter.
  bool opensslAccepts(const std::string& p7s, const std::string& content, bool cades = false) {
    std::vector<std::string> args{"cms",     "-verify",      "-binary",  "-inform",   "DER",  "-in",      p7s,
                                  "-CAfile", file("ca.pem"), "-purpose", "smimesign", "-out", "/dev/null"};
    if (!content.empty()) args.insert(args.end(), {"-content", content});
    if (cades) args.push_back("-cades");
    bool ok = false;
    testutil::openssl(args, &ok);
    return ok;
  }

  std::unique_ptr<CDetachedVerificationResult> detached(const std::string& p7s, bool ssl) {
    m_descriptor.setSSLActive(ssl);
    m_input = std::make_unique<CInputDescriptor>(U(document().c_str()), U(p7s.c_str()));
    return std::unique_ptr<CDetachedVerificationResult>(
        m_provider.CheckDetachedSignature(m_input.get(), &m_descriptor));
  }
  std::unique_ptr<CDetachedVerificationResult> enveloped(const std::string& p7m, bool ssl) {
    m_descriptor.setSSLActive(ssl);
    m_input = std::make_unique<CInputDescriptor>(U(p7m.c_str()));
    return std::unique_ptr<CDetachedVerificationResult>(
        m_provider.CheckEnvelopedSignature(m_input.get(), &m_descriptor));
  }
  // The codes of every signature of a PDF, and the descriptions.
  std::vector<int> pdfCodes(const std::string& pdf, bool ssl,
                            std::vector<std::string>* descriptions = nullptr) {
    m_descriptor.setSSLActive(ssl);
    m_input = std::make_unique<CInputDescriptor>(U(pdf.c_str()));
    std::unique_ptr<CVerificationResult> r(
        m_provider.CheckEmbeddedSignatures(m_input.get(), &m_descriptor, nullptr));
    // The items keep their codes to themselves: the report's signature elements tell them.
    const std::string xml = B(r->toXML());
    const size_t from = xml.find("<signatures");
    const size_t to = xml.find("</signatures>");
    std::vector<int> codes;
    for (size_t at = xml.find("<resultcode>", from); from != std::string::npos && at < to;
         at = xml.find("<resultcode>", at + 1))
      codes.push_back(static_cast<int>(std::stoul(xml.substr(at + 12), nullptr, 16)));
    if (descriptions) {
      // Copies the caller owns, the list and each item.
      const std::unique_ptr<std::vector<veskapi::core::CVerificationResultItem*>> items(
          r->getResultsVector());
      for (veskapi::core::CVerificationResultItem* copy : *items) {
        const std::unique_ptr<veskapi::core::CVerificationResultItem> item(copy);
        descriptions->push_back(B(item->getDescription()));
      }
    }
    return codes;
  }

  // pdfsig1.pdf (signed by pdfsig) with its signature replaced by `cms`, a signature over the same
  // byte ranges.
  std::string pdfWith(const std::string& cms, const std::string& out) {
    cases({"pdf-put", testutil::pdfPath("pdfsig1.pdf"), cms, out});
    return out;
  }
  // The bytes pdfsig1.pdf's signature covers, in a file of their own.
  std::string pdfRanges() {
    const std::string out = file("ranges.bin");
    if (!testutil::fileExists(out)) cases({"pdf-ranges", testutil::pdfPath("pdfsig1.pdf"), out});
    return out;
  }

  testutil::TempDir m_dir;
  testutil::TempDir m_trusted;
  testutil::ActiveKeyStore m_store;
  CVerificationDescriptor m_descriptor;
  CSignatureProvider m_provider{wxS("tests")};
  std::unique_ptr<CInputDescriptor> m_input;
};

std::string familyName(bool ssl) { return ssl ? "ssl" : "plain"; }

// ---- one certificate per signer

struct TwinCase {
  const char* name;
  const char* variant;  // how the attacker's certificate matches the signer's identifier
  const char* order;    // "attacker-first" or "signer-first" in the certificate set
};

class TwinCertificates : public Signers, public ::testing::WithParamInterface<std::tuple<TwinCase, bool>> {
 protected:
  // A signature whose signed attributes are the signer's, signed again with a key of the attacker,
  // whose certificate matches the signer's identifier: by an issuer name that differs only in
  // spacing or letter case (with the signer's serial), or by the signer's subject key identifier.
  std::string twinSignature() {
    const TwinCase& c = std::get<0>(GetParam());
    const std::string variant = c.variant;
    openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", file("att.key")});
    openssl({"req", "-new", "-key", file("att.key"), "-subj", "/C=DE/O=Test PKI/CN=Attacker", "-out",
             file("att.csr")});
    if (variant == "skid") {
      std::string ski = testutil::openssl(
          {"x509", "-in", testutil::pkiPath("signer.pem"), "-noout", "-ext", "subjectKeyIdentifier"});
      ski = ski.substr(ski.find_last_of('\n', ski.size() - 2) + 1);
      ski.erase(0, ski.find_first_not_of(' '));
      ski.erase(ski.find_last_not_of("\n ") + 1);
      testutil::writeFile(file("ext.cnf"), "[ e ]\nsubjectKeyIdentifier = " + ski + "\n");
      openssl({"x509", "-req", "-in", file("att.csr"), "-signkey", file("att.key"), "-days", "3650",
               "-extfile", file("ext.cnf"), "-extensions", "e", "-outform", "DER", "-out", file("att.der")});
    } else {
      const char* issuer = variant == "spacing" ? "/C=DE/O=Test PKI/CN=Test  Issuing CA"
                                                : "/C=DE/O=TEST PKI/CN=test issuing ca";
      openssl({"req", "-x509", "-new", "-key", file("att.key"), "-subj", issuer, "-days", "3650", "-out",
               file("fake-ca.pem")});
      openssl({"x509", "-req", "-in", file("att.csr"), "-CA", file("fake-ca.pem"), "-CAkey", file("att.key"),
               "-set_serial", "0x" + testutil::opensslX509Field("signer", {"-serial"}), "-days", "3650",
               "-outform", "DER", "-out", file("att.der")});
    }
    std::vector<std::string> options;
    if (variant == "skid") options.push_back("-keyid");
    sign(document(), file("base.p7s"), {pki("signer", "signer")}, options);
    cases({"twin", file("base.p7s"), file("twin.p7s"), testutil::pkiPath("signer.der"), file("att.key"),
           file("att.der"), c.order});
    return file("twin.p7s");
  }
};

TEST_P(TwinCertificates, FailIntegrityAndNameNoCertificate) {
  const bool ssl = std::get<1>(GetParam());
  const std::string p7s = twinSignature();
  // openssl takes the first match of the set: with the attacker's first the signature verifies
  // but its chain does not; with the signer's first the signature does not verify. It refuses
  // both, as we do; we refuse without choosing.
  EXPECT_FALSE(opensslAccepts(p7s, document()));

  testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getWarn());
  const auto r = detached(p7s, ssl);
  EXPECT_EQ(r->getErrorCode(), kIntegrityWrong);
  EXPECT_EQ(r->getSignatureCount(), 1);
  ASSERT_NE(r->getCertificate(), nullptr);
  EXPECT_TRUE(r->getCertificate()->getSerialNum().empty()) << B(r->getCertificate()->getSubject());
  bool named = false;
  for (const std::string& line : log.texts())
    named = named || line.find("two different certificates") != std::string::npos;
  EXPECT_TRUE(named);

  const std::string bytes = testutil::readFile(p7s);
  veskapi::core::CPkcs7info record(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                                   static_cast<unsigned int>(bytes.size()), ssl, wxString());
  EXPECT_EQ(record.getSignerCert(0), nullptr);
  int index = 0;
  EXPECT_EQ(PKCS7_GetSignerCertIndex(reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()), 0, &index),
            VESK_PKCS7_E_AMBIGUOUS_SIGNER);
  EXPECT_EQ(index, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Detached, TwinCertificates,
    ::testing::Combine(::testing::Values(TwinCase{"issuer_spacing_attacker_first", "spacing",
                                                  "attacker-first"},
                                         TwinCase{"issuer_spacing_signer_first", "spacing", "signer-first"},
                                         TwinCase{"issuer_case_attacker_first", "case", "attacker-first"},
                                         TwinCase{"issuer_case_signer_first", "case", "signer-first"},
                                         TwinCase{"key_id_attacker_first", "skid", "attacker-first"},
                                         TwinCase{"key_id_signer_first", "skid", "signer-first"}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<TwinCase, bool>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + familyName(std::get<1>(info.param));
    });

class SignerFamily : public Signers, public ::testing::WithParamInterface<bool> {
 protected:
  bool ssl() const { return GetParam(); }
};

TEST_P(SignerFamily, TheSignersCertificateTwiceIsOneCertificate) {
  const std::string base = sign(document(), file("base.p7s"), {pki("signer", "signer")});
  cases({"twin", base, file("twice.p7s"), testutil::pkiPath("signer.der"), testutil::pkiPath("signer.key"),
         testutil::pkiPath("signer.der"), "signer-first"});
  EXPECT_TRUE(opensslAccepts(file("twice.p7s"), document()));
  const auto r = detached(file("twice.p7s"), ssl());
  EXPECT_EQ(r->getErrorCode(), 0);
  EXPECT_EQ(B(r->getCertificate()->getSerialNum()), testutil::opensslX509Field("signer", {"-serial"}));
}

// ---- every signer counts

// A self-signed certificate no store trusts, with a key usage fit for signing.
std::pair<std::string, std::string> stranger(const std::string& dir) {
  const std::string cert = dir + "/stranger.pem";
  const std::string key = dir + "/stranger.key";
  bool ok = false;
  testutil::openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-subj",
                     "/C=DE/O=Elsewhere/CN=Stranger Signer", "-days", "3650", "-addext",
                     "keyUsage=critical,digitalSignature,nonRepudiation", "-out", cert},
                    &ok);
  EXPECT_TRUE(ok);
  return {cert, key};
}

TEST_P(SignerFamily, AnUntrustedSecondSignerFailsTheChainAndIsNamed) {
  const auto second = stranger(m_dir.path());
  const std::string p7s = sign(document(), file("two.p7s"), {pki("signer", "signer"), second});
  EXPECT_FALSE(opensslAccepts(p7s, document()));  // "self-signed certificate"

  testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getWarn());
  const auto r = detached(p7s, ssl());
  EXPECT_EQ(r->getErrorCode() & kChainRefused, kChainRefused);
  EXPECT_EQ(r->getErrorCode() & 0x1, 0);  // integrity holds
  EXPECT_EQ(r->getSignatureCount(), 1);
  // The report names the first signer; the description and the log name the failing one.
  const std::string first = B(r->getCertificate()->getSerialNum());
  const bool signerFirst = first == testutil::opensslX509Field("signer", {"-serial"});
  if (signerFirst) {
    EXPECT_NE(B(r->getDescription()).find("Stranger Signer"), std::string::npos) << B(r->getDescription());
    bool logged = false;
    for (const std::string& line : log.texts())
      logged = logged || line.find("Stranger Signer") != std::string::npos;
    EXPECT_TRUE(logged);
  }

  // Enveloping, and both signers trusted.
  const std::string p7m = sign(document(), file("two.p7m"), {pki("signer", "signer"), second}, {"-nodetach"});
  EXPECT_FALSE(opensslAccepts(p7m, ""));
  EXPECT_EQ(enveloped(p7m, ssl())->getErrorCode() & kChainRefused, kChainRefused);
  const std::string both =
      sign(document(), file("both.p7s"), {pki("signer", "signer"), pki("signer-ec", "signer-ec")});
  EXPECT_TRUE(opensslAccepts(both, document()));
  EXPECT_EQ(detached(both, ssl())->getErrorCode(), 0);
}

TEST_P(SignerFamily, AnUntrustedSecondSignerFailsAPdfSignature) {
  const std::string ranges = pdfRanges();
  const auto second = stranger(m_dir.path());
  const std::string one = sign(ranges, file("one.p7s"), {pki("signer", "signer")});
  EXPECT_EQ(pdfCodes(pdfWith(one, file("one.pdf")), ssl()), std::vector<int>{0});
  const std::string two = sign(ranges, file("two.p7s"), {pki("signer", "signer"), second}, {}, false);
  EXPECT_FALSE(opensslAccepts(two, ranges));
  const std::vector<int> codes = pdfCodes(pdfWith(two, file("two.pdf")), ssl());
  ASSERT_EQ(codes.size(), 1u);  // one signature, whatever its signers
  EXPECT_EQ(codes[0] & kChainRefused, kChainRefused);
  EXPECT_EQ(codes[0] & 0x1, 0);  // integrity holds
}

TEST_P(SignerFamily, ARevokedSecondSignerIsFoundByItsOcspCheck) {
  // The loopback peer's PKI: its signer and its revoked certificate (revoked 2024-06-01, the same
  // key as the signer), trusted through the peer's stores, OCSP at the peer.
  testutil::RevocationPeer& peer = testutil::revocationPeer();
  const testutil::RevocationStores stores(false);
  m_descriptor.setSslCaPath(U(stores.caDir().c_str()));
  m_descriptor.setVerificationMethod(veskapi::core::OCSP_CHECK);
  m_descriptor.setURL(U(peer.url("/ocsp").c_str()));
  m_descriptor.setVerificationObject(kSteps | veskapi::core::VO_REVOCATION);
  const std::pair<std::string, std::string> signer{peer.pkiPath("signer.pem"), peer.pkiPath("signer.key")};
  const std::pair<std::string, std::string> revoked{peer.pkiPath("revoked.pem"), peer.pkiPath("signer.key")};
  const std::string one =
      sign(document(), file("one.p7s"), {signer}, {"-certfile", peer.pkiPath("inter.pem")}, false);
  EXPECT_EQ(detached(one, ssl())->getErrorCode(), 0);

  const std::string two =
      sign(document(), file("two.p7s"), {signer, revoked}, {"-certfile", peer.pkiPath("inter.pem")}, false);
  // openssl without revocation data accepts it; with inter's CRL it refuses ("certificate
  // revoked"), as we do by OCSP.
  testutil::writeFile(file("peer-ca.pem"), testutil::readFile(peer.pkiPath("root.pem")) +
                                               testutil::readFile(peer.pkiPath("inter.pem")));
  std::vector<std::string> verify{
      "cms",      "-verify", "-binary",           "-inform",  "DER",       "-in",  two,        "-content",
      document(), "-CAfile", file("peer-ca.pem"), "-purpose", "smimesign", "-out", "/dev/null"};
  bool ok = false;
  testutil::openssl(verify, &ok);
  EXPECT_TRUE(ok);
  verify.insert(verify.end(), {"-crl_check", "-CRLfile", peer.pkiPath("www/inter.crl.pem")});
  testutil::openssl(verify, &ok);
  EXPECT_FALSE(ok);

  const auto r = detached(two, ssl());
  constexpr int kRevokedBeforeSigning = static_cast<int>(0x80000004u);
  EXPECT_EQ(r->getErrorCode() & kRevokedBeforeSigning, kRevokedBeforeSigning);
  EXPECT_EQ(r->getErrorCode() & 0x1, 0);  // integrity holds
  EXPECT_EQ(r->getSignatureCount(), 1);
  if (B(r->getCertificate()->getSubject()).find("Revoked") == std::string::npos) {
    EXPECT_NE(B(r->getDescription()).find("Revoked Signer"), std::string::npos) << B(r->getDescription());
  }
}

// ---- key usage

TEST_P(SignerFamily, AKeyUsageWithoutSigningBitsIsRefusedByTheChainStep) {
  // crypt-anna: keyUsage keyEncipherment, dataEncipherment. openssl: "unsupported certificate
  // purpose".
  const std::string p7s = sign(document(), file("anna.p7s"), {pki("crypt-anna", "crypt-anna")});
  EXPECT_FALSE(opensslAccepts(p7s, document()));
  testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getWarn());
  EXPECT_EQ(detached(p7s, ssl())->getErrorCode(), kChainRefused);
  bool logged = false;
  for (const std::string& line : log.texts()) logged = logged || line.find("key usage") != std::string::npos;
  EXPECT_TRUE(logged);
  const std::string p7m =
      sign(document(), file("anna.p7m"), {pki("crypt-anna", "crypt-anna")}, {"-nodetach"});
  EXPECT_EQ(enveloped(p7m, ssl())->getErrorCode(), kChainRefused);
  const std::string pdfCms = sign(pdfRanges(), file("anna-pdf.p7s"), {pki("crypt-anna", "crypt-anna")});
  EXPECT_EQ(pdfCodes(pdfWith(pdfCms, file("anna.pdf")), ssl()), std::vector<int>{kChainRefused});

  // Without the extension nothing changes: openssl accepts it too.
  testutil::writeFile(file("plain.cnf"), "[ e ]\nbasicConstraints = CA:FALSE\n");
  openssl({"req", "-new", "-key", testutil::pkiPath("signer.key"), "-subj",
           "/C=DE/O=Test PKI/CN=No Key Usage", "-out", file("nku.csr")});
  openssl({"x509", "-req", "-in", file("nku.csr"), "-CA", testutil::pkiPath("inter.pem"), "-CAkey",
           testutil::pkiPath("inter.key"), "-set_serial", "0x7001", "-days", "3650", "-extfile",
           file("plain.cnf"), "-extensions", "e", "-out", file("nku.pem")});
  const std::string free =
      sign(document(), file("nku.p7s"), {{file("nku.pem"), testutil::pkiPath("signer.key")}});
  EXPECT_TRUE(opensslAccepts(free, document()));
  EXPECT_EQ(detached(free, ssl())->getErrorCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, SignerFamily, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return familyName(info.param); });

// ---- the signing-certificate attribute

struct EssCase {
  const char* name;
  const char* variant;  // of signer-cases.py ess; "" keeps openssl's -cades attribute, "none" has none
  bool valid;           // our verdict
  bool openssl;         // openssl cms -verify -cades
};

std::ostream& operator<<(std::ostream& os, const EssCase& c) { return os << c.name; }

// What the digestAlgorithms set names: the signer's digest alone, or SHA3-256 too, which no signer
// uses. Either way each signer is judged on its own, and its digest settles the check.
enum class Path { OwnDigest, ExtraDigest };

class SigningCertificate : public Signers,
                           public ::testing::WithParamInterface<std::tuple<EssCase, Path, bool>> {
 protected:
  std::string edited(const std::string& content, const std::string& name) {
    const EssCase& c = std::get<0>(GetParam());
    const std::string variant = c.variant;
    std::vector<std::string> options;
    if (variant != "none") options.push_back("-cades");
    std::string p7s = sign(content, file(name + "-base.p7s"), {pki("signer", "signer")}, options);
    if (!variant.empty() && variant != "none") {
      cases({"ess", p7s, file(name + "-ess.p7s"), testutil::pkiPath("signer.key"), variant,
             testutil::pkiPath("inter.der")});
      p7s = file(name + "-ess.p7s");
    }
    if (std::get<1>(GetParam()) == Path::ExtraDigest) {
      cases({"extra-digest", p7s, file(name + ".p7s")});
      return file(name + ".p7s");
    }
    return p7s;
  }
};

TEST_P(SigningCertificate, NamesTheSignersCertificate) {
  const EssCase& c = std::get<0>(GetParam());
  const bool ssl = std::get<2>(GetParam());
  const int expected = c.valid ? 0 : kIntegrityWrong;
  const std::string p7s = edited(document(), "doc");
  EXPECT_EQ(opensslAccepts(p7s, document(), true), c.openssl);

  testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getWarn());
  const auto r = detached(p7s, ssl);
  EXPECT_EQ(r->getErrorCode(), expected);
  // The certificate is the signer's either way: the attribute does not choose it.
  EXPECT_EQ(B(r->getCertificate()->getSerialNum()), testutil::opensslX509Field("signer", {"-serial"}));
  if (!c.valid) {
    bool logged = false;
    for (const std::string& line : log.texts())
      logged = logged || line.find("signing-certificate attribute") != std::string::npos;
    EXPECT_TRUE(logged);
  }

  // The platform's three checks agree: over the content, from its file, and with its digest.
  const std::string bytes = testutil::readFile(p7s);
  const auto* der = reinterpret_cast<const unsigned char*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  const int platform = c.valid ? 0 : VESK_PKCS7_E_SIGNATURE;
  EXPECT_EQ(sslCMS_Verify(der, len, reinterpret_cast<const unsigned char*>(kDocument.data()),
                          static_cast<int>(kDocument.size())),
            platform);
  EXPECT_EQ(sslCMS_VerifyFile(der, len, document().c_str(), nullptr, 0), platform);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(kDocument.data()), kDocument.size(), digest);
  EXPECT_EQ(sslCMS_VerifyDigest(der, len, 4, digest, SHA256_DIGEST_LENGTH), platform);
  int index = -1;
  EXPECT_EQ(PKCS7_GetSignerCertIndex(der, len, 0, &index), c.valid ? 0 : VESK_PKCS7_E_SIGNING_CERT);
  EXPECT_GE(index, 0);
}

TEST_P(SigningCertificate, NamesTheSignersCertificateInAPdf) {
  const EssCase& c = std::get<0>(GetParam());
  const std::string cms = edited(pdfRanges(), "pdf");
  EXPECT_EQ(opensslAccepts(cms, pdfRanges(), true), c.openssl);
  EXPECT_EQ(pdfCodes(pdfWith(cms, file("ess.pdf")), std::get<2>(GetParam())),
            std::vector<int>{c.valid ? 0 : kIntegrityWrong});
}

INSTANTIATE_TEST_SUITE_P(
    Attribute, SigningCertificate,
    ::testing::Combine(
        ::testing::Values(EssCase{"v2_as_openssl_writes_it", "", true, true},
                          EssCase{"v2_hash_of_another_certificate", "v2-other-hash", false, false},
                          EssCase{"v2_right_hash_other_serial", "v2-other-serial", false, false},
                          EssCase{"v1_hash_of_another_certificate", "v1-other", false, false},
                          EssCase{"unparsable", "unparsable", false, false},
                          // The first id names the signer; the second its issuing CA, which openssl finds in
                          // the chain it built and we do not judge.
                          EssCase{"v2_signer_then_its_ca", "v2-signer-and-other", true, true},
                          // Without the attribute we judge as before; openssl -cades demands one ("missing
                          // signing certificate attribute").
                          EssCase{"without_attribute", "none", true, false}),
        ::testing::Values(Path::OwnDigest, Path::ExtraDigest), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<EssCase, Path, bool>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Path::OwnDigest ? "_own_digest_" : "_extra_digest_") +
             familyName(std::get<2>(info.param));
    });

}  // namespace
