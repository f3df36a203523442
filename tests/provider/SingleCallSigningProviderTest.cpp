// The provider's older single-call signing operations: always the plain family whatever the sign
// mode, the visible box where first, second and third put it, the detached file beside the input,
// a session's key and hash, and a missing signer refused before any library call.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationTypes.h>

#include <vesk/signing.h>

#include "support/LogLines.h"
#include "support/PdfCheck.h"
#include "support/TestCms.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace veskapi::core;
using testutil::fileExists;
using testutil::pkiPath;
using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

using testutil::U;
namespace {

// Key-store entry 0 of the plain family, as the key store hands it out.
std::unique_ptr<CCertRaw> storeSigner() {
  // The trailing 0 is the key-store index. The fixture and the session tests each add exactly one
  // key file, signer.p12, so that file is entry 0.
  std::string der = testutil::pkiDer("signer");
  return std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                    static_cast<long>(der.size()), CCertRaw::CERT, -1, -1, wxEmptyString,
                                    false, 0);
}

// Our own verification of every signature of a PDF: integrity, chain and validity in the plain
// family (trust from the key store's ca/ folder), no revocation; the result's code, 0 when valid.
int ourVerdict(CSignatureProvider& provider, const std::string& pdf) {
  // The descriptor asks for no revocation bit, so a valid signature depends only on integrity,
  // chain and validity.
  CInputDescriptor input(U(pdf));
  CVerificationDescriptor descriptor;
  descriptor.setVerificationObject(VO_INTEGRITY | VO_CERT_CHAIN | VO_CERT_VALIDITY);
  std::unique_ptr<CVerificationResult> result(provider.CheckEmbeddedSignatures(&input, &descriptor, nullptr));
  // The code is -1 unless exactly one signature was found, so a PDF with no signature or with two
  // signatures never yields 0.
  return result->getSignatureCount() == 1 ? result->getErrorCode() : -1;
}

// Parameterised over the sign modes 0, 1 and 2. Every test runs three times and must give the same
// outcome each time, because these operations take the plain family whatever the mode.
class SingleCallProvider : public ::testing::TestWithParam<int> {
 protected:
  SingleCallProvider() {
    // signer.p12 is the only key file, and ca/ holds inter and root, so ourVerdict's chain check
    // can reach a trusted root.
    m_store.addKeyFile("signer.p12", testutil::keyFileOf("signer"));
    m_store.addFile("ca", "inter.pem", testutil::pkiPem("inter"));
    m_store.addFile("ca", "root.pem", testutil::pkiPem("root"));
    testutil::writeBlankPdf(m_pdf, 1);
    // Modes 1 and 2 set the SSL switch; these operations do not look at it.
    m_provider.SetSignCSPMode(GetParam());
  }

  // Declaration order is construction order, and m_pdf calls m_dir.file(). m_dir must therefore
  // stay declared above m_pdf.
  testutil::ActiveKeyStore m_store;
  TempDir m_dir;
  const std::string m_pdf = m_dir.file("a.pdf");
  std::unique_ptr<CCertRaw> m_signer = storeSigner();
  CSignatureProvider m_provider{wxS("client")};
};

// No hash algorithm is set here, so the SHA-256 that pdfsig reports is the one these operations
// use by default (the session test sets 3 to get SHA-512).
TEST_P(SingleCallProvider, InvisibleSignaturePassesPdfsig) {
  const std::string out = m_dir.file("signed.pdf");
  ASSERT_EQ(
      m_provider
          .CreateEmbeddedSignature(U(m_pdf), U(out), wxS("Freigabe"), wxS("Berlin"), m_signer.get(), nullptr)
          .getErrorCode(),
      0);
  const std::string report = testutil::pdfsigReport(out);
  EXPECT_EQ(testutil::occurrences(report, "Signature is Valid."), 1) << report;
  EXPECT_NE(report.find("Signing Hash Algorithm: SHA-256"), std::string::npos) << report;
  EXPECT_EQ(ourVerdict(m_provider, out), 0);
}

TEST_P(SingleCallProvider, VisibleBoxIsPlacedByTheThreeNumbers) {
  const std::string out = m_dir.file("signed.pdf");
  // first: anchor (1 from the upper-left corner down), second and third: x and y.
  ASSERT_EQ(m_provider
                .CreateEmbeddedVisSignature(U(m_pdf), U(out), wxS("Freigabe"), wxS("Berlin"), 1, 100, 200,
                                            m_signer.get())
                .getErrorCode(),
            0);
  EXPECT_EQ(testutil::occurrences(testutil::pdfsigReport(out), "Signature is Valid."), 1);
  EXPECT_EQ(ourVerdict(m_provider, out), 0);
  const auto rects = testutil::rectsOf(readFile(out));
  ASSERT_EQ(rects.size(), 1u);
  // The expected rectangle [100,592,350,642] is 250 by 50 with its left edge at the given x of
  // 100. Its top edge, 642, is the y of 200 counted down from the page top, which follows from
  // anchor 1.
  EXPECT_EQ(rects[0], (std::array<double, 4>{100, 592, 350, 642}));
  // Nothing drawn on the rendered page may fall outside the rectangle: the lowest and leftmost ink
  // sit at or inside its lower corner, and the highest and rightmost ink at or inside its upper
  // corner.
  const std::array<int, 4> ink = testutil::inkBox(testutil::renderPage(out, 1));
  EXPECT_GE(ink[0], 100);
  EXPECT_GE(ink[1], 592);
  EXPECT_LE(ink[2], 350);
  EXPECT_LE(ink[3], 642);
  // The signer's display name is in the box and in /Name.
  std::string text;
  // pdftotext -layout extracts the drawn appearance, so finding the reason and location there
  // shows that they were rendered into the box.
  run({"pdftotext", "-layout", out, "-"}, &text);
  EXPECT_NE(text.find(std::string(m_signer->getDisplayname().utf8_str())), std::string::npos) << text;
  EXPECT_NE(text.find("Freigabe"), std::string::npos) << text;
  EXPECT_NE(text.find("Berlin"), std::string::npos) << text;
}

TEST_P(SingleCallProvider, DetachedSignatureLandsBesideTheInput) {
  // No output path is passed: the signature is written to the input path with ".p7s" appended.
  ASSERT_EQ(m_provider.CreateDetachedSignature(U(m_pdf), m_signer.get()).getErrorCode(), 0);
  const std::string sig = m_pdf + ".p7s";
  ASSERT_TRUE(fileExists(sig));
  std::string ignored;
  // openssl verifies the DER CMS over the original bytes (-binary) up to root.pem, and "-purpose
  // any" keeps the certificate's key usage out of the verdict. The expected 0 is openssl's exit
  // status.
  EXPECT_EQ(run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", sig, "-content", m_pdf,
                 "-CAfile", pkiPath("root.pem"), "-purpose", "any", "-out", "/dev/null"},
                &ignored),
            0);
}

// Each of the three entry points returns SIGN_FATAL for a null signer. The file checks come after
// all three calls, so none of them may have left an output PDF or a .p7s behind.
TEST_P(SingleCallProvider, MissingSignerGives8003AndNoOutput) {
  const std::string out = m_dir.file("signed.pdf");
  EXPECT_EQ(
      m_provider.CreateEmbeddedSignature(U(m_pdf), U(out), wxS(""), wxS(""), nullptr, nullptr).getErrorCode(),
      SIGN_FATAL);
  EXPECT_EQ(m_provider.CreateEmbeddedVisSignature(U(m_pdf), U(out), wxS(""), wxS(""), 0, 0, 0, nullptr)
                .getErrorCode(),
            SIGN_FATAL);
  EXPECT_EQ(m_provider.CreateDetachedSignature(U(m_pdf), nullptr).getErrorCode(), SIGN_FATAL);
  EXPECT_FALSE(fileExists(out));
  EXPECT_FALSE(fileExists(m_pdf + ".p7s"));
}

INSTANTIATE_TEST_SUITE_P(SignModes, SingleCallProvider, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "mode" + std::to_string(info.param); });

// The key file has no password, so a silent session opened with an empty PIN succeeds. pdfsig
// reporting SHA-512 shows that the provider's hash setting reaches a signature made through the
// session.
TEST(SingleCallSession, TheSessionsKeyAndHashSign) {
  testutil::ActiveKeyStore store;
  store.addKeyFile("signer.p12", testutil::keyFileOf("signer"));
  TempDir dir;
  const std::string pdf = dir.file("a.pdf"), out = dir.file("signed.pdf");
  testutil::writeBlankPdf(pdf, 1);
  auto signer = storeSigner();
  CSignatureProvider provider(wxS("client"));
  provider.setSignHashAlgo(3);  // SHA-512
  CSignSession* session = provider.OpenSignSessionSilent(signer.get(), wxS(""));
  ASSERT_TRUE(session && session->isSessionOpen());
  EXPECT_EQ(provider.CreateEmbeddedSignature(U(pdf), U(out), wxS(""), wxS(""), signer.get(), session)
                .getErrorCode(),
            0);
  // The session pointer is handed back to the provider rather than deleted here.
  provider.CloseSignSession(session);
  EXPECT_NE(testutil::pdfsigReport(out).find("Signing Hash Algorithm: SHA-512"), std::string::npos);
}

TEST(SingleCallSession, AProtectedKeyWithoutSessionIsRefused) {
  testutil::ActiveKeyStore store;
  // With the key file protected by a password and no session to supply it, the key cannot be
  // opened: the call gives VESK_SIGN_E_KEY and leaves no .p7s.
  store.addKeyFile("signer.p12", testutil::keyFileOf("signer", "geheim"));
  TempDir dir;
  const std::string pdf = dir.file("a.pdf");
  testutil::writeBlankPdf(pdf, 1);
  auto signer = storeSigner();
  CSignatureProvider provider(wxS("client"));
  EXPECT_EQ(provider.CreateDetachedSignature(U(pdf), signer.get()).getErrorCode(), VESK_SIGN_E_KEY);
  EXPECT_FALSE(fileExists(pdf + ".p7s"));
}

TEST(SingleCallLog, EntryAndLeavingLines) {
  CSignatureProvider provider(wxS("client"));
  // Only lines from CSignatureProvider's logger at INFO or above are captured, and the loop below
  // keeps only the INFO ones.
  testutil::LogLines log(CSignatureProvider::m_logger, log4cxx::Level::getInfo());
  auto signer = storeSigner();
  // Every call here fails (null signer, or files that do not exist), yet each one still logs its
  // entering line. Lines are compared whole, so the exact text, including the empty value after
  // "result=", is pinned.
  provider.CreateDetachedSignature(wxS("/nonexistent/a.txt"), nullptr);
  provider.CreateEmbeddedSignature(wxS("in.pdf"), wxS("out.pdf"), wxS("Grund"), wxS("Ort"), signer.get(),
                                   nullptr);
  provider.TimestampDocument(wxS("in.txt"), wxS("in.txt"), nullptr);
  const std::string cn(signer->getDisplayname().utf8_str());
  const std::vector<std::string> expected{
      "entering CSignatureProvider::CreateDetachedSignature(strInput=/nonexistent/a.txt,Cert=)",
      "leaving CSignatureProvider::CreateDetachedSignature, result=",
      "entering CSignatureProvider::CreateEmbeddedSignature(strInputin.pdf, strOutput=out.pdf, "
      "strReason=Grund, "
      "strLocation=Ort, Cert=" +
          cn + ")",
      "leaving CSignatureProvider::CreateEmbeddedSignature, result=",
      "entering CSignatureProvider::TimestampDocument(strInputin.txt, strOutput=in.txt"};
  std::vector<std::string> infos;
  for (const auto& line : log.lines())
    if (line.level == log4cxx::Level::INFO_INT) infos.push_back(line.text);
  // A change to any log message's wording, or an extra INFO line, breaks this equality.
  EXPECT_EQ(infos, expected);
}

}  // namespace
