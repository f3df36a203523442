// Attributes taken out of DN texts, the signer's common name, reserved names and XML escaping.

#include <veskapi/core/CertRaw.h>

#include "support/HostLocale.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testutil::U;
using veskapi::core::CCertRaw;

namespace {

struct DnCase {
  const char* dn;
  const char* name;
  const char* all;    // GetDNPart
  const char* first;  // GetDNPartFirst
};

class DnParts : public ::testing::TestWithParam<DnCase> {};

TEST_P(DnParts, ValuesOfAnAttribute) {
  const DnCase& c = GetParam();
  const CCertRaw cert(static_cast<CCertRaw*>(nullptr));
  EXPECT_EQ(cert.GetDNPart(U(c.dn), U(c.name)), U(c.all));
  EXPECT_EQ(cert.GetDNPartFirst(U(c.dn), U(c.name)), U(c.first));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DnParts,
    ::testing::Values(
        // A segment that begins with no reserved name continues the value.
        DnCase{"organizationName=A, B, organizationalUnitName=C", "organizationName", "A, B", "A, B"},
        DnCase{"commonName=X, commonName=Y", "commonName", "X, Y", "X"},
        // The key may match inside a longer attribute name.
        DnCase{"countryName=DE, commonName=X", "Name", "DE, X", "DE"},
        DnCase{"countryName=DE", "commonName", "", ""},
        DnCase{"countryName=DE", "", "countryName=DE", "countryName=DE"}, DnCase{"", "commonName", "", ""},
        // A reserved name ends the value whatever its letter case.
        DnCase{"commonName=A, TITLE=Dr", "commonName", "A", "A"},
        DnCase{"commonName=A, Titlewhatever", "commonName", "A", "A"},
        // The key followed directly by a separator: the first form keeps the separator.
        DnCase{"commonName=, X", "commonName", "X", ", X"},
        // Two separators in a row end the value; the first form keeps one of them.
        DnCase{"commonName=A, , B", "commonName", "A", "A, "},
        // A forged "commonName" inside a value cannot be found: the platform escapes "=".
        DnCase{"commonName=Mallory, commonName\\3DBank, countryName=DE", "commonName", "Mallory", "Mallory"}),
    [](const ::testing::TestParamInfo<DnCase>& info) {
      return testutil::spelledName(info.param.name) + "_in_" + testutil::spelledName(info.param.dn);
    });

struct SubjectCase {
  const char* subject;  // for openssl req -subj
  const char* displayName;
  const char* signerCn;
};

class SubjectNames : public ::testing::TestWithParam<SubjectCase> {};

// A certificate with the subject, made by openssl, read through the platform.
std::unique_ptr<CCertRaw> certificateWithSubject(const char* subject) {
  testutil::TempDir dir;
  const std::string key = dir.file("k.pem"), der = dir.file("c.der");
  EXPECT_EQ(testutil::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                           "-nodes", "-keyout", key, "-subj", subject, "-days", "1", "-outform", "DER",
                           "-out", der}),
            0);
  std::string bytes = testutil::readFile(der);
  return std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(bytes.data()),
                                    static_cast<long>(bytes.size()), CCertRaw::CERT);
}

TEST_P(SubjectNames, DisplayNameAndSignerCommonName) {
  const SubjectCase& c = GetParam();
  const auto cert = certificateWithSubject(c.subject);
  EXPECT_EQ(cert->getDisplayname(), U(c.displayName));
  EXPECT_EQ(cert->getSignerCN(), U(c.signerCn));
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, SubjectNames,
    ::testing::Values(SubjectCase{"/CN=Max Muster/serialNumber=1", "Max Muster", "Max Muster"},
                      SubjectCase{"/CN=Muster, Max/C=DE", "Muster, Max", "Muster"},
                      SubjectCase{"/CN=A/CN=B", "A, B", "A"}, SubjectCase{"/C=DE/O=No Common Name", "", ""}),
    [](const ::testing::TestParamInfo<SubjectCase>& info) {
      return testutil::spelledName(info.param.subject);
    });

TEST(SubjectNames, WholeTextsAndParts) {
  const auto cert = certificateWithSubject("/C=DE/O=Firma & Co/OU=Unit/CN=Max");
  EXPECT_EQ(cert->getSubject(),
            U("countryName=DE, organizationName=Firma & Co, organizationalUnitName=Unit, commonName=Max"));
  EXPECT_EQ(cert->getSubject(wxEmptyString), cert->getSubject());
  EXPECT_EQ(cert->getSubject(U("organizationName")), U("Firma & Co"));
  EXPECT_EQ(cert->getIssuer(U("countryName")), U("DE"));
  EXPECT_EQ(cert->getIssuerCN(), U("Max"));
  EXPECT_TRUE(cert->getSubject(U("emailAddress")).empty());
}

const char* const kReserved[] = {
    "emailAddress=x", "KNOWLDGEINFORMATION", "givenName=Max", "givenname",     "title",    "titlewave",
    "TITLE=x",        "nameDistinguisher=1", "issuerAltName", "ISSUERALTNAME", "Surname=X"};
const char* const kNotReserved[] = {
    "", "titl", "Max", "uniqueIdentifier=1", " commonName=X", "knowledgeInformation", "T\xC4\xB0TLE=x"};

void expectReservedNames() {
  const CCertRaw cert(static_cast<CCertRaw*>(nullptr));
  for (const char* yes : kReserved) EXPECT_TRUE(cert.isReserved(U(yes))) << yes;
  for (const char* no : kNotReserved) EXPECT_FALSE(cert.isReserved(U(no))) << no;
}

TEST(ReservedNames, BeginningComparedIgnoringCase) { expectReservedNames(); }

// The same names under each locale a host may have set.
class ReservedNamesUnderHostLocale : public testutil::HostLocaleTest {};

TEST_P(ReservedNamesUnderHostLocale, AsUnderC) { expectReservedNames(); }

INSTANTIATE_TEST_SUITE_P(ReservedNames, ReservedNamesUnderHostLocale,
                         ::testing::ValuesIn(testutil::kHostLocales), testutil::LocaleName{});

TEST(ConvertToISO, EscapesTheFiveXmlCharactersOnce) {
  const CCertRaw cert(static_cast<CCertRaw*>(nullptr));
  EXPECT_EQ(cert.ConvertToISO(U("a<b & c")), U("a&lt;b &amp; c"));
  EXPECT_EQ(cert.ConvertToISO(U("&amp;")), U("&amp;amp;"));
  EXPECT_EQ(cert.ConvertToISO(U("\"q\" 'a' >")), U("&quot;q&quot; &apos;a&apos; &gt;"));
  EXPECT_EQ(cert.ConvertToISO(U("M\xC3\xBCller")), U("M\xC3\xBCller"));
}

}  // namespace
