// Certificates of the key store by provider id (GetNumCert, GetCertRaw, GetCertField) and of
// PKCS#12 files (GetCertX509_P12), current and legacy files made by the openssl tool.

#include <vesk/keystore.h>
#include <vesk/softcert.h>
#include <vesk/x509handles.h>

#include "support/TestKeyStore.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using testutil::Pkcs12Spec;
using testutil::ScopedEnv;
using testutil::TestKeyStore;

namespace {

// Gives an empty string when `p` is null or `n` is not positive, so a missing certificate compares
// equal to an expected "" whatever length came with it.
std::string bytesOf(const unsigned char* p, int n) {
  return p && n > 0 ? std::string(p, p + n) : std::string();
}

// openssl pkcs12 -export with -legacy: RC2-40 for the certificates, 3DES for the key.
void addLegacyFile(const std::string& out, const std::string& name, const std::string& password) {
  bool ok = false;
  testutil::openssl({"pkcs12", "-export", "-legacy", "-in", testutil::pkiPath(name + ".pem"), "-inkey",
                     testutil::pkiPath(name + ".key"), "-out", out, "-passout", "pass:" + password},
                    &ok);
  // The openssl tool reports success through `ok`. ASSERT_TRUE in this void helper returns only
  // from the helper, so SetUp goes on and the failure shows on the test.
  ASSERT_TRUE(ok);
}

// my/: 0 signer (empty password), 1 protected without readable certificate, 2 signer-ec
// (legacy, protected, certificate readable through its companion file).
class KeyStoreCerts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The leading digits order the entries: provider id n is the n-th file in my/. The rename test
    // depends on this, since renaming 0-signer to 9-signer makes the locked file entry 0.
    ks.addKeyFile("0-signer.p12", Pkcs12Spec{});
    Pkcs12Spec locked;
    locked.password = "geheim";
    ks.addKeyFile("1-locked.p12", locked);
    // The password's UTF-8 bytes ("Grüße") are what the legacy_utf8_password case passes back to
    // GetCertX509_P12.
    addLegacyFile(ks.path("my", "2-erika.p12"), "signer-ec", "Grüße");
    ks.addFile("my", "2-erika.pem", testutil::pkiPem("signer-ec"));
  }
  TestKeyStore ks;
};

TEST_F(KeyStoreCerts, CountsAndRawBytesByProviderId) {
  // Points the key store at this test's temporary root for the test's lifetime; GetNumCert then
  // counts the three files of my/.
  ScopedEnv root("VESKAPI_KEYSTORE", ks.root().c_str());
  EXPECT_EQ(GetNumCert(), 3);
  const struct {
    int id;
    std::string der;
  } cases[] = {
      {0, testutil::pkiDer("signer")}, {1, ""}, {2, testutil::pkiDer("signer-ec")}, {3, ""}, {-1, ""}};
  for (const auto& c : cases) {
    const int length = GetCertRawLength(c.id);
    EXPECT_EQ(bytesOf(GetCertRaw(c.id), length), c.der) << "id " << c.id;
  }
}

TEST_F(KeyStoreCerts, RawBytesMatchTheLengthEvenWhenTheFolderChangesInBetween) {
  ScopedEnv root("VESKAPI_KEYSTORE", ks.root().c_str());
  const int length = GetCertRawLength(0);
  ASSERT_EQ(::rename(ks.path("my", "0-signer.p12").c_str(), ks.path("my", "9-signer.p12").c_str()), 0);
  // This call, made after GetCertRawLength, must give the signer bytes that length was measured
  // on, even though the file has since been renamed.
  EXPECT_EQ(bytesOf(GetCertRaw(0), length), testutil::pkiDer("signer"));
  EXPECT_EQ(GetCertRaw(0), nullptr);  // asked anew: entry 0 is now the locked file
}

struct FieldCase {
  const char* title;
  int id;
  const char* field;
  int code;
  const char* text;
};

class KeyStoreField : public KeyStoreCerts, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(KeyStoreField, AnswersByName) {
  ScopedEnv root("VESKAPI_KEYSTORE", ks.root().c_str());
  const FieldCase& c = GetParam();
  char buffer[VESK_KEYSTORE_FIELD_CAPACITY];
  // The buffer is filled with 'x' and `length` preset to 99. Every case, failures included, must
  // then write a terminated text and set `length`, or STREQ and the length check fail.
  std::memset(buffer, 'x', sizeof buffer);
  int length = 99;
  EXPECT_EQ(GetCertField(c.id, c.field, buffer, &length), c.code);
  EXPECT_STREQ(buffer, c.text);
  EXPECT_EQ(length, static_cast<int>(std::strlen(c.text)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyStoreField,
    ::testing::Values(FieldCase{"serial", 0, "SERIALNUMBER", VESK_OK, "A1B2C3D4E5F60718"},
                      FieldCase{"subject_serial_attribute", 0, "serialNumber", VESK_OK, "PNODE-1234"},
                      FieldCase{"common_name", 0, "commonName", VESK_OK, "Max Müller"},
                      FieldCase{"issuer", 2, "ISSUER", VESK_OK,
                                "countryName=DE, organizationName=Test PKI, commonName=Test Issuing CA"},
                      FieldCase{"absent_attribute", 2, "givenName", VESK_E_NOT_FOUND, ""},
                      FieldCase{"lower_case_is_no_keyword", 0, "subject", VESK_E_NOT_FOUND, ""},
                      FieldCase{"unreadable_entry", 1, "SERIALNUMBER", VESK_E_PARSE, ""},
                      FieldCase{"past_the_last", 3, "SERIALNUMBER", VESK_KEYSTORE_NO_ENTRY, ""},
                      FieldCase{"empty_name", 0, "", VESK_E_ARGUMENT, ""}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(KeyStoreCerts, SerialScanGoesOnPastAnUnreadableEntry) {
  ScopedEnv root("VESKAPI_KEYSTORE", ks.root().c_str());
  const std::string wanted = "3001";  // signer-ec
  char buffer[VESK_KEYSTORE_FIELD_CAPACITY];
  int length = 0;
  int found = -1;
  // The scan ends only on VESK_KEYSTORE_NO_ENTRY. Entry 1's VESK_E_PARSE does not stop it, so the
  // wanted serial is still found at id 2.
  for (int id = 0;; ++id) {
    const int rc = GetCertField(id, "SERIALNUMBER", buffer, &length);
    if (rc == VESK_OK && wanted == buffer) found = id;
    if (rc == VESK_KEYSTORE_NO_ENTRY) break;
  }
  EXPECT_EQ(found, 2);
  // A null field name or a null buffer is an argument error, not a lookup miss.
  EXPECT_EQ(GetCertField(0, nullptr, buffer, &length), VESK_E_ARGUMENT);
  EXPECT_EQ(GetCertField(0, "SUBJECT", nullptr, &length), VESK_E_ARGUMENT);
}

// ---- PKCS#12 files -------------------------------------------------------------------------------

struct P12Case {
  const char* title;
  const char* file;  // in the key store's my/ folder
  const char* password;
  const char* cert;  // the expected certificate, "" for none
};

class SoftCert : public KeyStoreCerts, public ::testing::WithParamInterface<P12Case> {};

TEST_P(SoftCert, OpensTheFileWithItsPassword) {
  const P12Case& c = GetParam();
  // A PEM file under a .p12 name, so that the not_pkcs12 case finds a file that exists but is no
  // PKCS#12.
  ks.addFile("my", "not-p12.p12", testutil::pkiPem("signer"));
  void* handle = GetCertX509_P12(ks.path("my", c.file).c_str(), c.password);
  // A handle must exist exactly when a certificate is expected, so wrong, missing or needed
  // passwords must all give null.
  ASSERT_EQ(handle != nullptr, *c.cert != '\0');
  if (!handle) return;
  unsigned char* raw = GetCertX509Raw(handle);
  EXPECT_EQ(bytesOf(raw, GetCertX509RawLength(handle)), testutil::pkiDer(c.cert));
  // The raw bytes and the handle are released separately: the bytes with FreeOpenSSL, the handle
  // with FreeCertX509.
  FreeOpenSSL(raw);
  FreeCertX509(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoftCert,
    ::testing::Values(P12Case{"current_empty_password", "0-signer.p12", "", "signer"},
                      P12Case{"current_null_password", "0-signer.p12", nullptr, "signer"},
                      P12Case{"current_with_password", "1-locked.p12", "geheim", "signer"},
                      P12Case{"legacy_utf8_password", "2-erika.p12", "Grüße", "signer-ec"},
                      P12Case{"wrong_password", "1-locked.p12", "falsch", ""},
                      P12Case{"password_needed", "1-locked.p12", "", ""},
                      P12Case{"missing_file", "none.p12", "x", ""},
                      P12Case{"not_pkcs12", "not-p12.p12", "", ""}),
    [](const auto& info) { return std::string(info.param.title); });

// An empty path gives null like a null path; null handles give length 0 and no bytes, and
// FreeOpenSSL takes null.
TEST(SoftCertHandles, NullArguments) {
  EXPECT_EQ(GetCertX509_P12(nullptr, "x"), nullptr);
  EXPECT_EQ(GetCertX509_P12("", "x"), nullptr);
  EXPECT_EQ(GetCertX509RawLength(nullptr), 0);
  EXPECT_EQ(GetCertX509Raw(nullptr), nullptr);
  FreeOpenSSL(nullptr);
}

}  // namespace
