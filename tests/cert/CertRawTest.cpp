// The certificate object built from certificates that the openssl tool made, read back against
// what openssl reports for them.

#include <veskapi/Msg.h>
#include <veskapi/core/CertAttribute.h>
#include <veskapi/core/CertExtension.h>
#include <veskapi/core/CertRaw.h>

#include "support/CertObjects.h"
#include "support/Language.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <log4cxx/logmanager.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

using testutil::B;
using testutil::U;
using veskapi::core::CCertRaw;

namespace {

// Removes every colon and keeps the other characters in order, so "AB:CD:EF" becomes "ABCDEF", the
// form the object's hash getters are compared in.
std::string withoutColons(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ':'), s.end());
  return s;
}

// Converts an ISO date text to seconds since the epoch by running the date tool in UTC with the
// format "+%s". std::stoll stops at the trailing line feed. If the tool fails and prints nothing,
// stoll throws, and gtest reports that as a failure of the running test after the EXPECT has
// already logged the input.
long long unixSeconds(const std::string& iso) {
  std::string out;
  EXPECT_EQ(testutil::run({"date", "-u", "-d", iso, "+%s"}, &out), 0) << iso;
  return std::stoll(out);
}

// Reads the -startdate or -enddate field of a test PKI certificate as ISO 8601 text and turns it
// into epoch seconds. Callers multiply by 1000 because wxDateTime::GetValue counts milliseconds.
long long openssl_date(const std::string& name, const char* which) {
  return unixSeconds(testutil::opensslX509Field(name, {which, "-dateopt", "iso_8601"}));
}

// Digest of a whole file as openssl computes it. With -r the output is "<hex> *<path>", so
// everything before the first space is the hex, which is then upper-cased to match the object's
// hash getters. It covers digests that the x509 fingerprint option is not used for here:
// RIPEMD-160, attribute certificates and CMS records.
std::string digestOfFile(const std::string& path, const char* algorithm) {
  std::string out = testutil::openssl({"dgst", algorithm, "-r", path});
  out = out.substr(0, out.find(' '));
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

using English = testutil::EnglishTest;

// One row of the parameterized test: the PKI file stem, the expected raw key-usage bits, their
// texts joined with ", ", whether the key is elliptic-curve, and the key length in bits.
struct Expected {
  const char* name;
  int keyUsage;
  const char* keyUsageText;
  bool ec;
  int keyBits;
};

// Runs each Expected row under the EnglishTest fixture.
class CertificateObject : public English, public ::testing::WithParamInterface<Expected> {};

TEST_P(CertificateObject, FieldsAsOpensslReportsThem) {
  const Expected& e = GetParam();
  std::unique_ptr<CCertRaw> cert(testutil::pkiCert(e.name));
  const std::string pem = testutil::pkiPath(std::string(e.name) + ".pem");
  // The DER file holds the bytes the object hashes, so openssl's RIPEMD-160 digest of it must
  // equal getHashRIPEMD.
  const std::string der = testutil::pkiPath(std::string(e.name) + ".der");

  EXPECT_EQ(cert->getCerttype(), CCertRaw::CERT);
  EXPECT_EQ(cert->getVersion(), U("3"));
  // Issuer and subject are compared with openssl's long attribute names, ", " separators and
  // UTF-8, which is the format of the object's DN text.
  EXPECT_EQ(B(cert->getIssuer()),
            testutil::opensslX509Field(e.name, {"-issuer", "-nameopt", "lname,sep_comma_plus_space,utf8"}));
  // The forged row skips the whole-subject comparison; its subject parts are checked one by one in
  // ForgedNameDoesNotForgeTheSigner.
  if (std::string(e.name) != "forged") {
    EXPECT_EQ(B(cert->getSubject()), testutil::opensslX509Field(e.name, {"-subject", "-nameopt",
                                                                         "lname,sep_comma_plus_space,utf8"}));
  }
  EXPECT_EQ(B(cert->getSerialNum()), testutil::opensslX509Field(e.name, {"-serial"}));
  // Both sides are milliseconds since the epoch: the object's wxDateTime value against openssl's
  // date in seconds times 1000.
  EXPECT_EQ(cert->getValidFrom().GetValue().GetValue(), openssl_date(e.name, "-startdate") * 1000);
  EXPECT_EQ(cert->getValidTo().GetValue().GetValue(), openssl_date(e.name, "-enddate") * 1000);

  // Fingerprints: upper-case hex without separators, as openssl prints them less the colons.
  EXPECT_EQ(B(cert->getHashSHA1()),
            withoutColons(testutil::opensslX509Field(e.name, {"-fingerprint", "-sha1"})));
  EXPECT_EQ(B(cert->getHashSHA256()),
            withoutColons(testutil::opensslX509Field(e.name, {"-fingerprint", "-sha256"})));
  EXPECT_EQ(B(cert->getHashMD5()),
            withoutColons(testutil::opensslX509Field(e.name, {"-fingerprint", "-md5"})));
  EXPECT_EQ(B(cert->getHashRIPEMD()), digestOfFile(der, "-ripemd160"));
  // For every row these three getters are expected to be empty.
  EXPECT_TRUE(cert->getHashOID().empty());
  EXPECT_TRUE(cert->getSignatur().empty());
  EXPECT_TRUE(cert->getSignedHash().empty());

  EXPECT_EQ(cert->getPublicKeyLen(), e.keyBits);
  EXPECT_EQ(cert->isPkEcc(), e.ec);
  // EC keys report the curve OID through getPublicKeyExpo, where RSA keys report the public
  // exponent. The modulus is compared only for RSA, against what opensslX509Field returns for
  // -modulus.
  if (e.ec) {
    EXPECT_EQ(cert->getPublicKeyOID(), U("1.2.840.10045.2.1"));
    EXPECT_EQ(cert->getPublicKeyExpo(), U("1.2.840.10045.3.1.7"));
  } else {
    EXPECT_EQ(cert->getPublicKeyOID(), U("1.2.840.113549.1.1.1"));
    EXPECT_EQ(cert->getPublicKeyOIDdesc(), U("rsaEncryption"));
    EXPECT_EQ(cert->getPublicKeyExpo(), U("65537"));
    EXPECT_EQ(B(cert->getPublicKeyMod()), testutil::opensslX509Field(e.name, {"-modulus"}));
  }
  // Both signature-algorithm getters give the same OID and name for each row.
  EXPECT_EQ(cert->getSignaturOID(), U("1.2.840.113549.1.1.11"));
  EXPECT_EQ(cert->getSignaturOIDdesc(), U("sha256WithRSAEncryption"));
  EXPECT_EQ(cert->getCertsigOID(), U("1.2.840.113549.1.1.11"));
  EXPECT_EQ(cert->getCertsigOIDdesc(), U("sha256WithRSAEncryption"));
  EXPECT_EQ(cert->getCertsigValue().length(), 512u);  // 2048-bit RSA signature, two digits a byte

  // The raw bits, the membership test and the text must agree, and hasKeyUsage is asked with the
  // full expected mask.
  EXPECT_EQ(cert->getKeyUsageRaw(), e.keyUsage);
  EXPECT_TRUE(cert->hasKeyUsage(e.keyUsage));
  EXPECT_EQ(B(cert->getKeyUsage()), e.keyUsageText);
  ASSERT_NE(cert->getKeyUsageList(), nullptr);
  // The list joined with "," must equal the expected text with each ", " turned into ","; for
  // example, "Sign blacklist, Sign the certificate" becomes "Sign blacklist,Sign the certificate".
  EXPECT_EQ(B(wxJoin(*cert->getKeyUsageList(), ',', 0)), [&] {
    std::string joined = e.keyUsageText;
    for (size_t p; (p = joined.find(", ")) != std::string::npos;) joined.replace(p, 2, ",");
    return joined;
  }());

  // The extensions in certificate order, the key-usage one with the platform's hex text.
  ASSERT_GT(cert->getExtensionNum(), 0);
  bool keyUsageSeen = false;
  for (int i = 0; i < cert->getExtensionNum(); ++i) {
    veskapi::core::CCertExtension* ext = cert->getExtension(i);
    ASSERT_NE(ext, nullptr);
    if (ext->getOID() == U("2.5.29.15")) {
      keyUsageSeen = true;
      EXPECT_EQ(ext->getDescription(), U("X509v3 Key Usage"));
      char hex[16];
      // The value is the mask in upper-case hex with no prefix or leading zeros: 0x188 prints
      // "188" and 0x06 prints "6".
      std::snprintf(hex, sizeof hex, "%X", e.keyUsage);
      EXPECT_EQ(B(ext->getValue()), hex);
    }
  }
  EXPECT_TRUE(keyUsageSeen);
  // An index at or past the count, and a negative index, both give null instead of an element.
  EXPECT_EQ(cert->getExtension(cert->getExtensionNum()), nullptr);
  EXPECT_EQ(cert->getExtension(-1), nullptr);
  // Key certificates carry no attributes, so index 0 is already out of range and gives null.
  EXPECT_EQ(cert->getAttributeNum(), 0);
  EXPECT_EQ(cert->getAttribute(0), nullptr);
}

// Five certificates of the test PKI: the EC row has a 256-bit key, and the others have 2048-bit
// RSA keys.
INSTANTIATE_TEST_SUITE_P(
    Pki, CertificateObject,
    ::testing::Values(
        Expected{"root", 0x06, "Sign blacklist, Sign the certificate", false, 2048},
        Expected{"signer", 0x40, "Legally binding declaration of intent", false, 2048},
        Expected{"signer-ec", 0x188, "Key agreement, Electronic signature, only for decryption", true, 256},
        Expected{"expired", 0xB0, "Data encryption, Key encryption, Electronic signature", false, 2048},
        Expected{"forged", 0x09, "only for encryption, Key agreement", false, 2048}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "signer-ec" is reported as
      // "signer_ec".
      std::string n = info.param.name;
      std::replace(n.begin(), n.end(), '-', '_');
      return n;
    });

// Names are given as UTF-8 bytes through U. getSubject with an attribute name returns that one
// part of the subject.
TEST_F(English, QualifiedSignerExtensionsAndNames) {
  std::unique_ptr<CCertRaw> cert(testutil::pkiCert("signer"));
  EXPECT_EQ(cert->getDisplayname(), U("Max M\xC3\xBCller"));
  EXPECT_EQ(cert->getSignerCN(), U("Max M\xC3\xBCller"));
  EXPECT_EQ(cert->getSubject(U("surname")), U("M\xC3\xBCller"));
  EXPECT_EQ(cert->getSubject(U("givenName")), U("Max"));
  EXPECT_EQ(cert->getSubject(U("serialNumber")), U("PNODE-1234"));
  EXPECT_EQ(cert->getIssuerCN(), U("Test Issuing CA"));
  // qc and restriction stay empty if their extension is absent, which makes the comparisons below
  // fail rather than be skipped.
  wxString qc, restriction;
  for (int i = 0; i < cert->getExtensionNum(); ++i) {
    // The qualified-statements extension gives its statement OIDs as one text joined with ", ".
    if (cert->getExtension(i)->getOID() == U("1.3.6.1.5.5.7.1.3")) qc = cert->getExtension(i)->getValue();
    if (cert->getExtension(i)->getOID() == U("1.3.36.8.3.8")) {
      restriction = cert->getExtension(i)->getValue();
      EXPECT_EQ(cert->getExtension(i)->getDescription(), U("restriction"));
    }
  }
  EXPECT_EQ(qc, U("0.4.0.1862.1.1, 0.4.0.1862.1.4, 0.4.0.1862.1.6, 0.4.0.1862.1.6.1"));
  EXPECT_EQ(restriction, U("Nur f\xC3\xBCr Testzwecke"));
}

// The common name must not contain "Bank" anywhere, while display name and signer CN give the same
// single name.
TEST(CertificateObject, ForgedNameDoesNotForgeTheSigner) {
  std::unique_ptr<CCertRaw> cert(testutil::pkiCert("forged"));
  EXPECT_EQ(cert->getDisplayname(), U("Mallory"));
  EXPECT_EQ(cert->getSignerCN(), U("Mallory"));
  EXPECT_EQ(cert->getSubject(U("commonName")).Find(U("Bank")), wxNOT_FOUND);
  // getSubject keeps the DN's RFC 4514 hex escapes \5C and \3D instead of the decoded characters;
  // the report test shows the decoded value of this same part.
  EXPECT_EQ(cert->getSubject(U("organizationalUnitName")), U("Back\\5Cslash and a\\3Db"));
}

TEST(CertificateObject, DatesAreUtcInstantsInEveryZone) {
  // Begin in winter, end in summer: no zone and no daylight-saving rule moves them.
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
    // TZ is set for one loop pass at a time, and the object is built after it, so the dates are
    // parsed under that zone.
    testutil::ScopedEnv tz("TZ", zone);
    std::unique_ptr<CCertRaw> cert(testutil::pkiCert("signer"));
    EXPECT_EQ(cert->getValidFrom().GetValue().GetValue(), unixSeconds("2024-01-01 00:00:00Z") * 1000) << zone;
    EXPECT_EQ(cert->getValidTo().GetValue().GetValue(), unixSeconds("2034-07-01 12:00:00Z") * 1000) << zone;
    // Format is asked for UTC explicitly, so the text is the same whatever TZ holds.
    EXPECT_EQ(cert->getValidTo().Format(wxS("%Y-%m-%dT%H:%M:%S"), wxDateTime::UTC), U("2034-07-01T12:00:00"))
        << zone;
  }
}

// The root's end date lies in 2051, and X.509 encodes dates from 2050 on as GeneralizedTime
// instead of UTCTime, so this checks that the second encoding is read as well.
TEST(CertificateObject, GeneralizedTimeBeyond2049) {
  std::unique_ptr<CCertRaw> root(testutil::pkiCert("root"));
  EXPECT_EQ(root->getValidTo().GetValue().GetValue(), unixSeconds("2051-01-01 00:00:00Z") * 1000);
}

TEST_F(English, AttributeCertificate) {
  // The kind argument selects how the bytes are parsed; ATTRIBUTE reads attr.der as an attribute
  // certificate.
  std::unique_ptr<CCertRaw> ac(testutil::pkiCert("attr", CCertRaw::ATTRIBUTE));
  EXPECT_EQ(ac->getCerttype(), CCertRaw::ATTRIBUTE);
  EXPECT_EQ(ac->getVersion(), U("0"));
  EXPECT_EQ(ac->getSubject(), U("countryName=DE, organizationName=Test PKI, commonName=Max M\xC3\xBCller"));
  EXPECT_EQ(ac->getSubjectSerial(), U("A1B2C3D4E5F60718"));
  EXPECT_EQ(ac->getIssuer(), U("countryName=DE, organizationName=Test PKI, commonName=Test Issuing CA"));
  EXPECT_EQ(ac->getSerialNum(), U("4711"));
  EXPECT_EQ(ac->getValidFrom().GetValue().GetValue(), unixSeconds("2024-01-01 00:00:00Z") * 1000);
  EXPECT_EQ(ac->getValidTo().GetValue().GetValue(), unixSeconds("2034-07-01 12:00:00Z") * 1000);
  EXPECT_EQ(ac->getSignaturOID(), U("1.2.840.113549.1.1.11"));
  EXPECT_EQ(ac->getSignaturOIDdesc(), U("sha256WithRSAEncryption"));
  EXPECT_EQ(ac->getCertsigOID(), U("1.2.840.113549.1.1.11"));
  EXPECT_EQ(ac->getCertsigOIDdesc(), U("sha256WithRSAEncryption"));
  EXPECT_EQ(ac->getCertsigValue().length(), 512u);

  // Two attributes in file order, after which index 2 gives null; the single extension is counted
  // apart from the attributes.
  ASSERT_EQ(ac->getAttributeNum(), 2);
  EXPECT_EQ(ac->getAttribute(0)->getOID(), U("1.3.36.8.3.8"));
  EXPECT_EQ(ac->getAttribute(0)->getDescription(), U("restriction"));
  EXPECT_EQ(ac->getAttribute(0)->getValue(), U("Nur f\xC3\xBCr Testzwecke"));
  EXPECT_EQ(ac->getAttribute(1)->getOID(), U("2.5.4.72"));
  EXPECT_EQ(ac->getAttribute(1)->getDescription(), U("role"));
  EXPECT_EQ(ac->getAttribute(2), nullptr);
  ASSERT_EQ(ac->getExtensionNum(), 1);
  EXPECT_EQ(ac->getExtension(0)->getOID(), U("2.5.29.56"));

  // No public key, no key usage.
  EXPECT_TRUE(ac->getPublicKeyOID().empty());
  EXPECT_EQ(ac->getPublicKeyLen(), 0);
  EXPECT_EQ(ac->getKeyUsageList(), nullptr);
  EXPECT_TRUE(ac->getKeyUsage().empty());
  // The SHA-256 equals a digest of the whole DER file, so the hash covers exactly the file's
  // bytes.
  EXPECT_EQ(B(ac->getHashSHA256()), digestOfFile(testutil::pkiPath("attr.der"), "-sha256"));
}

TEST(CertificateObject, SignerAndRecipientRecords) {
  testutil::TempDir dir;
  // The same data file is signed with the signer's key and encrypted to the signer's certificate,
  // both as DER CMS, so each output holds a record that names this certificate.
  testutil::writeFile(dir.file("data.txt"), "records");
  const std::string pem = testutil::pkiPath("signer.pem");
  ASSERT_EQ(testutil::run({"openssl", "cms", "-sign", "-binary", "-in", dir.file("data.txt"), "-signer", pem,
                           "-inkey", testutil::pkiPath("signer.key"), "-outform", "DER", "-out",
                           dir.file("s.der")}),
            0);
  ASSERT_EQ(testutil::run({"openssl", "cms", "-encrypt", "-binary", "-aes256", "-in", dir.file("data.txt"),
                           "-outform", "DER", "-out", dir.file("e.der"), pem}),
            0);
  std::unique_ptr<CCertRaw> signerCert(testutil::pkiCert("signer"));
  const std::pair<const char*, int> cases[] = {{"s.der", CCertRaw::SIGNER}, {"e.der", CCertRaw::CIPHER}};
  for (const auto& [file, kind] : cases) {
    // The extracted record is written to record.der so that openssl can digest exactly those
    // bytes.
    std::string record = testutil::cmsFirstRecord(testutil::readFile(dir.file(file)));
    ASSERT_FALSE(record.empty());
    testutil::writeFile(dir.file("record.der"), record);
    // A SIGNER or CIPHER object must match the certificate on issuer text and serial, while its
    // subject and version stay empty.
    CCertRaw rec(reinterpret_cast<unsigned char*>(record.data()), static_cast<long>(record.size()), kind);
    // Matched to the certificate by whole issuer text and serial.
    EXPECT_EQ(rec.getIssuer(), signerCert->getIssuer()) << file;
    EXPECT_EQ(rec.getSerialNum(), signerCert->getSerialNum()) << file;
    EXPECT_TRUE(rec.getSubject().empty());
    EXPECT_TRUE(rec.getVersion().empty());
    // A GetValue() of 0 is the epoch itself, a set date; compare the dated kinds on unparsable
    // bytes below, which have no date at all.
    EXPECT_EQ(rec.getValidFrom().GetValue(), 0);
    EXPECT_EQ(rec.getValidTo().GetValue(), 0);
    // These hashes cover the record's bytes, not the certificate's.
    EXPECT_EQ(B(rec.getHashSHA1()), digestOfFile(dir.file("record.der"), "-sha1"));
    EXPECT_EQ(B(rec.getHashMD5()), digestOfFile(dir.file("record.der"), "-md5"));
  }
}

TEST(CertificateObject, EmptyAndUnparsableBytes) {
  // The published digests of the empty message.
  CCertRaw empty(nullptr, 0, CCertRaw::CERT);
  // A null buffer of size 0 still hashes, giving the digests of zero bytes, while saving it fails
  // and its Base64 text is empty.
  EXPECT_EQ(empty.getHashMD5(), U("D41D8CD98F00B204E9800998ECF8427E"));
  EXPECT_EQ(empty.getHashSHA1(), U("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"));
  EXPECT_EQ(empty.getHashSHA256(), U("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
  EXPECT_EQ(empty.getHashRIPEMD(), U("9C1185A5C5E9FC54612808977EE8F548B2258D31"));
  EXPECT_FALSE(empty.saveToFile(U("/tmp/never-written.der")));
  EXPECT_TRUE(empty.getCertBase64().empty());
  // The platform has no dates for these bytes: not set, in any zone.
  EXPECT_FALSE(empty.getValidFrom().IsValid());
  EXPECT_FALSE(empty.getValidTo().IsValid());

  std::string junk(100, '\x30');
  // Every kind, including 7 and -1, keeps all 100 bytes as its size even though nothing parses:
  // the names are empty, there are no extensions, and the SHA-1 is 40 hex digits, two for each of
  // its 20 bytes.
  for (int kind : {0, 1, 2, 3, 4, 7, -1}) {
    CCertRaw cert(reinterpret_cast<unsigned char*>(junk.data()), static_cast<long>(junk.size()), kind);
    EXPECT_EQ(cert.getCertsize(), 100) << kind;
    EXPECT_TRUE(cert.getSubject().empty()) << kind;
    EXPECT_TRUE(cert.getIssuer().empty()) << kind;
    EXPECT_EQ(cert.getExtensionNum(), 0) << kind;
    EXPECT_EQ(cert.getHashSHA1().length(), 40u) << kind;
    // Kinds without dates keep 1970-01-01; parsed kinds whose dates are missing have none.
    const bool dated = kind == CCertRaw::CERT || kind == CCertRaw::ATTRIBUTE;
    // For example, kind CERT makes dated true, so IsValid must be false; kind 3 makes dated false,
    // so the date must be the valid epoch.
    EXPECT_EQ(cert.getValidFrom().IsValid(), !dated) << kind;
  }
  // A size that does not describe the buffer is no certificate.
  CCertRaw negative(reinterpret_cast<unsigned char*>(junk.data()), -5, CCertRaw::CERT);
  // A negative size gives size 0 and a null blob, and a null buffer with a positive size also
  // gives size 0.
  EXPECT_EQ(negative.getCertsize(), 0);
  EXPECT_EQ(negative.getCertblob(), nullptr);
  CCertRaw missing(nullptr, 100, CCertRaw::CERT);
  EXPECT_EQ(missing.getCertsize(), 0);
}

TEST(CertificateObject, SavedFileAndBase64ReadBackByOpenssl) {
  std::unique_ptr<CCertRaw> cert(testutil::pkiCert("signer"));
  testutil::TempDir dir;
  // A path with umlauts, under the C locale of a host program.
  const std::string path = dir.file("Zertifikat-M\xC3\xBCller.der");
  // The umask is pinned to 022 so that the expected mode 0644 does not depend on the process's own
  // mask; the previous mask is restored right after the save.
  const mode_t old = umask(022);
  ASSERT_TRUE(cert->saveToFile(U(path.c_str())));
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The saved file is read back by openssl as DER. Its fingerprint line is cut after "=" and its
  // trailing line feed dropped, leaving the text that opensslX509Field gives for the same
  // certificate.
  EXPECT_EQ(testutil::opensslX509Field("signer", {"-fingerprint", "-sha256"}), [&] {
    std::string out =
        testutil::openssl({"x509", "-inform", "DER", "-in", path, "-noout", "-fingerprint", "-sha256"});
    out = out.substr(out.find('=') + 1);
    out.pop_back();
    return out;
  }());
  // Overwrites an existing file.
  std::unique_ptr<CCertRaw> ec(testutil::pkiCert("signer-ec"));
  // Saving over the existing path replaces its content with the EC certificate's DER bytes, and a
  // folder that does not exist makes the save return false.
  ASSERT_TRUE(ec->saveToFile(U(path.c_str())));
  EXPECT_EQ(testutil::readFile(path), testutil::pkiDer("signer-ec"));
  EXPECT_FALSE(cert->saveToFile(U((dir.path() + "/no/such/folder/x.der").c_str())));

  // Base64 in one line: openssl decodes it to the DER bytes and reads it as a certificate.
  const std::string base64 = B(cert->getCertBase64());
  // The text has no line feed anywhere, which is why openssl base64 -d is given -A to decode it.
  EXPECT_EQ(base64.find('\n'), std::string::npos);
  testutil::writeFile(dir.file("b64.txt"), base64);
  ASSERT_EQ(testutil::run({"openssl", "base64", "-d", "-A", "-in", dir.file("b64.txt"), "-out",
                           dir.file("decoded.der")}),
            0);
  EXPECT_EQ(testutil::readFile(dir.file("decoded.der")), testutil::pkiDer("signer"));
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  // Rewrapped in 64-character lines with PEM armour, it must form a file that openssl x509
  // accepts; for example, 1300 characters give 21 lines, the last one 20 characters long.
  for (size_t i = 0; i < base64.size(); i += 64) pem += base64.substr(i, 64) + "\n";
  pem += "-----END CERTIFICATE-----\n";
  testutil::writeFile(dir.file("c.pem"), pem);
  bool ok = false;
  testutil::openssl({"x509", "-in", dir.file("c.pem"), "-noout"}, &ok);
  EXPECT_TRUE(ok);
}

// LogManager::exists returns a logger only if one of that name has been created, so a non-null
// result shows each of these loggers exists when the test runs.
TEST(CertificateObject, LoggersBoundAtLoad) {
  for (const char* name : {"VeskAPIExt.CCertRaw", "VeskAPIExt.CCertExtension", "VeskAPIExt.CCertAttribute",
                           "VeskAPIExt.CRevokation"})
    EXPECT_NE(log4cxx::LogManager::exists(name), nullptr) << name;
}

}  // namespace
