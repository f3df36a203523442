// A timestamp token that carries more than its signature: revocation data in its CRL set (an OCSP
// answer and a format nobody knows, version 5; tests/pki/carried-revocation.py) or, as unsigned
// attributes of its signer, timestamp tokens nested 10, 1,000 and 100,000 deep
// (tests/pki/nested-token.py). Nothing of it is signed: every judge of a token answers as for the
// authority's plain answer (CheckTimestampAuthority, CTsrInfo, CheckTSR), on a thread of 256 KiB
// too, as openssl says of the same bytes (ts -verify of the response, or cms -verify of the token
// where OpenSSL's TS layer cannot read a CRL set of other formats).

#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>
#include <veskapi/timestamp/entities/TsrInfo.h>

#include <vesk/timestamp.h>

#include "support/PeerTrust.h"
#include "support/RevocationPeer.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using testutil::readFile;
using testutil::revocationPeer;
using testutil::U;
using testutil::writeFile;

struct ExtraCase {
  const char* name;
  const char* script;  // of tests/pki/
  const char* argument;
  bool tsLayerReads;  // openssl ts -verify reads the response
};

std::ostream& operator<<(std::ostream& os, const ExtraCase& c) { return os << c.name; }

class TokenExtras : public ::testing::TestWithParam<ExtraCase> {
 protected:
  TokenExtras() {
    writeFile(m_document, "Protokoll der Sitzung vom 3. M\xc3\xa4rz\r\n");
    bool ok = false;
    testutil::openssl({"ts", "-query", "-data", m_document, "-sha256", "-cert", "-out", m_dir.file("q.tsq")},
                      &ok);
    EXPECT_TRUE(ok);
    writeFile(m_dir.file("plain.tsr"),
              revocationPeer().timestampAnswer("/tsa", readFile(m_dir.file("q.tsq"))));
  }

  // The authority's answer with the case's extras.
  std::string extended() {
    const ExtraCase& c = GetParam();
    const std::string script = std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/" + c.script;
    std::string out;
    const bool nested = std::string(c.script) == "nested-token.py";
    const int rc = testutil::run(
        nested
            ? std::vector<std::string>{"/usr/bin/python3", script, m_dir.file("plain.tsr"), c.argument, m_tsr}
            : std::vector<std::string>{"/usr/bin/python3", script, c.argument, m_dir.file("plain.tsr"), m_tsr,
                                       m_dir.file("extended.tst")},
        &out);
    EXPECT_EQ(rc, 0) << out;
    return readFile(m_tsr);
  }

  // openssl's verdict on the same bytes: true when it verifies them.
  bool opensslVerifies() {
    const ExtraCase& c = GetParam();
    const std::string root = revocationPeer().pkiPath("root.pem");
    const std::string inter = revocationPeer().pkiPath("inter.pem");
    if (c.tsLayerReads)
      return testutil::run({"openssl", "ts", "-verify", "-in", m_tsr, "-data", m_document, "-CAfile", root,
                            "-untrusted", inter}) == 0;
    return testutil::run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                          m_dir.file("extended.tst"), "-CAfile", root, "-certfile", inter, "-purpose", "any",
                          "-out", "/dev/null"}) == 0;
  }

  testutil::PeerTrust m_trust;
  testutil::TempDir m_dir;
  const std::string m_document = m_dir.file("doc.txt");
  const std::string m_tsr = m_dir.file("doc.tsr");
  veskapi::core::CSignatureProvider m_provider{wxS("client")};
};

TEST_P(TokenExtras, JudgedAsTheAuthoritysPlainAnswer) {
  const std::string response = extended();
  ASSERT_FALSE(response.empty());
  EXPECT_TRUE(opensslVerifies());
  const auto* bytes = reinterpret_cast<const unsigned char*>(response.data());
  const int length = static_cast<int>(response.size());
  EXPECT_EQ(testutil::onSmallStack([&] { return static_cast<long>(CheckTimestampAuthority(bytes, length)); }),
            VESK_OK);
  EXPECT_EQ(CheckTimestampAuthoritySSL(bytes, length, m_trust.caDirectory().c_str()), VESK_OK);
  EXPECT_EQ(veskapi::timestamp::entities::CTsrInfo(wxString(), U(m_tsr.c_str()), true,
                                                   U(m_trust.caDirectory().c_str()))
                .getError(),
            0);

  veskapi::core::CVerificationDescriptor d;
  d.setSSLActive(true);
  d.setSslCaPath(U(m_trust.caDirectory().c_str()));
  d.setVerificationModel(veskapi::core::SHELL_MODEL);
  d.setVerificationObject(veskapi::core::VO_INTEGRITY | veskapi::core::VO_CERT_CHAIN |
                          veskapi::core::VO_CERT_VALIDITY);
  veskapi::core::CInputDescriptor tsr(U(m_document.c_str()), U(m_tsr.c_str()));
  const long code = testutil::onSmallStack([&] {
    const std::unique_ptr<veskapi::core::CDetachedVerificationResult> checked(
        m_provider.CheckTSR(&tsr, &d, nullptr));
    return static_cast<long>(checked->getErrorCode());
  });
  EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenExtras,
    ::testing::Values(ExtraCase{"ocsp_answer_and_unknown_format", "carried-revocation.py", "token", false},
                      ExtraCase{"nested_10_deep", "nested-token.py", "10", true},
                      ExtraCase{"nested_1000_deep", "nested-token.py", "1000", true},
                      ExtraCase{"nested_100000_deep", "nested-token.py", "100000", true}),
    [](const ::testing::TestParamInfo<ExtraCase>& info) { return std::string(info.param.name); });

}  // namespace
