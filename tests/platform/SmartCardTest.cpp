// The card layer on SoftHSM2 tokens made by tests/pki/make-tokens.sh: readers, certificates and
// their fields, the SC_ functions, PIN change and the layer's log.

#include <vesk/smartcard.h>
#include <vesk/softcert.h>
#include <vesk/x509handles.h>

#include "support/TestPki.h"
#include "support/TestTokens.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string handleDer(void* handle) {
  unsigned char* raw = GetCertX509Raw(handle);
  std::string der(raw, raw + GetCertX509RawLength(handle));
  FreeOpenSSL(raw);
  return der;
}

struct Listed {
  std::string id;
  std::string der;
};

std::vector<Listed> listed(int reader) {
  std::vector<Listed> out;
  for (int i = 0; i < GetNumCertSSL(reader); ++i) {
    char id[VESK_SC_ID_CAPACITY];
    void* handle = GetCertX509(reader, i, id);
    if (!handle) continue;
    out.push_back({id, handleDer(handle)});
    FreeCertX509(handle);
  }
  return out;
}

class SmartCard : public testutil::CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    free = 6 - cardA - cardB - cardC;  // SoftHSM2 offers one slot with a fresh token beside the three
  }
  int free = -1;
};

TEST_F(SmartCard, ReadersAreTheModulesSlots) {
  ASSERT_EQ(GetNumReadersSSL(), 4);
  EXPECT_EQ(GetMaxReadersSSL(), VESK_SC_MAX_READERS);
  for (int r = 0; r < 4; ++r) {
    const char* name = GetReaderNameSSL(r);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name).rfind("SoftHSM slot", 0), 0u) << name;
  }
  EXPECT_EQ(GetReaderNameSSL(-1), nullptr);
  EXPECT_EQ(GetReaderNameSSL(4), nullptr);
  EXPECT_EQ(GetNumCertSSL(4), 0);
}

TEST_F(SmartCard, CertificatesWithAnIdInIdOrder) {
  std::string onboard;
  {
    bool ok = false;
    onboard = testutil::openssl(
        {"x509", "-in", testutil::useTestTokens().onboardCertificatePem, "-outform", "DER"}, &ok);
    ASSERT_TRUE(ok);
  }
  // card a's root certificate has no id and is not listed
  const std::vector<Listed> a = listed(cardA);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].id, "01");
  EXPECT_EQ(a[0].der, testutil::pkiDer("signer"));
  EXPECT_EQ(a[1].id, "02");
  EXPECT_EQ(a[1].der, onboard);
  const std::vector<Listed> b = listed(cardB);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].id, "01");
  EXPECT_EQ(b[1].id, "0A");
  EXPECT_EQ(b[1].der, testutil::pkiDer("inter"));
  EXPECT_EQ(GetNumCertSSL(free), 0);

  char id[VESK_SC_ID_CAPACITY] = "stale";
  for (const auto& [reader, index] :
       std::vector<std::pair<int, int>>{{cardA, -1}, {cardA, 2}, {free, 0}, {-1, 0}}) {
    EXPECT_EQ(GetCertX509(reader, index, id), nullptr) << reader << "/" << index;
    EXPECT_STREQ(id, "");
  }
}

struct FieldCase {
  const char* title;
  const char* field;
  int code;
  const char* text;
};

class CardField : public SmartCard, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(CardField, ByName) {
  const FieldCase& c = GetParam();
  char id[VESK_SC_ID_CAPACITY];
  void* handle = GetCertX509(cardA, 0, id);
  ASSERT_NE(handle, nullptr);
  char buffer[VESK_SC_FIELD_CAPACITY];
  int length = -1;
  EXPECT_EQ(GetCertFieldX509(handle, c.field, buffer, &length), c.code);
  EXPECT_STREQ(buffer, c.text);
  EXPECT_EQ(length, static_cast<int>(std::strlen(c.text)));
  FreeCertX509(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardField,
    ::testing::Values(FieldCase{"serial", "SERIALNUMBER", VESK_OK, "A1B2C3D4E5F60718"},
                      FieldCase{"subject", "SUBJECT", VESK_OK,
                                "countryName=DE, organizationName=Test PKI, givenName=Max, surname=Müller, "
                                "serialNumber=PNODE-1234, commonName=Max Müller"},
                      FieldCase{"issuer", "ISSUER", VESK_OK,
                                "countryName=DE, organizationName=Test PKI, commonName=Test Issuing CA"},
                      FieldCase{"surname", "surname", VESK_OK, "Müller"},
                      FieldCase{"absent", "title", VESK_E_NOT_FOUND, ""},
                      FieldCase{"empty", "", VESK_E_ARGUMENT, ""}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(SmartCard, FieldOfNoHandle) {
  char buffer[VESK_SC_FIELD_CAPACITY];
  int length = 0;
  EXPECT_EQ(GetCertFieldX509(nullptr, "SUBJECT", buffer, &length), VESK_E_ARGUMENT);
}

TEST_F(SmartCard, CallsWithoutACounterpartAreNotSupported) {
  const int answers[] = {SC_GetCardType(cardA),
                         SC_GetSmartCardProfileType(cardA),
                         SC_WriteTCOSIFDPubkey(cardA),
                         SC_CheckTCOSIFDPubkey(cardA),
                         SC_InitTCOSCard(cardA, "1234", "12345678"),
                         SC_InitTCOSCardSig(cardA, "1234", "12345678"),
                         SC_Tmp(0)};
  for (int answer : answers) EXPECT_EQ(answer, VESK_E_NOT_SUPPORTED);
  // the "initialisation" left the token as it was
  EXPECT_EQ(listed(cardA).size(), 2u);
}

TEST_F(SmartCard, TokenStateTable) {
  const struct {
    const char* what;
    int answer;
    int expected;
  } cases[] = {
      {"present", SC_IsSmartCardPresent(cardA), 1},
      {"supported", SC_IsSmartCardSupported(cardA), 1},
      {"free slot holds an uninitialised token", SC_IsSmartCardSupported(free), 0},
      {"no reader, no card", SC_IsSmartCardPresent(7), 0},
      {"no PIN pad", SC_GetReaderPINPADSupport(cardA), 0},
      {"PIN pad of no reader", SC_GetReaderPINPADSupport(7), VESK_SC_E_NO_READER},
      {"SHA-256", SC_IsSmartCardHashAlgoSupported(cardB, 1), 1},
      {"RIPEMD-160", SC_IsSmartCardHashAlgoSupported(cardA, 4), 1},
      {"16-byte digest", SC_IsSmartCardHashAlgoSupported(cardA, 5), 0},
      {"PIN state", SC_CheckTCOSStausPW(cardA, 0), VESK_SC_PIN_OK},
      {"signature PIN state", SC_CheckTCOSStausSigPW(cardB, 1), VESK_SC_PIN_OK},
      {"PIN state of no reader", SC_CheckTCOSStausPW(-2, 0), VESK_SC_E_NO_READER},
      {"no permanent login", SC_CheckPermanentLogin(cardA, 0), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.answer, c.expected) << c.what;
}

TEST_F(SmartCard, ReadsTheFirstCertificateAndItsKey) {
  unsigned char* object = nullptr;
  unsigned int length = 0;
  ASSERT_EQ(SC_ReadTCOSCardCert(cardA, &object, &length), VESK_OK);
  EXPECT_EQ(std::string(object, object + length), testutil::pkiDer("signer"));
  SC_FreeTCOSCardObject(object);
  ASSERT_EQ(SC_ReadTCOSCardPubkey(cardA, &object, &length), VESK_OK);
  const std::string pem =
      testutil::openssl({"x509", "-in", testutil::pkiPath("signer.pem"), "-pubkey", "-noout"});
  std::string spki;
  ASSERT_EQ(testutil::run({"openssl", "pkey", "-pubin", "-outform", "DER"}, &spki, pem), 0);
  EXPECT_EQ(std::string(object, object + length), spki);
  SC_FreeTCOSCardObject(object);
  EXPECT_EQ(SC_ReadTCOSCardCert(free, &object, &length), VESK_E_NOT_FOUND);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(length, 0u);
  SC_FreeTCOSCardObject(nullptr);
}

TEST_F(SmartCard, ChangesThePinAndRefusesAWrongOne) {
  testutil::TempDir dir;
  ASSERT_EQ(SC_InitLogging(dir.file("card.log").c_str(), 3), 1);
  EXPECT_EQ(SC_ChangePIN(cardB, "000000", "246810"), VESK_SC_E_PIN_INCORRECT);
  EXPECT_EQ(SC_ChangePIN(cardB, testutil::kPinB, nullptr), VESK_SC_E_NO_PIN);
  EXPECT_EQ(SC_ChangePIN(cardB, testutil::kPinB, "12"), VESK_SC_E_PIN_INVALID);  // shorter than 4
  ASSERT_EQ(SC_ChangePIN(cardB, testutil::kPinB, "246810"), VESK_OK);
  EXPECT_EQ(SC_PermanentLogin(cardB, 0, 1, testutil::kPinB), VESK_SC_E_PIN_INCORRECT);
  ASSERT_EQ(SC_PermanentLogin(cardB, 0, 1, "246810"), VESK_OK);
  EXPECT_EQ(SC_CheckPermanentLogin(cardB, 0), 1);
  EXPECT_EQ(SC_PermanentLogin(cardB, 0, 0, nullptr), VESK_OK);
  EXPECT_EQ(SC_CheckPermanentLogin(cardB, 0), 0);
  ASSERT_EQ(SC_ChangePIN(cardB, "246810", testutil::kPinB), VESK_OK);
  SC_SetLogLevel(0);

  const std::string log = testutil::readFile(dir.file("card.log"));
  EXPECT_NE(log.find("PIN change on reader"), std::string::npos);
  for (const char* secret : {"246810", testutil::kPinB, "000000"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(SmartCard, Settings) {
  EXPECT_EQ(SC_InitLogging("/nonexistent-folder/card.log", 2), 0);
  EXPECT_EQ(SC_InitLogging(nullptr, 2), 0);
  EXPECT_EQ(SC_SetLogLevel(3), VESK_OK);
  EXPECT_EQ(SC_GetLogLevel(), 3);
  SC_SetLogLevel(0);
  EXPECT_EQ(SC_SetLanguage(2), VESK_OK);
  EXPECT_EQ(SC_GetLanguage(), 2);
  EXPECT_EQ(SC_GetUsePINDialogCallback(), 0);
  SC_SetUsePINDialogCallback(1);
  EXPECT_EQ(SC_GetUsePINDialogCallback(), 1);
  SC_SetUsePINDialogCallback(0);
  auto function = [](CPINDialogCallbackParams*) { return false; };
  SC_SetPINDialogCallbackFunc(function);
  EXPECT_EQ(SC_GetPINDialogCallbackFunc(), static_cast<VeskPINDialogCallback>(function));
  SC_SetPINDialogCallbackFunc(nullptr);
  EXPECT_EQ(SC_GetPINDialogCallbackFunc(), nullptr);
}

}  // namespace
