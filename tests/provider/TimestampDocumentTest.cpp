// TimestampDocument in both families against the loopback authority: responses that openssl
// accepts and an authority that becomes the timestamp signer; authorities without a trusted
// chain, refused answers and bad inputs or outputs that write nothing and record no signer.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include <vesk/timestamp.h>

#include "support/LogLines.h"
#include "support/RevocationPeer.h"
#include "support/TestCms.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

using namespace veskapi::core;
using testutil::fileExists;
using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::U;
using testutil::writeFile;

namespace {

// Which trust setup a test runs in: useFamily turns Ssl into SSL on with the CA directory as
// CApath, and Plain into SSL off with an empty CApath.
enum class Family { Plain, Ssl };

const testutil::RevocationPeer& peer() { return testutil::revocationPeer(); }

// A provider whose trust anchors are the peer's root (with inter beside it): in the key store's
// ca/ folder for the plain family, in the CA directory for the SSL family.
class TimestampDocumentTest : public ::testing::Test {
 protected:
  // Both anchors go into both stores up front, so a test can switch family at any time; the
  // refusal tests delete them later to get the no-anchor case.
  TimestampDocumentTest() {
    for (const char* name : {"root.pem", "inter.pem"}) {
      m_store.addFile("ca", name, readFile(peer().pkiPath(name)));
      writeFile(m_ca.file(name), readFile(peer().pkiPath(name)));
    }
    // The document holds non-ASCII UTF-8 bytes and a CRLF ending, so any change to its bytes, such
    // as newline translation, would show in the imprint checks and in the exact comparison of
    // SameNameIsRefusedWithoutAskingTheAuthority.
    writeFile(m_input,
              "Vertrag \xc3\xbc"
              "ber 100 Euro\r\n");
    m_descriptor.setSignatureHashAlgo(SIG_HASH_SHA256);
    useAuthority("/tsa");
  }

  void useFamily(Family f) {
    m_provider.setSSLActive(f == Family::Ssl);
    // An empty CApath for the plain family keeps the CA directory out of play, leaving the key
    // store's ca/ folder as that family's trust.
    m_provider.setCApath(f == Family::Ssl ? wxString::FromUTF8(m_ca.path().c_str()) : wxString());
  }
  void useAuthority(const std::string& path) {
    m_descriptor.setTimestampURL(wxString::FromUTF8(peer().url(path).c_str()));
  }
  int stamp(const std::string& in, const std::string& out) {
    return m_provider
        .TimestampDocument(wxString::FromUTF8(in.c_str()), wxString::FromUTF8(out.c_str()), &m_descriptor)
        .getErrorCode();
  }
  // Our own check of a written response over `document`: imprint, token signature, the
  // authority's chain and validity, in the provider's family; the result's code, 0 when valid.
  int ourVerdict(const std::string& document, const std::string& response) {
    // The written response goes in as the input's second file, so CheckTSR reads it as the token
    // covering the document.
    CInputDescriptor input(wxString::FromUTF8(document.c_str()), wxString::FromUTF8(response.c_str()));
    CVerificationDescriptor descriptor;
    descriptor.setSSLActive(m_provider.getSSLActive());
    descriptor.setSslCaPath(wxString::FromUTF8(m_ca.path().c_str()));
    descriptor.setVerificationModel(SHELL_MODEL);
    descriptor.setVerificationObject(VO_INTEGRITY | VO_CERT_CHAIN | VO_CERT_VALIDITY);
    std::unique_ptr<CDetachedVerificationResult> result(m_provider.CheckTSR(&input, &descriptor, nullptr));
    return result->getErrorCode();
  }
  // A successful stamp first, so that a refusal must clear the timestamp signer it left.
  void stampOnce() {
    // These ASSERTs end only this helper on failure; gtest still marks the test failed, but the
    // caller's following lines still run.
    ASSERT_EQ(stamp(m_input, m_dir.file("first.tsr")), 0);
    ASSERT_NE(m_provider.GetTimeStampSignCert(), nullptr);
  }

  testutil::ActiveKeyStore m_store;
  TempDir m_ca;
  TempDir m_dir;
  // m_dir is declared before these two members, so it already exists when their initializers call
  // m_dir.file; reordering the members would break that.
  const std::string m_input = m_dir.file("doc.txt");
  const std::string m_output = m_dir.file("doc.tsr");
  CSignatureDescriptor m_descriptor;
  // One provider per test: the timestamp signer it records survives between calls, which stampOnce
  // and every later signer check rely on.
  CSignatureProvider m_provider{wxS("client")};
};

// An independent check with the openssl command line: root is the only trust anchor and inter is
// offered as an untrusted intermediate; exit status 0 means accepted, and the captured output is
// ignored.
bool opensslAccepts(const std::string& response, const std::string& data) {
  std::string out;
  return run({"openssl", "ts", "-verify", "-in", response, "-data", data, "-CAfile",
              peer().pkiPath("root.pem"), "-untrusted", peer().pkiPath("inter.pem")},
             &out) == 0;
}

struct GoodCase {
  const char* name;
  Family family;
  int hash;
};

class TimestampDocumentFamilies : public TimestampDocumentTest,
                                  public ::testing::WithParamInterface<GoodCase> {};

TEST_P(TimestampDocumentFamilies, WritesAResponseOpensslAcceptsAndRecordsTheAuthority) {
  useFamily(GetParam().family);
  m_descriptor.setSignatureHashAlgo(GetParam().hash);
  // The output's permissions are checked under a known umask, which is restored right after the
  // call; 0640 is 0666 with the 027 bits cleared.
  const mode_t old = ::umask(027);
  const int code = stamp(m_input, m_output);
  ::umask(old);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(opensslAccepts(m_output, m_input));
  EXPECT_EQ(ourVerdict(m_input, m_output), 0);
  struct stat st {};
  ASSERT_EQ(::stat(m_output.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // After success the provider records the authority's certificate; its display name must be that
  // of the peer's regular timestamp signer.
  CCertRaw* authority = m_provider.GetTimeStampSignCert();
  ASSERT_NE(authority, nullptr);
  EXPECT_EQ(authority->getDisplayname(), wxS("Test TSA"));
}

// Two hash choices per family; the lambda turns each case's name into the test's suffix, so the
// names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Families, TimestampDocumentFamilies,
                         ::testing::Values(GoodCase{"plain_sha256", Family::Plain, SIG_HASH_SHA256},
                                           GoodCase{"plain_sha1", Family::Plain, SIG_HASH_SHA1},
                                           GoodCase{"ssl_sha256", Family::Ssl, SIG_HASH_SHA256},
                                           GoodCase{"ssl_sha512", Family::Ssl, SIG_HASH_SHA512}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  Family family;
  const char* path;
  int hash;
  int code;
  bool noAnchors;  // the family's store holds no trust anchor
};

class TimestampDocumentRefusals : public TimestampDocumentTest,
                                  public ::testing::WithParamInterface<RefusalCase> {};

// Order matters: a good stamp first leaves a signer recorded, the output is pre-filled so any
// overwrite would show, and anchors are removed only after that first stamp has succeeded.
TEST_P(TimestampDocumentRefusals, WriteNothingAndRecordNoSigner) {
  const RefusalCase& c = GetParam();
  useFamily(c.family);
  stampOnce();
  writeFile(m_output, "earlier answer");
  if (c.noAnchors) {
    for (const char* name : {"root.pem", "inter.pem"}) {
      ::unlink(m_store.path("ca", name).c_str());
      ::unlink(m_ca.file(name).c_str());
    }
  }
  useAuthority(c.path);
  m_descriptor.setSignatureHashAlgo(c.hash);
  // Each refusal must give its exact code, keep the earlier file content and clear the signer left
  // by stampOnce.
  EXPECT_EQ(stamp(m_input, m_output), c.code);
  EXPECT_EQ(readFile(m_output), "earlier answer");
  EXPECT_EQ(m_provider.GetTimeStampSignCert(), nullptr);
}

constexpr int kNoTrustedIssuer = static_cast<int>(0x80010000u);

// All cases but hash_out_of_range use hash value 1; that one asks the regular /tsa with value 5,
// so only the hash choice can cause VESK_TS_E_HASH.
INSTANTIATE_TEST_SUITE_P(
    Answers, TimestampDocumentRefusals,
    ::testing::Values(
        RefusalCase{"plain_rogue_authority", Family::Plain, "/tsa-rogue", 1, kNoTrustedIssuer, false},
        RefusalCase{"ssl_rogue_authority", Family::Ssl, "/tsa-rogue", 1, kNoTrustedIssuer, false},
        RefusalCase{"plain_no_anchor", Family::Plain, "/tsa", 1, kNoTrustedIssuer, true},
        RefusalCase{"ssl_no_anchor", Family::Ssl, "/tsa", 1, kNoTrustedIssuer, true},
        RefusalCase{"broken_signature", Family::Plain, "/tsa-forged", 1, VESK_TS_E_SIGNATURE, false},
        RefusalCase{"other_nonce", Family::Ssl, "/tsa-nonce", 1, VESK_TS_E_MISMATCH, false},
        RefusalCase{"rejection", Family::Plain, "/tsa-reject", 1, VESK_TS_E_REFUSED, false},
        RefusalCase{"hash_out_of_range", Family::Ssl, "/tsa", 5, VESK_TS_E_HASH, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A request that fails says why, in the status and in the provider's log: the server's address and
// the cause. The earlier answer stays, and no signer is recorded.
TEST_F(TimestampDocumentTest, AFailedRequestSaysWhy) {
  // A URL on the peer's closed port, so the connection itself is refused rather than answered with
  // an error.
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(testutil::RevocationPeer::closedPort()) + "/tsa";
  const struct {
    Family family;
    std::string url;
    int code;
    std::string cause;
  } failures[] = {
      {Family::Plain, peer().url("/status/503"), VESK_TS_E_TRANSPORT, "HTTP status 503"},
      {Family::Ssl, closed, VESK_TS_E_TRANSPORT, "connection refused by the server"},
      {Family::Plain, peer().url("/ocsp-garbage"), VESK_TS_E_MALFORMED,
       "the answer is not a timestamp answer (no TimeStampResp)"},
  };
  // Each iteration repeats the whole cycle: a fresh successful stamp with the default authority,
  // then the failing URL, then the default authority restored at the end for the next round.
  for (const auto& f : failures) {
    useFamily(f.family);
    stampOnce();
    writeFile(m_output, "earlier answer");
    m_descriptor.setTimestampURL(wxString::FromUTF8(f.url.c_str()));
    // Built inside the loop so it captures only the error lines logged during this iteration's
    // call.
    testutil::LogLines log(log4cxx::Logger::getLogger("VeskAPIExt.CSignatureProvider"),
                           log4cxx::Level::getError());
    const CSignatureStatus status = m_provider.TimestampDocument(
        wxString::FromUTF8(m_input.c_str()), wxString::FromUTF8(m_output.c_str()), &m_descriptor);
    // The same text must appear bracketed inside the status description and exactly once in the
    // log after the TimestampDocument prefix.
    const std::string why = "timestamp request to " + f.url + ": " + f.cause;
    EXPECT_EQ(status.getErrorCode(), f.code) << f.url;
    const std::string description = testutil::B(status.getErrorDescription());
    EXPECT_NE(description.find(" [" + why + "]"), std::string::npos) << description;
    EXPECT_EQ(log.count(log4cxx::Level::ERROR_INT, "TimestampDocument: " + why), 1) << f.url;
    EXPECT_EQ(readFile(m_output), "earlier answer");
    EXPECT_EQ(m_provider.GetTimeStampSignCert(), nullptr);
    useAuthority("/tsa");
  }
}

TEST_F(TimestampDocumentTest, SameNameIsRefusedWithoutAskingTheAuthority) {
  stampOnce();
  // Cleared after stampOnce so the later empty check sees only requests made by the refused call.
  testutil::revocationPeer().clearRequests();
  // Input and output naming the same file are refused with SIGN_TS_SAME_FILE, the document stays
  // byte for byte and the authority is never contacted.
  EXPECT_EQ(stamp(m_input, m_input), SIGN_TS_SAME_FILE);
  EXPECT_EQ(readFile(m_input),
            "Vertrag \xc3\xbc"
            "ber 100 Euro\r\n");
  EXPECT_EQ(m_provider.GetTimeStampSignCert(), nullptr);
  EXPECT_TRUE(testutil::revocationPeer().requests().empty());
  // A name differing in letter case is another file here.
  const std::string upper = m_dir.file("DOC.txt");
  EXPECT_EQ(stamp(m_input, upper), 0);
  EXPECT_TRUE(opensslAccepts(upper, m_input));
  EXPECT_EQ(ourVerdict(m_input, upper), 0);
}

// Four inputs that cannot be read whole: a missing file, a directory, a FIFO and a sparse file of
// 2^32 bytes; each is refused as SIGN_TS_INPUT before any request, without creating the output.
TEST_F(TimestampDocumentTest, InputsThatCannotBeReadWhole) {
  const std::string fifo = m_dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // 4 GiB: more than the 32-bit length of the timestamp call can carry (sparse, no disk space).
  const std::string huge = m_dir.file("huge");
  writeFile(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), 4294967296LL), 0);
  for (const std::string& in : {m_dir.file("absent"), m_dir.path(), fifo, huge}) {
    stampOnce();
    testutil::revocationPeer().clearRequests();
    EXPECT_EQ(stamp(in, m_output), SIGN_TS_INPUT) << in;
    EXPECT_EQ(m_provider.GetTimeStampSignCert(), nullptr) << in;
    // m_output is never written earlier in this test, since stampOnce writes first.tsr, so its
    // absence shows that the refused call created nothing.
    EXPECT_FALSE(fileExists(m_output)) << in;
    EXPECT_TRUE(testutil::revocationPeer().requests().empty()) << in;
  }
}

// The output's parent directory does not exist; the call must fail with SIGN_TS_OUTPUT and must
// not create that directory.
TEST_F(TimestampDocumentTest, AnUnwritableOutputGivesMinus36) {
  stampOnce();
  EXPECT_EQ(stamp(m_input, m_dir.file("missing/doc.tsr")), SIGN_TS_OUTPUT);
  EXPECT_EQ(m_provider.GetTimeStampSignCert(), nullptr);
  EXPECT_FALSE(fileExists(m_dir.file("missing")));
}

// A null descriptor gives SIGN_FATAL and still clears the signer recorded by stampOnce.
TEST_F(TimestampDocumentTest, NullDescriptorGives8003) {
  stampOnce();
  EXPECT_EQ(
      m_provider.TimestampDocument(wxString::FromUTF8(m_input.c_str()), wxS("x"), nullptr).getErrorCode(),
      SIGN_FATAL);
  EXPECT_EQ(m_provider.GetTimeStampSignCert(), nullptr);
}

}  // namespace
