// The revocation step of the provider's detached-signature check against the loopback CRL peer:
// signatures made by openssl cms now, by the peer PKI's good signer and by its certificate
// revoked in 2024.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include "support/RevocationPeer.h"
#include "support/RevocationStores.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testutil::revocationPeer;
using veskapi::core::CDetachedVerificationResult;
using veskapi::core::CInputDescriptor;
using veskapi::core::CSignatureProvider;
using veskapi::core::CVerificationDescriptor;

using testutil::U;
namespace {

constexpr int kRevokedBeforeSigning = static_cast<int>(0x80000004u);

class DetachedRevocation : public ::testing::Test {
 protected:
  void SetUp() override {
    revocationPeer().clearRequests();
    testutil::writeFile(m_dir.file("doc.txt"), "Rechnung 2026-0815\n");
    m_descriptor.setSSLActive(true);
    m_descriptor.setSslCaPath(U(m_stores.caDir()));
    m_descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
    m_descriptor.setVerificationMethod(veskapi::core::HTTP_CHECK);
    m_descriptor.setURL(U(revocationPeer().url("/inter.crl")));
    m_descriptor.setVerificationObject(veskapi::core::VO_ALL_STEPS);
  }

  // The document signed now by certificate `signer` of the peer's PKI (both use the signer key).
  std::unique_ptr<CDetachedVerificationResult> check(const std::string& signer) {
    const testutil::RevocationPeer& peer = revocationPeer();
    bool ok = false;
    testutil::openssl(
        {"cms", "-sign", "-binary", "-in", m_dir.file("doc.txt"), "-signer", peer.pkiPath(signer + ".pem"),
         "-inkey", peer.pkiPath("signer.key"), "-certfile", peer.pkiPath("inter.pem"), "-md", "sha256",
         "-outform", "DER", "-out", m_dir.file("doc.p7s")},
        &ok);
    EXPECT_TRUE(ok);
    m_input = std::make_unique<CInputDescriptor>(U(m_dir.file("doc.txt")), U(m_dir.file("doc.p7s")));
    return std::unique_ptr<CDetachedVerificationResult>(
        m_provider.CheckDetachedSignature(m_input.get(), &m_descriptor));
  }
  bool peerAsked() const { return !revocationPeer().requests().empty(); }

  testutil::RevocationStores m_stores{false};
  testutil::TempDir m_dir;
  CSignatureProvider m_provider{wxS("tests")};
  CVerificationDescriptor m_descriptor;
  std::unique_ptr<CInputDescriptor> m_input;
};

TEST_F(DetachedRevocation, GoodSignerAskedAndValid) {
  const auto r = check("signer");
  EXPECT_EQ(r->getErrorCode(), 0);
  EXPECT_TRUE(peerAsked());
}

TEST_F(DetachedRevocation, SignedAfterTheRevocation) {
  const auto r = check("revoked");
  EXPECT_EQ(r->getErrorCode(), kRevokedBeforeSigning);
  EXPECT_EQ(r->getCheckStatus(), veskapi::core::CHECK_FAILURE);
  ASSERT_NE(r->getCertificate(), nullptr);
  EXPECT_NE(r->getCertificate()->getRevokation(), nullptr);
}

TEST_F(DetachedRevocation, RevocationBitOffAsksNobody) {
  m_descriptor.setVerificationObject(veskapi::core::VO_ALL_STEPS & ~veskapi::core::VO_REVOCATION);
  EXPECT_EQ(check("revoked")->getErrorCode(), 0);
  EXPECT_FALSE(peerAsked());
}

}  // namespace
