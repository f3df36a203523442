// Cards in readers with a PIN pad (protected authentication path): the tokens of
// tests/pki/make-tokens.sh seen through tests/pinpad/module, which shows the flag and takes a
// login without a PIN as the user typing VESK_TEST_PAD_PIN on the pad. A process of its own: the
// card layer loads one PKCS#11 module per process, and here it is that one. With the pad hidden
// the module only counts the PINs the token refused: which PINs reach the token, exactly.

#include <vesk/rawkey.h>
#include <vesk/signsession.h>
#include <vesk/smartcard.h>

#include "support/TestPki.h"
#include "support/TestTokens.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <p11-kit/pkcs11.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using testutil::kPinC;
using testutil::kWrongPin;
using testutil::readFile;
using testutil::writeFile;

namespace {

int dialogCalls = 0;
bool answerDialog(CPINDialogCallbackParams* p) {
  ++dialogCalls;
  std::snprintf(p->pin, p->pinCapacity, "%s", kPinC);
  return true;
}

// How often the module's pad was used for logins of `user`.
int padLogins(CK_USER_TYPE user) {
  void* module = ::dlopen(VESKAPI_TEST_PAD_MODULE, RTLD_NOW | RTLD_NOLOAD);
  if (!module) return -1;
  auto count = reinterpret_cast<int (*)(unsigned long)>(::dlsym(module, "vesk_test_pad_logins"));
  const int n = count ? count(user) : -1;
  ::dlclose(module);
  return n;
}

// How many PINs the token refused for logins of `user`.
int refusedLogins(CK_USER_TYPE user) {
  void* module = ::dlopen(VESKAPI_TEST_PAD_MODULE, RTLD_NOW | RTLD_NOLOAD);
  if (!module) return -1;
  auto count = reinterpret_cast<int (*)(unsigned long)>(::dlsym(module, "vesk_test_refused_logins"));
  const int n = count ? count(user) : -1;
  ::dlclose(module);
  return n;
}

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

class PinPad : public testutil::CardTest {
 protected:
  static void SetUpTestSuite() {
    testutil::useTestTokens();
    ::setenv("VESKAPI_PKCS11_MODULE", VESKAPI_TEST_PAD_MODULE, 1);
  }
  void SetUp() override {
    ::setenv("VESK_TEST_PAD_PIN", kPinC, 1);
    CardTest::SetUp();
    dialogCalls = 0;
    SC_SetPINDialogCallbackFunc(answerDialog);
  }
  void TearDown() override {
    for (void* s : sessions) CloseSignSession(s);
    SC_PermanentLogin(cardC, 0, 0, nullptr);
    SC_SetUsePINDialogCallback(0);
    SC_SetPINDialogCallbackFunc(nullptr);
    SC_SetCallerIsServiceSSL(0);
  }
  void* keep(void* session) {
    if (session) sessions.push_back(session);
    return session;
  }
  // SignHashRawSSL over the SHA-256 digest of "Antrag" with card c's key `label`; the code, and
  // whether openssl accepts the signature.
  int sign(void* session, const std::string& label, bool* verified = nullptr) {
    const std::string pem = testutil::useTestTokens().pem(label);
    const std::string text = readFile(pem);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                                  BIO_free);
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    writeFile(dir.file("data.bin"), "Antrag");
    const std::string digest = testutil::openssl({"dgst", "-sha256", "-binary", dir.file("data.bin")});
    std::vector<unsigned char> out(VESK_RAW_OUTPUT_CAPACITY);
    unsigned int length = 0;
    const int code = SignHashRawSSL(reinterpret_cast<const unsigned char*>(digest.data()), 32, out.data(),
                                    &length, cert.get(), session, 1, 0);
    if (verified) {
      writeFile(dir.file("digest.bin"), digest);
      writeFile(dir.file("sig.bin"), std::string(out.begin(), out.begin() + length));
      std::vector<std::string> args{
          "pkeyutl",  "-verify",          "-certin", "-inkey", pem, "-in", dir.file("digest.bin"),
          "-sigfile", dir.file("sig.bin")};
      if (label != "qes-ec") args.insert(args.end(), {"-pkeyopt", "digest:sha256"});
      bool ok = false;
      *verified =
          testutil::openssl(args, &ok).find("Signature Verified Successfully") != std::string::npos && ok;
    }
    return code;
  }

  testutil::TempDir dir;
  std::vector<void*> sessions;
};

TEST_F(PinPad, ThePadLogsInTheSessionAndEachSignature) {
  ASSERT_EQ(SC_GetReaderPINPADSupport(cardC), 1);
  // The pad comes before the dialog, for the session and for each signature.
  SC_SetUsePINDialogCallback(1);
  const int users = padLogins(CKU_USER), uses = padLogins(CKU_CONTEXT_SPECIFIC);
  void* session = keep(OpenSignSessionWithPINSSL(cardC, 0, "01", nullptr, nullptr, 0));
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(padLogins(CKU_USER), users + 1);
  for (int i = 1; i <= 3; ++i) {
    bool verified = false;
    ASSERT_EQ(sign(session, "qes-rsa", &verified), VESK_OK) << i;
    EXPECT_TRUE(verified) << i;
    EXPECT_EQ(padLogins(CKU_CONTEXT_SPECIFIC), uses + i);
  }
  // The ordinary key beside it is not asked.
  void* ordinary = keep(OpenSignSessionWithPINSSL(cardC, 0, "03", nullptr, nullptr, 0));
  ASSERT_NE(ordinary, nullptr);
  EXPECT_EQ(sign(ordinary, "auth-rsa"), VESK_OK);
  EXPECT_EQ(padLogins(CKU_CONTEXT_SPECIFIC), uses + 3);
  EXPECT_EQ(dialogCalls, 0);
}

TEST_F(PinPad, CancelledOnThePadOrWrong) {
  void* session = keep(OpenSignSessionWithPINSSL(cardC, 0, "02", nullptr, nullptr, 0));
  ASSERT_NE(session, nullptr);
  ::unsetenv("VESK_TEST_PAD_PIN");
  EXPECT_EQ(sign(session, "qes-ec"), VESK_SC_E_NO_PIN);
  ::setenv("VESK_TEST_PAD_PIN", "000000", 1);
  EXPECT_EQ(sign(session, "qes-ec"), VESK_SC_E_PIN_INCORRECT);
  EXPECT_EQ(SC_CheckTCOSStausPW(cardC, 0), VESK_SC_PIN_COUNT_LOW);
  ::setenv("VESK_TEST_PAD_PIN", kPinC, 1);
  bool verified = false;
  EXPECT_EQ(sign(session, "qes-ec", &verified), VESK_OK);
  EXPECT_TRUE(verified);
  EXPECT_EQ(SC_CheckTCOSStausPW(cardC, 0), VESK_SC_PIN_OK);
}

TEST_F(PinPad, AServiceNeverWaitsOnThePad) {
  const int padBefore = padLogins(CKU_USER) + padLogins(CKU_CONTEXT_SPECIFIC);
  SC_SetCallerIsServiceSSL(1);
  EXPECT_EQ(OpenSignSessionWithPINSSL(cardC, 0, "01", nullptr, nullptr, 0), nullptr);
  // A silent session's PIN serves instead.
  void* silent = keep(OpenSignSessionSSL(cardC, 0, "02", nullptr, nullptr, kPinC));
  ASSERT_NE(silent, nullptr);
  bool verified = false;
  EXPECT_EQ(sign(silent, "qes-ec", &verified), VESK_OK);
  EXPECT_TRUE(verified);
  // Joined without a PIN of its own: the dialog when it is on, else nothing.
  void* joined = keep(OpenSignSessionSSL(cardC, 0, "01", nullptr, nullptr, nullptr));
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(sign(joined, "qes-rsa"), VESK_SC_E_NO_CONTEXT_PIN);
  SC_SetUsePINDialogCallback(1);
  EXPECT_EQ(sign(joined, "qes-rsa"), VESK_OK);
  EXPECT_EQ(dialogCalls, 1);
  EXPECT_EQ(padLogins(CKU_USER) + padLogins(CKU_CONTEXT_SPECIFIC), padBefore);
}

TEST_F(PinPad, APinCannotJoinALoginMadeOnThePad) {
  const int pad = padLogins(CKU_USER), refused = refusedLogins(CKU_USER);
  ASSERT_NE(keep(OpenSignSessionWithPINSSL(cardC, 0, "03", nullptr, nullptr, 0)), nullptr);
  EXPECT_EQ(padLogins(CKU_USER), pad + 1);
  // This process never saw the PIN typed on the pad: a PIN given now has nothing to be checked
  // against, right or wrong, and the token would answer "logged in already" to either.
  for (const char* pin : {kPinC, kWrongPin}) {
    EXPECT_EQ(OpenSignSessionSSL(cardC, 0, "01", nullptr, nullptr, pin), nullptr) << pin;
    EXPECT_EQ(SC_PermanentLogin(cardC, 0, 1, pin), VESK_SC_E_PIN_INCORRECT) << pin;
  }
  // Without a PIN of their own, sessions and a permanent login join it as before.
  void* joined = keep(OpenSignSessionSSL(cardC, 0, "01", nullptr, nullptr, nullptr));
  ASSERT_NE(joined, nullptr);
  bool verified = false;
  EXPECT_EQ(sign(joined, "qes-rsa", &verified), VESK_OK);
  EXPECT_TRUE(verified);
  EXPECT_EQ(SC_PermanentLogin(cardC, 0, 1, nullptr), VESK_OK);
  EXPECT_EQ(padLogins(CKU_USER), pad + 1);
  EXPECT_EQ(refusedLogins(CKU_USER), refused);
  EXPECT_EQ(dialogCalls, 0);
}

// The same tokens without the pad: every PIN comes from the host, and the module counts those
// the token refused.
class WatchedToken : public PinPad {
 protected:
  void SetUp() override {
    ::setenv("VESK_TEST_PAD_HIDDEN", "1", 1);
    PinPad::SetUp();
  }
  void TearDown() override {
    PinPad::TearDown();
    ::unsetenv("VESK_TEST_PAD_HIDDEN");
  }
};

TEST_F(WatchedToken, NoWrongPinReachesTheTokenBesideALogin) {
  ASSERT_EQ(SC_GetReaderPINPADSupport(cardC), 0);
  const int users = refusedLogins(CKU_USER), uses = refusedLogins(CKU_CONTEXT_SPECIFIC);
  // Alone, a wrong PIN reaches the token, and the count shows it.
  EXPECT_EQ(OpenSignSessionSSL(cardC, 0, "02", nullptr, nullptr, kWrongPin), nullptr);
  ASSERT_EQ(refusedLogins(CKU_USER), users + 1);

  ASSERT_NE(keep(OpenSignSessionSSL(cardC, 0, "03", nullptr, nullptr, kPinC)), nullptr);
  std::vector<testutil::PinAttempt> attempts = testutil::pinAttempts({kPinC, kWrongPin}, 2);
  testutil::openTogether(cardC, attempts);
  const std::string digest = testutil::sha256Digest("Antrag");
  for (const testutil::PinAttempt& a : attempts) {
    SCOPED_TRACE(std::string(a.key.label) + (a.pin == kPinC ? " right PIN" : " wrong PIN"));
    if (a.pin != kPinC) {
      EXPECT_EQ(a.session, nullptr);
      continue;
    }
    ASSERT_NE(keep(a.session), nullptr);
    // Twice: a key that asks before every use sends the session's PIN each time.
    for (int i = 0; i < 2; ++i) {
      std::string signature;
      ASSERT_EQ(testutil::signDigestRaw(a.session, a.key.label, digest, &signature), VESK_OK);
      EXPECT_TRUE(testutil::rawSignatureVerifies(a.key.label, digest, signature));
    }
  }
  EXPECT_EQ(refusedLogins(CKU_USER), users + 1);
  EXPECT_EQ(refusedLogins(CKU_CONTEXT_SPECIFIC), uses);
}

TEST_F(WatchedToken, ASessionPinTheTokenRefusedIsNotSentAgain) {
  constexpr const char* kOtherPin = "135791";
  void* session = keep(OpenSignSessionSSL(cardC, 0, "02", nullptr, nullptr, kPinC));
  ASSERT_NE(session, nullptr);
  const std::string digest = testutil::sha256Digest("Antrag");
  std::string signature;
  ASSERT_EQ(testutil::signDigestRaw(session, "qes-ec", digest, &signature), VESK_OK);
  // Another application changes the PIN: the session's PIN is still the one the login knows, and
  // the token refuses it once; after that it is not sent.
  ASSERT_EQ(testutil::ForeignLogin::changePin(cardC, kPinC, kOtherPin), CKR_OK);
  const int uses = refusedLogins(CKU_CONTEXT_SPECIFIC);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(testutil::signDigestRaw(session, "qes-ec", digest, &signature), VESK_SC_E_PIN_INCORRECT) << i;
    EXPECT_EQ(refusedLogins(CKU_CONTEXT_SPECIFIC), uses + 1) << i;
  }
  // A PIN from the dialog goes to the token every time, as the user typed it.
  SC_SetUsePINDialogCallback(1);
  EXPECT_EQ(testutil::signDigestRaw(session, "qes-ec", digest, &signature), VESK_SC_E_PIN_INCORRECT);
  EXPECT_EQ(refusedLogins(CKU_CONTEXT_SPECIFIC), uses + 2);
  EXPECT_EQ(dialogCalls, 1);
  EXPECT_EQ(testutil::ForeignLogin::changePin(cardC, kOtherPin, kPinC), CKR_OK);
  ASSERT_EQ(testutil::signDigestRaw(session, "qes-ec", digest, &signature), VESK_OK);
  EXPECT_TRUE(testutil::rawSignatureVerifies("qes-ec", digest, signature));
}

}  // namespace
