// A PDF that needs a user password, and PDFs encrypted for certificate holders (the public-key
// security handler) under each sub-filter and key method, on every road of the provider that
// reads a PDF: verification and the signature list, signing (invisible, visible, with DSS data,
// timestamped, remote preparation, the single-call forms), the DSS append, form fields and the PDF
// utilities. Each road refuses the document with the PDF reader's code for it, never as damaged or
// as an input it cannot use; the status and the result carry the code's own text, and nothing is
// written.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DSSCertItem.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/RemoteSignCertificate.h>
#include <veskapi/core/SigPosStruct.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureInfo.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationError.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationTypes.h>

#include <vesk/pdf.h>

#include "support/Language.h"
#include "support/ProviderRoads.h"
#include "support/TestCms.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace veskapi::core;
using testutil::B;
using testutil::fileExists;
using testutil::readFile;
using testutil::TempDir;
using testutil::U;
using testutil::writeFile;

namespace {

// One way the document is locked: the test name, the file to fetch with keptCertEncryptedPdf, the
// code every road must give back, and the English text that description checks compare against.
struct LockedCase {
  const char* name;
  const char* file;  // of keptCertEncryptedPdf
  int code;
  const char* text;  // the code's own text, in English
};

class LockedPdfRoads : public ::testing::TestWithParam<LockedCase> {
 protected:
  // Each test gets the signer's key file in the active store, so that the signing roads have a
  // certificate and key and can only fail on the document itself. The resolver is attached so that
  // the provider's descriptions are the code's own text rather than a bare number.
  LockedPdfRoads() {
    m_store.addKeyFile("signer.p12", testutil::keyFileOf("signer"));
    m_provider.AttachErrorCodeResolver(&m_texts);
  }

  // The status of a road that refused the document: its code, the code's own text.
  void expectRefused(const CSignatureStatus& status) {
    EXPECT_EQ(status.getErrorCode(), GetParam().code);
    // rfind(text, 0) == 0 is a prefix test: a road's status may add words after the code's text.
    // The verification results below must match the text exactly.
    EXPECT_TRUE(B(status.getErrorDescription()).rfind(GetParam().text, 0) == 0)
        << B(status.getErrorDescription());
  }

  testutil::Language m_english{1};
  testutil::ActiveKeyStore m_store;
  testutil::OwnTexts m_texts;
  TempDir m_dir;
  // Declared last, so the provider is built after m_texts and destroyed before it, and the
  // resolver it holds outlives it.
  CSignatureProvider m_provider{wxS("client")};
};

TEST_P(LockedPdfRoads, VerificationAndListingGiveTheCodeAndItsText) {
  const LockedCase& c = GetParam();
  const std::string in = testutil::keptCertEncryptedPdf(c.file);
  // An empty path means the kept document could not be had, and every later check would be
  // meaningless.
  ASSERT_FALSE(in.empty());
  CInputDescriptor input(U(in));
  CVerificationDescriptor descriptor;
  descriptor.setVerificationObject(VO_INTEGRITY | VO_CERT_CHAIN | VO_CERT_VALIDITY);
  // The refusal must not depend on which family of trust checking is active. Each pass sets the
  // flag on the same descriptor before checking.
  for (const bool ssl : {false, true}) {
    SCOPED_TRACE(ssl ? "ssl" : "plain");
    descriptor.setSSLActive(ssl);
    std::unique_ptr<CVerificationResult> all(
        m_provider.CheckEmbeddedSignatures(&input, &descriptor, nullptr));
    EXPECT_EQ(all->getErrorCode(), c.code);
    EXPECT_EQ(B(all->getErrorDescription()), c.text);
    EXPECT_EQ(all->getCheckStatus(), CHECK_FAILURE);
    // The document is refused before any signature is counted, so both the whole check and the
    // signature list report zero signatures.
    EXPECT_EQ(all->getSignatureCount(), 0);
    EXPECT_NE(B(all->toXML()).find("<status>FAILURE</status>"), std::string::npos);
    std::unique_ptr<CVerificationResult> one(
        m_provider.CheckEmbeddedSignature(&input, 0, &descriptor, nullptr));
    EXPECT_EQ(one->getErrorCode(), c.code);
    EXPECT_EQ(B(one->getErrorDescription()), c.text);
    CSignatureInfo list(U(in), wxString(), ssl, wxString(), false, false, nullptr);
    EXPECT_EQ(list.getError(), c.code);
    EXPECT_EQ(list.getSignaturesNum(), 0);
  }
  // The integrity check by file name has no status, so a refusal shows only as false.
  EXPECT_FALSE(m_provider.CheckEmbeddedSignatureIntegrity(U(in), 0, nullptr));
}

TEST_P(LockedPdfRoads, EveryRoadThatWritesRefusesItAndWritesNothing) {
  const LockedCase& c = GetParam();
  const std::string kept = testutil::keptCertEncryptedPdf(c.file);
  ASSERT_FALSE(kept.empty());
  const std::string in = m_dir.file("locked.pdf"), out = m_dir.file("out.pdf");
  // The kept file is copied into the temporary folder so that the last check can compare it byte
  // for byte, and so that nothing a road does can touch the kept file.
  writeFile(in, readFile(kept));
  const std::string before = readFile(in);
  const wxString i = U(in), o = U(out);
  const std::unique_ptr<CCertRaw> cert = testutil::pkiCertRaw("signer");

  struct Road {
    const char* name;
    SignatureProperties properties;
    bool dss;
  };
  // A server nobody answers: a road that asked it before reading the document would fail there.
  const wxString silentServer = wxS("http://127.0.0.1:9/tsa");
  for (const Road& road :
       {Road{"invisible", SP_EMBEDDED, false}, Road{"visible", SP_EMBEDDED | SP_VISIBLE, false},
        Road{"with_dss", SP_EMBEDDED, true}, Road{"timestamped", SP_EMBEDDED | SP_TIMESTAMPED, false}}) {
    SCOPED_TRACE(road.name);
    CSignatureDescriptor d;
    testutil::describeWithNameElement(d, road.properties);
    d.setTimestampURL(silentServer);
    // The DSS switch is provider state that outlives each call. It is set for every road and reset
    // after the loop, so that the roads after the loop run without it.
    m_provider.SetAddDSSInformationToPDF(road.dss);
    expectRefused(m_provider.SignDocument(i, o, &d, cert.get(), nullptr));
    EXPECT_FALSE(fileExists(out));
  }
  m_provider.SetAddDSSInformationToPDF(false);

  {
    SCOPED_TRACE("remote preparation");
    CSignatureDescriptor d;
    testutil::describeWithNameElement(d, SP_EMBEDDED | SP_VISIBLE);
    CRemoteSignCertificate remote;
    testutil::describeRemoteSigner(remote);
    uint32_t capacity = 0;
    // The two outputs of preparation sit beside `out` as ".hash" and ".signer". All three names
    // are checked below.
    expectRefused(m_provider.SignDocumentRemotePrepare(i, o, &d, &remote, 1, &capacity));
    for (const std::string& name : {out, out + ".hash", out + ".signer"})
      EXPECT_FALSE(fileExists(name)) << name;
  }
  {
    SCOPED_TRACE("single-call signatures");
    expectRefused(m_provider.CreateEmbeddedSignature(i, o, wxS("Grund"), wxS("Ort"), cert.get(), nullptr));
    expectRefused(
        m_provider.CreateEmbeddedVisSignature(i, o, wxS("Grund"), wxS("Ort"), 0, 50, 50, cert.get()));
    EXPECT_FALSE(fileExists(out));
  }
  {
    SCOPED_TRACE("DSS data");
    CDSSCertItemList list;
    // With DeleteContents(true) the wxList deletes the items it holds when it is cleared or
    // destroyed.
    list.DeleteContents(true);
    testutil::addRootCertificate(list);
    expectRefused(m_provider.AppendDSSInformationToPDF(i, o, &list, true));
    EXPECT_FALSE(fileExists(out));
  }
  {
    SCOPED_TRACE("form fields");
    CSignatureDescriptor d;
    testutil::describeWithNameElement(d, SP_EMBEDDED);
    // processFormFields returns the bare code instead of a status, so it is compared with the code
    // and not the text.
    EXPECT_EQ(m_provider.processFormFields(i, o, &d, cert.get(), nullptr, 0), c.code);
    EXPECT_FALSE(fileExists(out));
  }
  {
    SCOPED_TRACE("utilities");
    const std::string file = m_dir.file("anlage.txt");
    writeFile(file, "Anlage");
    EXPECT_FALSE(m_provider.AttachFile(i, U(file)));
    // The count of one gives the room in `found`. The search must refuse the document before it
    // fills that one entry.
    SigPosStruct found[1] = {};
    int count = 1;
    EXPECT_EQ(CSignatureProvider::SearchSigPosInPDF(i, &count, found, wxS("Test document")), c.code);
    // CreatePdfCollection takes writable char pointers. Copying each argument into a local
    // std::string gives data() buffers that are valid for the call.
    std::string output = out, cover = in, files = file, title = "Mappe", empty;
    EXPECT_EQ(CSignatureProvider::CreatePdfCollection(output.data(), cover.data(), files.data(), title.data(),
                                                      empty.data(), empty.data(), empty.data(), empty.data(),
                                                      0, true),
              c.code);
    EXPECT_FALSE(fileExists(out));
  }
  // This covers every road above at once: even a road that wrote no output file must have left the
  // input untouched.
  EXPECT_TRUE(readFile(in) == before) << "the document changed";
}

// The user password case expects a generic processing text that carries the code's number. The
// three certificate cases differ only in cipher and sub-filter, and each shares one code and one
// text.
INSTANTIATE_TEST_SUITE_P(
    Encryption, LockedPdfRoads,
    ::testing::Values(
        LockedCase{"user_password", "locked.pdf", VESK_PDF_E_PASSWORD, "Processing error (code -1005)"},
        LockedCase{"s4_rc4", "s4-rc4.pdf", VESK_PDF_E_CERT_ENCRYPTED,
                   "The document is encrypted for certificate holders and cannot be opened without the key "
                   "of a recipient"},
        LockedCase{"s5_aes128", "s5-aes128.pdf", VESK_PDF_E_CERT_ENCRYPTED,
                   "The document is encrypted for certificate holders and cannot be opened without the key "
                   "of a recipient"},
        LockedCase{"s5_aes256", "s5-aes256.pdf", VESK_PDF_E_CERT_ENCRYPTED,
                   "The document is encrypted for certificate holders and cannot be opened without the key "
                   "of a recipient"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
