// Signatures whose CMS carries OCSP answers and revocation data of other formats in its CRL set
// (tests/pki/carried-revocation.py), and signatures without any certificate, on every road of the
// provider: detached, enveloping, the second signature of a PDF, and a TIFF's signature. What
// they carry besides the signature changes nothing of its verdict, which openssl cms -verify gives
// for the same signer; a signature without any certificate is a signature without signer
// certificate (0x80000001) with its item, as the PDF road has always reported it.

#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationTypes.h>

#include "support/TestCarried.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testutil::B;
using testutil::U;
using veskapi::core::CDetachedVerificationResult;
using veskapi::core::CInputDescriptor;
using veskapi::core::CSignatureProvider;
using veskapi::core::CVerificationDescriptor;
using veskapi::core::CVerificationResult;

namespace {

constexpr int kNoSignerCertificate = static_cast<int>(0x80000001u);
// Integrity, chain and validity, against a CA directory holding the test PKI's root and inter.
constexpr int kCarriedSteps = 0x0D;

const std::string& carriedFolder() { return testutil::carriedDir(testutil::pkiDir(), true); }
std::string carriedFile(const std::string& name) { return carriedFolder() + "/" + name; }

// The code of every signature element of a report.
std::vector<int> signatureCodes(const std::string& xml) {
  std::vector<int> codes;
  for (size_t at = xml.find("<resultcode>", xml.find("<signatures")); at != std::string::npos;
       at = xml.find("<resultcode>", at + 1))
    codes.push_back(static_cast<int>(std::stoul(xml.substr(at + 12), nullptr, 16)));
  return codes;
}

struct RoadCase {
  const char* name;
  bool certificates;  // the signer's certificate is in the set
};

std::ostream& operator<<(std::ostream& os, const RoadCase& c) { return os << c.name; }

class CarriedRoads : public ::testing::TestWithParam<RoadCase> {
 protected:
  CarriedRoads() {
    for (const char* name : {"root.pem", "inter.pem"})
      testutil::writeFile(m_trusted.file(name), testutil::readFile(testutil::pkiPath(name)));
    m_descriptor.setSSLActive(true);
    m_descriptor.setSslCaPath(U(m_trusted.path()));
    m_descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
    m_descriptor.setVerificationMethod(veskapi::core::NO_CHECK);
    m_descriptor.setVerificationObject(kCarriedSteps);
  }

  // The code openssl's verdict on the detached and enveloping forms calls for.
  int expected() const {
    const RoadCase& c = GetParam();
    const bool detached = testutil::carriedOpensslVerifies(carriedFolder(), std::string(c.name) + ".p7s");
    const bool enveloping = testutil::carriedOpensslVerifies(carriedFolder(), std::string(c.name) + ".p7m");
    EXPECT_EQ(detached, enveloping);
    // Without the signer's certificate openssl cannot verify either; nor can anything tie the
    // signature to a signer.
    EXPECT_EQ(detached, c.certificates);
    return detached ? 0 : kNoSignerCertificate;
  }

  testutil::TempDir m_trusted;
  CSignatureProvider m_provider{wxS("tests")};
  CVerificationDescriptor m_descriptor;
};

TEST_P(CarriedRoads, DetachedAndEnvelopingAsOpensslJudges) {
  const std::string name = GetParam().name;
  const int code = expected();
  CInputDescriptor detachedInput(U(carriedFile("data.txt")), U(carriedFile(name + ".p7s")));
  const std::unique_ptr<CDetachedVerificationResult> detached(
      m_provider.CheckDetachedSignature(&detachedInput, &m_descriptor));
  EXPECT_EQ(detached->getErrorCode(), code);
  EXPECT_EQ(detached->getSignatureCount(), 1);
  EXPECT_EQ(signatureCodes(B(detached->toXML())), std::vector<int>{code});

  CInputDescriptor envelopingInput(U(carriedFile(name + ".p7m")));
  const std::unique_ptr<CDetachedVerificationResult> enveloping(
      m_provider.CheckEnvelopedSignature(&envelopingInput, &m_descriptor));
  EXPECT_EQ(enveloping->getErrorCode(), code);
  EXPECT_EQ(enveloping->getSignatureCount(), 1);
  EXPECT_EQ(signatureCodes(B(enveloping->toXML())), std::vector<int>{code});
}

TEST_P(CarriedRoads, PdfAndTiffAsOpensslJudges) {
  const std::string name = GetParam().name;
  const int code = expected();
  CInputDescriptor pdfInput(U(carriedFile(name + ".pdf")));
  const std::unique_ptr<CVerificationResult> pdf(
      m_provider.CheckEmbeddedSignatures(&pdfInput, &m_descriptor, nullptr));
  // The first signature, by another tool, is sound.
  EXPECT_EQ(signatureCodes(B(pdf->toXML())), (std::vector<int>{0, code}));
  // A list whose item failed is 2, not the item's code.
  EXPECT_EQ(pdf->getErrorCode(), code == 0 ? 0 : 2);

  CInputDescriptor tiffInput(U(carriedFile(name + ".tif")));
  const std::unique_ptr<CVerificationResult> tiff(m_provider.CheckTiffSignatures(&tiffInput, &m_descriptor));
  EXPECT_EQ(signatureCodes(B(tiff->toXML())), std::vector<int>{code});
  EXPECT_EQ(tiff->getErrorCode(), code == 0 ? 0 : 2);
}

INSTANTIATE_TEST_SUITE_P(Carried, CarriedRoads,
                         ::testing::Values(RoadCase{"lt-ocsp", true}, RoadCase{"lt-basic", true},
                                           RoadCase{"lt-unknown", true}, RoadCase{"lt-mixed", true},
                                           RoadCase{"nocerts", false}),
                         [](const ::testing::TestParamInfo<RoadCase>& info) {
                           return testutil::caseName(info.param.name);
                         });

}  // namespace
