// Sign sessions of every family on real keys: PKCS#12 files (current and legacy), key-store keys
// behind a passphrase, and SoftHSM2 tokens (imported and on-token keys). Each session's key
// signs a digest that `openssl pkeyutl -verify` accepts.

#include <vesk/signsession.h>
#include <vesk/smartcard.h>
#include <vesk/softcert.h>
#include <vesk/x509handles.h>

#include "signsession/SignSession.h"
#include "support/TestKeyStore.h"
#include "support/TestPki.h"
#include "support/TestTokens.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using testutil::Pkcs12Spec;
using testutil::ScopedEnv;

namespace {

// ---- the PIN dialog -------------------------------------------------------------------------

enum class Answer { Right, Wrong, Decline };
// Records what answerDialog was asked and how it must answer. The single global instance below is
// shared by every test, and useDialog resets it. Its field defaults, 0 calls and reader -2, show
// that no call has happened yet.
struct DialogLog {
  Answer answer = Answer::Right;
  const char* pin = "";
  int calls = 0;
  int purpose = 0;
  int reader = -2;
  std::string label;
  std::string certificateId;
  unsigned int capacity = 0;
};
DialogLog dialog;

// Copies the callback's inputs into the global log and increments the call count before choosing
// an answer. So the counters also change when the answer is Decline and the callback returns
// false.
bool answerDialog(CPINDialogCallbackParams* p) {
  ++dialog.calls;
  dialog.purpose = p->purpose;
  dialog.reader = p->reader;
  dialog.label = p->tokenLabel;
  dialog.certificateId = p->certificateId;
  dialog.capacity = p->pinCapacity;
  if (dialog.answer == Answer::Decline) return false;
  // A Wrong answer always supplies "000000", whatever pin the test set.
  const char* text = dialog.answer == Answer::Right ? dialog.pin : "000000";
  // Copies at most pinCapacity - 1 bytes and leaves the buffer's last byte untouched.
  std::strncpy(p->pin, text, p->pinCapacity - 1);
  return true;
}

// Resetting the whole log first means a test sees only the calls made after this point. The
// callback is always registered here, and `on` only sets the switch. The "absent" dialog case
// unregisters the callback afterwards itself.
void useDialog(bool on, const char* pin, Answer answer = Answer::Right) {
  dialog = DialogLog{};
  dialog.pin = pin;
  dialog.answer = answer;
  SC_SetPINDialogCallbackFunc(answerDialog);
  SC_SetUsePINDialogCallback(on ? 1 : 0);
}

// ---- signing through the registry, judged by openssl ----------------------------------------

std::string sha256(const std::string& data) {
  // Sized for the 32-byte SHA-256 output. EVP_Digest stores the actual length in n.
  unsigned char md[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  return std::string(md, md + n);
}

// The session's key signs `digest` (SHA-256) the way a signing family would.
std::string signDigest(void* handle, const std::string& digest) {
  // Returns an empty string for a handle the registry does not know. It also returns an empty
  // string when any signing step fails, and opensslAccepts then rejects the result.
  const std::shared_ptr<const vesk::SignSession> s = vesk::findSignSession(handle);
  if (!s) return {};
  std::vector<unsigned char> sig;
  const auto* in = reinterpret_cast<const unsigned char*>(digest.data());
  // For a software key, setting SHA-256 as the signature digest makes EVP sign `digest` as an
  // already computed hash. The first EVP_PKEY_sign call, with a null buffer, only reports the
  // largest size. The second call shrinks `sig` to the real length, which can be shorter.
  if (EVP_PKEY* key = s->softwareKey()) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t n = 0;
    if (EVP_PKEY_sign_init(ctx) > 0 && EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) > 0 &&
        EVP_PKEY_sign(ctx, nullptr, &n, in, digest.size()) > 0) {
      sig.resize(n);
      if (EVP_PKEY_sign(ctx, sig.data(), &n, in, digest.size()) > 0) sig.resize(n);
    }
    EVP_PKEY_CTX_free(ctx);
    return std::string(sig.begin(), sig.end());
  }
  // CKM_RSA_PKCS signs the bytes it is handed as they are. So the fixed prefix is joined to the
  // digest here, and the token signs 19 + 32 = 51 bytes.
  if (s->tokenKey->keyType() == CKK_RSA) {
    static const unsigned char prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                           0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    std::string info(reinterpret_cast<const char*>(prefix), sizeof prefix);
    info += digest;
    CK_MECHANISM m{CKM_RSA_PKCS, nullptr, 0};
    if (s->tokenKey->sign(m, reinterpret_cast<const unsigned char*>(info.data()), info.size(), sig) !=
        VESK_OK)
      return {};
    return std::string(sig.begin(), sig.end());
  }
  CK_MECHANISM m{CKM_ECDSA, nullptr, 0};
  // An odd-length answer cannot be split into two equal halves, so it counts as a failure.
  if (s->tokenKey->sign(m, in, digest.size(), sig) != VESK_OK || sig.size() % 2) return {};
  // The token gives r and s side by side; openssl reads the DER form.
  ECDSA_SIG* ecdsa = ECDSA_SIG_new();
  // For example, a 64-byte answer yields r and s of 32 bytes each, read as big-endian numbers.
  const size_t half = sig.size() / 2;
  // ECDSA_SIG_set0 takes ownership of both BIGNUMs, and ECDSA_SIG_free below releases them.
  ECDSA_SIG_set0(ecdsa, BN_bin2bn(sig.data(), static_cast<int>(half), nullptr),
                 BN_bin2bn(sig.data() + half, static_cast<int>(half), nullptr));
  unsigned char* der = nullptr;
  // With `der` null, i2d_ECDSA_SIG allocates the output. That buffer is released with OPENSSL_free
  // once it has been copied into `out`.
  const int n = i2d_ECDSA_SIG(ecdsa, &der);
  std::string out(der, der + n);
  OPENSSL_free(der);
  ECDSA_SIG_free(ecdsa);
  return out;
}

// Writes the certificate, digest and signature to a temporary folder and extracts the
// certificate's public key to PEM. The result is false if that extraction fails. `-pkeyopt
// digest:sha256` makes pkeyutl treat the input file as a SHA-256 digest rather than data to hash.
// The result is the success of the verify command.
bool opensslAccepts(const std::string& certDer, const std::string& digest, const std::string& signature) {
  testutil::TempDir dir;
  testutil::writeFile(dir.file("cert.der"), certDer);
  testutil::writeFile(dir.file("digest"), digest);
  testutil::writeFile(dir.file("sig"), signature);
  bool ok = false;
  testutil::writeFile(
      dir.file("pub.pem"),
      testutil::openssl({"x509", "-inform", "DER", "-in", dir.file("cert.der"), "-pubkey", "-noout"}, &ok));
  if (!ok) return false;
  testutil::openssl({"pkeyutl", "-verify", "-pubin", "-inkey", dir.file("pub.pem"), "-in", dir.file("digest"),
                     "-sigfile", dir.file("sig"), "-pkeyopt", "digest:sha256"},
                    &ok);
  return ok;
}

// Returns the DER certificate that the session holds, or an empty string when the handle is not
// registered.
std::string sessionCertificate(void* handle) {
  const auto s = vesk::findSignSession(handle);
  return s ? std::string(s->certificate.begin(), s->certificate.end()) : std::string();
}

std::string derOf(const std::string& pemPath) {
  return testutil::openssl({"x509", "-in", pemPath, "-outform", "DER"});
}

class SignSessions : public testutil::CardTest {
 protected:
  // Builds the key store for the passphrase tests. It holds a-locked.p12 (password "geheim", with
  // the inter and root chain), b-open.p12 (signer-ec, no password) and c-legacy.p12 (written by
  // openssl -legacy under a non-ASCII password). The key-store tests address these as entries 0, 1
  // and 2.
  void SetUp() override {
    CardTest::SetUp();
    Pkcs12Spec locked;
    locked.password = "geheim";
    locked.chain = {"inter", "root"};
    ks.addKeyFile("a-locked.p12", locked);
    Pkcs12Spec open;
    open.cert = open.key = "signer-ec";
    ks.addKeyFile("b-open.p12", open);
    bool ok = false;
    testutil::openssl(
        {"pkcs12", "-export", "-legacy", "-in", testutil::pkiPath("signer-ec.pem"), "-inkey",
         testutil::pkiPath("signer-ec.key"), "-out", ks.path("my", "c-legacy.p12"), "-passout", "pass:Grüße"},
        &ok);
    ASSERT_TRUE(ok);
  }
  // Switches the dialog off and unregisters answerDialog, so later tests do not find the global
  // callback still active.
  void TearDown() override {
    SC_SetUsePINDialogCallback(0);
    SC_SetPINDialogCallbackFunc(nullptr);
  }
  testutil::TestKeyStore ks;
};

TEST_F(SignSessions, EachKindOpensAndItsKeySigns) {
  // Points VESKAPI_KEYSTORE at the fixture's key store for this test only. The key-store openers
  // depend on this variable.
  ScopedEnv root("VESKAPI_KEYSTORE", ks.root().c_str());
  const std::string onboard = derOf(testutil::useTestTokens().onboardCertificatePem);
  const struct {
    const char* title;
    std::function<void*()> open;
    std::string certificate;
  } cases[] = {
      {"pkcs12 with pin entry",
       [&] {
         return OpenSignSessionWithPINSSL(-1, -1, "", ks.path("my", "a-locked.p12").c_str(), "geheim", 0);
       },
       testutil::pkiDer("signer")},
      {"legacy pkcs12, silent, the PIN as password",
       [&] {
         return OpenSignSessionSSL(-1, -1, "", ks.path("my", "c-legacy.p12").c_str(), nullptr, "Grüße");
       },
       testutil::pkiDer("signer-ec")},
      {"token, imported RSA key",
       [&] { return OpenSignSessionSSL(cardA, 0, "01", nullptr, nullptr, testutil::kPinA); },
       testutil::pkiDer("signer")},
      {"token, key generated on it",
       [&] { return OpenSignSessionSSL(cardA, 1, "02", nullptr, nullptr, testutil::kPinA); }, onboard},
      {"token, by index", [&] { return OpenSignSessionSSL(cardB, 0, "", nullptr, nullptr, testutil::kPinB); },
       testutil::pkiDer("signer-ec")},
      {"token, PIN from the dialog",
       [&] {
         useDialog(true, testutil::kPinB);
         return OpenSignSessionWithPINSSL(cardB, 0, "01", nullptr, nullptr, 0);
       },
       testutil::pkiDer("signer-ec")},
      {"key store, passphrase from the dialog",
       [&] {
         useDialog(true, "geheim");
         return OpenSignSessionWithPINEx(0, 1);
       },
       testutil::pkiDer("signer")},
      {"key store, legacy file, passphrase from the dialog",
       [&] {
         useDialog(true, "Grüße");
         return OpenSignSessionWithPINEx(2, 1);
       },
       testutil::pkiDer("signer-ec")},
      {"key store, no passphrase", [&] { return OpenSignSessionEx(1, 1, 0); }, testutil::pkiDer("signer-ec")},
  };
  const std::string digest = sha256("sign me");
  // Alternates between the two close functions from case to case, so each family is closed at
  // least once by each. A second close must fail with VESK_E_ARGUMENT, and the registry must no
  // longer find the handle.
  bool closeWithSsl = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The dialog cases register answerDialog inside their lambda, so the callback is only set when
    // the case is opened.
    void* handle = c.open();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(sessionCertificate(handle), c.certificate);
    EXPECT_TRUE(opensslAccepts(c.certificate, digest, signDigest(handle, digest)));
    // Either close takes a handle of any family.
    EXPECT_EQ(closeWithSsl ? CloseSignSessionSSL(handle) : CloseSignSession(handle), VESK_OK);
    EXPECT_EQ(CloseSignSessionSSL(handle), VESK_E_ARGUMENT);
    EXPECT_EQ(vesk::findSignSession(handle), nullptr);
    closeWithSsl = !closeWithSsl;
  }
}

TEST_F(SignSessions, KeyStoreSessionKeepsTheChainAndTheHashAlgorithm) {
  ScopedEnv root("VESKAPI_KEYSTORE", ks.root().c_str());
  // Entry 0 is a-locked.p12. Its passphrase is asked with reader -1 and the file name as the
  // label. The two entries in `others` are the inter and root certificates added in SetUp.
  useDialog(true, "geheim");
  void* handle = OpenSignSessionWithPINEx(0, 3);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(dialog.purpose, VESK_PIN_PURPOSE_PASSPHRASE);
  EXPECT_EQ(dialog.reader, -1);
  EXPECT_EQ(dialog.label, "a-locked.p12");
  const auto s = vesk::findSignSession(handle);
  EXPECT_EQ(s->kind, vesk::SessionKind::KeyStore);
  EXPECT_EQ(s->signHashAlgo, 3);
  EXPECT_EQ(s->others.size(), 2u);
  EXPECT_EQ(CloseSignSession(handle), VESK_OK);
}

// Each case sets whether the dialog switch is on and whether a callback is registered. It also
// gives how the callback answers, whether the session should open, and how often the callback must
// be called.
struct DialogCase {
  const char* title;
  bool switchOn;
  bool registered;
  Answer answer;
  bool opens;
  int calls;
};

class PinDialog : public SignSessions, public ::testing::WithParamInterface<DialogCase> {};

// With the switch off or no callback registered, the open fails without asking at all. Only when
// the callback was called are its inputs checked: the login purpose, card b's reader and label,
// certificate id "01", and a capacity of VESK_PIN_CAPACITY.
TEST_P(PinDialog, CardLoginAsksTheCallback) {
  const DialogCase& c = GetParam();
  useDialog(c.switchOn, testutil::kPinB, c.answer);
  if (!c.registered) SC_SetPINDialogCallbackFunc(nullptr);
  void* handle = OpenSignSessionWithPINSSL(cardB, 0, "01", nullptr, nullptr, 0);
  EXPECT_EQ(handle != nullptr, c.opens);
  EXPECT_EQ(dialog.calls, c.calls);
  if (c.calls) {
    EXPECT_EQ(dialog.purpose, VESK_PIN_PURPOSE_LOGIN);
    EXPECT_EQ(dialog.reader, cardB);
    EXPECT_EQ(dialog.label, "vesk-card-b");
    EXPECT_EQ(dialog.certificateId, "01");
    EXPECT_EQ(dialog.capacity, static_cast<unsigned>(VESK_PIN_CAPACITY));
  }
  if (handle) {
    EXPECT_EQ(CloseSignSessionSSL(handle), VESK_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PinDialog,
                         ::testing::Values(DialogCase{"right", true, true, Answer::Right, true, 1},
                                           DialogCase{"wrong", true, true, Answer::Wrong, false, 1},
                                           DialogCase{"declined", true, true, Answer::Decline, false, 1},
                                           DialogCase{"switched_off", false, true, Answer::Right, false, 0},
                                           DialogCase{"absent", true, false, Answer::Right, false, 0}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST_F(SignSessions, Refusals) {
  ScopedEnv root("VESKAPI_KEYSTORE", ks.root().c_str());
  // Every opener runs while the array is built, before the loop checks anything. Because none of
  // them may open, there is nothing to close afterwards.
  const struct {
    const char* title;
    void* handle;
  } cases[] = {
      {"reader -1 without a file", OpenSignSessionWithPINSSL(-1, -1, "", nullptr, "geheim", 0)},
      {"reader -1, empty file name", OpenSignSessionSSL(-1, -1, "", "", "geheim", nullptr)},
      {"wrong password",
       OpenSignSessionWithPINSSL(-1, -1, "", ks.path("my", "a-locked.p12").c_str(), "x", 0)},
      {"reader below -1", OpenSignSessionSSL(-2, 0, "01", nullptr, nullptr, testutil::kPinA)},
      {"no such reader", OpenSignSessionSSL(40, 0, "01", nullptr, nullptr, testutil::kPinA)},
      {"unknown certificate id", OpenSignSessionSSL(cardA, 0, "7F", nullptr, nullptr, testutil::kPinA)},
      {"a CA certificate without key", OpenSignSessionSSL(cardB, 1, "0A", nullptr, nullptr, testutil::kPinB)},
      {"silent without PIN", OpenSignSessionSSL(cardA, 0, "01", nullptr, nullptr, nullptr)},
      {"silent, wrong PIN", OpenSignSessionSSL(cardA, 0, "01", nullptr, nullptr, "4321")},
      {"no dialog for the card", OpenSignSessionWithPINSSL(cardA, 0, "01", nullptr, nullptr, 0)},
      {"no dialog for the passphrase", OpenSignSessionWithPINEx(0, 1)},
      {"protected key without passphrase", OpenSignSessionEx(0, 1, 0)},
      {"no such entry", OpenSignSessionWithPINEx(9, 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.handle, nullptr) << c.title;
}

TEST_F(SignSessions, SessionsOnOneTokenShareItsLogin) {
  testutil::TempDir dir;
  ASSERT_EQ(SC_InitLogging(dir.file("card.log").c_str(), 3), 1);
  // The first session logs card a in with its PIN. The second session, on another key of the same
  // token, opens with a null PIN only because that login is still held.
  void* first = OpenSignSessionSSL(cardA, 0, "01", nullptr, nullptr, testutil::kPinA);
  ASSERT_NE(first, nullptr);
  // Logged in already: the second session joins without a PIN.
  void* second = OpenSignSessionSSL(cardA, 1, "02", nullptr, nullptr, nullptr);
  ASSERT_NE(second, nullptr);
  // Closing one of the two sessions keeps the login. Closing the last one logs out, so the
  // following PIN-less open must fail.
  EXPECT_EQ(CloseSignSession(first), VESK_OK);
  const std::string digest = sha256("still logged in");
  EXPECT_TRUE(opensslAccepts(sessionCertificate(second), digest, signDigest(second, digest)));
  EXPECT_EQ(CloseSignSessionSSL(second), VESK_OK);
  // The last close logged out: without a PIN nothing opens now.
  EXPECT_EQ(OpenSignSessionSSL(cardA, 0, "01", nullptr, nullptr, nullptr), nullptr);

  useDialog(true, testutil::kPinB);
  void* third = OpenSignSessionWithPINSSL(cardB, 0, "01", nullptr, nullptr, 0);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(CloseSignSession(third), VESK_OK);
  // Lowering the level before reading the log matches the other tests. The log must name the login
  // but contain neither PIN.
  SC_SetLogLevel(0);
  const std::string log = testutil::readFile(dir.file("card.log"));
  EXPECT_NE(log.find("logged in on reader"), std::string::npos);
  for (const char* secret : {testutil::kPinA, testutil::kPinB})
    EXPECT_EQ(log.find(secret), std::string::npos);
}

TEST_F(SignSessions, CallerIsServiceStillTakesAGivenPin) {
  // The service flag is cleared before the assertion. A failed open then cannot leave the flag set
  // for later tests.
  SC_SetCallerIsServiceSSL(1);
  void* handle = OpenSignSessionSSL(cardA, 0, "01", nullptr, nullptr, testutil::kPinA);
  SC_SetCallerIsServiceSSL(0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(CloseSignSession(handle), VESK_OK);
}

}  // namespace
