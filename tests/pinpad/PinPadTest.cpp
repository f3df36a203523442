// Cards in readers with a PIN pad (protected authentication path): the tokens of
// tests/pki/make-tokens.sh seen through tests/pinpad/module, which shows the flag and takes a
// login without a PIN as the user typing VESK_TEST_PAD_PIN on the pad. A process of its own: the
// card layer loads one PKCS#11 module per process, and here it is that one.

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

}  // namespace
