// The provider's certificate checks against the loopback CRL and OCSP peer, in both families at
// pinned times: validity before chain and revocation, the revoked certificate around its
// revocation by CRL and by OCSP, the responder choice, certificate files of every kind, and the
// result's copy carrying the revocation record.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/CertificateVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/OcspURLTable.h>
#include <veskapi/core/Revokation.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include "support/RevocationPeer.h"
#include "support/RevocationStores.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <wx/list.h>

#include <fstream>
#include <memory>
#include <string>

using testutil::revocationPeer;
using veskapi::core::CCertificateVerificationResult;
using veskapi::core::CCertRaw;
using veskapi::core::CInputDescriptor;
using veskapi::core::COcspURLTable;
using veskapi::core::CRevokation;
using veskapi::core::CSignatureProvider;
using veskapi::core::CVerificationDescriptor;

using testutil::U;
namespace {

constexpr int kNotValid = 8002;
constexpr int kRevokedBefore = static_cast<int>(0x80000004u);
constexpr int kRevokedAfter = static_cast<int>(0x80040000u);

wxDateTime at(long long seconds) { return wxDateTime(wxLongLong(seconds) * 1000); }
const wxDateTime kIn2025 = at(1735689600);          // 2025-01-01 00:00:00 UTC
const wxDateTime kRevocation = at(1717243200);      // 2024-06-01 12:00:00 UTC
const wxDateTime kSignerNotAfter = at(2035368000);  // 2034-07-01 12:00:00 UTC
const wxDateTime kIn2036 = at(2082758400);          // 2036-01-01 00:00:00 UTC

using Stores = testutil::RevocationStores;
using Result = std::unique_ptr<CCertificateVerificationResult>;

using testutil::peer::url;

using testutil::peer::cert;

class CertificateCheck : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    revocationPeer().clearRequests();
    CCertRaw::setOcspRetryPause(50);
    descriptor.setSSLActive(GetParam());
    descriptor.setSslCaPath(U(stores.caDir()));
    descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
    descriptor.setVerificationMethod(veskapi::core::HTTP_CHECK);
    descriptor.setURL(url("/inter.crl"));
  }
  void TearDown() override { CCertRaw::setOcspRetryPause(1000); }

  Result check(const std::string& name, const wxDateTime& time, int steps) {
    descriptor.setVerificationObject(steps);
    auto c = name.empty() ? nullptr : cert(name);
    return Result(provider.CheckCertificateAt(&input, c.get(), &descriptor, time));
  }
  Result checkFile(const std::string& path, int steps) {
    descriptor.setVerificationObject(steps);
    CInputDescriptor file(U(path));
    return Result(provider.CheckCertificateFileAt(&file, &descriptor, kIn2025));
  }
  bool peerAsked() const { return !revocationPeer().requests().empty(); }

  Stores stores{false};
  CSignatureProvider provider{wxS("tests")};
  CVerificationDescriptor descriptor;
  CInputDescriptor input{wxS("certificate")};
};

TEST_P(CertificateCheck, ValidCertificate) {
  const Result r = check("signer", kIn2025, 0x1C);
  EXPECT_EQ(r->getErrorCode(), 0);
  EXPECT_EQ(r->getCheckStatus(), veskapi::core::CHECK_SUCCESS);
  ASSERT_NE(r->getCertificate(), nullptr);
  EXPECT_EQ(r->getCertificate()->getSignatureTime(), kIn2025);
  EXPECT_TRUE(peerAsked());
}

TEST_P(CertificateCheck, ExpiredStopsBeforeChainAndRevocation) {
  const Result r = check("signer", kIn2036, 0x1C);
  EXPECT_EQ(r->getErrorCode(), kNotValid);
  EXPECT_FALSE(peerAsked());
  // Without the validity bit chain and revocation judge it, and only their findings count.
  const Result unbounded = check("signer", kIn2036, 0x14);
  EXPECT_NE(unbounded->getErrorCode(), kNotValid);
  EXPECT_TRUE(peerAsked());
}

TEST_P(CertificateCheck, NotAfterItselfIsInside) {
  EXPECT_EQ(check("signer", kSignerNotAfter, 0x08)->getErrorCode(), 0);
  EXPECT_EQ(check("signer", kSignerNotAfter + wxTimeSpan::Milliseconds(1), 0x08)->getErrorCode(), kNotValid);
}

TEST_P(CertificateCheck, ChainBitAloneIsTheChainCheck) {
  for (const char* name : {"signer", "rogue-ocsp"}) {
    SCOPED_TRACE(name);
    auto c = cert(name);
    c->setSSLActive(GetParam());
    c->setSSLCaPath(U(stores.caDir()));
    const int chain = c->CheckChain(veskapi::core::SHELL_MODEL, kIn2025);
    EXPECT_EQ(check(name, kIn2025, 0x04)->getErrorCode(), chain);
  }
  // The attacker's responder certificate claims the issuing CA's name with a key of its own.
  EXPECT_NE(check("rogue-ocsp", kIn2025, 0x04)->getErrorCode(), 0);
}

TEST_P(CertificateCheck, RevokedAroundItsRevocationByCrl) {
  EXPECT_EQ(check("revoked", kRevocation - wxTimeSpan::Seconds(1), 0x18)->getErrorCode(), kRevokedAfter);
  EXPECT_EQ(check("revoked", kRevocation, 0x18)->getErrorCode(), kRevokedAfter);
  const Result after = check("revoked", kRevocation + wxTimeSpan::Seconds(1), 0x18);
  EXPECT_EQ(after->getErrorCode(), kRevokedBefore);
  EXPECT_EQ(after->getCheckStatus(), veskapi::core::CHECK_FAILURE);
}

TEST_P(CertificateCheck, RevokedByOcspKeepsTheResponseOnTheResultsCopy) {
  descriptor.setVerificationMethod(veskapi::core::OCSP_CHECK);
  auto revoked = cert("revoked");
  COcspURLTable row(revoked->getIssuerCN(), url("/ocsp"), wxString(), true);
  wxList rows;
  rows.Append(&row);
  descriptor.setOcspUrl(&rows);
  const Result before = check("revoked", kRevocation - wxTimeSpan::Seconds(1), 0x18);
  EXPECT_EQ(before->getErrorCode(), kRevokedAfter);
  EXPECT_EQ(before->getCheckStatus(), veskapi::core::CHECK_WARNING);
  const Result after = check("revoked", kRevocation + wxTimeSpan::Seconds(1), 0x18);
  EXPECT_EQ(after->getErrorCode(), kRevokedBefore);
  ASSERT_NE(after->getCertificate(), nullptr);
  const CRevokation* record = after->getCertificate()->getRevokation();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->getSource(), CRevokation::OCSPSTORE);
  EXPECT_NE(record->getResponseLength(), 0u);
  if (GetParam()) {
    ASSERT_NE(record->getResponseCert(), nullptr);
    EXPECT_NE(record->getResponseCert()->getSubject().Find(wxS("Test OCSP Responder")), wxNOT_FOUND);
  }
}

TEST_P(CertificateCheck, ResponderRowsWithoutMatchAskNobody) {
  COcspURLTable row(wxS("Some Other CA"), url("/ocsp"), wxString(), true);
  wxList rows;
  rows.Append(&row);
  descriptor.setOcspUrl(&rows);
  const Result r = check("revoked", kIn2025, 0x10);
  EXPECT_NE(r->getErrorCode(), 0);
  // Only the issuing CA's own distribution point is asked, for the CA's revocation.
  const auto requests = revocationPeer().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/root.crl");
}

TEST_P(CertificateCheck, NoCertificateIsNeverValid) {
  for (int steps : {0x1C, 0x10, 0}) {
    SCOPED_TRACE(steps);
    const Result r = check("", kIn2025, steps);
    EXPECT_EQ(r->getErrorCode(), kNotValid);
    EXPECT_EQ(r->getCheckStatus(), veskapi::core::CHECK_FAILURE);
  }
  EXPECT_FALSE(peerAsked());
}

TEST_P(CertificateCheck, CertificateFiles) {
  testutil::TempDir dir;
  const std::string der = dir.path() + "/signer.der";
  testutil::writeFile(der, revocationPeer().der("signer"));
  EXPECT_EQ(checkFile(der, 0x1C)->getErrorCode(), 0);
  revocationPeer().clearRequests();

  const std::string empty = dir.path() + "/empty.der";
  testutil::writeFile(empty, "");
  const std::string garbage = dir.path() + "/garbage.der";
  testutil::writeFile(garbage, "not a certificate at all");
  // A certificate padded past 1 MiB is refused before it is parsed.
  const std::string big = dir.path() + "/big.der";
  testutil::writeFile(big, revocationPeer().der("signer") + std::string(1024 * 1024 + 1, '\0'));
  for (const std::string& path : {dir.path() + "/missing.der", empty, garbage, big}) {
    for (int steps : {0x10, 0}) {
      SCOPED_TRACE(path + " steps " + std::to_string(steps));
      EXPECT_EQ(checkFile(path, steps)->getErrorCode(), kNotValid);
    }
  }
  EXPECT_FALSE(peerAsked());
}

TEST_P(CertificateCheck, MissingDescriptorIsAnApplicationError) {
  auto c = cert("signer");
  const Result r(provider.CheckCertificateAt(&input, c.get(), nullptr, kIn2025));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->isAppErrorOccured());
  EXPECT_NE(r->getAppErrorMessage().Find(wxS("descriptor")), wxNOT_FOUND);
  const Result file(provider.CheckCertificateFileAt(nullptr, &descriptor, kIn2025));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->isAppErrorOccured());
}

INSTANTIATE_TEST_SUITE_P(Families, CertificateCheck, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Ssl" : "Plain");
                         });

}  // namespace
