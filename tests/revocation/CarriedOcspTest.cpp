// OCSP answers a signature carries in its CMS's CRL set (tests/pki/carried-revocation.py over the
// loopback peer's PKI), taken by the OCSP step of the detached and enveloping checks: one that
// counts (by the issuer's delegated responder or the issuer itself, about the signer, its window
// holding) is the signer's answer and its responder is not asked; one that does not count (a
// responder the issuer never certified, a passed nextUpdate, about another certificate, an error
// status) is passed over, and the responder is asked as without it. Whether an answer counts is
// what openssl ocsp says of it (platform test CarriedRevocationTest); here, which answer the
// signer's revocation record holds and whether the responder was asked.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/Revokation.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include "support/RevocationPeer.h"
#include "support/RevocationStores.h"
#include "support/TestCarried.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testutil::revocationPeer;
using testutil::U;

namespace {

constexpr int kCarriedRevokedBeforeSigning = static_cast<int>(0x80000004u);
// The signer's responder: the peer's answers signed by the issuer itself, a path no other
// certificate of the PKI names.
const char* const kSignerResponder = "/ocsp-issuer";

struct CarriedOcspCase {
  const char* name;
  const char* signature;  // of carried-revocation.py, without suffix
  const char* carried;    // the answer that counts, "" for none
  int code;               // of the signer's revocation
};

std::ostream& operator<<(std::ostream& os, const CarriedOcspCase& c) { return os << c.name; }

class CarriedOcsp : public ::testing::TestWithParam<CarriedOcspCase> {
 protected:
  void SetUp() override {
    m_descriptor.setSSLActive(true);
    m_descriptor.setSslCaPath(U(m_stores.caDir()));
    m_descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
    m_descriptor.setVerificationMethod(veskapi::core::OCSP_CHECK);
    m_descriptor.setURL(U(revocationPeer().url(kSignerResponder)));
    m_descriptor.setVerificationObject(veskapi::core::VO_REVOCATION);
  }
  std::string file(const std::string& name) const {
    return testutil::carriedPath(revocationPeer().pkiDir(), false, name);
  }
  bool signerResponderAsked() const {
    for (const auto& request : revocationPeer().requests())
      if (request.path == kSignerResponder) return true;
    return false;
  }

  testutil::RevocationStores m_stores{false};
  veskapi::core::CSignatureProvider m_provider{wxS("tests")};
  veskapi::core::CVerificationDescriptor m_descriptor;
};

TEST_P(CarriedOcsp, CountingAnswerIsTheSignersAndNoOtherIsHeldAgainstIt) {
  const CarriedOcspCase& c = GetParam();
  const bool counts = *c.carried != '\0';
  for (const char* suffix : {".p7s", ".p7m"}) {
    SCOPED_TRACE(suffix);
    const std::string signature = file(std::string(c.signature) + suffix);
    revocationPeer().clearRequests();
    const std::unique_ptr<veskapi::core::CInputDescriptor> input(
        suffix[3] == 's' ? new veskapi::core::CInputDescriptor(U(file("data.txt")), U(signature))
                         : new veskapi::core::CInputDescriptor(U(signature)));
    const std::unique_ptr<veskapi::core::CDetachedVerificationResult> r(
        suffix[3] == 's' ? m_provider.CheckDetachedSignature(input.get(), &m_descriptor)
                         : m_provider.CheckEnvelopedSignature(input.get(), &m_descriptor));
    // The issuing CA's own revocation (its access description, the peer's /ocsp) adds nothing.
    EXPECT_EQ(r->getErrorCode(), c.code);
    EXPECT_EQ(signerResponderAsked(), !counts);
    ASSERT_NE(r->getCertificate(), nullptr);
    const veskapi::core::CRevokation* record = r->getCertificate()->getRevokation();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getSource(), veskapi::core::CRevokation::OCSPSTORE);
    const std::string held = testutil::blobOf(record->getResponseBlob(), record->getResponseLength());
    if (counts) {
      EXPECT_TRUE(held == testutil::readFile(file(c.carried))) << "the record holds another answer";
    } else {
      // The responder's fresh answer, none the signature carries.
      EXPECT_FALSE(held.empty());
      for (const char* answer : {"good.ocsp", "rogue.ocsp", "stale.ocsp", "other.ocsp", "trylater.ocsp"})
        EXPECT_FALSE(held == testutil::readFile(file(answer))) << answer;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Carried, CarriedOcsp,
    ::testing::Values(CarriedOcspCase{"by_delegated_responder", "lt-ocsp", "good.ocsp", 0},
                      CarriedOcspCase{"as_basic_response", "lt-basic", "good.ocsp", 0},
                      CarriedOcspCase{"by_issuer_beside_a_crl", "lt-mixed", "good-issuer.ocsp", 0},
                      CarriedOcspCase{"revoked_before_signing", "lt-revoked", "revoked.ocsp",
                                      kCarriedRevokedBeforeSigning},
                      CarriedOcspCase{"responder_not_certified", "lt-rogue", "", 0},
                      CarriedOcspCase{"next_update_passed", "lt-stale", "", 0},
                      CarriedOcspCase{"another_certificate_and_an_error", "lt-other", "", 0},
                      CarriedOcspCase{"unknown_format_only", "lt-unknown", "", 0}),
    [](const ::testing::TestParamInfo<CarriedOcspCase>& info) { return std::string(info.param.name); });

}  // namespace
