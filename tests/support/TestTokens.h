#ifndef VESKAPI_TESTS_SUPPORT_TESTTOKENS_H
#define VESKAPI_TESTS_SUPPORT_TESTTOKENS_H

// The SoftHSM2 tokens of tests/pki/make-tokens.sh, made by its script once and copied into a
// folder of this process: logins and PIN changes of one test program never reach another.

#include <veskapi/core/PINDialogEventHandler.h>

#include <gtest/gtest.h>

#include <string>

namespace testutil {

struct TestTokens {
  std::string dir;                    // the process's copy (softhsm2.conf and tokens/)
  std::string module;                 // the PKCS#11 module
  std::string onboardCertificatePem;  // the certificate of card a's on-token EC key
  std::string made;                   // the script's folder: <label>.pem for each on-token key
  // The certificate (PEM file, DER bytes) of the on-token key with label `label` ("qes-rsa").
  std::string pem(const std::string& label) const { return made + "/" + label + ".pem"; }
  std::string der(const std::string& label) const;
};

// Makes the copy the first time and points SOFTHSM2_CONF and VESKAPI_PKCS11_MODULE at it. Call it
// before anything loads the PKCS#11 module: the module reads its configuration once.
const TestTokens& useTestTokens();

// The reader (card-layer index) whose token holds the certificate with these DER bytes; -1 when
// none does. SoftHSM2 puts tokens into slots of random numbers, so tests find them this way.
int readerWithCertificate(const std::string& der);

// The tokens' PINs.
inline constexpr const char* kPinA = "1234";
inline constexpr const char* kPinB = "555777";
inline constexpr const char* kPinC = "246810";

// Tests on the tokens: the copy is made before the first test, and each test knows its readers.
class CardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { useTestTokens(); }
  void SetUp() override;
  int cardA = -1;  // vesk-card-a (signer, onboard-ec)
  int cardB = -1;  // vesk-card-b (signer-ec, inter)
  int cardC = -1;  // vesk-card-c (qes-rsa and qes-ec: PIN before every use; auth-rsa)
};

// A PIN dialog handler that answers every request with one PIN and counts the requests.
class FixedPinHandler : public veskapi::core::CPINDialogEventHandler {
 public:
  explicit FixedPinHandler(const char* pin) : m_pin(pin) {}
  bool onPINDialog(CPINDialogCallbackParams* params) override;
  int calls = 0;
  std::string label;  // the token label of the last request

 private:
  const char* m_pin;
};

}  // namespace testutil

#endif
