// The timestamp rule wherever a token is judged: the platform's CheckTimestampAuthority(SSL),
// CTsrInfo, CheckTSR and a PDF document timestamp, in both families, for the answers of the
// loopback authority's paths (tests/peers/tsa_answer.py). Each case names what `openssl ts -verify`
// says of the same response, with the peer's root as the only trust anchor.

#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>
#include <veskapi/core/VerificationTypes.h>
#include <veskapi/timestamp/entities/TsrInfo.h>

#include <vesk/timestamp.h>

#include "support/PeerTrust.h"
#include "support/ReportCompare.h"
#include "support/RevocationPeer.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace veskapi::core;
using testutil::readFile;
using testutil::revocationPeer;
using testutil::TempDir;
using testutil::U;
using testutil::writeFile;
using veskapi::timestamp::entities::CTsrInfo;

using testutil::Family;

constexpr int kNotVerified = static_cast<int>(0x80000001u);
constexpr int kNoAuthority = static_cast<int>(0x80000002u);
constexpr int kUntrusted = static_cast<int>(0x80010000u);

struct RuleCase {
  const char* name;
  const char* path;     // the peer's path answering
  int platform;         // CheckTimestampAuthority(SSL)
  int tsrInfo;          // CTsrInfo::getError
  int finding;          // CheckTSR's code and the PDF document timestamp's item code
  const char* openssl;  // what openssl ts -verify prints
};

const RuleCase kCases[] = {
    {"authority", "/tsa", VESK_OK, 0, 0, "Verification: OK"},
    // openssl ts -reply refuses these signers itself ("invalid signer certificate purpose"): the
    // authority's TSTInfo is signed again by openssl cms -sign -cades.
    {"end_entity_without_extended_key_usage", "/tsa-noeku", VESK_TS_E_AUTHORITY, kNoAuthority, kNoAuthority,
     "unsuitable certificate purpose"},
    {"timestamping_not_critical", "/tsa-noncritical", VESK_TS_E_AUTHORITY, kNoAuthority, kNoAuthority,
     "unsuitable certificate purpose"},
    {"timestamping_and_another_purpose", "/tsa-extra-purpose", VESK_TS_E_AUTHORITY, kNoAuthority,
     kNoAuthority, "unsuitable certificate purpose"},
    {"authority_under_an_unknown_root", "/tsa-unknown-root", VESK_TS_E_UNTRUSTED, kUntrusted, kUntrusted,
     "self-signed certificate in certificate chain"},
    // The token's signature holds, its signing-certificate attribute names inter instead of the
    // authority. openssl ts -verify finds inter's id in the token's chain: "ess cert id wrong order".
    {"signing_certificate_names_another", "/tsa-wrong-ess", VESK_TS_E_SIGNATURE, kNotVerified, kNotVerified,
     "ess cert id wrong order"},
};

class TimestampRule : public ::testing::TestWithParam<std::tuple<RuleCase, Family>> {
 protected:
  TimestampRule() {
    writeFile(m_document,
              "Vertrag \xc3\xbc"
              "ber 100 Euro\r\n");
    bool ok = false;
    testutil::openssl({"ts", "-query", "-data", m_document, "-sha256", "-cert", "-out", m_dir.file("q.tsq")},
                      &ok);
    EXPECT_TRUE(ok);
    m_response = revocationPeer().timestampAnswer(rule().path, readFile(m_dir.file("q.tsq")));
    writeFile(m_tsr, m_response);
  }
  const RuleCase& rule() const { return std::get<0>(GetParam()); }
  bool ssl() const { return std::get<1>(GetParam()) == Family::Ssl; }
  void describe(CVerificationDescriptor* d) const {
    d->setSSLActive(ssl());
    d->setSslCaPath(U(m_trust.caDirectory().c_str()));
    d->setVerificationModel(SHELL_MODEL);
    d->setVerificationObject(VO_INTEGRITY | VO_CERT_CHAIN | VO_CERT_VALIDITY);
  }

  testutil::PeerTrust m_trust;
  TempDir m_dir;
  const std::string m_document = m_dir.file("doc.txt");
  const std::string m_tsr = m_dir.file("doc.tsr");
  std::string m_response;
  CSignatureProvider m_provider{wxS("client")};
};

TEST_P(TimestampRule, HoldsForEveryJudgeOfAToken) {
  const RuleCase& c = rule();
  const auto* bytes = reinterpret_cast<const unsigned char*>(m_response.data());
  const int length = static_cast<int>(m_response.size());
  EXPECT_EQ(ssl() ? CheckTimestampAuthoritySSL(bytes, length, m_trust.caDirectory().c_str())
                  : CheckTimestampAuthority(bytes, length),
            c.platform);

  EXPECT_EQ(CTsrInfo(wxString(), U(m_tsr.c_str()), ssl(), U(m_trust.caDirectory().c_str())).getError(),
            c.tsrInfo);
  if (!ssl()) {
    CTsrInfo fromMemory(reinterpret_cast<unsigned char*>(&m_response[0]), static_cast<unsigned int>(length));
    EXPECT_EQ(fromMemory.getError(), c.tsrInfo);
  }

  CVerificationDescriptor d;
  describe(&d);
  CInputDescriptor tsr(U(m_document.c_str()), U(m_tsr.c_str()));
  const std::unique_ptr<CDetachedVerificationResult> checked(m_provider.CheckTSR(&tsr, &d, nullptr));
  EXPECT_EQ(checked->getErrorCode(), c.finding);

  // The same authority's answer as the document timestamp of a PDF.
  const std::string pdf = m_dir.file("stamped.pdf");
  std::string out;
  ASSERT_EQ(testutil::run({"/usr/bin/python3", std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/doc-timestamp.py",
                           testutil::onePagePdf(m_dir.path()), pdf, revocationPeer().pkiDir(), c.path},
                          &out),
            0)
      << out;
  CInputDescriptor embedded(U(pdf.c_str()), wxString());
  const std::unique_ptr<CVerificationResult> result(
      m_provider.CheckEmbeddedSignature(&embedded, 0, &d, nullptr));
  testutil::ParsedReport report;
  ASSERT_TRUE(testutil::ParseReport(result->toXML(), &report));
  const testutil::XmlElement* code = report.root.find("signatures/signature/status/resultcode");
  ASSERT_NE(code, nullptr);
  char expected[16];
  std::snprintf(expected, sizeof expected, "0x%X", static_cast<unsigned int>(c.finding));
  EXPECT_EQ(code->text, expected);

  std::string verdict;
  const int rc = testutil::run({"sh", "-c",
                                "openssl ts -verify -in '" + m_tsr + "' -data '" + m_document +
                                    "' -CAfile '" + revocationPeer().pkiPath("root.pem") + "' -untrusted '" +
                                    revocationPeer().pkiPath("inter.pem") + "' 2>&1"},
                               &verdict);
  EXPECT_EQ(rc == 0, c.finding == 0) << verdict;
  EXPECT_NE(verdict.find(c.openssl), std::string::npos) << verdict;
}

INSTANTIATE_TEST_SUITE_P(Authorities, TimestampRule,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Family::Plain, Family::Ssl)),
                         testutil::CaseAndFamilyName());

TEST(TimestampRule, BytesThatHoldNoTokenAreNoAuthority) {
  const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x00};
  EXPECT_EQ(CheckTimestampAuthority(nullptr, 10), VESK_E_ARGUMENT);
  EXPECT_EQ(CheckTimestampAuthority(junk, 0), VESK_E_ARGUMENT);
  EXPECT_EQ(CheckTimestampAuthority(junk, sizeof junk), VESK_E_PARSE);
  EXPECT_EQ(CheckTimestampAuthoritySSL(junk, sizeof junk, nullptr), VESK_E_PARSE);
}

}  // namespace
