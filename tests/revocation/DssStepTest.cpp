// DSS data after PDF signing against the loopback CRL and OCSP peer: the signer's OCSP answer and
// responder, the issuer's CRL from the session chain or the issuer lookup, none for a root, the
// timestamp authority's certificate; a responder that fails with the CRL as fallback, a signer
// without any revocation data and a provider without CA directory (the signature stays, the
// check's code is reported, and the missing directory named); a new file for the DSS version that
// cannot be made and a replacement that fails. Every store is read back by qpdf and compared with
// the peer PKI's files; pdfsig still finds the signature valid.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/CertificateVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include "support/LogLines.h"
#include "support/NextSymbol.h"
#include "support/OpenSslBase64.h"
#include "support/RevocationPeer.h"
#include "support/TestKeyStore.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace veskapi::core;
using testutil::readFile;
using testutil::revocationPeer;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

// ---- file seams: the new file that takes the DSS version beside the signed output, and its
// rename over the output. Both strike only once the signed output exists, so signing itself is
// left alone.

using testutil::U;
namespace {

enum class Seam { None, NoNewFile, ReplaceFails };
Seam g_seam = Seam::None;
std::string g_output;    // the output the seam watches
std::string g_snapshot;  // the output's bytes when the seam struck

bool strikes(Seam seam) {
  if (g_seam != seam || !testutil::fileExists(g_output)) return false;
  g_snapshot = readFile(g_output);
  return true;
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

#define VESK_TEST_EXPORT extern "C" __attribute__((visibility("default")))

// Objects built with 64-bit file offsets name openat64 for openat: both names are stood in front
// of, under their own symbol names.
namespace {

int failOrOpen(int folder, const char* path, int flags, va_list rest, const char* symbol) {
  // The mode is there for O_CREAT and O_TMPFILE; reading it otherwise reads nothing of use.
  const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(rest, mode_t) : 0;
  if ((flags & O_TMPFILE) == O_TMPFILE && strikes(Seam::NoNewFile)) {
    errno = EACCES;
    return -1;
  }
  return testutil::nextSymbol<int (*)(int, const char*, int, ...)>(symbol)(folder, path, flags, mode);
}

}  // namespace

VESK_TEST_EXPORT int seamOpenat(int folder, const char* path, int flags, ...) __asm__("openat");
VESK_TEST_EXPORT int seamOpenat64(int folder, const char* path, int flags, ...) __asm__("openat64");
int seamOpenat(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = failOrOpen(folder, path, flags, rest, "openat");
  va_end(rest);
  return fd;
}
int seamOpenat64(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = failOrOpen(folder, path, flags, rest, "openat64");
  va_end(rest);
  return fd;
}

VESK_TEST_EXPORT int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static const auto next = testutil::nextSymbol<int (*)(int, const char*, int, const char*)>("renameat");
  if (baseName(to) == baseName(g_output) && strikes(Seam::ReplaceFails)) {
    errno = EXDEV;
    return -1;
  }
  return next(fromFolder, from, toFolder, to);
}

namespace {

std::string b64(const std::string& bytes) { return testutil::opensslBase64(bytes); }

std::string unb64(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return "";
  size_t size = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  out.resize(size);
  return out;
}

// Lines of the store that start with `prefix` ("Certs ", "OCSPs ", "CRLs ", "VRI ").
std::vector<std::string> linesOf(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
  return out;
}

enum class Chain { None, OfSigner, RootFirst };

struct DssCase {
  const char* name;
  const char* signer;
  bool caSwitch;
  Chain chain;
  bool timestamped;
  std::vector<std::string> certs;  // PKI certificates in /Certs, in order
  bool ocsp;                       // one OCSP answer about the signer in /OCSPs
  std::vector<std::string> crls;   // PKI CRL files in /CRLs
};

class DssStep : public ::testing::Test {
 protected:
  DssStep() : m_env("VESKAPI_KEYSTORE", m_store.root().c_str()) {}

  void SetUp() override {
    CCertRaw::setOcspRetryPause(50);
    g_snapshot.clear();
    for (const char* name : {"root", "inter"}) {
      const std::string pem = readFile(peer().pkiPath(name) + ".pem");
      writeFile(m_caDir.file(std::string(name) + ".pem"), pem);
      m_store.addFile("ca", std::string(name) + ".pem", pem);
    }
    m_provider.setCApath(U(m_caDir.path()));
    m_provider.SetAddDSSInformationToPDF(true);
    m_in = testutil::onePagePdf(m_dir.path());
    revocationPeer().clearRequests();
  }
  void TearDown() override {
    CCertRaw::setOcspRetryPause(1000);
    g_seam = Seam::None;
  }

  static const testutil::RevocationPeer& peer() { return revocationPeer(); }

  // Certificate `name` of the peer's PKI, with signer's key, as entry 0 of the key store.
  std::unique_ptr<CCertRaw> signerOf(const std::string& name) {
    bool ok = false;
    testutil::openssl(
        {"pkcs12", "-export", "-in", peer().pkiPath(name) + ".pem", "-inkey", peer().pkiPath("signer.key"),
         "-passout", "pass:", "-name", name, "-out", m_store.path("my", "signer.p12")},
        &ok);
    EXPECT_TRUE(ok);
    std::string der = peer().der(name);
    return std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                      static_cast<long>(der.size()), CCertRaw::CERT, -1, -1, wxEmptyString,
                                      false, 0);
  }

  CSignatureStatus sign(CCertRaw* signer, CSignSession* session, bool timestamped) {
    CSignatureDescriptor d;
    d.setProperties(SP_EMBEDDED | (timestamped ? SP_TIMESTAMPED : 0));
    d.setSignatureHashAlgo(SIG_HASH_SHA256);
    if (timestamped) d.setTimestampURL(U(peer().url("/tsa")));
    g_output = m_out;
    return m_provider.SignDocument(U(m_in), U(m_out), &d, signer, session);
  }

  // Whether `der` is an OCSP answer of the peer's responder saying that `cert` is good.
  bool ocspSaysGood(const std::string& der, const std::string& cert) {
    writeFile(m_dir.file("answer.der"), der);
    writeFile(m_dir.file("bundle.pem"),
              readFile(peer().pkiPath("root.pem")) + readFile(peer().pkiPath("inter.pem")));
    std::string out;
    // The exit code tells whether the answer's signature verifies up to the root.
    const int rc =
        run({"openssl", "ocsp", "-respin", m_dir.file("answer.der"), "-issuer", peer().pkiPath("inter.pem"),
             "-cert", peer().pkiPath(cert + ".pem"), "-CAfile", m_dir.file("bundle.pem"), "-no_nonce"},
            &out);
    const bool good = rc == 0 && out.find("/" + cert + ".pem: good") != std::string::npos;
    if (!good) ADD_FAILURE() << out;
    return good;
  }

  // The signed output: one valid signature, undamaged, nothing left beside it.
  void expectSignedOutput() {
    EXPECT_EQ(testutil::validPdfSignatures(m_out), 1);
    std::string check;
    EXPECT_EQ(run({"qpdf", "--check", m_out}, &check), 0) << check;
    std::string listing;
    run({"ls", "-A", m_dir.path()}, &listing);
    EXPECT_EQ(listing.find(".vesk.partial-"), std::string::npos) << listing;
    struct stat st {};
    ASSERT_EQ(::stat(m_out.c_str(), &st), 0);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  }

  testutil::TestKeyStore m_store;
  testutil::ScopedEnv m_env;
  TempDir m_caDir, m_dir;
  std::string m_in;
  const std::string m_out = m_dir.file("out.pdf");
  CSignatureProvider m_provider{wxS("tests")};
};

class DssStepCases : public DssStep, public ::testing::WithParamInterface<DssCase> {};

TEST_P(DssStepCases, StoreHoldsTheValidationData) {
  const DssCase& c = GetParam();
  auto signer = signerOf(c.signer);
  m_provider.SetAddCACertDSSInformationToPDF(c.caSwitch);
  CSignSession session;
  if (c.chain != Chain::None) {
    session.openSession(signer.get(), nullptr, false, wxString());
    std::string der = peer().der(c.chain == Chain::OfSigner ? c.signer : "inter");
    CCertRaw of(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()), CCertRaw::CERT);
    ASSERT_TRUE(session.buildChertPath(&of, wxString()));
    ASSERT_GE(session.getCertificateChainListSize(), 1);
  }
  const CSignatureStatus status =
      sign(signer.get(), c.chain == Chain::None ? nullptr : &session, c.timestamped);
  ASSERT_EQ(status.getErrorCode(), 0) << status.getErrorDescription();
  expectSignedOutput();

  const std::vector<std::string> lines = testutil::dssLines(m_out);
  std::vector<std::string> certs;
  for (const std::string& name : c.certs) certs.push_back(b64(peer().der(name)));
  EXPECT_EQ(linesOf(lines, "Certs "), certs);
  std::vector<std::string> crls;
  for (const std::string& file : c.crls) crls.push_back(b64(readFile(peer().pkiPath(file))));
  EXPECT_EQ(linesOf(lines, "CRLs "), crls);
  const std::vector<std::string> answers = linesOf(lines, "OCSPs ");
  ASSERT_EQ(answers.size(), c.ocsp ? 1u : 0u);
  if (c.ocsp) {
    EXPECT_TRUE(ocspSaysGood(unb64(answers[0]), c.signer));
  }
  EXPECT_TRUE(linesOf(lines, "VRI ").empty());
  // A root in the chain's first place is not checked: its CRL is asked for once only, as the
  // distribution point of the issuing CA in the signer's path.
  if (c.chain == Chain::RootFirst) {
    int rootCrl = 0;
    for (const auto& r : revocationPeer().requests()) rootCrl += r.path.find("root.crl") != std::string::npos;
    EXPECT_EQ(rootCrl, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peer, DssStepCases,
    ::testing::Values(
        DssCase{"signer_only", "signer", false, Chain::None, false, {"signer", "ocsp"}, true, {}},
        DssCase{"ca_from_session_chain",
                "signer",
                true,
                Chain::OfSigner,
                false,
                {"signer", "ocsp", "inter"},
                true,
                {"www/root.crl"}},
        DssCase{
            "self_signed_first_entry", "signer", true, Chain::RootFirst, false, {"signer", "ocsp"}, true, {}},
        DssCase{"ca_from_issuer_lookup",
                "signer",
                true,
                Chain::None,
                false,
                {"signer", "ocsp", "inter"},
                true,
                {"www/root.crl"}},
        DssCase{
            "timestamp_signer", "signer", false, Chain::None, true, {"signer", "ocsp", "tsa/tsa"}, true, {}},
        DssCase{"responder_down_crl_fallback",
                "ocsp-down",
                true,
                Chain::None,
                false,
                {"ocsp-down", "inter"},
                false,
                {"www/inter.crl", "www/root.crl"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A signer check that gathers nothing keeps the signature without DSS data and reports the check's
// code and description; without a CA directory no answer could have counted, and the description
// and the log say so after what the check found.
struct NoDataCase {
  const char* name;
  const char* signer;
  bool caDirectory;
  const char* cause;  // appended to the check's description as " [cause]", and logged
};

class DssStepNoData : public DssStep, public ::testing::WithParamInterface<NoDataCase> {};

TEST_P(DssStepNoData, SignatureStaysAndTheCheckIsReported) {
  const NoDataCase& c = GetParam();
  auto signer = signerOf(c.signer);
  m_provider.SetAddCACertDSSInformationToPDF(true);
  const wxString caDirectory = c.caDirectory ? U(m_caDir.path()) : wxString();
  m_provider.setCApath(caDirectory);
  testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getError());
  const CSignatureStatus status = sign(signer.get(), nullptr, false);
  // The check as a client would make it, for its code and description.
  CVerificationDescriptor v;
  v.setSSLActive(true);
  v.setSslCaPath(caDirectory);
  v.setVerificationMethod(OCSP_CHECK);
  v.setVerificationObject(VO_CERT_VALIDITY | VO_REVOCATION);
  CInputDescriptor input{wxString()};
  std::unique_ptr<CCertificateVerificationResult> check(
      m_provider.CheckCertificate(&input, signer.get(), &v));
  ASSERT_NE(check->getErrorCode(), 0);
  EXPECT_EQ(status.getErrorCode(), check->getErrorCode());
  ASSERT_FALSE(check->getDescription().empty());
  const std::string described = testutil::B(check->getDescription());
  EXPECT_EQ(testutil::B(status.getErrorDescription()),
            c.cause ? described + " [" + c.cause + "]" : described);
  EXPECT_EQ(log.count(log4cxx::Level::ERROR_INT, "AppendDSSInformationToPDF: No DSS Information found!"), 1);
  EXPECT_EQ(log.count(log4cxx::Level::ERROR_INT, "no CA directory"), c.cause ? 1 : 0);
  if (c.cause) {
    EXPECT_EQ(log.count(log4cxx::Level::ERROR_INT, std::string("AppendDSSInformationToPDF: ") + c.cause), 1);
  }
  expectSignedOutput();
  EXPECT_TRUE(testutil::dssLines(m_out).size() == 1) << "only the signature, no store";
}

INSTANTIATE_TEST_SUITE_P(
    Peer, DssStepNoData,
    ::testing::Values(NoDataCase{"no_revocation_data", "norev", true, nullptr},
                      NoDataCase{"no_ca_directory", "signer", false,
                                 "no CA directory is set (setCApath): the signer's issuer and the trust in "
                                 "its revocation answers come from it"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SeamCase {
  const char* name;
  Seam seam;
  int code;
  const char* says;  // why, in the description and the library's log
};

class DssStepSeams : public DssStep, public ::testing::WithParamInterface<SeamCase> {};

TEST_P(DssStepSeams, SignedDocumentStaysAsItWas) {
  auto signer = signerOf("signer");
  g_seam = GetParam().seam;
  testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getError());
  const CSignatureStatus status = sign(signer.get(), nullptr, false);
  EXPECT_EQ(status.getErrorCode(), GetParam().code);
  const std::string says = m_out + GetParam().says;
  const std::string description(status.getErrorDescription().utf8_str());
  EXPECT_NE(description.find(says), std::string::npos) << description;
  EXPECT_EQ(log.count(log4cxx::Level::ERROR_INT, says), 1);
  ASSERT_FALSE(g_snapshot.empty());
  EXPECT_EQ(readFile(m_out), g_snapshot);
  expectSignedOutput();
}

INSTANTIATE_TEST_SUITE_P(Files, DssStepSeams,
                         ::testing::Values(SeamCase{"no_new_file", Seam::NoNewFile, SIGN_DSS_COPY,
                                                    " cannot be written: Permission denied"},
                                           SeamCase{"replace_fails", Seam::ReplaceFails, SIGN_DSS_COPY,
                                                    " cannot be replaced by the new version: Invalid "
                                                    "cross-device link"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
