// The provider's certificates of the three stores: a key store made by TestKeyStore, the SoftHSM2
// tokens of tests/pki/make-tokens.sh, PKCS#12 files by openssl; reader names and card fields; the
// terminal password prompt through a pseudo-terminal.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureProvider.h>

#include <vesk/signing.h>
#include <vesk/softcert.h>
#include <vesk/x509handles.h>

#include "support/LogLines.h"
#include "support/TestKeyStore.h"
#include "support/TestPki.h"
#include "support/TestTokens.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

using testutil::Pkcs12Spec;
using testutil::U;
using veskapi::core::CCertRaw;
using veskapi::core::CSignatureDescriptor;
using veskapi::core::CSignatureProvider;
using veskapi::core::CSignSession;

namespace {

// Copies a certificate's blob into a string so that certificates compare by their DER bytes. A
// null pointer gives an empty string instead of a dereference, so a missing certificate fails the
// comparison rather than crashing the test.
std::string der(const CCertRaw* c) {
  return c ? std::string(c->getCertblob(), c->getCertblob() + c->getCertsize()) : std::string();
}

// The list's certificates as DER, deleting them.
std::vector<std::string> take(wxList* list) {
  std::vector<std::string> out;
  for (wxList::compatibility_iterator node = list->GetFirst(); node; node = node->GetNext()) {
    // Each node's data is a certificate the caller must free. The unique_ptr frees it as soon as
    // its DER has been copied out.
    std::unique_ptr<CCertRaw> c(static_cast<CCertRaw*>(node->GetData()));
    out.push_back(der(c.get()));
  }
  // The list is deleted only after every node has been visited. Its certificates were already
  // freed in the loop, so nothing here depends on the list freeing them.
  delete list;
  return out;
}

// Uses the two card tokens, cardA and cardB, from CardTest together with a key store filled in
// SetUp. The members are declared in a fixed order. ks comes first because the initializer of
// keystore calls ks.root(). provider comes last, so it is built after VESKAPI_KEYSTORE is set and
// destroyed before the variable is restored.
class ProviderKeys : public testutil::CardTest {
 protected:
  void SetUp() override {
    // The base setup runs first, so the tokens exist before any key file is written.
    CardTest::SetUp();
    // my/: 0 signer (empty password), 1 protected without readable certificate, 2 inter (a CA
    // certificate, no key), 3 signer-ec (empty password)
    ks.addKeyFile("0-signer.p12", Pkcs12Spec{});
    // Entry 1 has a password, so its certificate cannot be read without it.
    Pkcs12Spec locked;
    locked.password = "geheim";
    ks.addKeyFile("1-locked.p12", locked);
    // Entry 2 holds the inter CA certificate with no key. It counts as a CA for the excludeCA
    // filter.
    Pkcs12Spec ca;
    ca.cert = "inter";
    ca.withKey = false;
    ks.addKeyFile("2-ca.p12", ca);
    Pkcs12Spec ec;
    ec.cert = ec.key = "signer-ec";
    ks.addKeyFile("3-ec.p12", ec);
  }
  testutil::TestKeyStore ks;
  // Sets VESKAPI_KEYSTORE for the fixture's lifetime. The tests expect the entries added in SetUp
  // even though they are written after this line runs.
  testutil::ScopedEnv keystore{"VESKAPI_KEYSTORE", ks.root().c_str()};
  CSignatureProvider provider{U("test")};
};

// Fetches one certificate from each of the three sources and checks the same fields on all of
// them.
TEST_F(ProviderKeys, IdentityOfTheThreeSources) {
  // Key-store index 3 is 3-ec.p12, so the table expects signer-ec and a CryptoApiID of 3.
  std::unique_ptr<CCertRaw> store(provider.GetCertificate(3));
  // Slot 1 of cardB holds the inter certificate with certificate id "0A".
  std::unique_ptr<CCertRaw> card(provider.GetCertificate(cardB, 1));
  provider.SetSignCSPMode(2);
  // Reads the locked file directly with its password, after the mode has been set to 2.
  std::unique_ptr<CCertRaw> file(
      provider.GetSoftwareCertificate(U(ks.path("my", "1-locked.p12").c_str()), U("geheim")));
  // Asserted before the loop, because the loop dereferences every c.cert.
  ASSERT_TRUE(store && card && file);
  // Only the card row sets reader, slot, id and the SSL flag. Only the key-store row carries a
  // CryptoApiID. The card and PKCS#12 rows carry an OpenSSL X.509 handle, while the key-store row
  // does not.
  const struct {
    const char* source;
    const CCertRaw* cert;
    std::string der;
    int reader, slot;
    const char* id;
    bool ssl;
    int providerId;
    bool handle;
  } cases[] = {
      {"key store", store.get(), testutil::pkiDer("signer-ec"), -1, -1, "", false, 3, false},
      {"card", card.get(), testutil::pkiDer("inter"), cardB, 1, "0A", true, -1, true},
      {"pkcs12", file.get(), testutil::pkiDer("signer"), -1, -1, "", false, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(der(c.cert), c.der);
    EXPECT_EQ(c.cert->getCerttype(), 0);
    EXPECT_EQ(c.cert->getSSLReaderID(), c.reader);
    EXPECT_EQ(c.cert->getSSLSlotID(), c.slot);
    EXPECT_EQ(c.cert->getSSLCertID(), U(c.id));
    EXPECT_EQ(c.cert->getSSLActive(), c.ssl);
    EXPECT_EQ(c.cert->getCryptoApiID(), c.providerId);
    EXPECT_EQ(c.cert->getSSLx509Cert() != nullptr, c.handle);
  }
}

TEST_F(ProviderKeys, ListsPerMode) {
  const std::string signer = testutil::pkiDer("signer"), inter = testutil::pkiDer("inter"),
                    ec = testutil::pkiDer("signer-ec");
  // plain family: the unreadable entry is skipped, the CA certificate only without excludeCA
  EXPECT_EQ(provider.GetCertificateCount(), 4);
  // The count is 4, which includes the locked entry, but the list has only 3 certificates because
  // the locked entry cannot be read. The list follows the file order 0, 2, 3.
  EXPECT_EQ(take(provider.GetCertificates(false)), (std::vector<std::string>{signer, inter, ec}));
  // Setting excludeCA drops only the inter certificate.
  EXPECT_EQ(take(provider.GetCertificates(true)), (std::vector<std::string>{signer, ec}));

  // Switches to cardB with slots 0 and 1. The list is in slot order: signer-ec in slot 0, inter in
  // slot 1.
  provider.SetSignCSPMode_TalvoreCSP(cardB, 0, 1);
  EXPECT_EQ(provider.GetCertificateCount(), 2);
  EXPECT_EQ(take(provider.GetCertificates(false)), (std::vector<std::string>{ec, inter}));
  EXPECT_EQ(take(provider.GetCertificates(true)), (std::vector<std::string>{ec}));

  // In PKCS#12-file mode the single listed certificate comes from the named file opened with the
  // stored password.
  provider.SetSignCSPMode_PKCS12File(U(ks.path("my", "1-locked.p12").c_str()), U("geheim"));
  EXPECT_EQ(provider.GetCertificateCount(), 1);
  // The caller owns the vector, and through it each element. The unique_ptr frees only the vector,
  // so element 0 is deleted by hand below.
  const std::unique_ptr<std::vector<CCertRaw*>> vector(provider.GetCertificatesVector());
  ASSERT_EQ(vector->size(), 1u);
  EXPECT_EQ(der((*vector)[0]), signer);
  // A PKCS#12 certificate reports reader -1 and SSLActive false, unlike a card certificate.
  EXPECT_EQ((*vector)[0]->getSSLReaderID(), -1);
  EXPECT_FALSE((*vector)[0]->getSSLActive());
  delete (*vector)[0];
  // A wrong password replaces the stored one. Listing then gives an empty result rather than
  // failing.
  provider.setSoftcertPassword(U("falsch"));
  EXPECT_TRUE(take(provider.GetCertificates(false)).empty());

  // The SSL switch clear: no PKCS#12 certificate even with the right password.
  provider.setSSLActive(false);
  // Even with the right password, GetSoftwareCertificate returns null once setSSLActive(false) has
  // been called.
  EXPECT_EQ(provider.GetSoftwareCertificate(U(ks.path("my", "1-locked.p12").c_str()), U("geheim")), nullptr);
}

// In both the key-store family and the cardA family, index 0 is the signer certificate. The
// indexes -1 and count are both out of range and give null.
TEST_F(ProviderKeys, IndexBounds) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    // The mode changes only on the second pass. The first pass runs in the provider's initial
    // family.
    if (mode == 1) provider.SetSignCSPMode_TalvoreCSP(cardA, 0, 1);
    // The count is read in the current mode, so it is the first index past the end for that
    // family.
    const int count = provider.GetCertificateCount();
    std::unique_ptr<CCertRaw> first(provider.GetCertificateAtIndex(0));
    EXPECT_EQ(der(first.get()), testutil::pkiDer("signer"));
    EXPECT_EQ(provider.GetCertificateAtIndex(count), nullptr);
    EXPECT_EQ(provider.GetCertificateAtIndex(-1), nullptr);
  }
}

// Looks certificates up by serial-number text in the key store.
TEST_F(ProviderKeys, BySerial) {
  std::unique_ptr<CCertRaw> signer(provider.GetCertificate("A1B2C3D4E5F60718"));
  EXPECT_EQ(der(signer.get()), testutil::pkiDer("signer"));
  // CryptoApiID 0 is key-store entry 0, the file the certificate came from.
  EXPECT_EQ(signer->getCryptoApiID(), 0);
  // past the unreadable entry 1
  std::unique_ptr<CCertRaw> ec(provider.GetCertificate("3001"));
  EXPECT_EQ(der(ec.get()), testutil::pkiDer("signer-ec"));
  // Hex digits must match in case: the lowercase form of the serial found above gives null.
  EXPECT_EQ(provider.GetCertificate("a1b2c3d4e5f60718"), nullptr);  // case counts
  EXPECT_EQ(provider.GetCertificate(""), nullptr);
  // The cast selects the const char* overload, which turns a null serial into a null result.
  EXPECT_EQ(provider.GetCertificate(static_cast<const char*>(nullptr)), nullptr);
}

TEST_F(ProviderKeys, ReadersAndCardFields) {
  const int readers = CSignatureProvider::getNumReaders();
  // Counts the three tokens plus the empty slot that SoftHSM2 always offers.
  EXPECT_EQ(readers, 4);  // three tokens and SoftHSM2's free slot
  EXPECT_EQ(CSignatureProvider::getMaxReader(), 64);
  // Both -1 and the reader count are outside the valid range and give an empty name.
  EXPECT_EQ(CSignatureProvider::getReaderName(-1), wxString());
  EXPECT_EQ(CSignatureProvider::getReaderName(readers), wxString());
  EXPECT_TRUE(CSignatureProvider::getReaderName(readers - 1).StartsWith(U("SoftHSM slot")));
  // cardA holds two certificates in its SSL slots.
  EXPECT_EQ(CSignatureProvider::getNumCertSSL(cardA), 2);

  std::unique_ptr<CCertRaw> card(provider.GetCertificate(cardB, 1));
  // Passed as writable arrays because getCertFieldSSL takes char*.
  char certId[] = "CERTID", serial[] = "SERIALNUMBER", cn[] = "commonName";
  // The CERTID field of the card matches the id stored on the certificate object.
  EXPECT_EQ(U(CSignatureProvider::getCertFieldSSL(cardB, 1, certId).c_str()), card->getSSLCertID());
  EXPECT_EQ(CSignatureProvider::getCertFieldSSL(cardA, 0, serial), "A1B2C3D4E5F60718");
  EXPECT_EQ(CSignatureProvider::getCertFieldSSL(cardA, 0, cn), "Max Müller");
  // A null field name, or slot 5 on a card that has two certificates, gives an empty string.
  EXPECT_EQ(CSignatureProvider::getCertFieldSSL(cardA, 0, nullptr), "");
  EXPECT_EQ(CSignatureProvider::getCertFieldSSL(cardA, 5, serial), "");

  // The duplicated handle belongs to this test and is released with FreeCertX509. The DER buffer
  // taken from it is released with FreeOpenSSL, and the buffer is freed before the handle.
  void* handle = card->getSSLx509CertDup();
  unsigned char* raw = CSignatureProvider::getCertSSLRaw(handle);
  EXPECT_EQ(std::string(raw, raw + CSignatureProvider::getCertSSLRawLength(handle)),
            testutil::pkiDer("inter"));
  FreeOpenSSL(raw);
  FreeCertX509(handle);
  EXPECT_EQ(CSignatureProvider::getReaderPINPADSupport(cardA), 0);
  char wrong[] = "000000", next[] = "4711";
  // Changing the PIN with a wrong old PIN must report a nonzero code.
  EXPECT_NE(CSignatureProvider::SSLChangePIN(cardA, wrong, next), 0);
}

TEST_F(ProviderKeys, StoredPasswordIsUsedAndNeverLogged) {
  // Captures every log line, down to trace level, for the rest of the test.
  testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getTrace());
  // Stores only a password, with an empty file name. The file is named later, at lookup time.
  provider.SetSignCSPMode_PKCS12File(U(""), U("geheim"));
  // The lookup by path opens the locked file with the stored password.
  std::unique_ptr<CCertRaw> cert(provider.GetCertificate(U(ks.path("my", "1-locked.p12").c_str())));
  EXPECT_EQ(der(cert.get()), testutil::pkiDer("signer"));
  EXPECT_EQ(provider.getSoftcertP12File(), U(""));  // the file name is not stored
  bool entry = false;
  // Every captured line is checked for the password. At least one entry line for
  // GetSoftwareCertificate must be present, so the check cannot pass on an empty log.
  for (const std::string& line : log.texts()) {
    EXPECT_EQ(line.find("geheim"), std::string::npos) << line;
    entry = entry || line.find("GetSoftwareCertificate(") != std::string::npos;
  }
  EXPECT_TRUE(entry);
}

// my/: a good key file, and one whose MAC and encryption ask for 2^31-1 iterations each (a
// derivation that takes minutes: a test that ends ran none), its certificates in plain bags.
class ProviderKeyFileCosts : public ::testing::Test {
 protected:
  // Built in the constructor, with no card tokens. The key files exist before any test body runs.
  ProviderKeyFileCosts() {
    ks.addKeyFile("1-good.p12", Pkcs12Spec{});
    Pkcs12Spec hostile;
    hostile.cert = hostile.key = "signer-ec";
    // With plain bags the certificate can be read without running the costly key derivation.
    hostile.plainCertificates = true;
    // Sets the MAC and key-encryption iteration counts of the hostile file to 2147483647 each.
    hostile.counts = {"--mac", "2147483647", "--pbe", "2147483647"};
    ks.addKeyFile("2-hostile.p12", hostile);
  }

  // Signs a detached CMS of a small file with `cert` in a silent session; the status code.
  int signDetached(CCertRaw* cert, const std::string& out) {
    // Rewrites the input file on every call, so each signature covers the same content.
    testutil::writeFile(in, "Vertrag");
    CSignatureDescriptor descriptor;
    descriptor.setProperties(0);
    descriptor.setSignatureHashAlgo(veskapi::core::SIG_HASH_SHA256);
    // Opens a silent session with an empty PIN, so no prompt or dialog is involved.
    CSignSession* session = provider.OpenSignSessionSilent(cert, wxString());
    const int code =
        provider.SignDocument(U(in.c_str()), U(out.c_str()), &descriptor, cert, session).getErrorCode();
    // The session is closed before the code is returned, whether signing worked or not.
    provider.CloseSignSession(session);
    return code;
  }

  testutil::TestKeyStore ks;
  testutil::ScopedEnv keystore{"VESKAPI_KEYSTORE", ks.root().c_str()};
  testutil::TempDir dir;
  // Declared after dir because its initializer calls dir.file.
  const std::string in = dir.file("in.txt");
  CSignatureProvider provider{U("test")};
};

TEST_F(ProviderKeyFileCosts, EveryFileIsListedAsFarAsItsPlainBagsAllow) {
  const std::vector<std::string> expected{testutil::pkiDer("signer"), testutil::pkiDer("signer-ec")};
  EXPECT_EQ(take(provider.GetCertificates(false)), expected);
  // Repeated lookups of index 1 must each return the hostile file's certificate. According to the
  // fixture comment, the test finishing at all shows that no derivation ran.
  for (int round = 0; round < 3; ++round) {
    std::unique_ptr<CCertRaw> hostile(provider.GetCertificateAtIndex(1));
    EXPECT_EQ(der(hostile.get()), expected[1]);
  }
  // Listing again after the lookups gives the same two certificates in the same order.
  EXPECT_EQ(take(provider.GetCertificates(false)), expected);
}

TEST_F(ProviderKeyFileCosts, AKeyBeyondTheBoundIsRefusedWithItsCode) {
  std::unique_ptr<CCertRaw> hostile(provider.GetCertificateAtIndex(1));
  ASSERT_TRUE(hostile);
  // A plain session on the hostile key does not open.
  CSignSession* session = provider.OpenSignSession(hostile.get());
  EXPECT_FALSE(session->isSessionOpen());
  provider.CloseSignSession(session);
  const std::string out = dir.file("hostile.p7s");
  // Signing refuses the hostile key with VESK_SIGN_E_KEY_COST and leaves no output file behind.
  EXPECT_EQ(signDetached(hostile.get(), out), VESK_SIGN_E_KEY_COST);
  EXPECT_FALSE(testutil::fileExists(out));
}

TEST_F(ProviderKeyFileCosts, AKeyFileOfTenThousandCertificatesSigns) {
  // The chain goes into the signature from ca/, as a client would have it.
  ks.addFile("ca", "root.pem", testutil::pkiPem("root"));
  ks.addFile("ca", "inter.pem", testutil::pkiPem("inter"));
  provider.SetAddCertChainToSignature(true);
  Pkcs12Spec crowdedFile;
  crowdedFile.fillers = 10000;
  ks.addKeyFile("3-crowded.p12", crowdedFile);
  // Index 2 is the crowded file, listed after 1-good and 2-hostile.
  std::unique_ptr<CCertRaw> crowded(provider.GetCertificateAtIndex(2));
  ASSERT_TRUE(crowded);
  const std::string out = dir.file("crowded.p7s");
  ASSERT_EQ(signDetached(crowded.get(), out), 0);
  std::string said;
  // openssl must verify the detached signature against root as the trust anchor with inter as an
  // extra certificate. Its output is kept in said for the failure message.
  EXPECT_EQ(testutil::run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", out, "-content",
                           in, "-CAfile", testutil::pkiPath("root.pem"), "-certfile",
                           testutil::pkiPath("inter.pem"), "-purpose", "any", "-out", "/dev/null"},
                          &said),
            0)
      << said;
}

// GetPassword in a child whose controlling terminal is a pseudo-terminal that this test types into.
std::string typedPassword(const std::string& typed) {
  int master = -1;
  // The child's controlling terminal is the slave side of the pseudo-terminal. The parent reads
  // and writes through master.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  // The child builds its own provider, prints the answer between ANSWER[ and ] as UTF-8, and
  // leaves through _exit, so no test-framework or static destructors run in the copied process.
  if (pid == 0) {
    CSignatureProvider child(U("child"));
    const wxString answer = child.GetPassword();
    const wxScopedCharBuffer utf8 = answer.utf8_str();
    std::string line = "ANSWER[";
    line.append(utf8.data(), utf8.length());
    line += "]\n";
    (void)!::write(STDOUT_FILENO, line.data(), line.size());
    ::_exit(0);
  }
  std::string seen;
  char buffer[256];
  bool sent = false;
  // Reads until the closing "]" line has arrived. The terminal may turn "\n" into "\r\n", so both
  // endings are accepted.
  while (seen.find("]\n") == std::string::npos && seen.find("]\r\n") == std::string::npos) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    // End of file or a read error, for example after the child has gone, also ends the loop.
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
    // The password is typed exactly once, and only after the prompt text has appeared.
    if (!sent && seen.find("Please enter P12 Password : ") != std::string::npos) {
      const std::string line = typed + "\n";
      (void)!::write(master, line.data(), line.size());
      sent = true;
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const size_t begin = seen.find("ANSWER[");
  // The last "]" is taken as the end of the answer. For "ANSWER[ab]\r\n" found at position k, the
  // end is k+9, so the substring starts at k+7 and has length 2, giving "ab".
  const size_t end = seen.rfind(']');
  // A fixed marker is returned when the child printed no well-formed answer.
  if (begin == std::string::npos || end == std::string::npos || end < begin) return "(no answer)";
  return seen.substr(begin + 7, end - begin - 7);
}

TEST(ProviderPassword, ReadsUtf8AndLatin1FromTheTerminal) {
  // UTF-8 input comes back unchanged.
  EXPECT_EQ(typedPassword("Grüße"), "Grüße");
  // The literal is split so that the \xDF escape does not swallow the following "e". The Latin-1
  // bytes must come back as the same UTF-8 text.
  EXPECT_EQ(typedPassword("Gr\xFC\xDF"
                          "e"),
            "Grüße");  // an ISO-8859-1 terminal
  // An empty line gives an empty password.
  EXPECT_EQ(typedPassword(""), "");
}

}  // namespace
