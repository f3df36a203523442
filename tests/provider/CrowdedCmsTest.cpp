// Signatures whose certificate set holds 10,000 certificates beside the signer's and its issuer
// (tests/pki/make-crowded-cms.sh): detached, enveloping and in a PDF, each judged as the same
// signature with the signer's certificate and its issuer alone, and as openssl cms -verify (and
// pdfsig for the PDF) judges the same file.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>
#include <veskapi/core/VerificationTypes.h>

#include "support/KeptAnswer.h"
#include "support/PdfCheck.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testutil::B;
using testutil::U;
using veskapi::core::CCertRaw;
using veskapi::core::CDetachedVerificationResult;
using veskapi::core::CInputDescriptor;
using veskapi::core::CPkcs7info;
using veskapi::core::CSignatureProvider;
using veskapi::core::CVerificationDescriptor;
using veskapi::core::CVerificationResult;

namespace {

constexpr int kCrowdFillers = 10000;
constexpr int kCrowdIntegrityWrong = static_cast<int>(0x80000001u);

// The inputs, made once for the build tree (about five seconds) and kept like the PKI.
const std::string& crowdDir() {
  static const std::string dir = [] {
    testutil::ScopedEnv pki("CROWD_PKI_DIR", testutil::pkiDir().c_str());
    testutil::ScopedEnv count("CROWD_COUNT", std::to_string(kCrowdFillers).c_str());
    return testutil::cachedScriptOutput(
        "make-crowded-cms.sh",
        testutil::pkiDir() + '\0' + std::to_string(kCrowdFillers) + '\0' +
            testutil::readFile(std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/cms-edit.py"));
  }();
  return dir;
}
std::string crowdPath(const std::string& name) { return crowdDir() + "/" + name; }

struct CrowdCase {
  const char* name;
  enum { Detached, Enveloping, Pdf } kind;
  const char* content;  // of a detached signature: a file of the inputs
  int code;             // the library's verdict, with the signer alone and in the crowd
};

std::ostream& operator<<(std::ostream& os, const CrowdCase& c) { return os << c.name; }

// What a check says of one signature.
struct Verdict {
  int code = -1;
  int signatures = -1;
  std::string signerSerial;
  int certs = -1;               // in the record the result holds
  std::string lastCertSubject;  // the last certificate of the set
};

class CrowdedSet : public ::testing::TestWithParam<CrowdCase> {
 protected:
  CrowdedSet() {
    for (const char* name : {"root.pem", "inter.pem"})
      testutil::writeFile(m_trusted.file(name), testutil::readFile(testutil::pkiPath(name)));
    m_descriptor.setSSLActive(true);
    m_descriptor.setSslCaPath(U(m_trusted.path().c_str()));
    m_descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
    m_descriptor.setVerificationObject(veskapi::core::VO_INTEGRITY | veskapi::core::VO_CERT_CHAIN |
                                       veskapi::core::VO_CERT_VALIDITY);
  }

  // The library's check of "alone" or "crowded" of the case's kind, its report rendered too.
  Verdict check(const std::string& stem) {
    const CrowdCase& c = GetParam();
    Verdict v;
    const CPkcs7info* record = nullptr;
    CCertRaw* signer = nullptr;
    if (c.kind == CrowdCase::Pdf) {
      CInputDescriptor input(U(crowdPath(stem + ".pdf").c_str()));
      m_pdf.reset(m_provider.CheckEmbeddedSignatures(&input, &m_descriptor, nullptr));
      EXPECT_FALSE(m_pdf->toXML().empty());
      v.code = m_pdf->getErrorCode();
      v.signatures = m_pdf->getSignatureCount();
      // The result's own items (getResultsVector would copy every record).
      if (wxList* items = m_pdf->getResults(); items && items->GetFirst()) {
        auto* item = static_cast<veskapi::core::CVerificationResultItem*>(items->GetFirst()->GetData());
        signer = item->getCertificate();
        if (item->getSI()) record = item->getSI()->getPkcs7Info();
      }
    } else {
      const std::string signature = crowdPath(stem + (c.kind == CrowdCase::Detached ? ".p7s" : ".p7m"));
      if (c.kind == CrowdCase::Detached) {
        CInputDescriptor input(U(crowdPath(c.content).c_str()), U(signature.c_str()));
        m_detached.reset(m_provider.CheckDetachedSignature(&input, &m_descriptor));
      } else {
        CInputDescriptor input(U(signature.c_str()));
        m_detached.reset(m_provider.CheckEnvelopedSignature(&input, &m_descriptor));
      }
      EXPECT_FALSE(m_detached->toXML().empty());
      v.code = m_detached->getErrorCode();
      v.signatures = m_detached->getSignatureCount();
      signer = m_detached->getCertificate();
      record = m_detached->getPKCS7();
    }
    if (signer) v.signerSerial = B(signer->getSerialNum());
    if (record) {
      v.certs = record->getCertNum();
      if (const CCertRaw* last = record->getCert(v.certs - 1)) v.lastCertSubject = B(last->getSubject());
    }
    return v;
  }

  // What openssl cms -verify says of "crowded" of the case's kind, trusting the test root.
  bool opensslAccepts() {
    const CrowdCase& c = GetParam();
    std::vector<std::string> args{
        "cms",  "-verify",   "-binary", "-inform", "DER", "-CAfile", testutil::pkiPath("root.pem"),
        "-out", "/dev/null", "-in"};
    switch (c.kind) {
      case CrowdCase::Detached:
        args.insert(args.end(), {crowdPath("crowded.p7s"), "-content", crowdPath(c.content)});
        break;
      case CrowdCase::Enveloping:
        args.push_back(crowdPath("crowded.p7m"));
        break;
      case CrowdCase::Pdf:
        args.insert(args.end(), {crowdPath("crowded.pdf.p7s"), "-content", crowdPath("crowded.pdf.content")});
        break;
    }
    // The same files in both builds: openssl is asked once (KeptAnswer.h).
    std::vector<std::string> files{testutil::pkiPath("root.pem")};
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-in" || args[i] == "-content") files.push_back(args[i + 1]);
    const testutil::ToolAnswer answer = testutil::keptAnswer("openssl cms -verify -binary", files, [&] {
      testutil::ToolAnswer asked;
      bool ok = false;
      testutil::openssl(args, &ok);
      asked.status = ok ? 0 : 1;
      return asked;
    });
    return answer.status == 0;
  }

  testutil::TempDir m_trusted;
  CVerificationDescriptor m_descriptor;
  CSignatureProvider m_provider{wxS("tests")};
  std::unique_ptr<CDetachedVerificationResult> m_detached;
  std::unique_ptr<CVerificationResult> m_pdf;
};

TEST_P(CrowdedSet, JudgedAsWithTheSignerAloneAndAsOpensslJudgesIt) {
  const CrowdCase& c = GetParam();
  const Verdict alone = check("alone");
  const Verdict crowded = check("crowded");
  EXPECT_EQ(alone.code, c.code);
  EXPECT_EQ(crowded.code, alone.code);
  EXPECT_EQ(crowded.signatures, alone.signatures);
  EXPECT_EQ(alone.signatures, 1);
  EXPECT_EQ(crowded.signerSerial, testutil::opensslX509Field("signer", {"-serial"}));
  EXPECT_EQ(crowded.signerSerial, alone.signerSerial);
  // Every certificate of the set, in set order, is in the record.
  EXPECT_EQ(crowded.certs, alone.certs + kCrowdFillers);
  EXPECT_EQ(crowded.lastCertSubject, "commonName=Filler " + std::to_string(kCrowdFillers - 1));

  EXPECT_EQ(opensslAccepts(), c.code == 0);
  if (c.kind == CrowdCase::Pdf) {
    const std::string pdf = crowdPath("crowded.pdf");
    const std::string report =
        testutil::keptAnswer("pdfsig -no-ocsp, trusting root.pem", {pdf, testutil::pkiPath("root.pem")}, [&] {
          return testutil::ToolAnswer{0, testutil::pdfsigReport(pdf)};
        }).out;
    EXPECT_EQ(testutil::occurrences(report, "Signature is Valid."), 1) << report;
    EXPECT_EQ(testutil::occurrences(report, "Certificate is Trusted."), 1) << report;
  }
}

INSTANTIATE_TEST_SUITE_P(Crowd, CrowdedSet,
                         ::testing::Values(CrowdCase{"detached", CrowdCase::Detached, "data.txt", 0},
                                           CrowdCase{"detached_other_content", CrowdCase::Detached,
                                                     "base.pdf", kCrowdIntegrityWrong},
                                           CrowdCase{"enveloping", CrowdCase::Enveloping, nullptr, 0},
                                           CrowdCase{"pdf", CrowdCase::Pdf, nullptr, 0}),
                         [](const ::testing::TestParamInfo<CrowdCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
