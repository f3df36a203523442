// CSignSession over real sessions of the platform (a PKCS#12 file made by openssl): states, the
// chain and its entry array under CA directories with and without an anchor, closing.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/SignSession.h>

#include <vesk/signsession.h>

#include "support/TestKeyStore.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using veskapi::core::CCertRaw;
using veskapi::core::CertificateChainEntry;
using veskapi::core::CSignSession;

namespace {

// Wraps the DER bytes of the named test PKI certificate in a CCertRaw; only the ssl flag varies,
// and it goes in as the constructor's last argument while the others are fixed at 0, -1, -1 and an
// empty wxString.
std::unique_ptr<CCertRaw> certificate(const std::string& name, bool ssl) {
  std::string der = testutil::pkiDer(name);
  return std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                    static_cast<long>(der.size()), 0, -1, -1, wxString(), ssl);
}

class SignSessionTest : public ::testing::Test {
 protected:
  // Registers the PKCS#12 signer key and fills two CA directories: anchored holds both root and
  // inter, unanchored holds only inter, so a chain built against unanchored has no trust anchor to
  // end at.
  void SetUp() override {
    ks.addKeyFile("signer.p12", testutil::Pkcs12Spec{});
    for (const char* name : {"root", "inter"})
      testutil::writeFile(anchored.file(std::string(name) + ".pem"), testutil::pkiPem(name));
    testutil::writeFile(unanchored.file("inter.pem"), testutil::pkiPem("inter"));
  }
  // Returns the raw platform handle that openSession takes; tests that expect the session to have
  // closed it later pass the same pointer to CloseSignSession or CloseSignSessionSSL and expect
  // VESK_E_ARGUMENT.
  uint32_t* openHandle() {
    return static_cast<uint32_t*>(
        OpenSignSessionWithPINSSL(-1, -1, "", ks.path("my", "signer.p12").c_str(), "", 0));
  }
  static wxString path(const testutil::TempDir& dir) { return wxString::FromUTF8(dir.path().c_str()); }

  testutil::TestKeyStore ks;
  // The plain family's anchors come from this store's ca/ folder, empty unless a test fills it.
  testutil::ScopedEnv keystore{"VESKAPI_KEYSTORE", ks.root().c_str()};
  testutil::TempDir anchored, unanchored;
};

// A never-opened session reports closed, no start time, zero signatures and no chain, and its two
// close paths differ: closeSession returns 0 while closeSessionSSL returns -1.
TEST_F(SignSessionTest, FreshSessionIsClosedWithoutChain) {
  // Pins the entry layout at 16 bytes with length at offset 8, so code reading the entry array by
  // raw offsets keeps matching the struct.
  static_assert(sizeof(CertificateChainEntry) == 16);
  EXPECT_EQ(offsetof(CertificateChainEntry, length), 8u);
  CSignSession session;
  EXPECT_FALSE(session.isSessionOpen());
  EXPECT_FALSE(session.getStartedAt().IsValid());
  EXPECT_EQ(session.getSignatureCount(), 0);
  EXPECT_EQ(session.getCertificateChain(), nullptr);
  EXPECT_EQ(session.getCertificateChainList(), nullptr);
  // getCertificateChainVector hands back a heap vector the caller owns even when there is no
  // chain, so it is wrapped in unique_ptr here.
  std::unique_ptr<std::vector<CCertRaw*>> copies(session.getCertificateChainVector());
  EXPECT_TRUE(copies->empty());
  EXPECT_EQ(session.closeSession(), 0);
  EXPECT_EQ(session.closeSessionSSL(), -1);
}

// One openSession scenario with its inputs (chain request, CA directory choice, SSL flag) and its
// expected open state, chain error flag and chain size.
struct ChainCase {
  const char* title;
  bool addChain;
  int caDirectory;  // 0 none, 1 with the anchor, 2 without it
  bool sslCertificate;
  bool open;
  bool error;
  int chainSize;
};

class SessionChain : public SignSessionTest, public ::testing::WithParamInterface<ChainCase> {};

// A requested chain that cannot be built leaves the session closed with the error flag set and the
// handle already released; otherwise the session opens and holds the certificate pointer it was
// given.
TEST_P(SessionChain, OpensWithOrWithoutItsChain) {
  const ChainCase& c = GetParam();
  auto cert = certificate("signer", c.sslCertificate);
  uint32_t* handle = openHandle();
  ASSERT_NE(handle, nullptr);
  CSignSession session;
  // Choice 0 passes an empty path, which per the fixture comment sends plain certificates to the
  // key store's ca/ folder.
  const wxString caPath = c.caDirectory == 1   ? path(anchored)
                          : c.caDirectory == 2 ? path(unanchored)
                                               : wxString();
  session.openSession(cert.get(), handle, c.addChain, caPath);
  EXPECT_EQ(session.isSessionOpen(), c.open);
  EXPECT_EQ(session.hasErrorOnBuildCertificateChain(), c.error);
  EXPECT_EQ(session.getCertificateChainListSize(), c.chainSize);
  EXPECT_EQ(session.getCertificate(), c.open ? cert.get() : nullptr);
  // The start time is set even when chain building fails and the session ends up closed.
  EXPECT_TRUE(session.getStartedAt().IsValid());
  if (!c.open) {
    // Closed at once: the platform no longer knows the handle.
    EXPECT_EQ(CloseSignSession(handle), VESK_E_ARGUMENT);
    return;
  }
  // The chain leaves out the signer itself and runs upward, so the expected order is inter then
  // root.
  if (c.chainSize) {
    const std::vector<std::string> expected{testutil::pkiDer("inter"), testutil::pkiDer("root")};
    wxList* list = session.getCertificateChain();
    ASSERT_EQ(static_cast<int>(list->GetCount()), c.chainSize);
    const CertificateChainEntry* entries = session.getCertificateChainList();
    int i = 0;
    // Walks the list and the entry array in step: entry i must point at the very blob of list node
    // i, not a copy, and carry its size as length.
    for (wxList::compatibility_iterator node = list->GetFirst(); node; node = node->GetNext(), ++i) {
      const CCertRaw* link = static_cast<CCertRaw*>(node->GetData());
      EXPECT_EQ(entries[i].data, link->getCertblob());
      EXPECT_EQ(entries[i].length, static_cast<std::uint32_t>(link->getCertsize()));
      EXPECT_EQ(std::string(entries[i].data, entries[i].data + entries[i].length),
                expected[static_cast<size_t>(i)]);
    }
    // The vector holds copies that the caller deletes; the size check after deleting them shows
    // the session's own list is not affected.
    std::unique_ptr<std::vector<CCertRaw*>> copies(session.getCertificateChainVector());
    ASSERT_EQ(copies->size(), 2u);
    for (CCertRaw* copy : *copies) delete copy;
    EXPECT_EQ(session.getCertificateChainListSize(), 2);  // the session's own chain is untouched
  } else {
    EXPECT_EQ(session.getCertificateChain(), nullptr);
    EXPECT_EQ(session.getCertificateChainList(), nullptr);
  }
  // Closing clears both the chain and the held certificate pointer.
  EXPECT_EQ(session.closeSession(), 0);
  EXPECT_FALSE(session.isSessionOpen());
  EXPECT_EQ(session.getCertificateChain(), nullptr);
  EXPECT_EQ(session.getCertificate(), nullptr);
}

// Only two cases open: no chain asked (size 0) and the anchored directory (inter and root); an
// unanchored directory, an SSL certificate with no directory, and a plain certificate with an
// empty ca/ folder each fail and close.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionChain,
    ::testing::Values(ChainCase{"no_chain_asked", false, 0, false, true, false, 0},
                      ChainCase{"chain_from_ca_directory", true, 1, false, true, false, 2},
                      ChainCase{"ca_directory_without_anchor", true, 2, false, false, true, 0},
                      ChainCase{"ssl_certificate_without_ca_directory", true, 0, true, false, true, 0},
                      // The key store's ca/ folder is empty here: no anchor either.
                      ChainCase{"plain_certificate_untrusted", true, 0, false, false, true, 0}),
    [](const auto& info) { return std::string(info.param.title); });

// Filling the key store's ca/ folder gives a plain certificate with an empty caPath the same
// two-entry chain that the anchored directory gives.
TEST_F(SignSessionTest, ChainFromTheKeyStoresCaFolder) {
  ks.addFile("ca", "root.pem", testutil::pkiPem("root"));
  ks.addFile("ca", "inter.pem", testutil::pkiPem("inter"));
  auto cert = certificate("signer", false);
  CSignSession session;
  session.openSession(cert.get(), openHandle(), true, wxString());
  EXPECT_TRUE(session.isSessionOpen());
  EXPECT_EQ(session.getCertificateChainListSize(), 2);
}

// With a null handle nothing is attempted: the session stays closed and the error flag stays false
// although a chain was asked for.
TEST_F(SignSessionTest, NoHandleBuildsNothing) {
  auto cert = certificate("signer", false);
  CSignSession session;
  session.openSession(cert.get(), nullptr, true, path(anchored));
  EXPECT_FALSE(session.isSessionOpen());
  EXPECT_FALSE(session.hasErrorOnBuildCertificateChain());
  EXPECT_EQ(session.getCertificateChainListSize(), 0);
}

// Only incSignatureCount moves the count, and destroying the session at the end of the inner scope
// closes its SSL handle, which the platform then rejects as an unknown argument.
TEST_F(SignSessionTest, CountChangesOnlyOnRequestAndDestructionCloses) {
  auto cert = certificate("signer", true);
  uint32_t* handle = openHandle();
  {
    CSignSession session;
    session.openSession(cert.get(), handle, false, wxString());
    session.incSignatureCount();
    session.incSignatureCount();
    EXPECT_EQ(session.getSignatureCount(), 2);
    unsigned int length = 7;
    // With null buffers Deflate leaves the out-length at its starting value 7, so it writes
    // nothing in this case.
    session.Deflate(nullptr, 0, nullptr, &length);
    EXPECT_EQ(length, 7u);
  }
  EXPECT_EQ(CloseSignSessionSSL(handle), VESK_E_ARGUMENT);
}

}  // namespace
