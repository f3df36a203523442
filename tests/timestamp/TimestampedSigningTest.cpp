// Timestamps received while signing, and the server each signing call uses: SignDocument in both
// families while the loopback authority answers as each kind of authority of
// TimestampAuthorityTest.cpp (where openssl ts -verify's verdicts on the same answers stand; a
// refused token fails the signing and writes nothing), two providers with different authorities
// signing on two threads at once, and the single-call operations with their own provider's server.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureProvider.h>

#include <vesk/signing.h>

#include "support/LogLines.h"
#include "support/PeerTrust.h"
#include "support/RevocationPeer.h"
#include "support/TestCms.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestTiffs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace veskapi::core;
using testutil::readFile;
using testutil::revocationPeer;
using testutil::TempDir;
using testutil::U;
using testutil::writeFile;

using testutil::Family;
enum class Kind { Pdf, Tiff, Detached, Enveloping };

// A provider signing with the test PKI's signer in one family, the peer's PKI as its trust: in
// the plain family the key store's entry (my/signer.p12 without password) and anchors; in the SSL
// family a session on a PKCS#12 file and the CA directory.
class Signing {
 public:
  Signing(testutil::PeerTrust& trust, Family family) {
    if (family == Family::Plain) {
      trust.keyStore().addKeyFile("signer.p12", testutil::keyFileOf("signer"));
      std::string der = testutil::pkiDer("signer");
      m_cert = std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                          static_cast<long>(der.size()), CCertRaw::CERT, -1, -1,
                                          wxEmptyString, false, 0);
      return;
    }
    m_files.addKeyFile("signer.p12", testutil::keyFileOf("signer", "geheim"));
    m_provider.setCApath(U(trust.caDirectory().c_str()));
    m_provider.SetSignCSPMode_PKCS12File(U(m_files.path("my", "signer.p12").c_str()), wxS("geheim"));
    m_cert.reset(m_provider.GetCertificateAtIndex(0));
    m_session = m_cert ? m_provider.OpenSignSession(m_cert.get()) : nullptr;
  }
  ~Signing() {
    if (m_session) m_provider.CloseSignSession(m_session);
  }

  // SignDocument of `in` into `out` as `kind`, timestamped by the peer's `path` (none: not
  // timestamped); the status, or its code.
  CSignatureStatus signing(Kind kind, const std::string& in, const std::string& out, const char* path) {
    static const int kProperties[] = {SP_EMBEDDED, SP_TIFF_EMBEDDED, 0, SP_ENVELOPED};
    CSignatureDescriptor d;
    d.setProperties(kProperties[static_cast<int>(kind)] | (path ? SP_TIMESTAMPED : 0));
    d.setSignatureHashAlgo(SIG_HASH_SHA256);
    if (path) d.setTimestampURL(U(revocationPeer().url(path).c_str()));
    return m_provider.SignDocument(U(in.c_str()), U(out.c_str()), &d, m_cert.get(), m_session);
  }
  int sign(Kind kind, const std::string& in, const std::string& out, const char* path) {
    return signing(kind, in, out, path).getErrorCode();
  }
  CSignatureProvider& provider() { return m_provider; }
  CCertRaw* cert() { return m_cert.get(); }
  // The common name of the provider's timestamp signer; empty without one.
  std::string timestampSigner() const {
    CCertRaw* cert = m_provider.GetTimeStampSignCert();
    return cert ? testutil::B(cert->getDisplayname()) : std::string();
  }

 private:
  testutil::TestKeyStore m_files;
  CSignatureProvider m_provider{wxS("client")};
  std::unique_ptr<CCertRaw> m_cert;
  CSignSession* m_session = nullptr;
};

std::string inputOf(Kind kind, const TempDir& dir) {
  if (kind == Kind::Pdf) return testutil::onePagePdf(dir.path());
  if (kind == Kind::Tiff) return testutil::tiffPath("plain.tif");
  writeFile(dir.file("in.txt"), "Vertrag");
  return dir.file("in.txt");
}

struct AuthorityCase {
  const char* name;
  const char* path;
  Kind kind;
  int code;
};

const AuthorityCase kAuthorities[] = {
    {"pdf_by_the_authority", "/tsa", Kind::Pdf, 0},
    {"tiff_by_an_end_entity_without_extended_key_usage", "/tsa-noeku", Kind::Tiff, VESK_SIGN_E_TIMESTAMP},
    {"detached_by_timestamping_not_critical", "/tsa-noncritical", Kind::Detached, VESK_SIGN_E_TIMESTAMP},
    {"enveloping_by_timestamping_and_another_purpose", "/tsa-extra-purpose", Kind::Enveloping,
     VESK_SIGN_E_TIMESTAMP},
    {"pdf_by_an_authority_under_an_unknown_root", "/tsa-unknown-root", Kind::Pdf, VESK_SIGN_E_TIMESTAMP},
    {"detached_naming_another_signing_certificate", "/tsa-wrong-ess", Kind::Detached, VESK_SIGN_E_TIMESTAMP},
};

class SignatureTimestamps : public ::testing::TestWithParam<std::tuple<AuthorityCase, Family>> {};

TEST_P(SignatureTimestamps, CountOnlyFromATrustedAuthority) {
  const AuthorityCase& c = std::get<0>(GetParam());
  testutil::PeerTrust trust;
  Signing signing(trust, std::get<1>(GetParam()));
  TempDir dir;
  const std::string in = inputOf(c.kind, dir), out = dir.file("out");
  writeFile(out, "earlier output");
  EXPECT_EQ(signing.sign(c.kind, in, out, c.path), c.code);
  if (c.code != 0) {
    EXPECT_EQ(readFile(out), "earlier output");
    EXPECT_EQ(signing.timestampSigner(), "");
    return;
  }
  EXPECT_NE(readFile(out), "earlier output");
  EXPECT_EQ(signing.timestampSigner(), "Test TSA");
}

INSTANTIATE_TEST_SUITE_P(Authorities, SignatureTimestamps,
                         ::testing::Combine(::testing::ValuesIn(kAuthorities),
                                            ::testing::Values(Family::Plain, Family::Ssl)),
                         testutil::CaseAndFamilyName());

// A signature whose timestamp fails says why, in its status and in the provider's log: the
// server's address and the cause, whether the exchange or the answer failed.
TEST(SignatureTimestamps, AFailedTimestampSaysWhy) {
  testutil::PeerTrust trust;
  const struct {
    const char* path;
    const char* cause;
  } failures[] = {{"/status/503", "HTTP status 503"},
                  {"/tsa-noeku", "the token's signer is no timestamping authority"}};
  for (const Family family : {Family::Plain, Family::Ssl}) {
    Signing signing(trust, family);
    TempDir dir;
    const std::string in = inputOf(Kind::Detached, dir);
    for (const auto& f : failures) {
      testutil::LogLines log(log4cxx::Logger::getLogger("VeskAPIExt.CSignatureProvider"),
                             log4cxx::Level::getError());
      const CSignatureStatus status = signing.signing(Kind::Detached, in, dir.file("out.p7s"), f.path);
      const std::string why = "timestamp request to " + revocationPeer().url(f.path) + ": " + f.cause;
      EXPECT_EQ(status.getErrorCode(), VESK_SIGN_E_TIMESTAMP) << f.path;
      const std::string description = testutil::B(status.getErrorDescription());
      EXPECT_NE(description.find(" [" + why + "]"), std::string::npos) << description;
      EXPECT_EQ(log.count(log4cxx::Level::ERROR_INT, "SignDocument: " + why), 1) << f.path;
      EXPECT_FALSE(testutil::fileExists(dir.file("out.p7s"))) << f.path;
    }
  }
}

TEST(TimestampServers, TwoProvidersOnTwoThreadsEachSignWithTheirOwn) {
  testutil::PeerTrust trust;
  Signing first(trust, Family::Plain), second(trust, Family::Plain);
  // Failures from both threads: gtest records them thread-safely.
  auto loop = [](Signing* signing, const char* path, const std::string& authority) {
    TempDir dir;
    const std::string in = testutil::onePagePdf(dir.path());
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(signing->sign(Kind::Pdf, in, dir.file("out" + std::to_string(i) + ".pdf"), path), 0) << path;
      EXPECT_EQ(signing->timestampSigner(), authority) << path;
    }
  };
  // Between a provider's setting of the process-wide server and its signing, another provider's
  // SignDocument may set its own; a third thread keeps doing that all the time, with an address
  // where nobody answers.
  const std::string nobody =
      "http://127.0.0.1:" + std::to_string(testutil::RevocationPeer::closedPort()) + "/tsa";
  std::atomic<bool> done{false};
  std::thread meddler([&] {
    while (!done) setTsServerUrl(nobody.c_str());
  });
  std::thread a(loop, &first, "/tsa", "Test TSA");
  std::thread b(loop, &second, "/tsa-second", "Second TSA");
  a.join();
  b.join();
  done = true;
  meddler.join();
  setTsServerUrl(nullptr);
}

bool carriesATimestamp(const std::string& p7s) {
  return testutil::opensslPrint(readFile(p7s)).find("timeStampToken") != std::string::npos;
}

TEST(TimestampServers, SingleCallSigningUsesItsOwnProvidersServerOrNone) {
  testutil::PeerTrust trust;
  Signing stamped(trust, Family::Plain), other(trust, Family::Plain);
  TempDir dir;
  const std::string in = dir.file("in.txt");
  writeFile(in, "Vertrag");
  // Leaves /tsa as the plain family's process-wide server, too.
  ASSERT_EQ(stamped.sign(Kind::Detached, in, dir.file("first.p7s"), "/tsa"), 0);
  ASSERT_TRUE(carriesATimestamp(dir.file("first.p7s")));

  ASSERT_EQ(other.provider().CreateDetachedSignature(U(in.c_str()), other.cert()).getErrorCode(), 0);
  EXPECT_FALSE(carriesATimestamp(in + ".p7s"));
  ASSERT_EQ(stamped.provider().CreateDetachedSignature(U(in.c_str()), stamped.cert()).getErrorCode(), 0);
  EXPECT_TRUE(carriesATimestamp(in + ".p7s"));
  // The provider's next signing without timestamp withdraws its server.
  ASSERT_EQ(stamped.sign(Kind::Detached, in, dir.file("second.p7s"), nullptr), 0);
  ASSERT_EQ(stamped.provider().CreateDetachedSignature(U(in.c_str()), stamped.cert()).getErrorCode(), 0);
  EXPECT_FALSE(carriesATimestamp(in + ".p7s"));
}

}  // namespace
