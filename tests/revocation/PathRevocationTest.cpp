// Revocation along the whole path: the CA certificates below the anchor, each from its own
// sources, the invalidity date of a revocation entry, and the signer of a De-Mail header
// signature; against the loopback peer and the PKI of tests/pki/make-path-revocation.sh (issuing
// CAs that the root revokes before, after or not at all, one without any source, one whose only
// source is unreachable; signatures made by openssl, podofosign and tiff-sign.py at the time the
// PKI is made), in both families, each verdict beside `openssl verify -crl_check_all` or `openssl
// ocsp` on the same certificates.
//
// Where ours differs from openssl, it is the time: openssl judges at the time of the check (any
// listed certificate is revoked), ours compares the revocation time with the signing time, so a
// CA or signer revoked after signing gives the warning 0x80040000.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/Revokation.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationTypes.h>

#include "provider/VerificationSteps.h"
#include "support/RevocationPeer.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using testutil::revocationPeer;
using testutil::TempDir;
using testutil::U;
using veskapi::core::CCertRaw;
using veskapi::core::CRevokation;
using veskapi::core::CVerificationDescriptor;

// A named namespace: the program is compiled in batches of files, whose unnamed namespaces meet.
namespace pathrevocation {

constexpr int kBefore = static_cast<int>(0x80000004u);  // revoked before signing
constexpr int kAfter = static_cast<int>(0x80040000u);   // revoked after signing: a warning
// A CA whose one distribution point does not answer: the server finding and no CRL.
constexpr int kCrlUnreachable = static_cast<int>(0x80000090u);
// The same under OCSP: no responder of the CA's own, then no CRL.
constexpr int kOcspThenCrlUnreachable = static_cast<int>(0x80000890u);
constexpr long long kDay = 86400;

const std::vector<std::string> kCas = {"good", "before", "after", "early", "inval", "none", "closed"};

std::string pathFile(const std::string& name) { return revocationPeer().pathPki() + "/" + name; }

long long now() { return std::stoll(testutil::readFile(pathFile("now"))); }
wxDateTime at(long long seconds) { return wxDateTime(wxLongLong(seconds) * 1000); }
// Every document of the PKI was signed when the PKI was made.
wxDateTime signingTime() { return at(now()); }

// The trusted stores of the path PKI: the key store's ca/ folder and a CA directory, each with
// the root and every issuing CA, and the CRLs named (of the peer's www/path) in the key store's
// crl/ folder and the CA directory.
class PathStores {
 public:
  explicit PathStores(const std::vector<std::string>& crls = {})
      : m_env("VESKAPI_KEYSTORE", m_keyStore.path().c_str()) {
    std::filesystem::create_directories(m_keyStore.file("ca"));
    std::filesystem::create_directories(m_keyStore.file("crl"));
    for (const std::string& ca : caNames()) {
      const std::string pem = testutil::readFile(pathFile(ca + ".pem"));
      testutil::writeFile(m_keyStore.file("ca/" + ca + ".pem"), pem);
      testutil::writeFile(m_caDir.file(ca + ".pem"), pem);
    }
    for (const std::string& crl : crls) {
      const std::string der = testutil::readFile(revocationPeer().pkiPath("www/path/" + crl + ".crl"));
      testutil::writeFile(m_keyStore.file("crl/" + crl + ".crl"), der);
      testutil::writeFile(m_caDir.file(crl + ".crl"), der);
    }
  }
  std::string caDir() const { return m_caDir.path(); }

  static std::vector<std::string> caNames() {
    std::vector<std::string> names{"root"};
    for (const std::string& ca : kCas) names.push_back("ca-" + ca);
    return names;
  }

 private:
  TempDir m_keyStore;
  TempDir m_caDir;
  testutil::ScopedEnv m_env;
};

std::unique_ptr<CCertRaw> pathCert(const std::string& name, bool ssl, const PathStores& stores) {
  std::string der = testutil::readFile(pathFile(name + ".der"));
  auto cert =
      std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()),
                                 CCertRaw::CERT, -1, -1, wxEmptyString, ssl);
  if (ssl) cert->setSSLCaPath(U(stores.caDir()));
  return cert;
}

// What `openssl verify` says of signer `s` under CA `ca` with the CRLs of root and CA: "OK", or
// the reason of its first error. `all` checks the CA's revocation too (-crl_check_all), else the
// signer's only (-crl_check).
std::string opensslVerify(const std::string& signer, const std::string& ca, bool all) {
  std::string out;
  // openssl writes its verdict on a failure to standard error.
  testutil::run({"sh", "-c", "exec openssl \"$@\" 2>&1", "sh", "verify",
                 all ? "-crl_check_all" : "-crl_check", "-CAfile", pathFile("root.pem"), "-untrusted",
                 pathFile(ca + ".pem"), "-CRLfile", revocationPeer().pkiPath("www/path/root.crl"), "-CRLfile",
                 revocationPeer().pkiPath("www/path/" + ca + ".crl"), pathFile(signer + ".pem")},
                &out);
  if (out.find(": OK") != std::string::npos) return "OK";
  if (out.find("certificate revoked") != std::string::npos) return "revoked";
  return out;
}

// What `openssl ocsp` says of certificate `cert` issued by `issuer`, asked at the peer's
// responder of that issuer: "good", "revoked" or the output.
std::string opensslOcsp(const std::string& cert, const std::string& issuer) {
  std::string out;
  testutil::run({"sh", "-c", "exec openssl \"$@\" 2>&1", "sh", "ocsp", "-issuer", pathFile(issuer + ".pem"),
                 "-cert", pathFile(cert + ".pem"), "-url", revocationPeer().url("/ocsp-ca/path/" + issuer),
                 "-CAfile", pathFile("root.pem"), "-noverify"},
                &out);
  for (const char* status : {"good", "revoked"})
    if (out.find(": " + std::string(status)) != std::string::npos) return status;
  return out;
}

enum Model { Shell = veskapi::core::SHELL_MODEL, Chain = veskapi::core::CHAIN_MODEL };

struct StepCase {
  const char* name;
  const char* signer;  // s-<signer>, issued by ca-<ca>
  const char* ca;
  int method;
  Model model;
  std::vector<std::string> crls;  // in the stores (method 1)
  int findings;
  const char* openssl;  // the verdict of `openssl verify` (CRL) or `openssl ocsp` of the CA (OCSP)
};

std::string caseName(const testing::TestParamInfo<StepCase>& info) { return info.param.name; }

class PathRevocation : public testing::TestWithParam<StepCase> {
 protected:
  void SetUp() override { CCertRaw::setOcspRetryPause(50); }
  void TearDown() override { CCertRaw::setOcspRetryPause(1000); }
};

// The revocation step of a signer and the CA certificates of its path, at the signing time, as
// every verification entry point runs it.
TEST_P(PathRevocation, JudgesEveryCertificateBelowTheAnchor) {
  const StepCase& c = GetParam();
  const std::string signer = std::string("s-") + c.signer;
  const std::string ca = std::string("ca-") + c.ca;
  const PathStores stores(c.crls);
  for (const bool ssl : {false, true}) {
    SCOPED_TRACE(ssl ? "ssl family" : "plain family");
    auto cert = pathCert(signer, ssl, stores);
    CVerificationDescriptor d;
    d.setVerificationMethod(c.method);
    d.setVerificationModel(c.model);
    // A given address is the signer's CRL; the CA's own sources stand in for it.
    if (c.method == veskapi::core::HTTP_CHECK) d.setURL(U(revocationPeer().url("/path/" + ca + ".crl")));
    wxString note;
    EXPECT_EQ(veskapi::detail::revocationStep(*cert, signingTime(), d, false, &note), c.findings);
    // A finding of the CA names the CA.
    const bool caFinding = std::string(c.signer) == c.ca && c.findings != 0;
    EXPECT_EQ(note.Contains(wxString::FromUTF8(("Path CA " + std::string(c.ca)).c_str())), caFinding) << note;
  }
  if (c.method == veskapi::core::OCSP_CHECK && std::string(c.openssl) != "-") {
    EXPECT_EQ(opensslOcsp(ca, "root"), c.openssl);
  } else if (std::string(c.openssl) != "-") {
    // Where the stores hold no CRL of the root, the CA has no source: only the signer is checked.
    const bool rootCrl = c.method != veskapi::core::CSP_CHECK ||
                         std::find(c.crls.begin(), c.crls.end(), "root") != c.crls.end();
    EXPECT_EQ(opensslVerify(signer, ca, rootCrl), c.openssl);
  }
}

const std::vector<std::string> kStoreCrls = {"root",     "ca-good",  "ca-before",
                                             "ca-after", "ca-early", "ca-inval"};
constexpr int kStore = veskapi::core::CSP_CHECK;
constexpr int kPoints = veskapi::core::X509_CHECK;
constexpr int kAddress = veskapi::core::HTTP_CHECK;
constexpr int kOcsp = veskapi::core::OCSP_CHECK;

INSTANTIATE_TEST_SUITE_P(
    Cases, PathRevocation,
    testing::Values(
        StepCase{"store_ca_good", "good", "good", kStore, Shell, kStoreCrls, 0, "OK"},
        StepCase{"store_ca_revoked_before", "before", "before", kStore, Shell, kStoreCrls, kBefore,
                 "revoked"},
        // Under the chain model the CA counts as it stood when it issued the signer, before its
        // revocation.
        StepCase{"store_ca_revoked_before_chain", "before", "before", kStore, Chain, kStoreCrls, kAfter,
                 "revoked"},
        StepCase{"store_ca_revoked_after", "after", "after", kStore, Shell, kStoreCrls, kAfter, "revoked"},
        StepCase{"store_ca_revoked_before_it_issued_chain", "early", "early", kStore, Chain, kStoreCrls,
                 kBefore, "revoked"},
        // Revoked after signing, but its key compromised before.
        StepCase{"store_ca_invalid_before_signing", "inval", "inval", kStore, Shell, kStoreCrls, kBefore,
                 "revoked"},
        StepCase{"store_ca_invalid_after_issuing_chain", "inval", "inval", kStore, Chain, kStoreCrls, kAfter,
                 "revoked"},
        // No CRL of the root in the store: the CA has no source and is left unjudged, as
        // `openssl verify -crl_check` judges the path.
        StepCase{"store_without_root_crl", "before", "before", kStore, Shell, {"ca-before"}, 0, "OK"},
        StepCase{"points_ca_revoked_before", "before", "before", kPoints, Shell, {}, kBefore, "revoked"},
        StepCase{"points_ca_without_source", "none", "none", kPoints, Shell, {}, 0, "OK"},
        // Fail closed: the CA names a source that does not answer.
        StepCase{"points_ca_unreachable", "closed", "closed", kPoints, Shell, {}, kCrlUnreachable, "-"},
        StepCase{"address_ca_by_its_points", "before", "before", kAddress, Shell, {}, kBefore, "revoked"},
        StepCase{"ocsp_ca_good", "good", "good", kOcsp, Shell, {}, 0, "good"},
        StepCase{"ocsp_ca_revoked_before", "before", "before", kOcsp, Shell, {}, kBefore, "revoked"},
        StepCase{"ocsp_ca_revoked_after", "after", "after", kOcsp, Shell, {}, kAfter, "revoked"},
        StepCase{"ocsp_ca_invalid_before_signing", "inval", "inval", kOcsp, Shell, {}, kBefore, "revoked"},
        StepCase{"ocsp_ca_without_source", "none", "none", kOcsp, Shell, {}, 0, "-"},
        StepCase{"ocsp_ca_unreachable", "closed", "closed", kOcsp, Shell, {}, kOcspThenCrlUnreachable, "-"},
        // The signer's own entry: revoked after signing, its key compromised before.
        StepCase{"points_signer_invalid_before_signing",
                 "keyinval",
                 "good",
                 kPoints,
                 Shell,
                 {},
                 kBefore,
                 "revoked"},
        StepCase{"ocsp_signer_invalid_before_signing", "keyinval", "good", kOcsp, Shell, {}, kBefore, "-"},
        // An invalidity date after the revocation date changes nothing.
        StepCase{"points_signer_invalid_later", "keylater", "good", kPoints, Shell, {}, kAfter, "revoked"},
        StepCase{"ocsp_signer_invalid_later", "keylater", "good", kOcsp, Shell, {}, kAfter, "-"}),
    caseName);

// The record of a revocation keeps the dates the answer states beside the time it compared.
TEST(PathRevocationRecord, KeepsRevocationAndInvalidityDate) {
  CCertRaw::setOcspRetryPause(50);
  const PathStores stores;
  for (const int method : {kPoints, kOcsp}) {
    SCOPED_TRACE(method == kOcsp ? "OCSP" : "CRL");
    auto cert = pathCert("s-keyinval", false, stores);
    wxDateTime revoked(static_cast<time_t>(0));
    EXPECT_EQ(
        cert->CheckRevocation(method, wxString(), &revoked, wxString(), wxString(), wxString(), 0, false),
        kBefore);
    EXPECT_EQ(revoked, at(now() - 90 * kDay));
    const CRevokation* record = cert->getRevokation();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getStatus(), CRevokation::REVOKED);
    EXPECT_EQ(record->getDate(), at(now() - 90 * kDay));
    EXPECT_EQ(record->getRevocationDate(), at(now() + 90 * kDay));
    EXPECT_EQ(record->getInvalidityDate(), at(now() - 90 * kDay));
    // A copy keeps them.
    const CRevokation copy(*record);
    EXPECT_EQ(copy.getRevocationDate(), record->getRevocationDate());
    EXPECT_EQ(copy.getInvalidityDate(), record->getInvalidityDate());
  }
  // Without an invalidity date the record states the revocation date alone.
  auto cert = pathCert("s-revoked", false, stores);
  cert->CheckRevocation(kPoints, wxString(), nullptr, wxString(), wxString(), wxString(), 0, false);
  ASSERT_NE(cert->getRevokation(), nullptr);
  EXPECT_EQ(cert->getRevokation()->getRevocationDate(), at(now() - 30 * kDay));
  EXPECT_FALSE(cert->getRevokation()->getInvalidityDate().IsValid());
  CCertRaw::setOcspRetryPause(1000);
}

// ---- every verification entry point

enum class Format { Pdf, Tiff, Detached, Enveloping };

struct EntryCase {
  const char* name;
  const char* signer;
  Model model;
  int code;
};

std::string entryName(const testing::TestParamInfo<EntryCase>& info) { return info.param.name; }

class EntryPoints : public testing::TestWithParam<EntryCase> {
 protected:
  void SetUp() override { CCertRaw::setOcspRetryPause(50); }
  void TearDown() override { CCertRaw::setOcspRetryPause(1000); }
};

// The code of a PDF or TIFF result's only item, and its description, read from the report.
std::pair<int, std::string> itemOf(veskapi::core::CVerificationResult& result) {
  const std::string xml(result.toXML().utf8_str());
  const size_t code = xml.find("<resultcode>");
  const size_t text = xml.find("<resultdescription>");
  if (result.getSignatureCount() != 1 || code == std::string::npos || text == std::string::npos)
    return {-1, xml};
  return {static_cast<int>(std::stoul(xml.substr(code + 12), nullptr, 16)),
          xml.substr(text, xml.find("</resultdescription>") - text)};
}

TEST_P(EntryPoints, JudgeTheIssuingCaInEveryFormat) {
  const EntryCase& c = GetParam();
  const PathStores stores;
  const std::string docs = pathFile("docs/");
  for (const bool ssl : {false, true}) {
    for (const Format format : {Format::Pdf, Format::Tiff, Format::Detached, Format::Enveloping}) {
      SCOPED_TRACE(std::string(ssl ? "ssl family, " : "plain family, ") + (format == Format::Pdf    ? "PDF"
                                                                           : format == Format::Tiff ? "TIFF"
                                                                           : format == Format::Detached
                                                                               ? "detached"
                                                                               : "enveloping"));
      CVerificationDescriptor d;
      // Every step but the signer's name, which these signatures do not state.
      d.setVerificationObject(veskapi::core::VO_ALL_STEPS & ~veskapi::core::VO_SIGNER_NAME);
      d.setVerificationMethod(kOcsp);
      d.setVerificationModel(c.model);
      d.setSSLActive(ssl);
      d.setSslCaPath(U(stores.caDir()));
      veskapi::core::CSignatureProvider provider(wxS("test"));
      int code = -1;
      std::string description;
      if (format == Format::Pdf || format == Format::Tiff) {
        veskapi::core::CInputDescriptor input(U(docs + c.signer + (format == Format::Pdf ? ".pdf" : ".tif")));
        std::unique_ptr<veskapi::core::CVerificationResult> r(
            format == Format::Pdf ? provider.CheckEmbeddedSignatures(&input, &d, nullptr)
                                  : provider.CheckTiffSignatures(&input, &d));
        std::tie(code, description) = itemOf(*r);
      } else {
        const bool detached = format == Format::Detached;
        veskapi::core::CInputDescriptor input(
            U(detached ? docs + "doc.txt" : docs + c.signer + ".p7m"),
            U(detached ? docs + c.signer + ".p7s" : docs + c.signer + ".p7m"));
        std::unique_ptr<veskapi::core::CDetachedVerificationResult> r(
            detached ? provider.CheckDetachedSignature(&input, &d)
                     : provider.CheckEnvelopedSignature(&input, &d));
        code = r->getErrorCode();
        description = std::string(r->getDescription().utf8_str());
      }
      EXPECT_EQ(code, c.code) << description;
      // The description names the CA whose revocation counts against the signature.
      EXPECT_EQ(description.find("Path CA " + std::string(c.signer)) != std::string::npos,
                c.code != 0 && std::string(c.signer) != "keyinval")
          << description;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, EntryPoints,
    testing::Values(EntryCase{"ca_good", "good", Shell, 0},
                    EntryCase{"ca_revoked_before", "before", Shell, kBefore},
                    EntryCase{"ca_revoked_before_chain_model", "before", Chain, kAfter},
                    EntryCase{"ca_revoked_after", "after", Shell, kAfter},
                    EntryCase{"ca_unreachable", "closed", Shell, kOcspThenCrlUnreachable},
                    EntryCase{"ca_without_source", "none", Shell, 0},
                    EntryCase{"signer_invalid_before_signing", "keyinval", Shell, kBefore}),
    entryName);

// ---- the De-Mail header signer

struct DeMailCase {
  const char* name;
  const char* message;
  int checkCode;
  int verdict;  // 0 SUCCESS, 1 WARNING, 2 FAILURE
};

std::string deMailName(const testing::TestParamInfo<DeMailCase>& info) { return info.param.name; }

class DeMailSigner : public testing::TestWithParam<DeMailCase> {};

// The header signer's revocation compared with the message's date; in the plain family the key
// store's ca/ folder alone holds the anchors (no CA file or folder of the SSL family is given).
TEST_P(DeMailSigner, RevocationAgainstTheMessageDate) {
  const DeMailCase& c = GetParam();
  const PathStores stores;
  for (const bool ssl : {false, true}) {
    SCOPED_TRACE(ssl ? "ssl family" : "plain family");
    CVerificationDescriptor d;
    d.setVerificationObject(veskapi::core::VO_ALL_STEPS);
    d.setVerificationMethod(kPoints);
    d.setSSLActive(ssl);
    if (ssl) d.setSslCaPath(U(stores.caDir()));
    veskapi::core::CSignatureProvider provider(wxS("test"));
    veskapi::core::CInputDescriptor input(U(pathFile(std::string("docs/") + c.message)));
    std::unique_ptr<veskapi::core::CDeMailVerificationResult> r(
        provider.CheckDeMail(&input, &d, nullptr, nullptr));
    EXPECT_EQ(r->getDeMailErrorCode(), 0);
    EXPECT_EQ(r->getErrorCode(), c.checkCode) << r->getAllDescription();
    EXPECT_EQ(r->getResult(), c.verdict);
    ASSERT_NE(r->getCertificate(), nullptr);
    ASSERT_NE(r->getCertificate()->getRevokation(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, DeMailSigner,
    testing::Values(DeMailCase{"signer_revoked_after_the_date", "revoked-later.eml", kAfter, 1},
                    DeMailCase{"signer_revoked_before_the_date", "revoked-earlier.eml", kBefore, 2},
                    DeMailCase{"issuing_ca_revoked_before_the_date", "ca-before.eml", kBefore, 2}),
    deMailName);

}  // namespace pathrevocation
