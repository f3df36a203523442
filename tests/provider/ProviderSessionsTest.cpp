// The provider's sign sessions on real keys: PKCS#12 files by openssl, key-store keys, the
// SoftHSM2 tokens of tests/pki/make-tokens.sh; chains from the CA directory and from the key
// store's ca/ folder; closing across families.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/SmartcardModule.h>

#include <vesk/signsession.h>

#include "signsession/SignSession.h"
#include "support/TestKeyStore.h"
#include "support/TestPki.h"
#include "support/TestTokens.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

using testutil::Pkcs12Spec;
using testutil::U;
using veskapi::core::CCertRaw;
using veskapi::core::CSignatureProvider;
using veskapi::core::CSignSession;
using veskapi::core::CSmartcardModule;

namespace {

// The certificate that the platform session holds.
std::string sessionCertificate(const CSignSession* session) {
  // Looks the platform session up by its handle. If no session is found, an empty string is
  // returned.
  const auto s = vesk::findSignSession(session->getSessionHandle());
  return s ? std::string(s->certificate.begin(), s->certificate.end()) : std::string();
}

// Entry 0 of my/ is password-protected and holds signer. Entry 1 holds signer-ec and has no
// password. The CA directory is filled here but is used only by tests that call setCApath.
class ProviderSessions : public testutil::CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    Pkcs12Spec locked;
    locked.password = "geheim";
    ks.addKeyFile("0-locked.p12", locked);
    Pkcs12Spec open;
    open.cert = open.key = "signer-ec";
    ks.addKeyFile("1-open.p12", open);
    for (const char* name : {"root", "inter"})
      testutil::writeFile(caDir.file(std::string(name) + ".pem"), testutil::pkiPem(name));
  }
  // The PIN handler is cleared after each test because tests install pointers to handlers on their
  // own stack.
  void TearDown() override { CSmartcardModule::SetPINDialogEventHandler(nullptr); }
  wxString p12() const { return U(ks.path("my", "0-locked.p12").c_str()); }
  wxString caPath() const { return U(caDir.path().c_str()); }

  testutil::TestKeyStore ks;
  testutil::ScopedEnv keystore{"VESKAPI_KEYSTORE", ks.root().c_str()};
  testutil::TempDir caDir;
  // Entry 0 of my/ shows no certificate without its passphrase: its identity alone.
  CCertRaw entry0{nullptr, 0, 0, -1, -1, wxString(), false, 0};
  // Declared last, so the provider is built after VESKAPI_KEYSTORE is set.
  CSignatureProvider provider{U("test")};
};

// The cases run in order and share cert. Each case switches the mode it needs before opening its
// session.
TEST_F(ProviderSessions, EachKindOpens) {
  // kPinB is handed out only once the card-dialog case installs this handler.
  testutil::FixedPinHandler handler(testutil::kPinB);
  std::unique_ptr<CCertRaw> cert;  // outlives each session, as the caller's certificate must
  const struct {
    const char* title;
    std::function<CSignSession*()> open;
    std::string certificate;
  } cases[] = {
      {"pkcs12",
       [&] {
         provider.SetSignCSPMode_PKCS12File(p12(), U("geheim"));
         cert.reset(provider.GetCertificateAtIndex(0));
         return provider.OpenSignSession(cert.get());
       },
       testutil::pkiDer("signer")},
      {"pkcs12 silent, the PIN as password",
       [&] {
         // The stored password is wrong. The PIN given to the silent open is the right one and
         // must take precedence.
         provider.SetSignCSPMode_PKCS12File(p12(), U("falsch"));
         cert.reset(provider.GetSoftwareCertificate(p12(), U("geheim")));
         return provider.OpenSignSessionSilent(cert.get(), U("geheim"));
       },
       testutil::pkiDer("signer")},
      {"pkcs12 silent, no PIN: the stored password",
       [&] {
         provider.SetSignCSPMode_PKCS12File(p12(), U("geheim"));
         cert.reset(provider.GetCertificateAtIndex(0));
         // An empty PIN falls back on the password stored with the mode.
         return provider.OpenSignSessionSilent(cert.get(), U(""));
       },
       testutil::pkiDer("signer")},
      {"card silent",
       [&] {
         provider.SetSignCSPMode_TalvoreCSP(cardA, 0, 1);
         cert.reset(provider.GetCertificate(cardA, 1));
         // Slot 1 of cardA holds the token's onboard certificate, so the expected DER is converted
         // from its PEM form.
         return provider.OpenSignSessionSilent(cert.get(), U(testutil::kPinA));
       },
       testutil::openssl(
           {"x509", "-in", testutil::useTestTokens().onboardCertificatePem, "-outform", "DER"})},
      {"card with the PIN dialog",
       [&] {
         CSmartcardModule::SetPINDialogEventHandler(&handler);
         provider.SetSignCSPMode_TalvoreCSP(cardB, 0, 1);
         cert.reset(provider.GetCertificate(cardB, 0));
         return provider.OpenSignSession(cert.get());
       },
       testutil::pkiDer("signer-ec")},
      {"key store, no passphrase",
       [&] {
         provider.SetSignCSPMode(0);
         cert.reset(provider.GetCertificate(1));
         // Key-store entry 1 has no passphrase, so the PIN text is not needed.
         return provider.OpenSignSessionSilent(cert.get(), U("ignored"));
       },
       testutil::pkiDer("signer-ec")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    CSignSession* session = c.open();
    // An assertion, so the first session that does not open stops the loop before its handle is
    // used.
    ASSERT_TRUE(session->isSessionOpen());
    EXPECT_EQ(sessionCertificate(session), c.certificate);
    // No chain is built unless chain addition was switched on.
    EXPECT_EQ(session->getCertificateChainListSize(), 0);
    EXPECT_EQ(provider.CloseSignSession(session), 0);
  }
}

TEST_F(ProviderSessions, FailuresGiveUnopenedSessions) {
  std::unique_ptr<CCertRaw> cert;  // outlives each session, as the caller's certificate must
  const struct {
    const char* title;
    std::function<CSignSession*()> open;
  } cases[] = {
      {"null certificate", [&] { return provider.OpenSignSession(nullptr); }},
      {"card, no dialog",
       [&] {
         // With no PIN handler installed, a plain open on a card cannot get a PIN.
         provider.SetSignCSPMode_TalvoreCSP(cardA, 0, 1);
         cert.reset(provider.GetCertificate(cardA, 0));
         return provider.OpenSignSession(cert.get());
       }},
      {"card silent, wrong PIN",
       [&] {
         // Relies on the previous case having left the provider in cardA mode.
         cert.reset(provider.GetCertificate(cardA, 0));
         return provider.OpenSignSessionSilent(cert.get(), U("9999"));
       }},
      {"key store, protected, no dialog",
       [&] {
         provider.SetSignCSPMode(0);
         // Entry 0 is protected, and no dialog handler is installed to supply its passphrase.
         return provider.OpenSignSession(&entry0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    CSignSession* session = c.open();
    EXPECT_FALSE(session->isSessionOpen());
    EXPECT_EQ(session->getSignatureCount(), 0);
    // The expected close code for an unopened session depends on the family: -1 while the SSL
    // switch is set, 0 otherwise.
    const int nothingOpen = provider.getSSLActive() ? -1 : 0;
    EXPECT_EQ(provider.CloseSignSession(session), nothingOpen);
  }
  // Closing a null session reports 0.
  EXPECT_EQ(provider.CloseSignSession(nullptr), 0);
}

TEST_F(ProviderSessions, KeyStorePassphraseFromTheDialog) {
  testutil::FixedPinHandler handler("geheim");
  // The dialog handler supplies the passphrase of key-store entry 0 in the provider's initial
  // mode.
  CSmartcardModule::SetPINDialogEventHandler(&handler);
  CSignSession* session = provider.OpenSignSession(&entry0);
  EXPECT_TRUE(session->isSessionOpen());
  EXPECT_EQ(sessionCertificate(session), testutil::pkiDer("signer"));
  EXPECT_EQ(provider.CloseSignSession(session), 0);
}

// Each case gives the family (mode 2 for PKCS#12, anything else for cardA), which chain sources
// are present, and the expected open state and chain length.
struct ChainCase {
  const char* title;
  int mode;
  bool caDirectory;
  bool keyStoreCa;
  bool open;
  int size;
};

class ProviderChain : public ProviderSessions, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ProviderChain, AnchoredOrClosed) {
  const ChainCase& c = GetParam();
  // The ca/ files are added to the key store after the provider was built.
  if (c.keyStoreCa) {
    ks.addFile("ca", "root.pem", testutil::pkiPem("root"));
    ks.addFile("ca", "inter.pem", testutil::pkiPem("inter"));
  }
  provider.SetAddCertChainToSignature(true);
  if (c.caDirectory) provider.setCApath(caPath());
  std::unique_ptr<CCertRaw> cert;
  if (c.mode == 2) {
    provider.SetSignCSPMode_PKCS12File(p12(), U("geheim"));
    cert.reset(provider.GetCertificateAtIndex(0));
  } else {
    provider.SetSignCSPMode_TalvoreCSP(cardA, 0, 1);
    cert.reset(provider.GetCertificate(cardA, 0));
  }
  // The PKCS#12 case passes an empty PIN, so the stored password is used. The card case passes
  // cardA's PIN.
  CSignSession* session = provider.OpenSignSessionSilent(cert.get(), U(c.mode == 2 ? "" : testutil::kPinA));
  EXPECT_EQ(session->isSessionOpen(), c.open);
  // A session opens exactly when its chain could be built.
  EXPECT_EQ(session->hasErrorOnBuildCertificateChain(), !c.open);
  EXPECT_EQ(session->getCertificateChainListSize(), c.size);
  // A built chain lists inter first and root second.
  if (c.size) {
    const auto* entries = session->getCertificateChainList();
    EXPECT_EQ(std::string(entries[0].data, entries[0].data + entries[0].length), testutil::pkiDer("inter"));
    EXPECT_EQ(std::string(entries[1].data, entries[1].data + entries[1].length), testutil::pkiDer("root"));
  }
  provider.CloseSignSession(session);
}

// The suite lists the cases. Each test is named after its case title.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderChain,
    ::testing::Values(ChainCase{"pkcs12_ca_directory", 2, true, false, true, 2},
                      ChainCase{"card_ca_directory", 1, true, false, true, 2},
                      // A PKCS#12 certificate is no SSL-family certificate: its chain comes from ca/.
                      ChainCase{"pkcs12_key_store_ca", 2, false, true, true, 2},
                      ChainCase{"pkcs12_untrusted", 2, false, false, false, 0},
                      // A card certificate without a CA directory has no chain at all.
                      ChainCase{"card_without_ca_directory", 1, false, true, false, 0}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(ProviderSessions, ClosesAcrossFamilies) {
  // A PKCS#12 session closed after the provider went back to the plain family: the plain close
  // takes the handle too.
  provider.SetSignCSPMode_PKCS12File(p12(), U("geheim"));
  // Opens a PKCS#12 session first and then switches the provider to mode 0.
  std::unique_ptr<CCertRaw> cert(provider.GetCertificateAtIndex(0));
  CSignSession* session = provider.OpenSignSession(cert.get());
  ASSERT_TRUE(session->isSessionOpen());
  void* handle = session->getSessionHandle();
  provider.SetSignCSPMode(0);
  EXPECT_EQ(provider.CloseSignSession(session), 0);
  // The platform session must be gone, not only the provider's record of it.
  EXPECT_EQ(vesk::findSignSession(handle), nullptr);

  // and the other way round, a key-store session closed in the SSL family
  std::unique_ptr<CCertRaw> plain(provider.GetCertificate(1));
  session = provider.OpenSignSession(plain.get());
  ASSERT_TRUE(session->isSessionOpen());
  // Switches to mode 1 before closing the key-store session.
  provider.SetSignCSPMode(1);
  EXPECT_EQ(provider.CloseSignSession(session), 0);
}

TEST_F(ProviderSessions, TwoSessionsOnOneToken) {
  provider.SetSignCSPMode_TalvoreCSP(cardA, 0, 1);
  std::unique_ptr<CCertRaw> first(provider.GetCertificate(cardA, 0));
  std::unique_ptr<CCertRaw> second(provider.GetCertificate(cardA, 1));
  // The first session logs in with cardA's PIN.
  CSignSession* a = provider.OpenSignSessionSilent(first.get(), U(testutil::kPinA));
  CSignSession* b = provider.OpenSignSessionSilent(second.get(), U(""));  // joins the login
  EXPECT_TRUE(a->isSessionOpen());
  EXPECT_TRUE(b->isSessionOpen());
  EXPECT_EQ(provider.CloseSignSession(a), 0);
  EXPECT_EQ(provider.CloseSignSession(b), 0);
  // Both sessions are closed by now, so an empty PIN no longer finds a login and the session stays
  // unopened.
  CSignSession* c = provider.OpenSignSessionSilent(first.get(), U(""));  // logged out by now
  EXPECT_FALSE(c->isSessionOpen());
  provider.CloseSignSession(c);
}

}  // namespace
