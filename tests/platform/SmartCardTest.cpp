// The card layer on SoftHSM2 tokens made by tests/pki/make-tokens.sh: readers, certificates and
// their fields, the SC_ functions, PIN change and the layer's log; the PIN of every session that
// joins a token's login.

#include <vesk/signsession.h>
#include <vesk/smartcard.h>
#include <vesk/softcert.h>
#include <vesk/x509handles.h>

#include "support/TestPki.h"
#include "support/TestTokens.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <p11-kit/pkcs11.h>

#include <cstdio>
#include <cstring>
#include <functional>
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

// ---- the PIN of every session that joins a login

using testutil::kPinC;
using testutil::kWrongPin;

bool answerPinC(CPINDialogCallbackParams* p) {
  std::snprintf(p->pin, p->pinCapacity, "%s", kPinC);
  return true;
}

// How card c's login is held while other sessions come: by a session of its ordinary key or of a
// key that asks for the PIN before every use (both silent), by a session whose PIN the dialog
// gave, or by a permanent login.
enum class Holder { OrdinaryKey, EveryUseKey, Dialog, Permanent };
struct HolderCase {
  const char* name;
  Holder holder;
};

class TokenLogins : public SmartCard {
 protected:
  void TearDown() override {
    for (void* s : sessions) CloseSignSession(s);
    // A test that stopped halfway leaves card c with its PIN for the tests after it.
    if (changedPin) SC_ChangePIN(cardC, changedPin, kPinC);
    SC_PermanentLogin(cardC, 0, 0, nullptr);
    SC_SetUsePINDialogCallback(0);
    SC_SetPINDialogCallbackFunc(nullptr);
    SC_SetLogLevel(0);
  }
  void* keep(void* session) {
    if (session) sessions.push_back(session);
    return session;
  }
  // Card c's login, held as `holder` says; whether it is.
  bool holdLogin(Holder holder) {
    switch (holder) {
      case Holder::OrdinaryKey:
        return keep(OpenSignSessionSSL(cardC, 0, "03", nullptr, nullptr, kPinC)) != nullptr;
      case Holder::EveryUseKey:
        return keep(OpenSignSessionSSL(cardC, 0, "01", nullptr, nullptr, kPinC)) != nullptr;
      case Holder::Dialog: {
        SC_SetPINDialogCallbackFunc(answerPinC);
        SC_SetUsePINDialogCallback(1);
        const bool held = keep(OpenSignSessionWithPINSSL(cardC, 0, "02", nullptr, nullptr, 0)) != nullptr;
        // Off again, so that the keys that ask before every use sign with their sessions' PINs.
        SC_SetUsePINDialogCallback(0);
        return held;
      }
      case Holder::Permanent:
        return SC_PermanentLogin(cardC, 0, 1, kPinC) == VESK_OK;
    }
    return false;
  }
  std::vector<void*> sessions;
  const char* changedPin = nullptr;  // card c's PIN while a test has changed it
};

class SessionPins : public TokenLogins, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(SessionPins, OnlyTheLoginsPinJoinsIt) {
  testutil::TempDir dir;
  ASSERT_EQ(SC_InitLogging(dir.file("card.log").c_str(), 3), 1);
  // Alone, a wrong PIN goes to the token, which refuses it and shows it in its flags until the
  // next right one: the flags tell whether the token saw a wrong PIN.
  EXPECT_EQ(OpenSignSessionSSL(cardC, 0, "03", nullptr, nullptr, kWrongPin), nullptr);
  EXPECT_EQ(SC_CheckTCOSStausPW(cardC, 0), VESK_SC_PIN_COUNT_LOW);
  ASSERT_TRUE(holdLogin(GetParam().holder));
  ASSERT_EQ(SC_CheckTCOSStausPW(cardC, 0), VESK_SC_PIN_OK);

  // While the login is held, sessions with the right and with a wrong PIN come at once on every
  // key; a permanent login is asked for with a wrong PIN as well.
  std::vector<testutil::PinAttempt> attempts = testutil::pinAttempts({kPinC, kWrongPin}, 2);
  testutil::openTogether(cardC, attempts);
  for (const testutil::PinAttempt& a : attempts) keep(a.session);
  const int permanentBefore = SC_CheckPermanentLogin(cardC, 0);
  EXPECT_EQ(SC_PermanentLogin(cardC, 0, 1, kWrongPin), VESK_SC_E_PIN_INCORRECT);
  EXPECT_EQ(SC_CheckPermanentLogin(cardC, 0), permanentBefore);
  EXPECT_EQ(SC_CheckTCOSStausPW(cardC, 0), VESK_SC_PIN_OK);  // none of the wrong PINs reached the token

  // Every right session signs, all at once, and its signature verifies.
  const std::string digest = testutil::sha256Digest("Zahlungsauftrag");
  std::vector<int> codes(attempts.size(), -1);
  std::vector<std::string> signatures(attempts.size());
  std::vector<std::function<void()>> calls;
  for (size_t i = 0; i < attempts.size(); ++i) {
    const testutil::PinAttempt& a = attempts[i];
    SCOPED_TRACE(std::string(a.key.label) + (a.pin == kPinC ? " right PIN" : " wrong PIN"));
    if (a.pin != kPinC) {
      EXPECT_EQ(a.session, nullptr);
      continue;
    }
    ASSERT_NE(a.session, nullptr);
    calls.push_back([&, i] {
      codes[i] = testutil::signDigestRaw(attempts[i].session, attempts[i].key.label, digest, &signatures[i]);
    });
  }
  EXPECT_EQ(calls.size(), attempts.size() / 2);
  testutil::runTogether(calls);
  for (size_t i = 0; i < attempts.size(); ++i) {
    if (attempts[i].pin != kPinC) continue;
    SCOPED_TRACE(attempts[i].key.label);
    ASSERT_EQ(codes[i], VESK_OK);
    EXPECT_TRUE(testutil::rawSignatureVerifies(attempts[i].key.label, digest, signatures[i]));
  }
  EXPECT_EQ(SC_CheckTCOSStausPW(cardC, 0), VESK_SC_PIN_OK);

  SC_SetLogLevel(0);
  const std::string log = testutil::readFile(dir.file("card.log"));
  EXPECT_NE(log.find("not the one the token is logged in with"), std::string::npos) << log;
  for (const char* pin : {kPinC, kWrongPin}) EXPECT_EQ(log.find(pin), std::string::npos) << pin;
}

INSTANTIATE_TEST_SUITE_P(Holders, SessionPins,
                         ::testing::Values(HolderCase{"ordinary_key", Holder::OrdinaryKey},
                                           HolderCase{"every_use_key", Holder::EveryUseKey},
                                           HolderCase{"dialog", Holder::Dialog},
                                           HolderCase{"permanent_login", Holder::Permanent}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TokenLogins, ThePinChangedWhileLoggedInIsTheOneThatJoins) {
  constexpr const char* kNewPin = "135791";
  void* kept = keep(OpenSignSessionSSL(cardC, 0, "02", nullptr, nullptr, kPinC));
  ASSERT_NE(kept, nullptr);
  const std::string digest = testutil::sha256Digest("Vertrag");
  std::string signature;
  ASSERT_EQ(testutil::signDigestRaw(kept, "qes-ec", digest, &signature), VESK_OK);

  ASSERT_EQ(SC_ChangePIN(cardC, kPinC, kNewPin), VESK_OK);
  changedPin = kNewPin;
  EXPECT_EQ(OpenSignSessionSSL(cardC, 0, "03", nullptr, nullptr, kPinC), nullptr);
  void* renewed = keep(OpenSignSessionSSL(cardC, 0, "01", nullptr, nullptr, kNewPin));
  ASSERT_NE(renewed, nullptr);
  // The session opened before keeps the old PIN: it is not sent, where the token would refuse it.
  EXPECT_EQ(testutil::signDigestRaw(kept, "qes-ec", digest, &signature), VESK_SC_E_PIN_INCORRECT);
  EXPECT_EQ(SC_CheckTCOSStausPW(cardC, 0), VESK_SC_PIN_OK);
  ASSERT_EQ(testutil::signDigestRaw(renewed, "qes-rsa", digest, &signature), VESK_OK);
  EXPECT_TRUE(testutil::rawSignatureVerifies("qes-rsa", digest, signature));

  // Back to the old PIN, the old session's PIN is the token's again.
  ASSERT_EQ(SC_ChangePIN(cardC, kNewPin, kPinC), VESK_OK);
  changedPin = nullptr;
  ASSERT_EQ(testutil::signDigestRaw(kept, "qes-ec", digest, &signature), VESK_OK);
  EXPECT_TRUE(testutil::rawSignatureVerifies("qes-ec", digest, signature));
  EXPECT_EQ(testutil::signDigestRaw(renewed, "qes-rsa", digest, &signature), VESK_SC_E_PIN_INCORRECT);
  EXPECT_EQ(SC_CheckTCOSStausPW(cardC, 0), VESK_SC_PIN_OK);
}

TEST_F(TokenLogins, ALoginOfAnotherApplicationTakesNoPin) {
  // The module is loaded once the readers are listed (SetUp did).
  testutil::ForeignLogin other(cardC, kPinC);
  ASSERT_EQ(other.result(), CKR_OK);
  // The token answers "logged in already" whatever the PIN: neither can be told from the other.
  EXPECT_EQ(OpenSignSessionSSL(cardC, 0, "03", nullptr, nullptr, kWrongPin), nullptr);
  EXPECT_EQ(OpenSignSessionSSL(cardC, 0, "03", nullptr, nullptr, kPinC), nullptr);
  EXPECT_EQ(SC_PermanentLogin(cardC, 0, 1, kPinC), VESK_SC_E_PIN_INCORRECT);
  SC_SetPINDialogCallbackFunc(answerPinC);
  SC_SetUsePINDialogCallback(1);
  EXPECT_EQ(OpenSignSessionWithPINSSL(cardC, 0, "03", nullptr, nullptr, 0), nullptr);
}

}  // namespace
