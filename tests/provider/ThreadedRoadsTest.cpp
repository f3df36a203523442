// Calls of the roads beside the PDF check on many threads at once, one provider and one descriptor
// per call: De-Mail messages on 32 threads in both families, and TIFF, detached CMS, PDF and mailbox
// checks beside PDF, detached and TIFF signing and reading the algorithm catalogue. Each report
// equals the report of the same call made alone, each signature made verifies and each catalogue
// reads. scripts/tsan.sh runs these under
// ThreadSanitizer.

#include <veskapi/core/AlgorithmSuitability.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/MailBoxVerificationResult.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureFormField.h>
#include <veskapi/core/SignatureFormFieldElement.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultBase.h>
#include <veskapi/core/VerificationTypes.h>

#include <vesk/tiff.h>

#include "support/ReportCompare.h"
#include "support/TestCms.h"
#include "support/TestDeMails.h"
#include "support/TestKeyStore.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestTiffs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace threadedroads {
namespace {

using namespace veskapi::core;
using testutil::U;

// The trust of every call: the test PKI's root and issuing CA with the issuing CA's CRL in the
// key store's ca/ and crl/ (the plain family) and in a CA directory (the SSL family); the
// signer's key file in my/.
class Stores {
 public:
  Stores() {
    for (const char* name : {"root", "inter"}) {
      m_keyStore.addFile("ca", std::string(name) + ".pem", testutil::pkiPem(name));
      testutil::writeFile(m_caDir.file(std::string(name) + ".pem"), testutil::pkiPem(name));
    }
    const std::string crl = testutil::readFile(testutil::pkiPath("crl-keystore/inter.crl.pem"));
    m_keyStore.addFile("crl", "inter.crl.pem", crl);
    testutil::writeFile(m_caDir.file("inter.crl.pem"), crl);
    m_keyStore.addKeyFile("signer.p12", testutil::keyFileOf("signer"));
  }
  std::string caDir() const { return m_caDir.path(); }

 private:
  testutil::ActiveKeyStore m_keyStore;
  testutil::TempDir m_caDir;
};

// One check: a descriptor and a provider of its own, and the report it gives.
struct Check {
  std::string document;
  std::string signature;  // a detached signature's file, else empty
  enum Road { DeMail, MailBox, Tiff, Detached, Pdf } road;
  bool ssl;
};

wxString report(const Stores& stores, const Check& c) {
  CVerificationDescriptor d;
  d.setSSLActive(c.ssl);
  d.setSslCaFile(U(testutil::pkiPath("root.pem")));
  d.setSslCaPath(U(stores.caDir()));
  d.setVerificationModel(SHELL_MODEL);
  // Integrity, chain and validity, and for messages every step (revocation by the key store's CRL).
  const bool message = c.road == Check::DeMail || c.road == Check::MailBox;
  d.setVerificationObject(message ? VO_ALL_STEPS : 0x0D);
  if (!message) d.setVerificationMethod(NO_CHECK);
  CSignatureProvider provider(wxS("tests"));
  provider.setSSLActive(c.ssl);
  CInputDescriptor input(U(c.document), c.signature.empty() ? wxString() : U(c.signature));
  std::unique_ptr<CVerificationResultBase> result;
  switch (c.road) {
    case Check::DeMail:
      result.reset(provider.CheckDeMail(&input, &d, nullptr, nullptr));
      break;
    case Check::MailBox:
      result.reset(provider.CheckMailBox(&input, &d, nullptr));
      break;
    case Check::Tiff:
      result.reset(provider.CheckTiffSignatures(&input, &d));
      break;
    case Check::Detached:
      result.reset(provider.CheckDetachedSignature(&input, &d));
      break;
    case Check::Pdf:
      result.reset(provider.CheckEmbeddedSignatures(&input, &d, nullptr));
      break;
  }
  return result ? result->toXML() : wxString();
}

// Each check alone, then all of them at once, one thread each: the reports agree.
void expectAsAlone(const Stores& stores, const std::vector<Check>& checks,
                   const std::vector<std::function<void()>>& beside = {}) {
  std::vector<wxString> alone;
  for (const Check& c : checks) alone.push_back(report(stores, c));
  std::vector<wxString> together(checks.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < checks.size(); ++i)
    threads.emplace_back([&, i] { together[i] = report(stores, checks[i]); });
  for (const std::function<void()>& work : beside) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();

  testutil::FormDifferences allowed;
  allowed.anyText("/verification/summary/checktime");
  for (size_t i = 0; i < checks.size(); ++i) {
    SCOPED_TRACE(checks[i].document + (checks[i].ssl ? " (SSL family)" : " (plain family)"));
    EXPECT_FALSE(alone[i].empty());
    EXPECT_TRUE(testutil::ReportFormsAgree(alone[i], together[i], allowed));
  }
}

TEST(ThreadedRoads, DeMailsOnThirtyTwoThreadsReportAsEachAlone) {
  const Stores stores;
  const std::array<const char*, 8> messages = {"base", "body-changed", "signed",       "forged-signature",
                                               "lf",   "plain",        "date-outside", "untrusted-signer"};
  std::vector<Check> checks;
  for (size_t i = 0; i < 32; ++i)
    checks.push_back({testutil::deMailPath(std::string(messages[i % messages.size()]) + ".eml"), "",
                      Check::DeMail, (i / messages.size()) % 2 == 1});
  expectAsAlone(stores, checks);
}

TEST(ThreadedRoads, ChecksOfEveryKindBesideSigningReportAsEachAlone) {
  const Stores stores;
  const testutil::TempDir dir;
  const std::string pdf = testutil::onePagePdf(dir.path());
  std::vector<Check> checks;
  for (const bool ssl : {false, true}) {
    checks.push_back({testutil::tiffPath("signed2.tif"), "", Check::Tiff, ssl});
    checks.push_back(
        {testutil::cmsPath("data.txt"), testutil::cmsPath("detached.p7s"), Check::Detached, ssl});
    checks.push_back({testutil::pdfPath("three.pdf"), "", Check::Pdf, ssl});
    checks.push_back({testutil::deMailPath("mbox3.mbox"), "", Check::MailBox, ssl});
  }
  // Each signer signs into a file of its own: the page invisibly and visibly, a text detached, an
  // image.
  testutil::writeFile(dir.file("text.txt"), "Vertrag");
  struct Signing {
    int properties;
    std::string in, out;
  };
  const std::array<Signing, 4> signings = {
      Signing{0x01, pdf, dir.file("invisible.pdf")}, Signing{0x03, pdf, dir.file("visible.pdf")},
      Signing{0x00, dir.file("text.txt"), dir.file("text.p7s")},
      Signing{0x40, testutil::tiffPath("plain.tif"), dir.file("image.tif")}};
  std::array<int, signings.size()> codes{};
  std::vector<std::function<void()>> beside;
  for (size_t i = 0; i < signings.size(); ++i) {
    beside.push_back([&, i] {
      std::string der = testutil::pkiDer("signer");
      CCertRaw signer(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()),
                      CCertRaw::CERT, -1, -1, wxEmptyString, false, 0);
      CSignatureDescriptor d;
      d.setSignatureHashAlgo(SIG_HASH_SHA256);
      d.setProperties(signings[i].properties);
      CSignatureFormField layout;
      CSignatureFormFieldElement name;
      CSignatureFormFieldElement mark;
      if (signings[i].properties == 0x03) {
        name.setFieldId(wxS("name"));
        name.setContent(wxS("CERT:DN"));
        name.setXPosition(2);
        name.setYPosition(2);
        name.setWidth(150);
        name.setHeight(12);
        layout.addElement(&name);
        layout.setSignature(&mark);
        d.setFormfields(&layout);
        d.setFormfieldOrigin(0, 50, 50, 200, 40);
        d.setFormfieldPage(FP_LAST_PAGE, 0);
      }
      CSignatureProvider provider(wxS("tests"));
      codes[i] =
          provider.SignDocument(U(signings[i].in), U(signings[i].out), &d, &signer, nullptr).getErrorCode();
    });
  }
  // And the shipped algorithm catalogue read on two threads more.
  std::array<bool, 2> loaded{};
  for (size_t i = 0; i < loaded.size(); ++i)
    beside.push_back([&, i] {
      CAlgorithmSuitability catalogue;
      loaded[i] = catalogue.Initialize(U(VESKAPI_SOURCE_DIR "/data/algorithm-catalogue.xml"));
    });
  expectAsAlone(stores, checks, beside);
  EXPECT_TRUE(loaded[0] && loaded[1]);
  for (size_t i = 0; i < signings.size(); ++i) EXPECT_EQ(codes[i], 0) << signings[i].out;
  EXPECT_EQ(testutil::validPdfSignatures(signings[0].out), 1);
  EXPECT_EQ(testutil::validPdfSignatures(signings[1].out), 1);
  testutil::writeFile(dir.file("bundle.pem"), testutil::pkiPem("root") + testutil::pkiPem("inter"));
  EXPECT_EQ(testutil::run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", signings[2].out,
                           "-content", signings[2].in, "-CAfile", dir.file("bundle.pem"), "-purpose", "any",
                           "-out", "/dev/null"}),
            0);
  EXPECT_EQ(getTiffSignatureCount(signings[3].out.c_str()), 1);
}

}  // namespace
}  // namespace threadedroads
