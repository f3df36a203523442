// Token keys that ask for the PIN before every use (card c of tests/pki/make-tokens.sh: SoftHSM2
// refuses their signatures and decryptions without a context-specific login), at the platform's
// functions: which sessions keep a PIN and that it is locked in memory, what the dialog is told,
// raw signing and decryption codes, the single-call entries, TIFF and enveloping files, and
// several threads signing with one such key.

#include <vesk/rawkey.h>
#include <vesk/signing.h>
#include <vesk/signsession.h>
#include <vesk/smartcard.h>
#include <vesk/tiff.h>

#include "signsession/SignSession.h"
#include "support/TestKeyStore.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestTiffs.h"
#include "support/TestTokens.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testutil::kPinC;
using testutil::readFile;
using testutil::writeFile;

namespace {

// The dialog, as a plain function: the card's PIN, a wrong one or a refusal for signature
// requests; logins get the card's PIN. What the last signature request said is kept.
struct Dialog {
  enum Answer { Right, Wrong, Decline } answer = Right;
  int signatures = 0;
  int purpose = 0, reader = -2;
  unsigned int capacity = 0;
  std::string label, certificateId;
};
Dialog dialog;

bool answer(CPINDialogCallbackParams* p) {
  const char* pin = kPinC;
  if (p->purpose == VESK_PIN_PURPOSE_SIGNATURE) {
    ++dialog.signatures;
    dialog.purpose = p->purpose;
    dialog.reader = p->reader;
    dialog.capacity = p->pinCapacity;
    dialog.label = p->tokenLabel;
    dialog.certificateId = p->certificateId;
    if (dialog.answer == Dialog::Decline) return false;
    if (dialog.answer == Dialog::Wrong) pin = "000000";
  }
  std::snprintf(p->pin, p->pinCapacity, "%s", pin);
  return true;
}

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

X509Ptr certificate(const std::string& label) {
  const std::string pem = readFile(testutil::useTestTokens().pem(label));
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
}

// The sanitizers' runtimes turn mlock into a call that does nothing and succeeds.
constexpr bool kMlockWorks = !testutil::kAddressSanitizer && !testutil::kThreadSanitizer;

// The kilobytes of memory this process has locked (VmLck of /proc/self/status).
long lockedKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

class ContextLogin : public testutil::CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    dialog = Dialog{};
  }
  void TearDown() override {
    for (void* s : sessions) CloseSignSession(s);
    SC_SetUsePINDialogCallback(0);
    SC_SetPINDialogCallbackFunc(nullptr);
  }
  void useDialog() {
    SC_SetPINDialogCallbackFunc(answer);
    SC_SetUsePINDialogCallback(1);
  }
  void* keep(void* session) {
    if (session) sessions.push_back(session);
    return session;
  }
  // SignHashRawSSL of a SHA-256 digest of `data`: the code; the signature into `signature`.
  int signHash(void* session, X509* cert, const std::string& data, std::string* signature = nullptr) {
    const std::string digest = sha256(data);
    std::vector<unsigned char> out(VESK_RAW_OUTPUT_CAPACITY);
    unsigned int length = 12345;
    const int code =
        SignHashRawSSL(reinterpret_cast<const unsigned char*>(digest.data()),
                       static_cast<unsigned int>(digest.size()), out.data(), &length, cert, session, 1, 0);
    if (code != VESK_OK) {
      EXPECT_EQ(length, 0u);
    }
    if (signature) signature->assign(out.begin(), out.begin() + length);
    return code;
  }
  std::string sha256(const std::string& data) {
    writeFile(dir.file("data.bin"), data);
    return testutil::openssl({"dgst", "-sha256", "-binary", dir.file("data.bin")});
  }
  bool verifies(const std::string& label, const std::string& data, const std::string& signature) {
    writeFile(dir.file("digest.bin"), sha256(data));
    writeFile(dir.file("sig.bin"), signature);
    std::vector<std::string> args{"pkeyutl",
                                  "-verify",
                                  "-certin",
                                  "-inkey",
                                  testutil::useTestTokens().pem(label),
                                  "-in",
                                  dir.file("digest.bin"),
                                  "-sigfile",
                                  dir.file("sig.bin")};
    if (label != "qes-ec") args.insert(args.end(), {"-pkeyopt", "digest:sha256"});
    bool ok = false;
    return testutil::openssl(args, &ok).find("Signature Verified Successfully") != std::string::npos && ok;
  }

  testutil::TempDir dir;
  std::vector<void*> sessions;
};

TEST_F(ContextLogin, OnlySilentSessionsOnSuchKeysKeepTheirPinLocked) {
  const long before = lockedKilobytes();
  const struct {
    const char* title;
    int reader;
    const char* id;
    const char* pin;
    bool interactive;
    bool asks, keeps;
  } cases[] = {
      {"always-authenticate RSA, silent", cardC, "01", kPinC, false, true, true},
      {"always-authenticate EC, silent", cardC, "02", kPinC, false, true, true},
      {"ordinary key beside them, silent", cardC, "03", kPinC, false, false, false},
      {"always-authenticate, joined without a PIN", cardC, "01", nullptr, false, true, false},
      {"always-authenticate, PIN from the dialog", cardC, "02", nullptr, true, true, false},
      {"ordinary key of another card", cardA, "01", testutil::kPinA, false, false, false},
  };
  useDialog();
  int kept = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    void* handle = keep(c.interactive ? OpenSignSessionWithPINSSL(c.reader, 0, c.id, nullptr, nullptr, 0)
                                      : OpenSignSessionSSL(c.reader, 0, c.id, nullptr, nullptr, c.pin));
    ASSERT_NE(handle, nullptr);
    const auto s = vesk::findSignSession(handle);
    EXPECT_EQ(s->tokenKey->asksPinEveryUse(), c.asks);
    EXPECT_EQ(s->tokenKey->keepsSessionPin(), c.keeps);
    kept += c.keeps ? 1 : 0;
  }
  // Each kept PIN holds one locked page; closing gives them back.
  if (kMlockWorks && before >= 0) {
    EXPECT_GE(lockedKilobytes() - before, kept * 4);
    for (void* s : sessions) CloseSignSession(s);
    sessions.clear();
    EXPECT_EQ(lockedKilobytes(), before);
  }
}

TEST_F(ContextLogin, TheDialogIsToldReaderTokenAndKey) {
  useDialog();
  void* session = keep(OpenSignSessionWithPINSSL(cardC, 0, "02", nullptr, nullptr, 0));
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(dialog.signatures, 0);  // the login's request is not a signature's
  const X509Ptr cert = certificate("qes-ec");
  std::string signature;
  ASSERT_EQ(signHash(session, cert.get(), "Antrag", &signature), VESK_OK);
  EXPECT_TRUE(verifies("qes-ec", "Antrag", signature));
  EXPECT_EQ(dialog.signatures, 1);
  EXPECT_EQ(dialog.purpose, VESK_PIN_PURPOSE_SIGNATURE);
  EXPECT_EQ(dialog.reader, cardC);
  EXPECT_EQ(dialog.label, "vesk-card-c");
  EXPECT_EQ(dialog.certificateId, "02");
  EXPECT_EQ(dialog.capacity, static_cast<unsigned>(VESK_PIN_CAPACITY));
}

TEST_F(ContextLogin, RawCodes) {
  // Card c logged in by the ordinary key's session; the always-authenticate key's session joins
  // that login without a PIN of its own.
  ASSERT_NE(keep(OpenSignSessionSSL(cardC, 0, "03", nullptr, nullptr, kPinC)), nullptr);
  void* joined = keep(OpenSignSessionSSL(cardC, 0, "01", nullptr, nullptr, nullptr));
  ASSERT_NE(joined, nullptr);
  const X509Ptr cert = certificate("qes-rsa");
  EXPECT_EQ(signHash(joined, cert.get(), "x"), VESK_SC_E_NO_CONTEXT_PIN);

  writeFile(dir.file("plain.bin"), "Schluessel");
  const std::string block =
      testutil::openssl({"pkeyutl", "-encrypt", "-certin", "-inkey", testutil::useTestTokens().pem("qes-rsa"),
                         "-in", dir.file("plain.bin")});
  auto decrypt = [&](std::string* plain) {
    std::vector<unsigned char> out(VESK_RAW_OUTPUT_CAPACITY);
    unsigned int length = 99;
    const int code = RSADecryptBlobSSL(reinterpret_cast<const unsigned char*>(block.data()),
                                       static_cast<unsigned int>(block.size()), out.data(), &length,
                                       cert.get(), joined, 0);
    plain->assign(out.begin(), out.begin() + length);
    return code;
  };
  std::string plain;
  EXPECT_EQ(decrypt(&plain), VESK_SC_E_NO_CONTEXT_PIN);
  useDialog();
  // A refused PIN is the PIN's code, not the block's.
  dialog.answer = Dialog::Wrong;
  EXPECT_EQ(decrypt(&plain), VESK_SC_E_PIN_INCORRECT);
  EXPECT_EQ(plain, "");
  dialog.answer = Dialog::Decline;
  EXPECT_EQ(decrypt(&plain), VESK_SC_E_NO_PIN);
  dialog.answer = Dialog::Right;
  EXPECT_EQ(decrypt(&plain), VESK_OK);
  EXPECT_EQ(plain, "Schluessel");
  // A block that does not decrypt is still the block's fault. The block 00 … 01 decrypts to itself,
  // which no padding accepts (a changed byte of a real block would unpad once in about 10^5 runs).
  std::string bad(block.size() - 1, '\0');
  bad += '\x01';
  std::vector<unsigned char> out(VESK_RAW_OUTPUT_CAPACITY);
  unsigned int length = 0;
  EXPECT_EQ(
      RSADecryptBlobSSL(reinterpret_cast<const unsigned char*>(bad.data()),
                        static_cast<unsigned int>(bad.size()), out.data(), &length, cert.get(), joined, 0),
      VESK_RAW_E_DECRYPT);
  EXPECT_EQ(dialog.signatures, 4);
}

TEST_F(ContextLogin, TiffEnvelopingAndSingleCallSignatures) {
  void* session = keep(OpenSignSessionSSL(cardC, 0, "01", nullptr, nullptr, kPinC));
  ASSERT_NE(session, nullptr);
  const X509Ptr cert = certificate("qes-rsa");
  const std::string in = dir.file("in.txt");
  writeFile(in, "Vollmacht");
  writeFile(dir.file("bundle.pem"), testutil::pkiPem("root") + testutil::pkiPem("inter"));
  const std::string enveloping = dir.file("out.p7m");
  ASSERT_EQ(SignDocumentEnvelopedSSL2008(in.c_str(), enveloping.c_str(), cert.get(), session, 1, nullptr, 0),
            0);
  std::string verdict;
  EXPECT_EQ(testutil::run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", enveloping,
                           "-CAfile", dir.file("bundle.pem"), "-purpose", "any", "-out", "/dev/null"},
                          &verdict),
            0)
      << verdict;
  const std::string tiff = dir.file("out.tif");
  ASSERT_EQ(SignTIFFDocumentSSL(testutil::tiffPath("plain.tif").c_str(), tiff.c_str(), nullptr, cert.get(),
                                session, 1, nullptr, 0),
            0);
  ASSERT_EQ(getTiffSignatureCount(tiff.c_str()), 1);
  std::vector<unsigned char> bytes(1 << 16);
  int length = static_cast<int>(bytes.size());
  ASSERT_EQ(getTiffSignature(tiff.c_str(), 0, bytes.data(), &length), 0);
  writeFile(dir.file("tiff.p7s"), std::string(bytes.begin(), bytes.begin() + length));
  length = static_cast<int>(bytes.size());
  ASSERT_EQ(getTiffSignedData(tiff.c_str(), 0, bytes.data(), &length), 0);
  writeFile(dir.file("tiff.content"), std::string(bytes.begin(), bytes.begin() + length));
  EXPECT_EQ(testutil::run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                           dir.file("tiff.p7s"), "-content", dir.file("tiff.content"), "-CAfile",
                           dir.file("bundle.pem"), "-purpose", "any", "-out", "/dev/null"},
                          &verdict),
            0)
      << verdict;

  // The plain family's single call with a session on the token: the key store's entry names the
  // card's certificate.
  testutil::TestKeyStore store;
  bool ok = false;
  testutil::openssl(
      {"pkcs12", "-export", "-nokeys", "-certpbe", "NONE", "-in", testutil::useTestTokens().pem("qes-rsa"),
       "-out", store.path("my", "qes.p12"), "-passout", "pass:"},
      &ok);
  ASSERT_TRUE(ok);
  testutil::ScopedEnv root("VESKAPI_KEYSTORE", store.root().c_str());
  const std::string pdf = testutil::onePagePdf(dir.path()), signedPdf = dir.file("single.pdf");
  ASSERT_EQ(SignPDFDocument(pdf.c_str(), signedPdf.c_str(), 0, "Grund", "Ort", nullptr, nullptr, session), 0);
  EXPECT_EQ(testutil::validPdfSignatures(signedPdf), 1);
  // Without the session's PIN, and with the dialog off, nothing is written.
  void* joined = keep(OpenSignSessionSSL(cardC, 0, "01", nullptr, nullptr, nullptr));
  ASSERT_NE(joined, nullptr);
  const std::string refused = dir.file("refused.pdf");
  EXPECT_EQ(SignPDFDocument(pdf.c_str(), refused.c_str(), 0, "Grund", "Ort", nullptr, nullptr, joined),
            VESK_SC_E_NO_CONTEXT_PIN);
  EXPECT_FALSE(testutil::fileExists(refused));
}

TEST_F(ContextLogin, ThreadsSigningWithOneKeyEachLogIn) {
  void* session = keep(OpenSignSessionSSL(cardC, 0, "02", nullptr, nullptr, kPinC));
  ASSERT_NE(session, nullptr);
  const X509Ptr cert = certificate("qes-ec");
  const std::string digest = sha256("parallel");
  std::atomic<int> failures{0};
  std::vector<std::string> signatures(12);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        std::vector<unsigned char> out(VESK_RAW_OUTPUT_CAPACITY);
        unsigned int length = 0;
        if (SignHashRawSSL(reinterpret_cast<const unsigned char*>(digest.data()), 32, out.data(), &length,
                           cert.get(), session, 1, 0) != VESK_OK)
          ++failures;
        signatures[static_cast<size_t>(t * 3 + i)].assign(out.begin(), out.begin() + length);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (const std::string& s : signatures) EXPECT_TRUE(verifies("qes-ec", "parallel", s));
}

}  // namespace
