// Cards, readers and modules that misbehave: the tokens of tests/pki/make-tokens.sh seen through
// tests/cardfaults/module, which answers one PKCS#11 call wrongly as VESK_TEST_CARD_FAULT asks
// (a signature value that does not verify, a length that is not believed, a size that overstates
// the signature as PKCS#11 allows, a failure code, a login or session refused, a listing that
// repeats, over-claims, refuses a value or gives one that is no certificate, a list of readers
// that never settles) or breaks its own function list (VESK_TEST_CARD_LOAD). A process of its
// own: the card layer loads one module per process.
//
// Each signing fault costs that call alone: its own code and the reason in the status and the
// library's log, no output, the input as it was (also in place); the next signature on the same
// session and on another session of the token opened before the fault goes through and verifies
// with pdfsig or openssl. Faults of the module's start and of the first listing of the tokens
// run in a child process each (a death test), as the module and the token's list are read once
// per process.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DecryptInput.h>
#include <veskapi/core/DecryptResult.h>
#include <veskapi/core/SignHashInput.h>
#include <veskapi/core/SignHashResult.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureProvider.h>

#include <vesk/rawkey.h>
#include <vesk/signing.h>
#include <vesk/signsession.h>
#include <vesk/smartcard.h>

#include "support/LogLines.h"
#include "support/TestCms.h"
#include "support/TestKeyStore.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestTokens.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testutil::fileExists;
using testutil::kPinC;
using testutil::readFile;
using testutil::U;
using testutil::writeFile;
using veskapi::core::CCertRaw;
using veskapi::core::CDecryptInput;
using veskapi::core::CDecryptResult;
using veskapi::core::CSignatureDescriptor;
using veskapi::core::CSignatureProvider;
using veskapi::core::CSignatureStatus;
using veskapi::core::CSignHashInput;
using veskapi::core::CSignHashResult;
using veskapi::core::CSignSession;
using veskapi::core::SIG_HASH_SHA256;
using veskapi::core::SP_EMBEDDED;

namespace {

// Built beside the test programs (tests/CMakeLists.txt).
#define VESKAPI_TEST_FAULT_MODULE VESKAPI_TEST_BINARY_DIR "/libvesk_test_fault_module.so"

// Card c's keys in list order (by CKA_ID): two that ask for the PIN before every use, and an
// ordinary one.
enum CardKey { QesRsa = 0, QesEc = 1, AuthRsa = 2 };
const char* const kLabels[] = {"qes-rsa", "qes-ec", "auth-rsa"};
const char* const kKeyNames[] = {"always_rsa", "always_ec", "rsa"};

enum class Road { Pdf, Detached, InPlace, Raw };
const char* const kRoadNames[] = {"pdf", "detached", "in_place", "raw"};

// The SHA-256 digest of what the raw signatures sign, by the openssl tool.
const std::string& contractDigest() {
  static const std::string digest = testutil::sha256Digest("Kaufvertrag");
  return digest;
}

// A blank one-page PDF written by qpdf, once in a process.
const std::string& blankPdf() {
  static testutil::TempDir* dir = new testutil::TempDir;
  static const std::string path = testutil::onePagePdf(dir->path());
  return path;
}

// OpenSSL's verdict on a raw signature of contractDigest() by card c's key (RSA: PKCS#1 v1.5).
bool rawVerifies(CardKey key, const std::string& signature) {
  const std::string pem = readFile(testutil::useTestTokens().pem(kLabels[key]));
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                   X509_free);
  EVP_PKEY* pub = cert ? X509_get0_pubkey(cert.get()) : nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      pub ? EVP_PKEY_CTX_new(pub, nullptr) : nullptr, EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0) return false;
  if (key != QesEc && EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) <= 0) return false;
  const std::string& digest = contractDigest();
  return EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(digest.data()),
                         digest.size()) == 1;
}

// The C_Sign calls the module saw, without a buffer (size queries) and with one.
int signCalls(bool withBuffer) {
  void* module = ::dlopen(VESKAPI_TEST_FAULT_MODULE, RTLD_NOW | RTLD_NOLOAD);
  if (!module) return -1;
  auto count = reinterpret_cast<int (*)(int)>(::dlsym(module, "vesk_test_sign_calls"));
  const int n = count ? count(withBuffer ? 1 : 0) : -1;
  ::dlclose(module);
  return n;
}

class CardFaults : public testutil::CardTest {
 protected:
  static void SetUpTestSuite() {
    testutil::useTestTokens();
    ::setenv("VESKAPI_PKCS11_MODULE", VESKAPI_TEST_FAULT_MODULE, 1);
  }
  void SetUp() override {
    ::unsetenv("VESK_TEST_CARD_FAULT");
    CardTest::SetUp();
    provider.SetSignCSPMode_TalvoreCSP(cardC, 0, 0);
    writeFile(dir.file("bundle.pem"), testutil::pkiPem("root") + testutil::pkiPem("inter"));
    writeFile(dir.file("contract.txt"), "Kaufvertrag");
  }
  void TearDown() override {
    ::unsetenv("VESK_TEST_CARD_FAULT");
    // The last session closed logs the token out, so the next test's sessions log in anew.
    for (Opened& o : opened) provider.CloseSignSession(o.session);
  }

  struct Opened {
    std::unique_ptr<CCertRaw> cert;
    CSignSession* session = nullptr;
  };

  // A silent session on card c's key with the card's PIN.
  Opened& open(CardKey key) {
    opened.emplace_back();
    Opened& o = opened.back();
    o.cert.reset(provider.GetCertificate(cardC, key));
    EXPECT_TRUE(o.cert);
    if (o.cert) o.session = provider.OpenSignSessionSilent(o.cert.get(), U(kPinC));
    return o;
  }

  // One signature on `road` with `o`'s key into `out` (a PDF in place: `out` is the input as
  // well); the status. The input of the other roads is in.pdf or contract.txt.
  CSignatureStatus sign(Road road, Opened& o, const std::string& out, std::string* raw = nullptr) {
    if (road == Road::Raw) {
      std::string digest = contractDigest();
      CSignHashInput input(reinterpret_cast<unsigned char*>(digest.data()),
                           static_cast<uint32_t>(digest.size()), SIG_HASH_SHA256, 0);
      CSignHashResult result;
      CSignatureStatus status = provider.SignHash(&input, o.cert.get(), &result, o.session);
      const unsigned char* value = result.GetSignatureData();
      if (raw)
        *raw = value ? std::string(reinterpret_cast<const char*>(value), result.GetSignatureSize())
                     : std::string();
      return status;
    }
    CSignatureDescriptor d;
    d.setSignatureHashAlgo(SIG_HASH_SHA256);
    std::string in = dir.file("contract.txt");
    if (road == Road::Pdf) in = pdf();
    if (road == Road::InPlace) in = out;
    if (road != Road::Detached) d.setProperties(SP_EMBEDDED);
    return provider.SignDocument(U(in), U(out), &d, o.cert.get(), o.session);
  }

  // The blank one-page PDF that the roads sign, this test's copy.
  const std::string& pdf() {
    if (blank.empty()) {
      blank = dir.file("in.pdf");
      writeFile(blank, readFile(blankPdf()));
    }
    return blank;
  }

  // What pdfsig or openssl says of a signature that sign() reported made.
  bool verifies(Road road, CardKey key, const std::string& out, const std::string& raw) {
    if (road == Road::Raw) return rawVerifies(key, raw);
    if (road != Road::Detached) return testutil::validPdfSignatures(out) == 1;
    return testutil::opensslVerifiesDetached(out, dir.file("contract.txt"), dir.file("bundle.pem"));
  }

  testutil::TempDir dir;
  CSignatureProvider provider{U("test")};
  std::deque<Opened> opened;  // references to its elements stay valid as it grows
  std::string blank;
};

// ---- one fault of a signature, on every road

struct FaultCase {
  std::string name;
  std::string fault;  // VESK_TEST_CARD_FAULT
  CardKey key;
  Road road;
  int code;
  std::string reason;    // in the status's description and the library's log line
  int bufferCalls = -1;  // when 0 or more: the C_Sign calls with a buffer the fault's call made
};

std::string lines(const testutil::LogLines& log) {
  std::string all;
  for (const std::string& line : log.texts()) all += line + "\n";
  return all;
}

std::string hex(unsigned long rv) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lx", rv);
  return text;
}

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

std::vector<FaultCase> faultCases() {
  const CardKey keys[] = {AuthRsa, QesRsa, QesEc};
  const Road documents[] = {Road::Pdf, Road::Detached, Road::InPlace};
  const std::string unverified = "the card's signature does not verify against its certificate";
  std::vector<FaultCase> cases;
  auto add = [&](const std::string& name, const std::string& fault, CardKey key, Road road, int code,
                 const std::string& reason, int bufferCalls = -1) {
    cases.push_back({name + "_" + kKeyNames[key] + "_" + kRoadNames[static_cast<int>(road)], fault, key, road,
                     code, reason, bufferCalls});
  };
  // Values that are no signature of the key: each key on a road of its own per fault.
  const char* const values[] = {"zeros", "random", "other-key", "flip", "too-short"};
  for (int v = 0; v < 5; ++v)
    for (int k = 0; k < 3; ++k)
      add(std::string("value_") + values[v], std::string("C_Sign:") + values[v], keys[k],
          documents[(v + k) % 3], VESK_SC_E_SIGNATURE, unverified);
  // A value longer than the key makes (the modulus, twice the order), though the size query
  // announced it.
  for (int k = 0; k < 3; ++k)
    add("value_too_long", "C_Sign:too-long", keys[k], documents[k], VESK_SC_E_SIGNATURE,
        unverified + ": C_Sign gave " + (keys[k] == QesEc ? "128" : "320") + " bytes");
  // A size of 0 or beyond what any key makes (64 KiB), refused before a buffer is allocated for
  // it; answers that keep the operation open, on the keys that log in before each use too.
  const std::string beyond = "C_Sign: the module answered a length of ";
  add("length_size_zero", "C_Sign:size-zero", AuthRsa, Road::Detached, VESK_SIGN_E_SIGN, beyond + "0 bytes",
      0);
  add("length_size_huge", "C_Sign:size-huge", QesEc, Road::Pdf, VESK_SIGN_E_SIGN,
      beyond + "9223372036854775808 bytes", 0);
  add("length_above_bound", "C_Sign:size=65537", QesEc, Road::Detached, VESK_SIGN_E_SIGN,
      beyond + "65537 bytes, where no key's answer takes more than 65536", 0);
  add("length_buffer_too_small", "C_Sign:buffer-too-small", QesRsa, Road::InPlace, VESK_SIGN_E_SIGN,
      "C_Sign: CKR_BUFFER_TOO_SMALL", 1);
  // A second call that asks for more is made once more, with a buffer of that length, and no more
  // than once; beyond 64 KiB not at all.
  add("length_grows_ever", "C_Sign:grows-ever", AuthRsa, Road::Pdf, VESK_SIGN_E_SIGN,
      "C_Sign: CKR_BUFFER_TOO_SMALL: the card's answer is longer than it said (a buffer of 257 bytes, the "
      "module then asked for 258)",
      2);
  add("length_grows_beyond_bound", "C_Sign:grows=65537", QesRsa, Road::Detached, VESK_SIGN_E_SIGN,
      "C_Sign: CKR_BUFFER_TOO_SMALL: the card's answer is longer than it said (a buffer of 256 bytes, the "
      "module then asked for 65537)",
      1);
  add("length_beyond_buffer", "C_Sign:claims-more", AuthRsa, Road::InPlace, VESK_SIGN_E_SIGN,
      "C_Sign: the module gave 272 bytes into a buffer of 256", 1);
  // The failures a card signature meets, each on the ordinary key.
  const struct {
    unsigned long rv;
    const char* reason;
  } failures[] = {{0x32, "C_Sign: CKR_DEVICE_REMOVED: the card was removed"},
                  {0xe0, "C_Sign: CKR_TOKEN_NOT_PRESENT: there is no card in the reader"},
                  {0xb3, "C_Sign: CKR_SESSION_HANDLE_INVALID: the session with the card was lost"},
                  {0xb0, "C_Sign: CKR_SESSION_CLOSED: the session with the card was lost"},
                  {0x30, "C_Sign: CKR_DEVICE_ERROR: the card or its reader failed"},
                  {0x31, "C_Sign: CKR_DEVICE_MEMORY: the card ran out of memory"},
                  {0x101, "C_Sign: CKR_USER_NOT_LOGGED_IN: the card is not logged in"},
                  {0x6, "C_Sign: CKR_FUNCTION_FAILED: the card or its module could not do it"}};
  for (int f = 0; f < 8; ++f)
    add("failure_" + hex(failures[f].rv), "C_Sign:rv=" + hex(failures[f].rv), AuthRsa, documents[f % 3],
        VESK_SIGN_E_SIGN, failures[f].reason);
  // The login before each use of a key that asks for it, refused.
  add("context_login_expired", "C_LoginContext:rv=0xa3", QesRsa, Road::Pdf, VESK_SIGN_E_SIGN,
      "C_Login: CKR_PIN_EXPIRED: the PIN has expired");
  add("context_login_locked", "C_LoginContext:rv=0xa4", QesEc, Road::InPlace, VESK_SC_E_PIN_LOCKED,
      "C_Login: CKR_PIN_LOCKED: the PIN is locked");
  // The raw signatures (SignHash) answer the card layer's codes.
  add("value_zeros", "C_Sign:zeros", AuthRsa, Road::Raw, VESK_SC_E_SIGNATURE, unverified);
  add("value_flip", "C_Sign:flip", QesEc, Road::Raw, VESK_SC_E_SIGNATURE, unverified);
  add("value_other-key", "C_Sign:other-key", QesRsa, Road::Raw, VESK_SC_E_SIGNATURE, unverified);
  add("value_too-short", "C_Sign:too-short", QesEc, Road::Raw, VESK_SC_E_SIGNATURE, unverified);
  add("length_size-huge", "C_Sign:size-huge", QesRsa, Road::Raw, VESK_SC_E_CARD,
      "C_Sign: the module answered a length of 9223372036854775808 bytes", 0);
  add("length_above_bound", "C_Sign:size=65537", AuthRsa, Road::Raw, VESK_SC_E_CARD,
      "C_Sign: the module answered a length of 65537 bytes", 0);
  add("value_too_long", "C_Sign:too-long", AuthRsa, Road::Raw, VESK_SC_E_SIGNATURE,
      unverified + ": C_Sign gave 320 bytes, where a signature of the key takes at most 256");
  add("failure_0x32", "C_Sign:rv=0x32", AuthRsa, Road::Raw, VESK_SC_E_NO_CARD,
      "C_Sign: CKR_DEVICE_REMOVED: the card was removed");
  for (FaultCase& c : cases)
    for (char& ch : c.name)
      if (ch == '-') ch = '_';
  return cases;
}

class CardSignatureFaults : public CardFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CardSignatureFaults, CostTheCallAloneAndSayWhy) {
  const FaultCase& c = GetParam();
  Opened& used = open(c.key);
  // Another session of the token, opened before the fault: it shares the token's login.
  Opened& other = open(c.key == AuthRsa ? QesEc : AuthRsa);
  ASSERT_TRUE(used.session && used.session->isSessionOpen());
  ASSERT_TRUE(other.session && other.session->isSessionOpen());

  const std::string out = c.road == Road::InPlace ? dir.file("in-place.pdf") : dir.file("signed.out");
  if (c.road == Road::InPlace) writeFile(out, readFile(pdf()));
  const std::string input = c.road == Road::Pdf || c.road == Road::InPlace
                                ? readFile(c.road == Road::Pdf ? pdf() : out)
                                : readFile(dir.file("contract.txt"));
  {
    testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getError());
    const testutil::ScopedEnv fault("VESK_TEST_CARD_FAULT", c.fault.c_str());
    std::string raw;
    const int bufferCalls = signCalls(true);
    const CSignatureStatus status = sign(c.road, used, out, &raw);
    EXPECT_EQ(status.getErrorCode(), c.code);
    if (c.bufferCalls >= 0) {
      EXPECT_EQ(signCalls(true) - bufferCalls, c.bufferCalls);
    }
    const std::string description(status.getErrorDescription().utf8_str());
    EXPECT_NE(description.find(c.reason), std::string::npos) << description;
    EXPECT_NE(description.find(VESKAPI_TEST_FAULT_MODULE), std::string::npos) << description;
    EXPECT_EQ(description.find(kPinC), std::string::npos) << description;
    EXPECT_EQ(log.count(log4cxx::Level::ERROR_INT, c.reason), 1) << lines(log);
    for (const std::string& line : log.texts()) EXPECT_EQ(line.find(kPinC), std::string::npos) << line;
    EXPECT_EQ(raw, "");
  }
  // Nothing written, the input as it was.
  if (c.road == Road::InPlace) {
    EXPECT_EQ(readFile(out), input);
  } else if (c.road != Road::Raw) {
    EXPECT_FALSE(fileExists(out));
    EXPECT_EQ(readFile(c.road == Road::Pdf ? pdf() : dir.file("contract.txt")), input);
  }

  // The token is as usable as before: the same session signs, and so does the other one.
  std::string raw;
  const CSignatureStatus again = sign(c.road, used, out, &raw);
  ASSERT_EQ(again.getErrorCode(), 0) << std::string(again.getErrorDescription().utf8_str());
  EXPECT_TRUE(verifies(c.road, c.key, out, raw));
  const CardKey otherKey = c.key == AuthRsa ? QesEc : AuthRsa;
  ASSERT_EQ(sign(Road::Raw, other, "", &raw).getErrorCode(), 0);
  EXPECT_TRUE(verifies(Road::Raw, otherKey, "", raw));
}

INSTANTIATE_TEST_SUITE_P(Card, CardSignatureFaults, ::testing::ValuesIn(faultCases()),
                         [](const auto& info) { return info.param.name; });

// ---- the size query and the signature

TEST_F(CardFaults, OneSizeQueryThenOneSignatureIntoItsBuffer) {
  for (CardKey key : {AuthRsa, QesRsa, QesEc}) {
    Opened& o = open(key);
    const int queries = signCalls(false), calls = signCalls(true);
    std::string raw;
    ASSERT_EQ(sign(Road::Raw, o, "", &raw).getErrorCode(), 0) << kLabels[key];
    EXPECT_EQ(signCalls(false) - queries, 1) << kLabels[key];
    EXPECT_EQ(signCalls(true) - calls, 1) << kLabels[key];
    EXPECT_TRUE(verifies(Road::Raw, key, "", raw)) << kLabels[key];
  }
}

// A size query may answer more than the signature takes: the buffer has the answered size, the
// signature the length the signing call gives, and it verifies. A second call that asks for more
// is made once more into a buffer of what it asked for.
struct SizeCase {
  std::string name;
  std::string fault;
  CardKey key;
  Road road;
  int bufferCalls;
  unsigned long buffer;  // the size of the last buffer given to C_Sign
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class CardSizeAnswers : public CardFaults, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(CardSizeAnswers, SignIntoTheAnsweredBufferAndVerify) {
  const SizeCase& c = GetParam();
  Opened& o = open(c.key);
  const std::string out = c.road == Road::InPlace ? dir.file("in-place.pdf") : dir.file("signed.out");
  if (c.road == Road::InPlace) writeFile(out, readFile(pdf()));
  const int queries = signCalls(false), calls = signCalls(true);
  std::string raw;
  {
    const testutil::ScopedEnv fault("VESK_TEST_CARD_FAULT", c.fault.c_str());
    const CSignatureStatus status = sign(c.road, o, out, &raw);
    ASSERT_EQ(status.getErrorCode(), 0) << std::string(status.getErrorDescription().utf8_str());
  }
  EXPECT_EQ(signCalls(false) - queries, 1);
  EXPECT_EQ(signCalls(true) - calls, c.bufferCalls);
  void* module = ::dlopen(VESKAPI_TEST_FAULT_MODULE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_TRUE(module);
  const auto lastBuffer = reinterpret_cast<unsigned long (*)()>(::dlsym(module, "vesk_test_last_buffer"));
  ASSERT_TRUE(lastBuffer);
  EXPECT_EQ(lastBuffer(), c.buffer);
  ::dlclose(module);
  EXPECT_TRUE(verifies(c.road, c.key, out, raw));
}

INSTANTIATE_TEST_SUITE_P(
    Card, CardSizeAnswers,
    ::testing::Values(SizeCase{"rsa_257_raw", "C_Sign:size=257", AuthRsa, Road::Raw, 1, 257},
                      SizeCase{"rsa_512_pdf", "C_Sign:size=512", QesRsa, Road::Pdf, 1, 512},
                      SizeCase{"rsa_4096_detached", "C_Sign:size=4096", AuthRsa, Road::Detached, 1, 4096},
                      SizeCase{"rsa_65536_in_place", "C_Sign:size=65536", QesRsa, Road::InPlace, 1, 65536},
                      SizeCase{"ec_72_raw", "C_Sign:size=72", QesEc, Road::Raw, 1, 72},
                      SizeCase{"ec_128_detached", "C_Sign:size=128", QesEc, Road::Detached, 1, 128},
                      SizeCase{"rsa_asks_512_raw", "C_Sign:grows=512", AuthRsa, Road::Raw, 2, 512},
                      SizeCase{"ec_asks_72_pdf", "C_Sign:grows=72", QesEc, Road::Pdf, 2, 72}),
    [](const auto& info) { return info.param.name; });

// ---- logins refused

struct LoginCase {
  std::string name;
  std::string fault;   // VESK_TEST_CARD_FAULT while the session opens
  std::string reason;  // in the opening's log line and in every later signature's description
};

void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }

class CardLoginFaults : public CardFaults, public ::testing::WithParamInterface<LoginCase> {};

// The session that did not open keeps why: every signature asked on it later, on any road and on
// another thread, fails with that cause in its description and the library's log.
TEST_P(CardLoginFaults, NoSessionAndEverySignatureOnItSaysWhy) {
  const LoginCase& c = GetParam();
  opened.emplace_back();
  Opened& refused = opened.back();
  refused.cert.reset(provider.GetCertificate(cardC, AuthRsa));
  ASSERT_TRUE(refused.cert);
  {
    testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getError());
    const testutil::ScopedEnv set("VESK_TEST_CARD_FAULT", c.fault.c_str());
    refused.session = provider.OpenSignSessionSilent(refused.cert.get(), U(kPinC));
    ASSERT_TRUE(refused.session);
    EXPECT_FALSE(refused.session->isSessionOpen());
    EXPECT_EQ(log.count(log4cxx::Level::ERROR_INT, c.reason), 1) << lines(log);
    for (const std::string& line : log.texts()) EXPECT_EQ(line.find(kPinC), std::string::npos) << line;
  }
  const std::string cause = "the sign session did not open: ";
  auto expectCause = [&](const CSignatureStatus& status, int code, const char* what) {
    EXPECT_EQ(status.getErrorCode(), code) << what;
    const std::string description(status.getErrorDescription().utf8_str());
    EXPECT_NE(description.find(cause), std::string::npos) << what << ": " << description;
    EXPECT_NE(description.find(c.reason), std::string::npos) << what << ": " << description;
    EXPECT_NE(description.find(VESKAPI_TEST_FAULT_MODULE), std::string::npos) << what << ": " << description;
    EXPECT_EQ(description.find(kPinC), std::string::npos) << what << ": " << description;
  };
  const struct {
    Road road;
    int code;
  } roads[] = {
      {Road::Pdf, VESK_SIGN_E_KEY}, {Road::Detached, VESK_SIGN_E_KEY}, {Road::Raw, VESK_RAW_E_NO_SESSION}};
  for (const auto& r : roads) {
    testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getError());
    const std::string out = dir.file("refused.out");
    expectCause(sign(r.road, refused, out), r.code, kRoadNames[static_cast<int>(r.road)]);
    EXPECT_EQ(log.count(log4cxx::Level::ERROR_INT, c.reason), 1) << lines(log);
    EXPECT_FALSE(fileExists(out));
  }
  std::string block(256, '\x01');
  CDecryptInput input(reinterpret_cast<unsigned char*>(block.data()), static_cast<uint32_t>(block.size()),
                      false);
  CDecryptResult plain;
  expectCause(provider.RSADecrypt(&input, refused.cert.get(), &plain, refused.session), VESK_RAW_E_NO_SESSION,
              "decryption");
  CSignatureStatus elsewhere;
  std::thread other([&] { elsewhere = sign(Road::Detached, refused, dir.file("other-thread.p7s")); });
  other.join();
  expectCause(elsewhere, VESK_SIGN_E_KEY, "another thread");

  Opened& good = open(AuthRsa);
  ASSERT_TRUE(good.session->isSessionOpen());
  ASSERT_EQ(sign(Road::Pdf, good, dir.file("good.pdf")).getErrorCode(), 0);
  EXPECT_TRUE(verifies(Road::Pdf, AuthRsa, dir.file("good.pdf"), ""));
}

INSTANTIATE_TEST_SUITE_P(
    Card, CardLoginFaults,
    ::testing::Values(
        LoginCase{"pin_incorrect", "C_Login:rv=0xa0", "C_Login: CKR_PIN_INCORRECT: the PIN is wrong"},
        LoginCase{"pin_locked", "C_Login:rv=0xa4", "C_Login: CKR_PIN_LOCKED: the PIN is locked"},
        LoginCase{"pin_expired", "C_Login:rv=0xa3",
                  "C_Login: CKR_PIN_EXPIRED: the PIN has expired and must be changed"},
        LoginCase{"card_removed", "C_Login:rv=0x32", "C_Login: CKR_DEVICE_REMOVED: the card was removed"},
        LoginCase{"no_session", "C_OpenSession:rv=0xb1",
                  "C_OpenSession: CKR_SESSION_COUNT: the card has no room for another session"}),
    [](const auto& info) { return info.param.name; });

// ---- the module's start and the first listing, each in a process of its own

// Card a lists signer and onboard-ec (its root has no CKA_ID), card b signer-ec and the issuing
// CA, card c its three keys' certificates (make-tokens.sh).
constexpr int kListedCertificates = 7;
// How a line names card c's certificate of auth-rsa and the card: the object's handle, label and
// id, the token's label, the reader (its slot's description) and the module.
const std::string kAuthRsaObject = "certificate object [0-9]+, label \"auth-rsa\", ID 03";
const std::string kCardC = " of the token \"vesk-card-c\" in reader \"[^\"]+\" \\(module [^ ]*fault[^ ]*\\)";

struct StartCase {
  std::string name;
  const char* variable;  // VESK_TEST_CARD_LOAD or VESK_TEST_CARD_FAULT
  const char* value;
  std::string expected;  // a pattern of what the child reports
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class CardModuleStart : public ::testing::TestWithParam<StartCase> {
 protected:
  static void SetUpTestSuite() {
    testutil::useTestTokens();
    ::setenv("VESKAPI_PKCS11_MODULE", VESKAPI_TEST_FAULT_MODULE, 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// The card layer's log lines as "platform: <line>", without their time stamps.
std::string platformLogLines(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t space = line.find(' ');
    out += "platform: " + (space == std::string::npos ? line : line.substr(space + 1)) + "\n";
    at = end + 1;
  }
  return out;
}

// In the child: the fault, then what a client sees of the readers, their certificates and a
// session, the library's log lines and the card layer's.
[[noreturn]] void reportStart(const StartCase& c) {
  ::setenv(c.variable, c.value, 1);
  char platformLog[] = "/tmp/vesk-card-log-XXXXXX";
  const int fd = ::mkstemp(platformLog);
  if (fd >= 0) ::close(fd);
  SC_InitLogging(platformLog, 1);
  testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getWarn());
  CSignatureProvider provider(U("test"));
  const int readers = provider.getNumReaders();
  int certificates = 0;
  for (int reader = 0; reader < readers; ++reader) certificates += provider.getNumCertSSL(reader);
  const int cardC = testutil::readerWithCertificate(testutil::useTestTokens().der("auth-rsa"));
  void* session = cardC < 0 ? nullptr : OpenSignSessionSSL(cardC, 0, "03", nullptr, nullptr, kPinC);
  std::fprintf(stderr, "readers=%s certificates=%d session=%s\n", readers == 0 ? "none" : "some",
               certificates, session ? "open" : "none");
  for (const std::string& line : log.texts()) std::fprintf(stderr, "log: %s\n", line.c_str());
  std::fprintf(stderr, "%s", platformLogLines(readFile(platformLog)).c_str());
  ::unlink(platformLog);
  std::fflush(stderr);
  std::_Exit(0);
}

TEST_P(CardModuleStart, RefusedOrReadWithoutCrash) {
  EXPECT_EXIT(reportStart(GetParam()), ::testing::ExitedWithCode(0), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Card, CardModuleStart,
    ::testing::Values(
        StartCase{
            "null_function_list", "VESK_TEST_CARD_LOAD", "null-list",
            "readers=none certificates=0 session=none.*log: no card reader: PKCS#11 module [^ ]*fault[^ ]* "
            "refused: C_GetFunctionList gave no function list"},
        StartCase{"every_entry_null", "VESK_TEST_CARD_LOAD", "null-all",
                  "readers=none.*no card reader: PKCS#11 module [^ ]* refused: it lacks C_Initialize"},
        StartCase{"no_C_SignInit", "VESK_TEST_CARD_LOAD", "null:C_SignInit",
                  "readers=none.*refused: it lacks C_SignInit"},
        StartCase{"no_C_Sign", "VESK_TEST_CARD_LOAD", "null:C_Sign",
                  "readers=none.*refused: it lacks C_Sign\n"},
        StartCase{"repeated_handles", "VESK_TEST_CARD_FAULT", "C_FindObjects:repeat",
                  "readers=some certificates=" + std::to_string(kListedCertificates) + " session=open"},
        StartCase{"certificate_of_2_31_bytes", "VESK_TEST_CARD_FAULT", "C_GetAttributeValue:huge-value",
                  "readers=some certificates=0 session=none.*log: certificates of the card: .*" +
                      kAuthRsaObject + kCardC +
                      " left out of the list: the CKA_VALUE: C_GetAttributeValue: the module claims "
                      "2147483648 bytes.*platform: " +
                      kAuthRsaObject + kCardC + " left out"},
        StartCase{"label_of_2_31_bytes", "VESK_TEST_CARD_FAULT", "C_GetAttributeValue:huge-label",
                  "readers=some certificates=" + std::to_string(kListedCertificates) +
                      " session=open.*log: certificates of the card: .*the CKA_LABEL of certificate object "
                      "[0-9]+, ID 03" +
                      kCardC + ": C_GetAttributeValue: the module claims 2147483648 bytes"},
        // A certificate dropped from the list, in both logs: the module, the reader, the object,
        // the function and its answer, or what was wrong with the value.
        StartCase{
            "certificate_refused", "VESK_TEST_CARD_FAULT", "C_GetAttributeValue:refuse-value",
            "readers=some certificates=0 session=none.*log: certificates of the card: .*" + kAuthRsaObject +
                kCardC +
                " left out of the list: the CKA_VALUE: C_GetAttributeValue: CKR_ATTRIBUTE_SENSITIVE: the "
                "card does not give out this value.*platform: " +
                kAuthRsaObject + kCardC + " left out.*CKR_ATTRIBUTE_SENSITIVE"},
        StartCase{"certificate_garbage", "VESK_TEST_CARD_FAULT", "C_GetAttributeValue:garbage-value",
                  "readers=some certificates=0 session=none.*log: certificates of the card: .*" +
                      kAuthRsaObject + kCardC +
                      " left out of the list: the CKA_VALUE of [0-9]+ bytes does not decode as an X.509 "
                      "certificate.*platform: " +
                      kAuthRsaObject + kCardC + " left out"},
        StartCase{"certificate_cut_short", "VESK_TEST_CARD_FAULT", "C_GetAttributeValue:short-value",
                  "readers=some certificates=0 session=none.*log: certificates of the card: .*" +
                      kAuthRsaObject + kCardC +
                      " left out of the list: the CKA_VALUE is cut short: [0-9]+ bytes of the [0-9]+ its DER "
                      "announces.*platform: " +
                      kAuthRsaObject + kCardC + " left out"},
        // A slot list that grows with every count.
        StartCase{
            "slot_list_unsettled", "VESK_TEST_CARD_FAULT", "C_GetSlotList:unsettled",
            "readers=none certificates=0 session=none.*log: no card reader: C_GetSlotList: "
            "CKR_BUFFER_TOO_SMALL: the list of readers did not settle \\(module [^ ]*fault[^ ]*\\): 4 "
            "times.*platform: C_GetSlotList: CKR_BUFFER_TOO_SMALL: the list of readers did not settle"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
