// CSmartcardModule: the profile tables, the PIN dialog chain and the card functions on SoftHSM2
// tokens made by tests/pki/make-tokens.sh.

#include <veskapi/core/SmartcardModule.h>

#include <vesk/signsession.h>
#include <vesk/smartcard.h>

#include "support/TestPki.h"
#include "support/TestTokens.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using veskapi::core::CSmartcardModule;

namespace {

// The table has gaps and ends: 16 falls inside the range but is unnamed, and 0, -1 and 88 lie
// outside it. All of these give an empty name.
TEST(CardProfiles, NamesAtTheEdges) {
  const struct {
    int id;
    const char* name;
  } cases[] = {{1, "TELESEC"},
               {20, "TALVOS 43B"},
               {82, "BEA Mittarbeiter Karte"},
               {87, "D-TRUST Card 4.4 Multi ECC"},
               {16, ""},
               {0, ""},
               {-1, ""},
               {88, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(CSmartcardModule::getCardProfileName(c.id), wxString::FromUTF8(c.name)) << c.id;
  int named = 0;
  for (int id = -5; id <= 100; ++id) named += CSmartcardModule::getCardProfileName(id).IsEmpty() ? 0 : 1;
  // Counting over -5..100 pins the whole table: adding or dropping a named profile changes the 53.
  EXPECT_EQ(named, 53);
}

TEST(CardProfiles, MultiSignProfiles) {
  EXPECT_TRUE(CSmartcardModule::isMultiSignCardProfile(85));
  EXPECT_TRUE(CSmartcardModule::isMultiSignCardProfile(4));
  EXPECT_FALSE(CSmartcardModule::isMultiSignCardProfile(83));
  EXPECT_FALSE(CSmartcardModule::isMultiSignCardProfile(3));
  EXPECT_FALSE(CSmartcardModule::isMultiSignCardProfile(88));
  int multi = 0;
  for (int id = -5; id <= 100; ++id) multi += CSmartcardModule::isMultiSignCardProfile(id) ? 1 : 0;
  // 21 of the ids in -5..100 are multi-sign, and an id past the table such as 88 is not.
  EXPECT_EQ(multi, 21);
}

class SmartcardModule : public testutil::CardTest {
 protected:
  // The handler is static and the handlers in these tests live on the stack, so it is cleared
  // after each test to keep one test's handler from reaching the next.
  void TearDown() override { CSmartcardModule::SetPINDialogEventHandler(nullptr); }
};

TEST_F(SmartcardModule, HandlerAnswersTheCardLayersPinRequest) {
  // Registering a handler also installs DefaultPINDialogCallbackFunc as the callback and switches
  // its use on.
  testutil::FixedPinHandler handler(testutil::kPinB);
  CSmartcardModule::SetPINDialogEventHandler(&handler);
  EXPECT_EQ(CSmartcardModule::GetPINDialogEventHandler(), &handler);
  EXPECT_EQ(CSmartcardModule::GetPINDialogCallbackFunc(), &DefaultPINDialogCallbackFunc);
  EXPECT_TRUE(CSmartcardModule::IsUsePINDialogCallback());
  EXPECT_TRUE(CSmartcardModule::DoUsePINDialogCallback());

  // No PIN is passed, so the card layer asks the callback, which forwards the request to the
  // handler exactly once with the token's label.
  void* session = OpenSignSessionWithPINSSL(cardB, 0, "01", nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(handler.calls, 1);
  EXPECT_EQ(handler.label, "vesk-card-b");
  EXPECT_EQ(CloseSignSessionSSL(session), VESK_OK);

  // Clearing the handler clears the callback function and the use flag. Calling the default
  // function directly then returns false without reaching the old handler, so calls stays 1.
  CSmartcardModule::SetPINDialogEventHandler(nullptr);
  EXPECT_EQ(CSmartcardModule::GetPINDialogCallbackFunc(), nullptr);
  EXPECT_FALSE(CSmartcardModule::IsUsePINDialogCallback());
  char pin[VESK_PIN_CAPACITY] = "";
  CPINDialogCallbackParams params{VESK_PIN_PURPOSE_LOGIN, cardB, "vesk-card-b", "01", pin, sizeof pin};
  EXPECT_FALSE(DefaultPINDialogCallbackFunc(&params));
  EXPECT_EQ(handler.calls, 1);
}

TEST_F(SmartcardModule, OwnFunctionLeavesTheHandlerAlone) {
  testutil::FixedPinHandler handler(testutil::kPinB);
  CSmartcardModule::SetPINDialogEventHandler(&handler);
  // An own callback replaces only the function. It refuses, so opening the session fails, and the
  // still-registered handler is never asked.
  auto own = [](CPINDialogCallbackParams*) { return false; };
  CSmartcardModule::SetPINDialogCallbackFunc(own);
  EXPECT_EQ(CSmartcardModule::GetPINDialogEventHandler(), &handler);
  EXPECT_EQ(OpenSignSessionWithPINSSL(cardB, 0, "01", nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(handler.calls, 0);
}

TEST_F(SmartcardModule, CardFunctionsAndTheirBooleans) {
  EXPECT_TRUE(CSmartcardModule::IsSmartCardPresent(cardA));
  // Slot 30 holds no token.
  EXPECT_FALSE(CSmartcardModule::IsSmartCardPresent(30));
  EXPECT_FALSE(CSmartcardModule::GetReaderPINPADSupport(cardA));  // answer 0
  EXPECT_FALSE(CSmartcardModule::GetReaderPINPADSupport(30));     // an error code is no 1 either
  EXPECT_EQ(CSmartcardModule::IsSmartCardSupported(cardA), 1);
  EXPECT_EQ(CSmartcardModule::IsSmartCardSignHashAlgoSupported(cardA, 1), 1);
  // No profile on PKCS#11: not multi-sign, no name; no card: false.
  EXPECT_EQ(CSmartcardModule::GetSmartCardProfileType(cardA), VESK_E_NOT_SUPPORTED);
  EXPECT_FALSE(CSmartcardModule::IsSmartCardMultiSign(cardA));
  EXPECT_FALSE(CSmartcardModule::IsSmartCardMultiSign(30));
  EXPECT_EQ(CSmartcardModule::getSmartCardName(cardA), wxString());
  // The card-type and TCOS key functions all answer VESK_E_NOT_SUPPORTED on these tokens.
  for (int answer : {CSmartcardModule::GetCardType(cardA), CSmartcardModule::WriteTCOSIFDPubkey(cardA),
                     CSmartcardModule::CheckTCOSIFDPubkey(cardA), CSmartcardModule::Tmp(1)})
    EXPECT_EQ(answer, VESK_E_NOT_SUPPORTED);
  EXPECT_EQ(CSmartcardModule::ReadTCOSCardCert(cardA), 0);
  EXPECT_EQ(CSmartcardModule::ReadTCOSCardPubkey(30), 0);
  EXPECT_EQ(CSmartcardModule::CheckTCOSStausPW(cardA, 0), VESK_SC_PIN_OK);

  // A wrong old PIN is refused. The second successful change restores the first PIN, leaving cardB
  // as the other tests expect it.
  char wrong[] = "000000", right[] = "555777", next[] = "135791";
  EXPECT_FALSE(CSmartcardModule::ChangePIN(cardB, wrong, next));
  ASSERT_TRUE(CSmartcardModule::ChangePIN(cardB, right, next));
  EXPECT_TRUE(CSmartcardModule::ChangePIN(cardB, next, right));

  // cardB's PIN is rejected on cardA. Logging in with cardA's own PIN persists until the call with
  // false, which logs out without any PIN.
  EXPECT_EQ(CSmartcardModule::PermanentLogin(cardA, 0, true, right), VESK_SC_E_PIN_INCORRECT);
  char pinA[] = "1234";
  EXPECT_EQ(CSmartcardModule::PermanentLogin(cardA, 0, true, pinA), VESK_OK);
  EXPECT_EQ(CSmartcardModule::CheckPermanentLogin(cardA, 0), 1);
  EXPECT_EQ(CSmartcardModule::PermanentLogin(cardA, 0, false, nullptr), VESK_OK);
}

TEST_F(SmartcardModule, LoggingAndLanguage) {
  testutil::TempDir dir;
  // A non-ASCII file name works. A log in a directory that does not exist fails with false.
  EXPECT_TRUE(CSmartcardModule::InitLogging(wxString::FromUTF8(dir.file("kärtchen.log").c_str()), 2));
  EXPECT_TRUE(testutil::fileExists(dir.file("kärtchen.log")));
  EXPECT_EQ(CSmartcardModule::GetLogLevel(), 2);
  EXPECT_FALSE(CSmartcardModule::InitLogging(wxString::FromUTF8(dir.file("none/x.log").c_str()), 2));
  CSmartcardModule::SetLogLevel(0);
  CSmartcardModule::SetLanguage(1);
  EXPECT_EQ(CSmartcardModule::GetLanguage(), 1);
}

}  // namespace
