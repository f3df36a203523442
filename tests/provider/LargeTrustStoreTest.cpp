// Verifications against trusted stores as large as users' own, in both families (the key store's
// ca/ folder, the CA directory): a detached signature by the test PKI's signer (openssl cms -sign)
// with ten thousand certificate files before the anchors (tests/pki/make-large-stores.sh), and
// with a store that passes one of the platform's limits: a check that finds nothing missing is
// valid as ever, one whose anchor lies past the limit says so in its application error.

#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include "support/ChainPki.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

using testutil::B;
using testutil::TempDir;
using testutil::U;

namespace {

// A store file past this many bytes is left out (vesk/chain.h).
constexpr size_t kLargeStoreFileLimit = size_t{16} << 20;

enum class StoreFamily { Plain, Ssl };

// The signature and the provider that checks it.
class StoreCheck {
 protected:
  StoreCheck() {
    testutil::writeFile(m_document, "Vertrag Nr. 4711\r\n");
    bool ok = false;
    testutil::openssl(
        {"cms", "-sign", "-binary", "-in", m_document, "-signer", testutil::pkiPath("signer.pem"), "-inkey",
         testutil::pkiPath("signer.key"), "-md", "sha256", "-outform", "DER", "-out", m_signature},
        &ok);
    EXPECT_TRUE(ok);
    m_descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
    m_descriptor.setVerificationObject(veskapi::core::VO_INTEGRITY | veskapi::core::VO_CERT_CHAIN |
                                       veskapi::core::VO_CERT_VALIDITY);
  }

  // The check in `family`: against the key store at `keyStore` (whose ca/ is `folder`) or against
  // the CA directory `folder`.
  std::unique_ptr<veskapi::core::CDetachedVerificationResult> check(StoreFamily family,
                                                                    const std::string& keyStore,
                                                                    const std::string& folder) {
    const bool ssl = family == StoreFamily::Ssl;
    m_descriptor.setSSLActive(ssl);
    m_descriptor.setSslCaPath(ssl ? U(folder.c_str()) : wxString());
    testutil::ScopedEnv root("VESKAPI_KEYSTORE", keyStore.c_str());
    veskapi::core::CInputDescriptor input(U(m_document.c_str()), U(m_signature.c_str()));
    return std::unique_ptr<veskapi::core::CDetachedVerificationResult>(
        m_provider.CheckDetachedSignature(&input, &m_descriptor));
  }

  TempDir m_dir;
  std::string m_document = m_dir.file("doc.txt");
  std::string m_signature = m_dir.file("doc.p7s");
  veskapi::core::CVerificationDescriptor m_descriptor;
  veskapi::core::CSignatureProvider m_provider{wxS("tests")};
};

std::string familyText(StoreFamily family) { return family == StoreFamily::Ssl ? "ssl" : "plain"; }

class LargeTrustStore : public ::testing::TestWithParam<StoreFamily>, protected StoreCheck {};

TEST_P(LargeTrustStore, AGoodSignatureVerifiesWithTenThousandCertificatesBeforeItsAnchors) {
  const std::string large = testutil::largeStoresDir();
  const auto r = check(GetParam(), large + "/keystore", large + "/store");
  EXPECT_EQ(r->getErrorCode(), 0);
  EXPECT_FALSE(r->isAppErrorOccured()) << B(r->getAppErrorMessage());
  EXPECT_EQ(r->getCheckStatus(), veskapi::core::CHECK_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Families, LargeTrustStore, ::testing::Values(StoreFamily::Plain, StoreFamily::Ssl),
                         [](const ::testing::TestParamInfo<StoreFamily>& info) {
                           return familyText(info.param);
                         });

struct PastLimitCase {
  StoreFamily family;
  bool anchorPastLimit;  // the root's own file is the one left out, else a file beside it
};

class StorePastALimit : public ::testing::TestWithParam<PastLimitCase>, protected StoreCheck {};

TEST_P(StorePastALimit, OnlyAMissingAnchorBecomesAnApplicationErrorNamingTheLimitAndTheFile) {
  const PastLimitCase& c = GetParam();
  const std::string folder = m_dir.file("keystore") + "/ca";
  std::filesystem::create_directories(folder);
  const std::string root = testutil::readFile(testutil::pkiPath("root.pem"));
  const std::string padding(kLargeStoreFileLimit, '#');
  testutil::writeFile(folder + "/inter.pem", testutil::readFile(testutil::pkiPath("inter.pem")));
  testutil::writeFile(folder + "/root.pem", c.anchorPastLimit ? padding + "\n" + root : root);
  testutil::writeFile(folder + "/other.pem",
                      padding + "\n" + testutil::readFile(testutil::pkiPath("signer.pem")));
  const auto r = check(c.family, m_dir.file("keystore"), folder);
  if (!c.anchorPastLimit) {
    EXPECT_EQ(r->getErrorCode(), 0);
    EXPECT_FALSE(r->isAppErrorOccured()) << B(r->getAppErrorMessage());
    return;
  }
  // Without the anchor the chain is not found (0x80010000); the application error takes the
  // result's place and says why.
  EXPECT_TRUE(r->isAppErrorOccured());
  EXPECT_EQ(r->getCheckStatus(), veskapi::core::CHECK_FAILURE);
  const std::string text = B(r->getAppErrorMessage());
  EXPECT_NE(text.find(folder + "/root.pem"), std::string::npos) << text;
  EXPECT_NE(text.find("16 MiB"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Families, StorePastALimit,
    ::testing::Values(PastLimitCase{StoreFamily::Plain, true}, PastLimitCase{StoreFamily::Plain, false},
                      PastLimitCase{StoreFamily::Ssl, true}, PastLimitCase{StoreFamily::Ssl, false}),
    [](const ::testing::TestParamInfo<PastLimitCase>& info) {
      return familyText(info.param.family) +
             (info.param.anchorPastLimit ? "_anchor_past_the_limit" : "_other_file_past_the_limit");
    });

}  // namespace
