// The verification's revocation step against the loopback CRL and OCSP peer: the revoked signer
// (2024-06-01 12:00 Z) signed just before and just after its revocation, by CRL at the descriptor's
// address and by OCSP at a responder row, in both families; which address is asked, and that
// credentials and the use-proxy switch reach the check.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/OcspURLTable.h>
#include <veskapi/core/Revokation.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include "provider/VerificationSteps.h"
#include "support/RevocationPeer.h"
#include "support/RevocationStores.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <wx/list.h>

#include <memory>
#include <string>

using testutil::revocationPeer;
using veskapi::core::CCertRaw;
using veskapi::core::COcspURLTable;
using veskapi::core::CRevokation;
using veskapi::core::CVerificationDescriptor;
using veskapi::detail::kRevokedAfterSigning;
using veskapi::detail::kRevokedBeforeSigning;
using veskapi::detail::revocationStep;

namespace {

const wxDateTime kJustBefore(wxLongLong(1717243199) * 1000);  // a second before the revocation
const wxDateTime kAtRevocation(wxLongLong(1717243200) * 1000);
const wxDateTime kJustAfter(wxLongLong(1717243201) * 1000);

using Stores = testutil::RevocationStores;

using testutil::peer::cert;

using testutil::peer::url;

// One responder row for `issuer` (the only row of the descriptor).
void responderRow(CVerificationDescriptor& d, const wxString& issuer, const wxString& address) {
  COcspURLTable row(issuer, address, wxString(), true);
  wxList rows;
  rows.Append(&row);
  d.setOcspUrl(&rows);
}

std::vector<std::string> paths() {
  std::vector<std::string> out;
  for (const auto& r : revocationPeer().requests()) out.push_back(r.path);
  return out;
}

struct StepCase {
  const char* name;
  bool ocsp;
  wxDateTime signing;
  int findings;
};

std::ostream& operator<<(std::ostream& os, const StepCase& c) { return os << c.name; }

class RevocationStep : public ::testing::TestWithParam<StepCase> {
 protected:
  void SetUp() override {
    revocationPeer().clearRequests();
    CCertRaw::setOcspRetryPause(50);
  }
  void TearDown() override { CCertRaw::setOcspRetryPause(1000); }
};

TEST_P(RevocationStep, RevokedSignerAroundItsRevocation) {
  const StepCase& c = GetParam();
  Stores stores(false);
  for (bool ssl : {false, true}) {
    SCOPED_TRACE(ssl ? "ssl family" : "plain family");
    revocationPeer().clearRequests();
    auto revoked = cert("revoked", ssl ? &stores : nullptr);
    CVerificationDescriptor d;
    if (c.ocsp) {
      d.setVerificationMethod(veskapi::core::OCSP_CHECK);
      d.setURL(url("/inter.crl"));  // not asked: the row decides
      responderRow(d, revoked->getIssuerCN(), url("/ocsp"));
    } else {
      d.setVerificationMethod(veskapi::core::HTTP_CHECK);
      d.setURL(url("/inter.crl"));
    }
    EXPECT_EQ(revocationStep(*revoked, c.signing, d, false), c.findings);
    ASSERT_FALSE(paths().empty());
    EXPECT_EQ(paths().front(), c.ocsp ? "/ocsp" : "/inter.crl");
    // The record stays on the checked certificate.
    ASSERT_NE(revoked->getRevokation(), nullptr);
    EXPECT_EQ(revoked->getRevokation()->getStatus(), CRevokation::REVOKED);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RevocationStep,
    ::testing::Values(StepCase{"CrlSignedBefore", false, kJustBefore, kRevokedAfterSigning},
                      StepCase{"CrlSignedAt", false, kAtRevocation, kRevokedAfterSigning},
                      StepCase{"CrlSignedAfter", false, kJustAfter, kRevokedBeforeSigning},
                      StepCase{"CrlSigningTimeUnknown", false, wxDateTime(), kRevokedBeforeSigning},
                      StepCase{"OcspSignedBefore", true, kJustBefore, kRevokedAfterSigning},
                      StepCase{"OcspSignedAfter", true, kJustAfter, kRevokedBeforeSigning}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// The revoked signer's CRL at the descriptor's address, plain family unless a test says otherwise.
class CrlStep : public RevocationStep {
 protected:
  void SetUp() override {
    RevocationStep::SetUp();
    d.setVerificationMethod(veskapi::core::HTTP_CHECK);
    d.setURL(url("/inter.crl"));
  }
  Stores stores{false};
  CVerificationDescriptor d;
};

TEST_F(CrlStep, GoodCertificateAddsNothing) {
  EXPECT_EQ(revocationStep(*cert("signer", nullptr), kJustAfter, d, false), 0);
}

TEST_F(CrlStep, RowsWithoutMatchSendNoAddress) {
  responderRow(d, wxS("Some Other CA"), url("/ocsp"));
  const int findings = revocationStep(*cert("revoked", nullptr), kJustAfter, d, false);
  EXPECT_NE(findings, 0);
  EXPECT_NE(findings, kRevokedBeforeSigning);
  EXPECT_NE(findings, kRevokedAfterSigning);
  // Only the issuing CA's own distribution point is asked, for the CA's revocation.
  EXPECT_EQ(paths(), std::vector<std::string>{"/root.crl"});
}

TEST_F(CrlStep, CredentialsReachTheServer) {
  d.setURL(url("/auth/inter.crl"));
  d.setAuthUser(wxS("alice"));
  d.setAuthPassword(wxS("s3cret"));
  EXPECT_EQ(revocationStep(*cert("revoked", nullptr), kJustAfter, d, false), kRevokedBeforeSigning);
  const auto requests = revocationPeer().requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& r : requests) {
    SCOPED_TRACE(r.path);
    // The login belongs to the configured address, never to the CA's own distribution point.
    if (r.path == "/root.crl") {
      EXPECT_FALSE(r.hasAuth);
    } else if (r.hasAuth) {
      EXPECT_EQ(r.auth, "Basic YWxpY2U6czNjcmV0");
    }
  }
  EXPECT_TRUE(requests.back().path == "/root.crl" || requests.back().hasAuth);
}

// The use-proxy switch keeps the check in the plain family: a certificate of the SSL family whose
// CA directory lacks the issuer's CRL is still answered through the key store's ca/ folder.
TEST_F(CrlStep, UseProxyChecksInThePlainFamily) {
  auto revoked = cert("revoked", &stores);
  revoked->setSSLCaPath(wxS("/nonexistent-ca-dir"));
  EXPECT_EQ(revocationStep(*revoked, kJustAfter, d, true), kRevokedBeforeSigning);
  EXPECT_NE(revocationStep(*revoked, kJustAfter, d, false), kRevokedBeforeSigning);
}

}  // namespace
