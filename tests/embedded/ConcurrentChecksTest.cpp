// Verifications on several threads at once, one provider and one descriptor per thread: each
// report equals the report of the same check run alone.

#include "embedded/EmbeddedSupport.h"

#include <veskapi/core/VerificationTypes.h>

#include "support/RevocationPeer.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <thread>

namespace embedded {
namespace {

// Signed three times, a changed byte, a revoked and an untrusted signer: every step has findings
// to make somewhere, revocation asked of the peer by OCSP.
const std::array<const char*, 4> kDocuments = {"pdfsig3.pdf", "pdfsig-flipped.pdf", "revoked.pdf",
                                               "untrusted.pdf"};

class Checker {
 public:
  Checker(const testutil::RevocationStores& stores, NamingResolver& resolver) {
    m_descriptor.setSSLActive(true);
    m_descriptor.setSslCaPath(wx(stores.caDir()));
    m_descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
    m_descriptor.setVerificationMethod(veskapi::core::OCSP_CHECK);
    m_descriptor.setURL(wx(testutil::revocationPeer().url("/ocsp")));
    m_descriptor.setVerificationObject(kAllSteps);
    m_provider.AttachErrorCodeResolver(&resolver);
  }

  wxString report(const std::string& document) {
    veskapi::core::CInputDescriptor input(wx(pdf(document)));
    const Result result(m_provider.CheckEmbeddedSignatures(&input, &m_descriptor, nullptr));
    return result->toXML();
  }

 private:
  veskapi::core::CSignatureProvider m_provider{wxS("tests")};
  veskapi::core::CVerificationDescriptor m_descriptor;
};

TEST(ConcurrentChecks, FourAtOnceReportAsEachAlone) {
  testutil::RevocationStores stores{false};
  NamingResolver resolver;
  pdfDir();  // made before the threads start

  std::array<wxString, kDocuments.size()> alone;
  for (size_t i = 0; i < kDocuments.size(); ++i) alone[i] = Checker(stores, resolver).report(kDocuments[i]);

  std::array<wxString, kDocuments.size()> together;
  std::vector<std::unique_ptr<Checker>> checkers;
  for (size_t i = 0; i < kDocuments.size(); ++i)
    checkers.push_back(std::make_unique<Checker>(stores, resolver));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kDocuments.size(); ++i)
    threads.emplace_back([&, i] { together[i] = checkers[i]->report(kDocuments[i]); });
  for (std::thread& t : threads) t.join();

  testutil::FormDifferences allowed;
  allowed.anyText("/verification/summary/checktime");
  // Every OCSP request carries a nonce of its own, which the signed answer repeats.
  allowed.anyText("/verification/signatures/signature/certchain/certificate/revokation/response");
  allowed.anyText("/verification/signatures/signature/certchain/cacerts/certificate/revokation/response");
  for (size_t i = 0; i < kDocuments.size(); ++i) {
    SCOPED_TRACE(kDocuments[i]);
    EXPECT_TRUE(testutil::ReportFormsAgree(alone[i], together[i], allowed));
  }
}

}  // namespace
}  // namespace embedded
