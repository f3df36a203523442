// The provider's checks of signature files: detached and enveloping signatures made by openssl cms,
// and timestamp responses made by openssl ts, with the test PKI trusted through a CA directory
// (SSL family) or not trusted at all; the report of every kind of result in both forms.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/IProgressMonitor.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include "result/ResultForms.h"
#include "support/Language.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using testutil::B;
using testutil::TempDir;
using testutil::U;
using veskapi::core::CDetachedVerificationResult;
using veskapi::core::CInputDescriptor;
using veskapi::core::CSignatureProvider;
using veskapi::core::CVerificationDescriptor;

namespace {

constexpr int kIntegrityWrong = static_cast<int>(0x80000001u);
constexpr int kNoPkcs7 = -22;
constexpr int kIntegrityChainValidity = 0x0D;

using Result = std::unique_ptr<CDetachedVerificationResult>;

const std::string kDocument = "Vertrag Nr. 4711\r\nBetrag: 100 \xe2\x82\xac\r\n";

// A byte of `path` at `offset` from its end (negative) or start, changed.
void flipByte(const std::string& path, long offset) {
  std::string bytes = testutil::readFile(path);
  ASSERT_FALSE(bytes.empty()) << path;
  // offset 3 picks the fourth byte. Offset -5 picks the fifth byte from the end.
  const size_t at = offset < 0 ? bytes.size() - static_cast<size_t>(-offset) : static_cast<size_t>(offset);
  bytes[at] ^= 0x01;
  testutil::writeFile(path, bytes);
}

// What openssl makes for one case, in a folder of the test.
class SignatureFiles {
 public:
  // Each fixture gets its own TempDir. The plain document and a second, different file are written
  // before any signing, so every case starts from unchanged bytes.
  SignatureFiles() {
    testutil::writeFile(document(), kDocument);
    testutil::writeFile(m_dir.file("other.txt"), "something else");
    // The authority's own settings and serial file: the cached PKI is only read.
    testutil::writeFile(m_dir.file("serial"), "01\n");
    // openssl ts -reply reads this section. Signer certificate, chain and key come from the cached
    // PKI, and the serial file lives in this folder. The digests line lists the imprint algorithms
    // the authority accepts; md5 is not among them, so an MD5 query gets a rejection instead of a
    // token.
    testutil::writeFile(m_dir.file("tsa.cnf"),
                        "[ tsa ]\nserial = " + m_dir.file("serial") +
                            "\ncrypto_device = builtin\nsigner_cert = " + testutil::pkiPath("tsa.pem") +
                            "\ncerts = " + testutil::pkiPath("inter.pem") +
                            "\nsigner_key = " + testutil::pkiPath("tsa.key") +
                            "\nsigner_digest = sha256\ndefault_policy = 1.3.6.1.4.1.99999.2.1\n"
                            "other_policies = 1.3.6.1.4.1.99999.2.2\n"
                            "digests = sha1, sha256, sha384, sha512\naccuracy = secs:1\nordering = yes\n"
                            "tsa_name = no\ness_cert_id_chain = no\ness_cert_id_alg = sha256\n");
  }

  std::string document() const { return m_dir.file("doc.txt"); }
  std::string file(const std::string& name) const { return m_dir.file(name); }

  // `openssl cms -sign` of `in` by the test signer (SHA-256, inter in the set) into `out`.
  std::string sign(const std::string& in, const std::string& out,
                   std::vector<std::string> options = {}) const {
    // -binary keeps the CRLF line ends of the document as they are, so the signed bytes match the
    // file on disk. Output is DER, the form the provider is handed.
    std::vector<std::string> args{"cms",
                                  "-sign",
                                  "-binary",
                                  "-in",
                                  in,
                                  "-signer",
                                  testutil::pkiPath("signer.pem"),
                                  "-inkey",
                                  testutil::pkiPath("signer.key"),
                                  "-md",
                                  "sha256",
                                  "-outform",
                                  "DER",
                                  "-out",
                                  out};
    // Extra options go after the fixed ones, for example -nodetach for an enveloping file or
    // -nocerts to leave the signer's certificate out.
    args.insert(args.end(), options.begin(), options.end());
    bool ok = false;
    testutil::openssl(args, &ok);
    // EXPECT rather than ASSERT: a failed openssl run is reported, and the caller still gets the
    // path back.
    EXPECT_TRUE(ok) << "openssl cms -sign " << in;
    return out;
  }
  // By default the intermediate certificate is added to the signature's certificate set, so the
  // chain can be built from root to signer. Every call overwrites doc.p7s, signing whatever
  // doc.txt holds at that moment.
  std::string detached(std::vector<std::string> options = {"-certfile",
                                                           testutil::pkiPath("inter.pem")}) const {
    return sign(document(), file("doc.p7s"), options);
  }

  // `openssl ts -reply` of the PKI's authority to a query over `data` with `digest` ("-sha256").
  std::string timestampResponse(const std::string& data, const std::string& digest) const {
    bool ok = false;
    // -cert asks the authority to put its certificate in the response. Query and reply files are
    // overwritten on each call.
    testutil::openssl({"ts", "-query", "-data", data, digest, "-cert", "-out", file("q.tsq")}, &ok);
    EXPECT_TRUE(ok);
    testutil::openssl({"ts", "-reply", "-config", file("tsa.cnf"), "-section", "tsa", "-queryfile",
                       file("q.tsq"), "-out", file("doc.tsr")},
                      &ok);
    EXPECT_TRUE(ok);
    return file("doc.tsr");
  }

 private:
  TempDir m_dir;
};

class DetachedCheck : public ::testing::Test {
 protected:
  // The trusted CA directory holds copies of the root and the intermediate. Checks start with SSL
  // on, SHELL_MODEL and step bits 0x0D. Tests change these through untrusted() and steps().
  DetachedCheck() {
    for (const char* name : {"root.pem", "inter.pem"})
      testutil::writeFile(m_trusted.file(name), testutil::readFile(testutil::pkiPath(name)));
    m_descriptor.setSSLActive(true);
    m_descriptor.setSslCaPath(U(m_trusted.path().c_str()));
    m_descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
    m_descriptor.setVerificationObject(kIntegrityChainValidity);
  }

  // Points the CA path at an empty folder, so no certificate of the test PKI is trusted.
  void untrusted() { m_descriptor.setSslCaPath(U(m_untrusted.path().c_str())); }
  // Replaces the whole bit set rather than adding to it.
  void steps(int bits) { m_descriptor.setVerificationObject(bits); }

  Result detached(const std::string& document, const std::string& signature) {
    // The input descriptor is kept in the fixture until the next check replaces it. The returned
    // result is owned by the Result pointer.
    m_input = std::make_unique<CInputDescriptor>(U(document.c_str()), U(signature.c_str()));
    return Result(m_provider.CheckDetachedSignature(m_input.get(), &m_descriptor));
  }
  Result enveloped(const std::string& file) {
    m_input = std::make_unique<CInputDescriptor>(U(file.c_str()));
    return Result(m_provider.CheckEnvelopedSignature(m_input.get(), &m_descriptor));
  }
  Result timestamp(const std::string& document, const std::string& response,
                   veskapi::core::IProgressMonitor* monitor = nullptr) {
    m_input = std::make_unique<CInputDescriptor>(U(document.c_str()), U(response.c_str()));
    return Result(m_provider.CheckTSR(m_input.get(), &m_descriptor, monitor));
  }

  // Declared first, so the signature files exist before the fixture's constructor body runs.
  SignatureFiles m_files;
  TempDir m_trusted;
  TempDir m_untrusted;
  CVerificationDescriptor m_descriptor;
  CSignatureProvider m_provider{wxS("tests")};
  std::unique_ptr<CInputDescriptor> m_input;
};

// ---- detached and enveloping signatures

TEST_F(DetachedCheck, IntactSignatureIsValid) {
  // With the default steps 0x0D and the trusted CA directory, an intact signature must give code
  // 0.
  const Result r = detached(m_files.document(), m_files.detached());
  EXPECT_EQ(r->getErrorCode(), 0);
  EXPECT_EQ(r->getCheckStatus(), veskapi::core::CHECK_SUCCESS);
  EXPECT_EQ(r->getSignatureCount(), 1);
  ASSERT_NE(r->getCertificate(), nullptr);
  // The serial is compared with the serial openssl prints for the signer certificate.
  EXPECT_EQ(B(r->getCertificate()->getSerialNum()), testutil::opensslX509Field("signer", {"-serial"}));
  EXPECT_EQ(B(r->getDigestAlgoName()), "SHA256");
  EXPECT_EQ(B(r->getCipherAlgoName()), "RSA2048");
  ASSERT_NE(r->getDigestAlgoSuitability(), nullptr);
  EXPECT_TRUE(r->getDigestAlgoSuitability()->IsValid());
}

struct BrokenCase {
  const char* name;
  enum { DocumentChanged, SignatureValueChanged, EnvelopedContentChanged } what;
};

std::ostream& operator<<(std::ostream& os, const BrokenCase& c) { return os << c.name; }

class BrokenSignature : public DetachedCheck, public ::testing::WithParamInterface<BrokenCase> {
 protected:
  // Each call builds its files from scratch. A test that calls check() twice therefore signs and
  // damages twice.
  Result check() {
    switch (GetParam().what) {
      case BrokenCase::DocumentChanged: {
        // The signature is made before the document changes, so it covers the original bytes.
        const std::string p7s = m_files.detached();
        flipByte(m_files.document(), 3);
        return detached(m_files.document(), p7s);
      }
      case BrokenCase::SignatureValueChanged: {
        const std::string p7s = m_files.detached();
        flipByte(p7s, -5);  // inside the RSA signature value, the last element
        return detached(m_files.document(), p7s);
      }
      case BrokenCase::EnvelopedContentChanged: {
        // With -nodetach the document is embedded in the DER as is, so the text can be located by
        // search. Its first byte is then flipped.
        const std::string p7m = m_files.sign(m_files.document(), m_files.file("doc.p7m"), {"-nodetach"});
        const std::string bytes = testutil::readFile(p7m);
        const size_t at = bytes.find("Vertrag");
        EXPECT_NE(at, std::string::npos);
        flipByte(p7m, static_cast<long>(at));
        return enveloped(p7m);
      }
    }
    // Not reached for any of the three enum values.
    return nullptr;
  }
};

TEST_P(BrokenSignature, IntegrityFails) {
  const Result r = check();
  EXPECT_EQ(r->getErrorCode(), kIntegrityWrong);
  EXPECT_EQ(r->getCheckStatus(), veskapi::core::CHECK_FAILURE);
  // The record was read: the report shows the signature and its signer.
  EXPECT_EQ(r->getSignatureCount(), 1);
}

TEST_P(BrokenSignature, IntegrityStepOffLeavesTheOthers) {
  // 0x0C is the default 0x0D with bit 0x01 cleared. The broken signature then yields code 0 from
  // the remaining steps.
  steps(0x0C);
  EXPECT_EQ(check()->getErrorCode(), 0);
}

TEST_P(BrokenSignature, WithChainBitAddsTheChainFindings) {
  untrusted();
  steps(veskapi::core::VO_CERT_CHAIN);
  // For DocumentChanged the second check() signs the already flipped document and flips the same
  // byte back. The document and the signature still differ, so integrity still fails.
  const int chain = check()->getErrorCode();
  EXPECT_NE(chain, 0);
  steps(veskapi::core::VO_INTEGRITY | veskapi::core::VO_CERT_CHAIN);
  // Findings combine by bitwise OR: the integrity code 0x80000001 is merged with whatever chain
  // bits the first run reported.
  EXPECT_EQ(check()->getErrorCode(), kIntegrityWrong | chain);
}

INSTANTIATE_TEST_SUITE_P(
    Detached, BrokenSignature,
    ::testing::Values(BrokenCase{"document_changed", BrokenCase::DocumentChanged},
                      BrokenCase{"signature_value_changed", BrokenCase::SignatureValueChanged},
                      BrokenCase{"enveloped_content_changed", BrokenCase::EnvelopedContentChanged}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST_F(DetachedCheck, EnvelopingFileCarriesItsDocument) {
  const std::string p7m = m_files.sign(m_files.document(), m_files.file("doc.p7m"), {"-nodetach"});
  const Result r = enveloped(p7m);
  EXPECT_EQ(r->getErrorCode(), 0);
  EXPECT_EQ(r->getSignatureCount(), 1);
  // Checked as a detached signature, the file is no document of its own.
  EXPECT_EQ(detached(m_files.file("other.txt"), p7m)->getErrorCode(), kIntegrityWrong);
}

TEST_F(DetachedCheck, EmptySignatureNameReadsTheDocumentAsPdf) {
  steps(veskapi::core::VO_INTEGRITY);
  // The signature name is empty, so the document alone is checked as a PDF. The intact file must
  // pass and the flipped one must fail integrity.
  EXPECT_EQ(detached(testutil::pdfPath("cades.pdf"), "")->getErrorCode(), 0);
  EXPECT_EQ(detached(testutil::pdfPath("flipped.pdf"), "")->getErrorCode(), kIntegrityWrong);
}

struct UnreadableCase {
  const char* name;
  enum { DocumentMissing, SignatureMissing, NoPkcs7, EmptySignature } what;
  // Code the check must return for this case.
  int code;
};

std::ostream& operator<<(std::ostream& os, const UnreadableCase& c) { return os << c.name; }

class UnreadableInput : public DetachedCheck, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableInput, CodeWithoutRecordOrCertificate) {
  std::string document = m_files.document();
  std::string signature = m_files.detached();
  switch (GetParam().what) {
    case UnreadableCase::DocumentMissing:
      document = m_files.file("missing.txt");
      break;
    case UnreadableCase::SignatureMissing:
      signature = m_files.file("missing.p7s");
      break;
    case UnreadableCase::NoPkcs7:
      // A PEM header followed by text that is not base64 replaces the signature file.
      testutil::writeFile(signature, "-----BEGIN PKCS7-----\nnot DER at all\n");
      break;
    case UnreadableCase::EmptySignature:
      testutil::writeFile(signature, "");
      break;
  }
  // Missing files end in the integrity code, and malformed or empty signature files end in
  // kNoPkcs7. In every case nothing is parsed: no record, no certificate, and unknown algorithm
  // names.
  const Result r = detached(document, signature);
  EXPECT_EQ(r->getErrorCode(), GetParam().code);
  EXPECT_EQ(r->getCheckStatus(), veskapi::core::CHECK_FAILURE);
  EXPECT_EQ(r->getSignatureCount(), 0);
  EXPECT_EQ(r->getPKCS7(), nullptr);
  EXPECT_EQ(r->getCertificate(), nullptr);
  EXPECT_EQ(B(r->getDigestAlgoName()), "unknown");
  EXPECT_EQ(B(r->getCipherAlgoName()), "unknown");
  ASSERT_NE(r->getCipherAlgoSuitabilityVerify(), nullptr);
  // A suitability object is still returned, and it reports not valid.
  EXPECT_FALSE(r->getCipherAlgoSuitabilityVerify()->IsValid());
}

INSTANTIATE_TEST_SUITE_P(
    Detached, UnreadableInput,
    ::testing::Values(UnreadableCase{"document_missing", UnreadableCase::DocumentMissing, kIntegrityWrong},
                      UnreadableCase{"signature_missing", UnreadableCase::SignatureMissing, kIntegrityWrong},
                      UnreadableCase{"no_pkcs7", UnreadableCase::NoPkcs7, kNoPkcs7},
                      UnreadableCase{"empty_signature_file", UnreadableCase::EmptySignature, kNoPkcs7}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

// The code of a file without PKCS#7 structure is described by itself in the result and in both
// report forms, not by the De-Mail and signature findings that its bits would name.
TEST_F(DetachedCheck, FileWithoutPkcs7IsDescribedByItsCode) {
  testutil::Language english(1);
  const std::string signature = m_files.file("text.p7s");
  testutil::writeFile(signature, "plain text, no signature\n");
  const Result r = detached(m_files.document(), signature);
  // -22 appears in reports as 0xFFFFFFEA, its 32-bit two's-complement form.
  ASSERT_EQ(r->getErrorCode(), kNoPkcs7);
  EXPECT_EQ(B(r->getDescription()), "PKCS7 structure incorrect");
  testutil::FormDifferences allowed;
  // Without a certificate there is no issuer, and that is the only difference the two forms may
  // show.
  allowed.absentFromTextForm("/verification/signatures/signature/details/issuer");
  const testutil::XmlElement root = agreeingForms(*r, allowed);
  const testutil::XmlElement* status = root.find("signatures/signature/status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->child("resultdescription")->text, "PKCS7 structure incorrect");
}

TEST_F(DetachedCheck, WithoutSignerCertificateFailsWithoutChainValidityRevocation) {
  // Only inter is in the certificate set, the signer's certificate is left out.
  const std::string p7s = m_files.detached({"-nocerts", "-certfile", testutil::pkiPath("inter.pem")});
  untrusted();
  // 0x1F is 0x1E plus bit 0x01, and 0x0C is the step set used above to switch integrity off. Each
  // set must still give only the integrity code.
  for (int bits : {0x1F, 0x1E, 0x0C}) {
    SCOPED_TRACE(bits);
    steps(bits);
    const Result r = detached(m_files.document(), p7s);
    // Untrusted and with revocation asked of a responder that does not exist: any of those steps
    // would add findings.
    EXPECT_EQ(r->getErrorCode(), kIntegrityWrong);
    EXPECT_EQ(r->getSignatureCount(), 1);
    // With the signer's certificate absent, the digest algorithm is not reported.
    EXPECT_EQ(B(r->getDigestAlgoName()), "unknown");
  }
}

TEST_F(DetachedCheck, NullArgumentsAreAnApplicationError) {
  CInputDescriptor input(U(m_files.document().c_str()));
  // Each of the three entry points gets a null input or descriptor. Each must still return a
  // result object, one that flags an application error.
  for (const Result& r : {Result(m_provider.CheckDetachedSignature(nullptr, &m_descriptor)),
                          Result(m_provider.CheckEnvelopedSignature(&input, nullptr)),
                          Result(m_provider.CheckTSR(nullptr, nullptr, nullptr))}) {
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isAppErrorOccured());
    EXPECT_EQ(r->getCheckStatus(), veskapi::core::CHECK_FAILURE);
  }
}

// ---- a document above the size that is held in memory

TEST_F(DetachedCheck, LargeDocumentIsStreamed) {
  // 150 MiB, nearly all of it a hole, then a line of text.
  const std::string big = m_files.file("big.bin");
  // 157286400 bytes is 150 × 1048576, that is 150 MiB. truncate makes it a sparse file, so the
  // disk holds almost nothing.
  ASSERT_EQ(testutil::run({"truncate", "-s", "157286400", big}), 0);
  {
    // Appends to the hole, so the signed content ends in real text.
    std::ofstream out(big, std::ios::app | std::ios::binary);
    out << "the end\n";
  }
  const std::string p7s =
      m_files.sign(big, m_files.file("big.p7s"), {"-certfile", testutil::pkiPath("inter.pem")});

  // The peak RSS is reset before the check, so VmHWM afterwards measures only this check's peak.
  testutil::resetPeakRss();
  const long before = testutil::procStatusKiB("VmRSS:");
  const Result r = detached(big, p7s);
  const long peak = testutil::procStatusKiB("VmHWM:");
  EXPECT_EQ(r->getErrorCode(), 0);
  ASSERT_GT(before, 0);
  // The limit is 48 × 1024 KiB, 48 MiB, well under the 150 MiB document. A check that reads the
  // whole file into memory would exceed it.
  EXPECT_LT(peak - before, 48 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";

  // The temporary stream flushes and closes at the end of the statement. The document then has one
  // byte more than the signed content.
  std::ofstream(big, std::ios::app | std::ios::binary) << "!";
  EXPECT_EQ(detached(big, p7s)->getErrorCode(), kIntegrityWrong);
}

// ---- timestamp responses

struct TimestampCase {
  const char* name;
  const char* digest;  // of the query
  // When set, the query is made over other.txt, but the response is checked against doc.txt.
  bool otherData;
  // Expected error code of the check.
  int code;
  const char* digestName;  // of the token's signature
};

std::ostream& operator<<(std::ostream& os, const TimestampCase& c) { return os << c.name; }

class TimestampResponse : public DetachedCheck, public ::testing::WithParamInterface<TimestampCase> {};

TEST_P(TimestampResponse, ImprintAgainstTheDocument) {
  const TimestampCase& c = GetParam();
  const std::string tsr =
      m_files.timestampResponse(c.otherData ? m_files.file("other.txt") : m_files.document(), c.digest);
  const Result r = timestamp(m_files.document(), tsr);
  EXPECT_EQ(r->getErrorCode(), c.code);
  EXPECT_EQ(B(r->getDigestAlgoName()), c.digestName);
  // A rejected response carries no token, so nothing is counted and no certificate is expected.
  EXPECT_EQ(r->getSignatureCount(), c.code == kNoPkcs7 ? 0 : 1);
  if (c.code != kNoPkcs7) {
    ASSERT_NE(r->getCertificate(), nullptr);
    // The token's signer must be the test authority, identified by its common name.
    EXPECT_EQ(B(r->getCertificate()->getSignerCN()), "Test TSA");
  }
}

// The authority signs with SHA-256 whatever the query's digest; MD5 queries are rejected.
INSTANTIATE_TEST_SUITE_P(
    Timestamp, TimestampResponse,
    ::testing::Values(TimestampCase{"for_the_document", "-sha256", false, 0, "SHA256"},
                      TimestampCase{"sha512_imprint_sha256_signature", "-sha512", false, 0, "SHA256"},
                      TimestampCase{"sha1_imprint_sha256_signature", "-sha1", false, 0, "SHA256"},
                      TimestampCase{"for_other_data", "-sha256", true, kIntegrityWrong, "SHA256"},
                      TimestampCase{"rejected", "-md5", false, kNoPkcs7, "unknown"}),
    [](const ::testing::TestParamInfo<TimestampCase>& info) { return std::string(info.param.name); });

// Counts every callback of the monitor interface, whatever its arguments.
class CountingMonitor : public veskapi::core::IProgressMonitor {
 public:
  void setTotalSteps(int) override { ++calls; }
  void update() override { ++calls; }
  void finish() override { ++calls; }
  void setStepText(int, wxString) override { ++calls; }
  void setStep(int) override { ++calls; }
  int calls = 0;
};

TEST_F(DetachedCheck, TimestampCheckLeavesTheMonitorAlone) {
  CountingMonitor monitor;
  const Result r =
      timestamp(m_files.document(), m_files.timestampResponse(m_files.document(), "-sha256"), &monitor);
  EXPECT_EQ(r->getErrorCode(), 0);
  // The monitor is passed in, yet none of its methods may be called.
  EXPECT_EQ(monitor.calls, 0);
}

// ---- reports

struct ReportCase {
  const char* name;
  // Compared as text, in the hexadecimal form the report prints.
  const char* resultCode;
  const char* checkResult;
  const char* signatureCount;
};

std::ostream& operator<<(std::ostream& os, const ReportCase& c) { return os << c.name; }

class DetachedReport : public DetachedCheck, public ::testing::WithParamInterface<ReportCase> {
 protected:
  // Picks the input by the case's name. Any name not matched here falls through to the missing
  // document.
  Result check() {
    const std::string name = GetParam().name;
    if (name == "valid") return detached(m_files.document(), m_files.detached());
    if (name == "enveloping")
      return enveloped(m_files.sign(m_files.document(), m_files.file("d.p7m"), {"-nodetach"}));
    if (name == "timestamp")
      return timestamp(m_files.document(), m_files.timestampResponse(m_files.document(), "-sha512"));
    if (name == "broken") {
      const std::string p7s = m_files.detached();
      // The first byte of the signed document is flipped after signing, so the signature no longer
      // matches.
      flipByte(m_files.document(), 0);
      return detached(m_files.document(), p7s);
    }
    // The CA directory stays trusted here, yet the case still reports the integrity code, as in
    // the loop test above.
    if (name == "without_signer_certificate")
      return detached(m_files.document(),
                      m_files.detached({"-nocerts", "-certfile", testutil::pkiPath("inter.pem")}));
    if (name == "no_pkcs7") {
      testutil::writeFile(m_files.file("x.p7s"), "plain text");
      return detached(m_files.document(), m_files.file("x.p7s"));
    }
    return detached(m_files.file("missing.txt"), m_files.detached());  // "no_document"
  }
};

TEST_P(DetachedReport, BothFormsAgree) {
  const ReportCase& c = GetParam();
  const Result r = check();
  testutil::FormDifferences allowed;
  // The issuer may be missing from the text form only when the result has no certificate.
  if (!r->getCertificate()) allowed.absentFromTextForm("/verification/signatures/signature/details/issuer");
  const testutil::XmlElement root = agreeingForms(*r, allowed);
  EXPECT_EQ(root.find("summary/signaturecount")->text, c.signatureCount);
  const testutil::XmlElement* status = root.find("signatures/signature/status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->child("resultcode")->text, c.resultCode);
  EXPECT_EQ(status->child("checkresult")->text, c.checkResult);
  // Every case, even one with no signature, must give the signature element an id attribute.
  EXPECT_EQ(root.find("signatures/signature")->attribute("id") != nullptr, true);
}

INSTANTIATE_TEST_SUITE_P(
    Detached, DetachedReport,
    ::testing::Values(ReportCase{"valid", "0x0", "SUCCESS", "1"},
                      ReportCase{"enveloping", "0x0", "SUCCESS", "1"},
                      ReportCase{"timestamp", "0x0", "SUCCESS", "1"},
                      ReportCase{"broken", "0x80000001", "FAILURE", "1"},
                      ReportCase{"without_signer_certificate", "0x80000001", "FAILURE", "1"},
                      ReportCase{"no_pkcs7", "0xFFFFFFEA", "FAILURE", "0"},
                      ReportCase{"no_document", "0x80000001", "FAILURE", "0"}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

}  // namespace
