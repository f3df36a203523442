// Signature cards whose keys ask for the PIN before every use (CKA_ALWAYS_AUTHENTICATE), through
// the provider: card c of tests/pki/make-tokens.sh holds such an RSA and EC key beside an ordinary
// one, and SoftHSM2 refuses each of their signatures that is not preceded by a context-specific
// login. PDF, detached and digest signatures with the PIN from the client's dialog, from a silent
// session, from nowhere, declined and wrong; each signature judged by pdfsig or openssl. Silent
// sessions with right and wrong PINs from several threads beside a login.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DecryptInput.h>
#include <veskapi/core/DecryptResult.h>
#include <veskapi/core/SignHashInput.h>
#include <veskapi/core/SignHashResult.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/SmartcardModule.h>

#include <vesk/smartcard.h>

#include "provider/ProviderTestUtil.h"
#include "support/LogLines.h"
#include "support/TestCms.h"
#include "support/TestKeyStore.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestTokens.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using testutil::fileExists;
using testutil::kPinC;
using testutil::kWrongPin;
using testutil::readFile;
using testutil::U;
using testutil::writeFile;
using veskapi::core::CCertRaw;
using veskapi::core::CDecryptInput;
using veskapi::core::CDecryptResult;
using veskapi::core::CPINDialogEventHandler;
using veskapi::core::CSignatureDescriptor;
using veskapi::core::CSignatureProvider;
using veskapi::core::CSignHashInput;
using veskapi::core::CSignHashResult;
using veskapi::core::CSignSession;
using veskapi::core::CSmartcardModule;
using veskapi::core::SIG_HASH_SHA256;
using veskapi::core::SP_DIGEST;
using veskapi::core::SP_EMBEDDED;

namespace {

using providertest::heldBytes;
using providertest::rawBytes;

// Card c's certificates in list order (by CKA_ID).
enum CardKey { QesRsa = 0, QesEc = 1, AuthRsa = 2 };
const char* const kLabels[] = {"qes-rsa", "qes-ec", "auth-rsa"};

// The client's dialog: logins are answered with the card's PIN, each signature's request as the
// test says; what the signature requests named is kept.
class CardDialog : public CPINDialogEventHandler {
 public:
  enum Answer { Right, Wrong, Decline };
  bool onPINDialog(CPINDialogCallbackParams* p) override {
    const char* pin = kPinC;
    if (p->purpose == VESK_PIN_PURPOSE_SIGNATURE) {
      ++signatures;
      reader = p->reader;
      label = p->tokenLabel;
      certificateId = p->certificateId;
      if (answer == Decline) return false;
      if (answer == Wrong) pin = kWrongPin;
    } else {
      ++logins;
    }
    std::snprintf(p->pin, p->pinCapacity, "%s", pin);
    return true;
  }
  Answer answer = Right;
  int logins = 0;
  int signatures = 0;
  int reader = -2;
  std::string label, certificateId;
};

class PinEveryUse : public testutil::CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    provider.SetSignCSPMode_TalvoreCSP(cardC, 0, 0);
    writeFile(dir.file("bundle.pem"), testutil::pkiPem("root") + testutil::pkiPem("inter"));
  }
  void TearDown() override {
    if (session) provider.CloseSignSession(session);
    CSmartcardModule::SetPINDialogEventHandler(nullptr);
  }

  // A session on card c's key: with the dialog for the login, or silent with the card's PIN.
  void open(CardKey key, bool silent) {
    cert.reset(provider.GetCertificate(cardC, key));
    ASSERT_TRUE(cert);
    if (!silent) CSmartcardModule::SetPINDialogEventHandler(&dialog);
    session =
        silent ? provider.OpenSignSessionSilent(cert.get(), U(kPinC)) : provider.OpenSignSession(cert.get());
    ASSERT_TRUE(session && session->isSessionOpen());
  }

  // openssl's verdict on a raw signature of a SHA-256 digest by card c's key (RSA: PKCS#1 v1.5,
  // or RSASSA-PSS with `pss`).
  bool rawVerifies(CardKey key, const std::string& digest, const std::string& signature, bool pss = false) {
    writeFile(dir.file("digest.raw"), digest);
    writeFile(dir.file("sig.raw"), signature);
    std::vector<std::string> args{"pkeyutl",
                                  "-verify",
                                  "-certin",
                                  "-inkey",
                                  testutil::useTestTokens().pem(kLabels[key]),
                                  "-in",
                                  dir.file("digest.raw"),
                                  "-sigfile",
                                  dir.file("sig.raw")};
    if (key != QesEc) args.insert(args.end(), {"-pkeyopt", "digest:sha256"});
    if (key != QesEc && pss)
      args.insert(args.end(), {"-pkeyopt", "rsa_padding_mode:pss", "-pkeyopt", "rsa_pss_saltlen:digest"});
    bool ok = false;
    const std::string out = testutil::openssl(args, &ok);
    return ok && out.find("Signature Verified Successfully") != std::string::npos;
  }

  std::string sha256(const std::string& data) {
    writeFile(dir.file("data.bin"), data);
    return testutil::openssl({"dgst", "-sha256", "-binary", dir.file("data.bin")});
  }

  // SignHash of the digest of `data`: the platform's code and the signature.
  int signHash(const std::string& data, std::string* signature) {
    std::string digest = sha256(data);
    CSignHashInput input(rawBytes(digest), static_cast<uint32_t>(digest.size()), SIG_HASH_SHA256, 0);
    CSignHashResult result;
    const int code = provider.SignHash(&input, cert.get(), &result, session).getErrorCode();
    *signature = heldBytes(result.GetSignatureData(), result.GetSignatureSize());
    return code;
  }

  testutil::TempDir dir;
  CSignatureProvider provider{U("test")};
  CardDialog dialog;
  std::unique_ptr<CCertRaw> cert;
  CSignSession* session = nullptr;
};

// ---- every document kind, every source of the PIN

enum class Kind { Pdf, Detached, Digest };
enum class Source { Dialog, Silent, Neither, Declined, Wrong };

struct UseCase {
  std::string name;
  Kind kind;
  CardKey key;
  Source source;
  int code;
};

std::vector<UseCase> useCases() {
  const struct {
    const char* name;
    Kind kind;
  } kinds[] = {{"pdf", Kind::Pdf}, {"detached", Kind::Detached}, {"digest", Kind::Digest}};
  const struct {
    const char* name;
    Source source;
    int code;
  } sources[] = {{"dialog", Source::Dialog, 0},
                 {"silent_session_pin", Source::Silent, 0},
                 {"no_pin_at_hand", Source::Neither, VESK_SC_E_NO_CONTEXT_PIN},
                 {"dialog_declines", Source::Declined, VESK_SC_E_NO_PIN},
                 {"wrong_pin", Source::Wrong, VESK_SC_E_PIN_INCORRECT}};
  std::vector<UseCase> cases;
  for (const auto& k : kinds)
    for (CardKey key : {QesRsa, QesEc})
      for (const auto& s : sources)
        cases.push_back({std::string(k.name) + (key == QesRsa ? "_rsa_" : "_ec_") + s.name, k.kind, key,
                         s.source, s.code});
  return cases;
}

class PinEveryUseKinds : public PinEveryUse, public ::testing::WithParamInterface<UseCase> {
 protected:
  // One signature of the case's kind into `out`; the provider's code.
  int sign(const std::string& out) {
    const UseCase& c = GetParam();
    CSignatureDescriptor d;
    d.setSignatureHashAlgo(SIG_HASH_SHA256);
    std::string in;
    if (c.kind == Kind::Pdf) {
      in = testutil::onePagePdf(dir.path());
      d.setProperties(SP_EMBEDDED);
    } else if (c.kind == Kind::Detached) {
      in = dir.file("contract.txt");
      writeFile(in, "Kaufvertrag");
    } else {
      in = dir.file("digest.bin");
      writeFile(in, sha256("Kaufvertrag"));
      d.setProperties(SP_DIGEST);
    }
    return provider.SignDocument(U(in.c_str()), U(out.c_str()), &d, cert.get(), session).getErrorCode();
  }

  // The verdict of pdfsig or openssl on what sign() wrote.
  bool verifies(const std::string& out) {
    const UseCase& c = GetParam();
    if (c.kind == Kind::Pdf) return testutil::validPdfSignatures(out) == 1;
    // The descriptor's padding is RSASSA-PSS unless set otherwise.
    if (c.kind == Kind::Digest)
      return rawVerifies(c.key, readFile(dir.file("digest.bin")), readFile(out), true);
    return testutil::opensslVerifiesDetached(out, dir.file("contract.txt"), dir.file("bundle.pem"));
  }
};

TEST_P(PinEveryUseKinds, SignsOnlyWithThePinOfThisSignature) {
  const UseCase& c = GetParam();
  open(c.key, c.source == Source::Silent);
  if (c.source == Source::Neither) CSmartcardModule::SetPINDialogEventHandler(nullptr);
  if (c.source == Source::Declined) dialog.answer = CardDialog::Decline;
  if (c.source == Source::Wrong) dialog.answer = CardDialog::Wrong;

  const std::string first = dir.file("first.out");
  ASSERT_EQ(sign(first), c.code);
  const bool dialogAsked =
      c.source == Source::Dialog || c.source == Source::Declined || c.source == Source::Wrong;
  EXPECT_EQ(dialog.signatures, dialogAsked ? 1 : 0);
  if (dialogAsked) {
    EXPECT_EQ(dialog.reader, cardC);
    EXPECT_EQ(dialog.label, "vesk-card-c");
    EXPECT_EQ(dialog.certificateId, c.key == QesRsa ? "01" : "02");
  }
  if (c.code == 0) {
    EXPECT_TRUE(verifies(first));
    return;
  }
  EXPECT_FALSE(fileExists(first));
  // A wrong PIN counts against the card's retries as a wrong login does; SoftHSM2 shows it as
  // "count low" until the next right PIN.
  EXPECT_EQ(SC_CheckTCOSStausPW(cardC, 0),
            c.source == Source::Wrong ? VESK_SC_PIN_COUNT_LOW : VESK_SC_PIN_OK);

  // The session stays open: with a PIN at hand the next signature goes through.
  CSmartcardModule::SetPINDialogEventHandler(&dialog);
  dialog.answer = CardDialog::Right;
  const std::string second = dir.file("second.out");
  ASSERT_EQ(sign(second), 0);
  EXPECT_TRUE(verifies(second));
  EXPECT_EQ(SC_CheckTCOSStausPW(cardC, 0), VESK_SC_PIN_OK);
}

INSTANTIATE_TEST_SUITE_P(Card, PinEveryUseKinds, ::testing::ValuesIn(useCases()),
                         [](const auto& info) { return info.param.name; });

// ---- one session, several uses

TEST_F(PinEveryUse, EachUseAsksAnewAndTheOrdinaryKeyNever) {
  open(QesRsa, false);
  EXPECT_EQ(dialog.logins, 1);
  for (int i = 1; i <= 3; ++i) {
    std::string signature;
    const std::string data = "Rechnung " + std::to_string(i);
    ASSERT_EQ(signHash(data, &signature), 0) << i;
    EXPECT_EQ(dialog.signatures, i);
    EXPECT_TRUE(rawVerifies(QesRsa, sha256(data), signature)) << i;
  }
  // Decryption with such a key asks as well.
  writeFile(dir.file("plain.bin"), "Sitzungsschluessel");
  std::string block =
      testutil::openssl({"pkeyutl", "-encrypt", "-certin", "-inkey", testutil::useTestTokens().pem("qes-rsa"),
                         "-in", dir.file("plain.bin")});
  CDecryptInput input(rawBytes(block), static_cast<uint32_t>(block.size()), false);
  CDecryptResult plain;
  ASSERT_EQ(provider.RSADecrypt(&input, cert.get(), &plain, session).getErrorCode(), 0);
  EXPECT_EQ(heldBytes(plain.GetDecryptedData(), plain.GetDecryptedSize()), "Sitzungsschluessel");
  EXPECT_EQ(dialog.signatures, 4);
  provider.CloseSignSession(session);
  session = nullptr;

  // The ordinary key beside it signs under the token's login alone.
  open(AuthRsa, false);
  for (int i = 1; i <= 3; ++i) {
    std::string signature;
    ASSERT_EQ(signHash("Lieferschein", &signature), 0);
    EXPECT_TRUE(rawVerifies(AuthRsa, sha256("Lieferschein"), signature));
  }
  EXPECT_EQ(dialog.signatures, 4);
}

TEST_F(PinEveryUse, SilentSessionUsesItsPinForEachSignature) {
  open(QesEc, true);
  for (int i = 1; i <= 3; ++i) {
    std::string signature;
    ASSERT_EQ(signHash("Auftrag", &signature), 0) << i;
    EXPECT_TRUE(rawVerifies(QesEc, sha256("Auftrag"), signature)) << i;
  }
  // With the dialog registered afterwards, the dialog is asked before the session's PIN.
  CSmartcardModule::SetPINDialogEventHandler(&dialog);
  dialog.answer = CardDialog::Decline;
  std::string signature;
  EXPECT_EQ(signHash("Auftrag", &signature), VESK_SC_E_NO_PIN);
  EXPECT_EQ(signature, "");
  EXPECT_EQ(dialog.signatures, 1);
}

TEST_F(PinEveryUse, NoPinInAnyLogLine) {
  testutil::LogLines providerLog(CSignatureProvider::m_logger, log4cxx::Level::getTrace());
  testutil::LogLines sessionLog(CSignSession::m_logger, log4cxx::Level::getTrace());
  testutil::LogLines moduleLog(CSmartcardModule::m_logger, log4cxx::Level::getTrace());
  const std::string cardLog = dir.file("card.log");
  ASSERT_EQ(CSmartcardModule::InitLogging(U(cardLog.c_str()), 3), true);

  std::string signature;
  open(QesRsa, true);
  EXPECT_EQ(signHash("silent", &signature), 0);
  provider.CloseSignSession(session);
  session = nullptr;
  open(QesEc, false);
  EXPECT_EQ(signHash("dialog", &signature), 0);
  dialog.answer = CardDialog::Wrong;
  EXPECT_EQ(signHash("wrong", &signature), VESK_SC_E_PIN_INCORRECT);
  dialog.answer = CardDialog::Right;
  EXPECT_EQ(signHash("right again", &signature), 0);
  SC_SetLogLevel(0);

  std::vector<std::string> lines = providerLog.texts();
  for (const testutil::LogLines* log : {&sessionLog, &moduleLog})
    for (const std::string& line : log->texts()) lines.push_back(line);
  const std::string card = readFile(cardLog);
  EXPECT_NE(card.find("refused: code " + std::to_string(VESK_SC_E_PIN_INCORRECT)), std::string::npos) << card;
  EXPECT_NE(card.find("after its PIN"), std::string::npos) << card;
  lines.push_back(card);
  EXPECT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(kPinC), std::string::npos) << line;
    EXPECT_EQ(line.find(kWrongPin), std::string::npos) << line;
  }
}

// ---- silent sessions beside a login

TEST_F(PinEveryUse, WrongPinsBesideALoginGetNoSession) {
  testutil::LogLines providerLog(CSignatureProvider::m_logger, log4cxx::Level::getTrace());
  testutil::LogLines sessionLog(CSignSession::m_logger, log4cxx::Level::getTrace());
  const std::string cardLog = dir.file("card.log");
  ASSERT_EQ(CSmartcardModule::InitLogging(U(cardLog.c_str()), 3), true);
  std::string digest = sha256("Zahlungsauftrag");
  // What one call of a thread does: a provider of its own opens a silent session on one of card
  // c's keys and signs the digest with it.
  struct Call {
    CardKey key = AuthRsa;
    bool rightPin = false;
    std::unique_ptr<CSignatureProvider> provider;
    std::unique_ptr<CCertRaw> cert;
    CSignSession* session = nullptr;
    int code = -1;
    std::string signature;
  };
  auto prepare = [&](CardKey key, bool rightPin) {
    Call c;
    c.key = key;
    c.rightPin = rightPin;
    c.provider = std::make_unique<CSignatureProvider>(U("test"));
    c.provider->SetSignCSPMode_TalvoreCSP(cardC, 0, 0);
    c.cert.reset(c.provider->GetCertificate(cardC, key));
    return c;
  };
  auto openSession = [&](Call& c) {
    c.session = c.provider->OpenSignSessionSilent(c.cert.get(), U(c.rightPin ? kPinC : kWrongPin));
  };
  auto sign = [&](Call& c) {
    CSignHashInput input(rawBytes(digest), static_cast<uint32_t>(digest.size()), SIG_HASH_SHA256, 0);
    CSignHashResult result;
    c.code = c.provider->SignHash(&input, c.cert.get(), &result, c.session).getErrorCode();
    c.signature = heldBytes(result.GetSignatureData(), result.GetSignatureSize());
  };

  // What a wrong PIN gets alone: no session, and the code of signing without one.
  Call alone = prepare(AuthRsa, false);
  openSession(alone);
  sign(alone);
  EXPECT_FALSE(alone.session->isSessionOpen());
  EXPECT_NE(alone.code, 0);
  alone.provider->CloseSignSession(alone.session);

  // Beside a session that holds the login, the same for every key, from threads all at once; then
  // every session signs, again all at once.
  open(AuthRsa, true);
  ASSERT_EQ(SC_CheckTCOSStausPW(cardC, 0), VESK_SC_PIN_OK);
  std::vector<Call> calls;
  for (int copy = 0; copy < 2; ++copy)
    for (CardKey key : {QesRsa, QesEc, AuthRsa})
      for (bool rightPin : {true, false}) calls.push_back(prepare(key, rightPin));
  std::vector<std::function<void()>> opening, signing;
  for (Call& c : calls) {
    opening.push_back([&] { openSession(c); });
    signing.push_back([&] { sign(c); });
  }
  testutil::runTogether(opening);
  // The token saw none of the wrong PINs: it would show "count low" until the next right one.
  EXPECT_EQ(SC_CheckTCOSStausPW(cardC, 0), VESK_SC_PIN_OK);
  testutil::runTogether(signing);
  for (Call& c : calls) {
    SCOPED_TRACE(std::string(kLabels[c.key]) + (c.rightPin ? " right PIN" : " wrong PIN"));
    EXPECT_EQ(c.session->isSessionOpen(), c.rightPin);
    if (c.rightPin) {
      EXPECT_EQ(c.code, 0);
      EXPECT_TRUE(rawVerifies(c.key, digest, c.signature));
    } else {
      EXPECT_EQ(c.code, alone.code);
      EXPECT_EQ(c.signature, "");
    }
    c.provider->CloseSignSession(c.session);
  }

  SC_SetLogLevel(0);
  std::vector<std::string> lines = providerLog.texts();
  for (const std::string& line : sessionLog.texts()) lines.push_back(line);
  lines.push_back(readFile(cardLog));
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(kPinC), std::string::npos) << line;
    EXPECT_EQ(line.find(kWrongPin), std::string::npos) << line;
  }
}

}  // namespace
