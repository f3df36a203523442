// The certificate-field family read against what the openssl tool reports for the same
// certificates of the test PKI.

#include <vesk/certfields.h>
#include <vesk/x509handles.h>

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testutil::openssl;
using testutil::opensslX509Field;
using testutil::pkiDer;
using testutil::pkiPath;

namespace {

using testutil::bytes;
using testutil::size;
using testutil::text;

// Strips trailing newlines, carriage returns and spaces, then leading spaces only. Example: "  CRL
// Sign\n" becomes "CRL Sign"; an all-space line becomes empty.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  size_t start = s.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : s.substr(start);
}

// Seconds since 1970 of an ISO date as the date tool computes it in UTC.
long long unixSeconds(const std::string& iso) {
  std::string out;
  EXPECT_EQ(testutil::run({"date", "-u", "-d", iso, "+%s"}, &out), 0) << iso;
  return std::stoll(out);
}

// The lines of `openssl x509 -text` between two markers.
std::vector<std::string> textLines(const std::string& name) {
  // Returns every line of the text dump; each caller picks out its own section.
  std::istringstream in(openssl({"x509", "-in", pkiPath(name + ".pem"), "-noout", "-text"}));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The extension names that openssl prints, in certificate order.
std::vector<std::string> opensslExtensionNames(const std::string& name) {
  // Collection starts after the "X509v3 extensions:" header and stops at the outer "Signature
  // Algorithm:" line. Only lines indented by exactly twelve spaces are taken, since deeper lines
  // hold values. Each name is cut at its last ':', so "X509v3 Key Usage: critical" gives "X509v3
  // Key Usage".
  std::vector<std::string> names;
  bool inside = false;
  for (const std::string& line : textLines(name)) {
    if (line.find("X509v3 extensions:") != std::string::npos) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.rfind("    Signature Algorithm:", 0) == 0) break;
    if (line.size() > 12 && line.compare(0, 12, std::string(12, ' ')) == 0 && line[12] != ' ') {
      std::string header = line.substr(12);
      header = header.substr(0, header.rfind(':'));
      names.push_back(header);
    }
  }
  return names;
}

// The key-usage bits as openssl names them, in the text form of the platform.
std::string opensslKeyUsageHex(const std::string& name) {
  // Decipher Only sits above the first byte, at 0x100. The output is uppercase hex without leading
  // zeros. Example: "Digital Signature, Key Agreement, Decipher Only" is 0x80|0x08|0x100 = 0x188,
  // giving "188". bits.at throws on a name it lacks, which fails the test.
  static const std::map<std::string, unsigned> bits{
      {"Digital Signature", 0x80}, {"Non Repudiation", 0x40}, {"Key Encipherment", 0x20},
      {"Data Encipherment", 0x10}, {"Key Agreement", 0x08},   {"Certificate Sign", 0x04},
      {"CRL Sign", 0x02},          {"Encipher Only", 0x01},   {"Decipher Only", 0x100}};
  std::istringstream in(openssl({"x509", "-in", pkiPath(name + ".pem"), "-noout", "-ext", "keyUsage"}));
  std::string line;
  // openssl prints a header line, then all key-usage names on one comma-separated line.
  std::getline(in, line);  // header
  std::getline(in, line);
  unsigned value = 0;
  std::istringstream items(line);
  for (std::string item; std::getline(items, item, ',');) value |= bits.at(trimmed(item));
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", value);
  return hex;
}

// Long attribute names, ", " separators and UTF-8 output make openssl's text comparable with the
// platform's DN text, umlauts included.
std::string opensslName(const std::string& name, const char* which) {
  return opensslX509Field(name, {which, "-nameopt", "lname,sep_comma_plus_space,utf8"});
}

// keyUsageHex is the platform's expected key-usage text, keyBits the key length, and ec chooses
// the EC or RSA key checks.
struct CertCase {
  const char* name;
  const char* keyUsageHex;
  int keyBits;
  bool ec;
};

class CertificateFields : public ::testing::TestWithParam<CertCase> {};

TEST_P(CertificateFields, ReadBackAsOpensslReportsThem) {
  const CertCase& c = GetParam();
  const std::string der = pkiDer(c.name);
  const unsigned char* d = bytes(der);
  const int n = size(der);

  // forged is skipped here because the platform escapes '=' and '\' inside values while openssl
  // prints them raw; ValueCannotForgeAnAttribute checks both texts.
  if (std::string(c.name) != "forged") {
    EXPECT_EQ(text(CERT_getSubject(d, n)), opensslName(c.name, "-subject"));
  }
  EXPECT_EQ(text(CERT_getIssuer(d, n)), opensslName(c.name, "-issuer"));
  EXPECT_EQ(text(CERT_getSerialNum(d, n)), opensslX509Field(c.name, {"-serial"}));
  EXPECT_EQ(text(CERT_getVersion(d, n)), "3");
  // Both validity dates are turned into seconds by the date tool, so the platform's seconds are
  // compared with openssl's own date.
  EXPECT_EQ(CERT_getNotBefore(d, n),
            unixSeconds(opensslX509Field(c.name, {"-startdate", "-dateopt", "iso_8601"})));
  EXPECT_EQ(CERT_getNotAfter(d, n),
            unixSeconds(opensslX509Field(c.name, {"-enddate", "-dateopt", "iso_8601"})));
  EXPECT_EQ(CERT_getPkLen(d, n), c.keyBits);

  // Signature algorithm: openssl prints the OpenSSL name of the OID we give.
  const std::string sigOid = text(CERT_getSignaturOID(d, n));
  // For an X.509 certificate, both signature-OID readers must give the same OID.
  EXPECT_EQ(sigOid, text(CERT_getCertSigOID(d, n)));
  bool sigSeen = false;
  // ASN1_getOIDDescr must produce the exact name openssl prints after "Signature Algorithm: "; one
  // matching line is enough.
  for (const std::string& line : textLines(c.name))
    if (trimmed(line) == "Signature Algorithm: " + text(ASN1_getOIDDescr(sigOid.c_str()))) sigSeen = true;
  EXPECT_TRUE(sigSeen) << sigOid;

  // Signature value: openssl's hex dump, colons and line breaks removed.
  std::string dump;
  bool inValue = false;
  // Every hex digit after the marker, to the end of the output, is taken and uppercased. This
  // relies on the signature value being the last section openssl prints.
  for (const std::string& line : textLines(c.name)) {
    if (line.find("Signature Value:") != std::string::npos) {
      inValue = true;
      continue;
    }
    if (inValue)
      for (char ch : line)
        if (std::isxdigit(static_cast<unsigned char>(ch)))
          dump.push_back(static_cast<char>(std::toupper(ch)));
  }
  EXPECT_EQ(text(CERT_getCertSigValue(d, n)), dump);

  // Extensions in certificate order, each named as openssl names it.
  const std::vector<std::string> expected = opensslExtensionNames(c.name);
  // The ASSERT keeps expected[i] in range in the loop below.
  ASSERT_EQ(CERT_getExtensionNum(d, n), static_cast<int>(expected.size()));
  int keyUsageIndex = -1;
  for (int i = 0; i < CERT_getExtensionNum(d, n); ++i) {
    const std::string oid = text(CERT_getExtensionOID(d, n, i));
    ASN1_OBJECT* obj = OBJ_txt2obj(oid.c_str(), 1);
    ASSERT_NE(obj, nullptr) << oid;
    char name[128];
    OBJ_obj2txt(name, sizeof name, obj, 0);
    ASN1_OBJECT_free(obj);
    EXPECT_EQ(name, expected[static_cast<size_t>(i)]);
    if (oid == "2.5.29.15") keyUsageIndex = i;
  }
  // Every case has a key-usage extension, and its value is checked twice: against the case's fixed
  // text and against openssl's names.
  ASSERT_GE(keyUsageIndex, 0);
  EXPECT_EQ(text(CERT_getExtensionValue(d, n, keyUsageIndex)), c.keyUsageHex);
  EXPECT_EQ(text(CERT_getExtensionValue(d, n, keyUsageIndex)), opensslKeyUsageHex(c.name));

  // For EC keys the platform gives the id-ecPublicKey OID, puts the curve OID in the exponent
  // field and the encoded point in the modulus field.
  if (c.ec) {
    EXPECT_EQ(text(CERT_getPkOID(d, n)), "1.2.840.10045.2.1");
    const std::string curve = text(CERT_getPkExp(d, n));
    EXPECT_EQ(curve, "1.2.840.10045.3.1.7");
    bool curveSeen = false;
    for (const std::string& line : textLines(c.name))
      if (trimmed(line) == "ASN1 OID: " + text(ASN1_getOIDDescr(curve.c_str()))) curveSeen = true;
    EXPECT_TRUE(curveSeen);
    // The encoded point closes the SubjectPublicKeyInfo that openssl exports.
    std::string pubDer;
    // Pipeline: the PEM public key goes to DER SubjectPublicKeyInfo, then to lowercase hex without
    // spaces or newlines. It is uppercased below to match the platform's hex.
    testutil::run({"sh", "-c",
                   "openssl x509 -in '" + pkiPath(std::string(c.name) + ".pem") +
                       "' -pubkey -noout | openssl pkey -pubin -outform DER | od -An -v -tx1 | tr -d ' \\n'"},
                  &pubDer);
    // 130 hex digits are 65 bytes: one prefix byte and two 32-byte coordinates.
    std::string point = text(CERT_getPkMod(d, n));
    for (char& ch : pubDer) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_GE(pubDer.size(), point.size());
    EXPECT_EQ(pubDer.substr(pubDer.size() - point.size()), point);
    EXPECT_EQ(point.size(), 130u);  // 04 || X || Y of P-256
  } else {
    // For RSA keys the exponent comes back as decimal text and the modulus as hex text.
    EXPECT_EQ(text(CERT_getPkOID(d, n)), "1.2.840.113549.1.1.1");
    EXPECT_EQ(text(CERT_getPkExp(d, n)), "65537");
    EXPECT_EQ(text(CERT_getPkMod(d, n)), opensslX509Field(c.name, {"-modulus"}));
  }
}

// Key-usage texts follow the bit map in opensslKeyUsageHex: "6" is 0x04|0x02, "B0" is
// 0x80|0x20|0x10, "9" is 0x08|0x01. Names swap '-' for '_' because gtest names allow only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pki, CertificateFields,
    ::testing::Values(CertCase{"root", "6", 2048, false}, CertCase{"inter", "6", 2048, false},
                      CertCase{"signer", "40", 2048, false}, CertCase{"signer-ec", "188", 256, true},
                      CertCase{"expired", "B0", 2048, false}, CertCase{"forged", "9", 2048, false}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

// The value text of the extension with this OID, or "<none>".
std::string extensionValue(const std::string& der, const std::string& oid) {
  for (int i = 0; i < CERT_getExtensionNum(bytes(der), size(der)); ++i)
    if (text(CERT_getExtensionOID(bytes(der), size(der), i)) == oid)
      return text(CERT_getExtensionValue(bytes(der), size(der), i));
  return "<none>";
}

TEST(CertificateNames, Utf8SubjectKeepsItsUmlauts) {
  const std::string der = pkiDer("signer");
  EXPECT_EQ(text(CERT_getSubject(bytes(der), size(der))),
            "countryName=DE, organizationName=Test PKI, givenName=Max, surname=M\xC3\xBCller, "
            "serialNumber=PNODE-1234, commonName=Max M\xC3\xBC"
            "ller");
}

TEST(CertificateNames, ValueCannotForgeAnAttribute) {
  // openssl shows this subject as "... commonName=Mallory, commonName=Bank, ...": a search for the
  // key "commonName=" would find a second common name that the certificate does not have.
  const std::string der = pkiDer("forged");
  const std::string subject = text(CERT_getSubject(bytes(der), size(der)));
  // '=' becomes \3D and '\' becomes \5C inside values, so ", commonName=" can only begin a real
  // attribute.
  EXPECT_EQ(subject,
            "countryName=DE, organizationName=Test PKI, commonName=Mallory, commonName\\3DBank, "
            "organizationalUnitName=Back\\5Cslash and a\\3Db");
  // The first and last positions being equal means exactly one "commonName=" occurs.
  EXPECT_EQ(subject.find("commonName="), subject.rfind("commonName="));
  EXPECT_EQ(opensslName("forged", "-subject"),
            "countryName=DE, organizationName=Test PKI, commonName=Mallory, commonName=Bank, "
            "organizationalUnitName=Back\\slash and a=b");
}

TEST(CertificateNames, CommonNameIsTheValueAsHeld) {
  // The whole value, ", " and "=" included, without the DN text's escapes.
  const std::string forged = pkiDer("forged"), signer = pkiDer("signer"), attr = pkiDer("attr");
  // attr is an attribute certificate, so it has no X.509 subject and gives a null pointer, as null
  // input does.
  EXPECT_EQ(text(CERT_getSubjectCN(bytes(forged), size(forged))), "Mallory, commonName=Bank");
  EXPECT_EQ(text(CERT_getSubjectCN(bytes(signer), size(signer))), "Max M\xC3\xBCller");
  EXPECT_EQ(CERT_getSubjectCN(bytes(attr), size(attr)), nullptr);
  EXPECT_EQ(CERT_getSubjectCN(nullptr, 0), nullptr);
}

TEST(CertificateNames, EqualNamesGiveEqualTexts) {
  const std::string signer = pkiDer("signer");
  const std::string inter = pkiDer("inter");
  const std::string attr = pkiDer("attr");
  const std::string issuer = text(CERT_getIssuer(bytes(signer), size(signer)));
  // The issuer text of signer must equal the subject text of inter, the certificate that issued
  // it.
  EXPECT_EQ(issuer, text(CERT_getSubject(bytes(inter), size(inter))));
  // The attribute certificate spells "DE" as PrintableString and the rest as UTF8String, as the
  // certificates do; its issuer reads the same.
  EXPECT_EQ(issuer, text(CERT_A_getIssuer(bytes(attr), size(attr))));
}

TEST(CertificateExtensions, QualifiedSignerTexts) {
  const std::string der = pkiDer("signer");
  // qcStatements reads as a comma list of statement OIDs, CRL distribution points as
  // URI=[address], and authority access as URI={method-OID address}.
  EXPECT_EQ(extensionValue(der, "1.3.6.1.5.5.7.1.3"),
            "0.4.0.1862.1.1, 0.4.0.1862.1.4, 0.4.0.1862.1.6, 0.4.0.1862.1.6.1");
  EXPECT_EQ(extensionValue(der, "1.3.36.8.3.8"), "Nur f\xC3\xBCr Testzwecke");
  EXPECT_EQ(extensionValue(der, "2.5.29.31"),
            "URI=[http://127.0.0.1:18880/inter.crl], URI=[http://127.0.0.1:18880/inter-2.crl]");
  EXPECT_EQ(extensionValue(der, "1.3.6.1.5.5.7.1.1"),
            "URI={1.3.6.1.5.5.7.48.1 http://127.0.0.1:18880/ocsp}, "
            "URI={1.3.6.1.5.5.7.48.2 http://127.0.0.1:18880/inter.cer}");
  // Extensions without a form of our own read as openssl renders them.
  EXPECT_EQ(extensionValue(der, "2.5.29.17"), "email:max.mueller@example.org");
  EXPECT_EQ(extensionValue(der, "2.5.29.19"), "CA:FALSE");
}

// Readers cut addresses out of these texts by position: after "URI" and two characters, up to
// three characters before the next "URI" or "cRLIssuer", or one before the end.
std::vector<std::string> cutDistributionPoints(const std::string& value) {
  std::vector<std::string> out;
  std::string rest = value;
  for (size_t pos; (pos = rest.find("URI")) != std::string::npos;) {
    rest = rest.substr(pos + 3);
    size_t end = rest.find("URI");
    if (end == std::string::npos) end = rest.find("cRLIssuer");
    const std::string candidate = end == std::string::npos ? rest : rest.substr(0, end - 2);
    out.push_back(candidate.substr(2, candidate.size() - 3));
  }
  return out;
}

TEST(CertificateExtensions, AddressesSurviveTheReadersCuts) {
  const std::string der = pkiDer("forged");
  const std::string points = extensionValue(der, "2.5.29.31");
  // Characters that would close an entry or start a marker appear only percent-escaped, so the
  // position cuts land on the entry bounds.
  EXPECT_EQ(points, "URI=[http://[::1]:18880/a%5Db%7D%55RI.crl], URI=[http://127.0.0.1/%63RLIssuer%20x.crl]");
  EXPECT_EQ(cutDistributionPoints(points),
            (std::vector<std::string>{"http://[::1]:18880/a%5Db%7D%55RI.crl",
                                      "http://127.0.0.1/%63RLIssuer%20x.crl"}));
  const std::string access = extensionValue(der, "1.3.6.1.5.5.7.1.1");
  EXPECT_EQ(access,
            "URI={1.3.6.1.5.5.7.48.1 http://127.0.0.1/ocsp%7D%55RI=x}, URI={1.3.6.1.5.5.7.48.2 "
            "http://127.0.0.1/ca.cer}");
  // One access description per "URI=" mark, each closed by the first "}" after it.
  size_t marks = 0;
  // Searching again from p + 1 counts each "URI=" once.
  for (size_t p = access.find("URI="); p != std::string::npos; p = access.find("URI=", p + 1)) ++marks;
  EXPECT_EQ(marks, 2u);
  // Offset 5 skips "URI={", and the first '}' ends the first description.
  EXPECT_EQ(access.substr(5, access.find('}') - 5), "1.3.6.1.5.5.7.48.1 http://127.0.0.1/ocsp%7D%55RI=x");
}

TEST(CertificateExtensions, AddressTextsStayBelowTheReadersLimit) {
  // 400 addresses of about 100 characters: far more than fits into 32,767 characters.
  testutil::TempDir dir;
  std::string points = "crlDistributionPoints=", access = "authorityInfoAccess=";
  for (int i = 0; i < 400; ++i) {
    const std::string uri =
        "URI:http://127.0.0.1/" + std::string(80, 'a' + i % 26) + std::to_string(1000 + i) + ".crl";
    points += (i ? "," : "") + uri;
    access += std::string(i ? "," : "") + "OCSP;" + uri;
  }
  const std::string key = dir.file("k.pem"), cert = dir.file("c.der");
  // A throwaway P-256 key and a one-day self-signed certificate carrying both long extensions.
  ASSERT_EQ(testutil::run({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                           "-out", key}),
            0);
  ASSERT_EQ(testutil::run({"openssl", "req", "-x509", "-new", "-key", key, "-subj", "/CN=many", "-days", "1",
                           "-addext", points, "-addext", access, "-outform", "DER", "-out", cert}),
            0);
  const std::string der = testutil::readFile(cert);
  for (const char* oid : {"2.5.29.31", "1.3.6.1.5.5.7.1.1"}) {
    // Each text must be cut below 32,767 characters yet stay above 32,000. It must end on a
    // closing mark, and keep the first entry, so the cut drops entries from the end.
    const std::string value = extensionValue(der, oid);
    EXPECT_LE(value.size(), 32767u) << oid;
    EXPECT_GT(value.size(), 32000u) << oid;
    // Only whole entries: the text ends with a closing mark and every entry is complete.
    EXPECT_TRUE(value.back() == ']' || value.back() == '}') << oid;
    EXPECT_EQ(value.find("1000.crl") != std::string::npos, true) << oid;
  }
}

TEST(AttributeCertificates, FieldsReadBack) {
  const std::string der = pkiDer("attr");
  const unsigned char* d = bytes(der);
  const int n = size(der);
  EXPECT_EQ(text(CERT_A_getSubject(d, n)),
            "countryName=DE, organizationName=Test PKI, commonName=Max M\xC3\xBCller");
  // The holder is the signer's certificate: its serial, as the certificate itself gives it.
  const std::string signer = pkiDer("signer");
  // The holder is named by the signer certificate's serial, so both readers must give the same
  // text.
  EXPECT_EQ(text(CERT_A_getSubjectSerial(d, n)), text(CERT_getSerialNum(bytes(signer), size(signer))));
  EXPECT_EQ(text(CERT_A_getIssuer(d, n)), opensslName("inter", "-subject"));
  EXPECT_EQ(text(CERT_A_getSerial(d, n)), "4711");
  EXPECT_EQ(text(CERT_A_getSignatureOID(d, n)), "1.2.840.113549.1.1.11");
  EXPECT_EQ(text(CERT_getCertSigOID(d, n)), "1.2.840.113549.1.1.11");
  EXPECT_EQ(CERT_A_getNotBefore(d, n), unixSeconds("2024-01-01 00:00:00Z"));
  EXPECT_EQ(CERT_A_getNotAfter(d, n), unixSeconds("2034-07-01 12:00:00Z"));

  // Index 2, one past the last attribute, and index -1 both give "<null>".
  ASSERT_EQ(CERT_A_getAttributeNum(d, n), 2);
  EXPECT_EQ(text(CERT_A_getAttributeOID(d, n, 0)), "1.3.36.8.3.8");
  EXPECT_EQ(text(CERT_A_getAttributeValue(d, n, 0)), "Nur f\xC3\xBCr Testzwecke");
  EXPECT_EQ(text(CERT_A_getAttributeOID(d, n, 1)), "2.5.4.72");
  // An attribute without a text form comes back as '#' followed by uppercase hex, as does the
  // extension below.
  EXPECT_EQ(text(CERT_A_getAttributeValue(d, n, 1)), "#3011810F75726E3A726F6C653A746573746572");
  EXPECT_EQ(text(CERT_A_getAttributeOID(d, n, 2)), "<null>");
  EXPECT_EQ(text(CERT_A_getAttributeValue(d, n, -1)), "<null>");

  ASSERT_EQ(CERT_A_getExtensionNum(d, n), 1);
  EXPECT_EQ(text(CERT_A_getExtensionOID(d, n, 0)), "2.5.29.56");
  EXPECT_EQ(text(CERT_A_getExtensionValue(d, n, 0)), "#0500");

  // The signature value is the signature that openssl made over the signed part.
  const std::string sig = testutil::readFile(pkiPath("attr.sig"));
  // attr.sig as uppercase hex, two digits per byte, matching the platform's signature-value text.
  std::string hex;
  for (unsigned char ch : sig) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", ch);
    hex += two;
  }
  EXPECT_EQ(text(CERT_getCertSigValue(d, n)), hex);

  // Attribute-certificate bytes are no X.509 certificate, and the reverse.
  EXPECT_EQ(text(CERT_getSubject(d, n)), "<null>");
  EXPECT_EQ(text(CERT_A_getSubject(bytes(signer), size(signer))), "<null>");
  EXPECT_EQ(CERT_A_getAttributeNum(bytes(signer), size(signer)), 0);
}

// Three CMS files: one signed and naming the signer by issuer and serial, one signed with -keyid,
// and one enveloped to the signer's certificate. The first record of each is read.
TEST(Records, SignerAndRecipientNameTheirCertificate) {
  testutil::TempDir dir;
  testutil::writeFile(dir.file("data.txt"), "record test");
  const std::string signerPem = pkiPath("signer.pem"), signerKey = pkiPath("signer.key");
  ASSERT_EQ(
      testutil::run({"openssl", "cms", "-sign", "-binary", "-in", dir.file("data.txt"), "-signer", signerPem,
                     "-inkey", signerKey, "-outform", "DER", "-out", dir.file("signed.der")}),
      0);
  ASSERT_EQ(
      testutil::run({"openssl", "cms", "-sign", "-binary", "-keyid", "-in", dir.file("data.txt"), "-signer",
                     signerPem, "-inkey", signerKey, "-outform", "DER", "-out", dir.file("keyid.der")}),
      0);
  ASSERT_EQ(testutil::run({"openssl", "cms", "-encrypt", "-binary", "-aes256", "-in", dir.file("data.txt"),
                           "-outform", "DER", "-out", dir.file("enveloped.der"), signerPem}),
            0);
  const std::string cert = pkiDer("signer");
  const std::string issuer = text(CERT_getIssuer(bytes(cert), size(cert)));
  const std::string serial = text(CERT_getSerialNum(bytes(cert), size(cert)));

  // The signer record and the recipient record must both name signer.pem by the same issuer text
  // and serial as the certificate reader gives.
  for (const char* file : {"signed.der", "enveloped.der"}) {
    const std::string record = testutil::cmsFirstRecord(testutil::readFile(dir.file(file)));
    ASSERT_FALSE(record.empty()) << file;
    EXPECT_EQ(text(CERT_S_getIssuerName(bytes(record), size(record))), issuer) << file;
    EXPECT_EQ(text(CERT_S_getSerial(bytes(record), size(record))), serial) << file;
  }
  // A record that names its certificate by key identifier has no issuer and no serial.
  const std::string keyId = testutil::cmsFirstRecord(testutil::readFile(dir.file("keyid.der")));
  ASSERT_FALSE(keyId.empty());
  EXPECT_EQ(text(CERT_S_getIssuerName(bytes(keyId), size(keyId))), "<null>");
  EXPECT_EQ(text(CERT_S_getSerial(bytes(keyId), size(keyId))), "<null>");
  // A certificate is no record.
  EXPECT_EQ(text(CERT_S_getSerial(bytes(cert), size(cert))), "<null>");
}

// ETSI and other OIDs come from the platform's own table; the rest get openssl's long names.
TEST(OidDescriptions, OwnTableFirstThenOpenssl) {
  const std::vector<std::pair<const char*, const char*>> cases{
      {"0.4.0.1862.1.1", "id-etsi-qcs-QcCompliance"},
      {"0.4.0.1862.1.4", "id-etsi-qcs-QcSSCD"},
      {"0.4.0.1862.1.6", "id-etsi-qcs-QcType"},
      {"0.4.0.1862.1.6.1", "id-etsi-qct-esign"},
      {"0.4.0.1862.1.6.2", "id-etsi-qct-eseal"},
      {"1.3.36.8.3.8", "restriction"},
      {"0.2.262.1.10.7.20", "nameDistinguisher"},
      {"1.3.6.1.5.5.7.1.3", "qcStatements"},
      {"2.5.29.15", "X509v3 Key Usage"},
      {"1.2.840.10045.3.1.7", "prime256v1"},
      {"1.2.840.113549.1.1.11", "sha256WithRSAEncryption"},
  };
  for (const auto& [oid, description] : cases) EXPECT_EQ(text(ASN1_getOIDDescr(oid)), description) << oid;
  // Only dotted numeric OIDs are described. A short name, empty text, doubled, trailing or leading
  // dots and letters all give nullptr, as an unknown OID does.
  for (const char* notDescribed : {"1.3.6.1.4.1.99999.77", "commonName", "", "1..2", "1.2.", ".1", "1.2a"})
    EXPECT_EQ(ASN1_getOIDDescr(notDescribed), nullptr) << notDescribed;
  EXPECT_EQ(ASN1_getOIDDescr(nullptr), nullptr);
}

TEST(BadInput, NoInputAndGarbageGiveTheAbsentValues) {
  const std::string cert = pkiDer("signer");
  // Empty input, five bytes, half a certificate and 300 0xFF bytes. Every reader must give its
  // absent value: nullptr, VESK_TIME_ABSENT, -1 or 0.
  const std::vector<std::string> inputs{std::string(), std::string("\x30\x03\x02\x01\x01", 5),
                                        cert.substr(0, cert.size() / 2), std::string(300, '\xff')};
  for (const std::string& in : inputs) {
    // Empty input is passed as nullptr with length 0.
    const unsigned char* d = in.empty() ? nullptr : bytes(in);
    EXPECT_EQ(CERT_getSubject(d, size(in)), nullptr);
    EXPECT_EQ(CERT_getNotBefore(d, size(in)), VESK_TIME_ABSENT);
    EXPECT_EQ(CERT_getPkLen(d, size(in)), -1);
    EXPECT_EQ(CERT_getExtensionNum(d, size(in)), 0);
    EXPECT_EQ(CERT_getCertSigOID(d, size(in)), nullptr);
    EXPECT_EQ(CERT_A_getNotAfter(d, size(in)), VESK_TIME_ABSENT);
    EXPECT_EQ(CERT_A_getAttributeNum(d, size(in)), 0);
    EXPECT_EQ(CERT_S_getIssuerName(d, size(in)), nullptr);
  }
  // A length that does not cover the bytes, and a negative one.
  EXPECT_EQ(CERT_getSubject(bytes(cert), 10), nullptr);
  EXPECT_EQ(CERT_getSubject(bytes(cert), -5), nullptr);
  // Indexes outside the extension list.
  EXPECT_EQ(CERT_getExtensionOID(bytes(cert), size(cert), -1), nullptr);
  // An index equal to the count is one past the last extension.
  EXPECT_EQ(CERT_getExtensionValue(bytes(cert), size(cert), CERT_getExtensionNum(bytes(cert), size(cert))),
            nullptr);
}

TEST(ReturnedTexts, EachThreadKeepsItsOwnText) {
  const std::string signer = pkiDer("signer");
  const std::string ec = pkiDer("signer-ec");
  // The returned pointer is kept across the threads' calls, and its text is checked at the end.
  const char* mine = CERT_getSubject(bytes(signer), size(signer));
  const std::string copy = text(mine);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  // Eight threads make 200 calls each: odd threads read the EC certificate and even ones the RSA
  // one. Each thread counts into its own slot, so no slot is written twice.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::string& der = t % 2 ? ec : signer;
      const std::string expected =
          t % 2 ? "countryName=DE, organizationName=Test PKI, commonName=Erika EC" : copy;
      for (int i = 0; i < 200; ++i) {
        if (text(CERT_getSubject(bytes(der), size(der))) != expected) ++mismatches[static_cast<size_t>(t)];
        if (CERT_getNotAfter(bytes(der), size(der)) <= 0) ++mismatches[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
  // Other threads' calls did not touch this thread's text.
  EXPECT_EQ(std::string(mine), copy);
}

// GetCertX509Dup must give a reference that stays valid after FreeCertX509 releases the original.
// A null argument gives a null duplicate, and freeing null is accepted.
TEST(X509Handles, DuplicateOutlivesTheOriginal) {
  const std::string der = pkiDer("signer");
  const unsigned char* p = bytes(der);
  X509* original = d2i_X509(nullptr, &p, size(der));
  ASSERT_NE(original, nullptr);
  void* dup = GetCertX509Dup(original);
  ASSERT_NE(dup, nullptr);
  FreeCertX509(original);
  // Still usable after the original reference is gone (AddressSanitizer watches this).
  EXPECT_EQ(X509_get_ext_count(static_cast<X509*>(dup)), CERT_getExtensionNum(bytes(der), size(der)));
  FreeCertX509(dup);
  EXPECT_EQ(GetCertX509Dup(nullptr), nullptr);
  FreeCertX509(nullptr);
}

}  // namespace
