#ifndef VESKAPI_TESTS_SUPPORT_TESTTOKENS_H
#define VESKAPI_TESTS_SUPPORT_TESTTOKENS_H

// The SoftHSM2 tokens of tests/pki/make-tokens.sh, made by its script once and copied into a
// folder of this process: logins and PIN changes of one test program never reach another.

#include <veskapi/core/PINDialogEventHandler.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The tokens' PINs, and one that none of them has (distinctive enough to be looked for in logs).
inline constexpr const char* kPinA = "1234";
inline constexpr const char* kPinB = "555777";
inline constexpr const char* kPinC = "246810";
inline constexpr const char* kWrongPin = "975313";

// Card c's keys in list order (by CKA_ID): two that ask for the PIN before every use, and an
// ordinary one.
struct CardCKey {
  const char* id;     // the certificate id text
  const char* label;  // the key's label; its certificate is TestTokens::pem(label)
  bool everyUse;      // CKA_ALWAYS_AUTHENTICATE
};
inline constexpr CardCKey kCardCKeys[] = {
    {"01", "qes-rsa", true}, {"02", "qes-ec", true}, {"03", "auth-rsa", false}};

// The SHA-256 digest of `data`, by the openssl tool.
std::string sha256Digest(const std::string& data);
// SignHashRawSSL of a SHA-256 digest with `session`, whose key is the on-token key `label` (RSA:
// PKCS#1 v1.5): the code, and the signature into `signature`. Safe on any thread.
int signDigestRaw(void* session, const std::string& label, const std::string& digest, std::string* signature);
// Whether openssl accepts `signature` as one of signDigestRaw's by the key `label`.
bool rawSignatureVerifies(const std::string& label, const std::string& digest, const std::string& signature);

// A silent session (OpenSignSessionSSL) on one of card c's keys, with a PIN.
struct PinAttempt {
  CardCKey key{};
  const char* pin = nullptr;
  void* session = nullptr;  // what the call gave
};
// Every combination of card c's keys and the PINs `pins`, `copies` times over.
std::vector<PinAttempt> pinAttempts(const std::vector<const char*>& pins, int copies);
// Makes every attempt on `reader` at once, each on a thread of its own (runTogether).
void openTogether(int reader, std::vector<PinAttempt>& attempts);

// A login to the token of `reader` made past the card layer, as another application in the
// process would make it: a session of its own on the module the layer loaded
// (VESKAPI_PKCS11_MODULE), logged in with `pin`. It logs out and closes when it goes. Make it
// after the layer has loaded the module.
class ForeignLogin {
 public:
  ForeignLogin(int reader, const char* pin);
  ~ForeignLogin();
  ForeignLogin(const ForeignLogin&) = delete;
  ForeignLogin& operator=(const ForeignLogin&) = delete;
  unsigned long result() const { return m_result; }  // what C_Login answered (CKR_OK: 0)

  // Changes the user PIN of the token of `reader` past the card layer, as another application
  // would; what C_SetPIN answered.
  static unsigned long changePin(int reader, const char* oldPin, const char* newPin);

 private:
  void* m_functions = nullptr;
  unsigned long m_session = 0;
  unsigned long m_result = ~0ul;
};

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
