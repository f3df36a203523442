// What a host's locale must not change: the text a visible signature's box shows, and the reports
// of verifications.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureFormField.h>
#include <veskapi/core/SignatureFormFieldElement.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultBase.h>
#include <veskapi/core/VerificationTypes.h>

#include "support/HostLocale.h"
#include "support/ReportCompare.h"
#include "support/TestCms.h"
#include "support/TestDeMails.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace hostlocale {
namespace {

using namespace veskapi::core;
using testutil::HostLocale;
using testutil::ScopedHostLocale;
using testutil::U;

// German set straight through setlocale, the form a wx application's own number formatting does
// not correct.
const HostLocale kGerman{"de_DE.UTF-8", HostLocale::SetLocale, "de_setlocale"};

// A box of one text element: the signing time in UTC moved by 2.3 hours, labelled with the offset.
TEST(HostLocale, DateUtcBoxUnderGermanShowsTheOffsetWithAPoint) {
  // The signer's key file must be active in the store, or SignDocument has no private key to sign
  // with.
  testutil::ActiveKeyStore store;
  store.addKeyFile("signer.p12", testutil::keyFileOf("signer"));
  const testutil::TempDir dir;
  const std::string in = testutil::onePagePdf(dir.path()), out = dir.file("out.pdf");
  std::string der = testutil::pkiDer("signer");
  // The certificate is built from the signer's DER bytes; `der` is not const because its data is
  // passed as an unsigned char pointer.
  CCertRaw signer(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()), CCertRaw::CERT,
                  -1, -1, wxEmptyString, false, 0);

  // The locale is set only after the input PDF and the certificate are prepared, so only the
  // signing and the rendering run under German. If the locale cannot be set, the case is skipped
  // rather than passed.
  const ScopedHostLocale locale(kGerman);
  if (!locale.active()) GTEST_SKIP() << locale.why();
  CSignatureDescriptor d;
  d.setProperties(0x03);
  d.setSignatureHashAlgo(SIG_HASH_SHA256);
  CSignatureFormField layout;
  CSignatureFormFieldElement date;
  date.setContent(wxS("SIG:DATEUTC"));
  // With a 2.3-hour offset, a label formatted under German's decimal comma would read "UTC+2,3",
  // so the check below tells the two number forms apart.
  date.setTimeOffset(2.3);
  date.setXPosition(2);
  date.setYPosition(2);
  date.setWidth(196);
  date.setHeight(12);
  layout.addElement(&date);
  CSignatureFormFieldElement signature;
  layout.setSignature(&signature);
  d.setFormfields(&layout);
  d.setFormfieldOrigin(0, 50, 50, 200, 40);
  d.setFormfieldPage(FP_LAST_PAGE, 0);
  CSignatureProvider provider(wxS("client"));
  const CSignatureStatus status = provider.SignDocument(U(in), U(out), &d, &signer, nullptr);
  ASSERT_EQ(status.getErrorCode(), 0);

  EXPECT_EQ(testutil::validPdfSignatures(out), 1);
  std::string shown;
  // mutool renders page 1 of the signed file to text on stdout, which is where the box's text
  // shows up.
  ASSERT_EQ(testutil::run({"mutool", "draw", "-F", "txt", "-o", "-", out, "1"}, &shown), 0);
  EXPECT_NE(shown.find("[UTC+2.3]"), std::string::npos) << shown;
}

// The reports of a PDF signed ETSI.CAdES.detached and of a De-Mail message, as under C.
wxString reportOf(const std::string& document, bool message) {
  // The shell model is used for both documents; the message case adds every verification step.
  CVerificationDescriptor d;
  d.setVerificationModel(SHELL_MODEL);
  d.setVerificationObject(message ? VO_ALL_STEPS : 0x0D);
  // Only the PDF check skips the method check; the De-Mail check keeps the default.
  if (!message) d.setVerificationMethod(NO_CHECK);
  CSignatureProvider provider(wxS("tests"));
  // The empty second argument means there is no separate signature file.
  CInputDescriptor input(U(document), wxString());
  std::unique_ptr<CVerificationResultBase> result;
  if (message)
    result.reset(provider.CheckDeMail(&input, &d, nullptr, nullptr));
  else
    result.reset(provider.CheckEmbeddedSignatures(&input, &d, nullptr));
  // A null result gives an empty report, which the caller's ASSERT_FALSE turns into a failure.
  return result ? result->toXML() : wxString();
}

TEST(HostLocale, ReportsAsUnderC) {
  testutil::ActiveKeyStore store;
  for (const char* name : {"root", "inter"})
    store.addFile("ca", std::string(name) + ".pem", testutil::pkiPem(name));
  // The CRL for the intermediate is stored too, so revocation data is the same under every locale.
  store.addFile("crl", "inter.crl.pem", testutil::readFile(testutil::pkiPath("crl-keystore/inter.crl.pem")));
  const struct {
    std::string document;
    bool message;
  } checks[] = {{testutil::pdfPath("cades.pdf"), false}, {testutil::deMailPath("signed.eml"), true}};
  testutil::FormDifferences allowed;
  allowed.anyText("/verification/summary/checktime");
  for (const auto& check : checks) {
    // The baseline is taken before any host locale is set in this loop.
    const wxString underC = reportOf(check.document, check.message);
    ASSERT_FALSE(underC.empty()) << check.document;
    for (const HostLocale& host : testutil::kHostLocales) {
      SCOPED_TRACE(check.document + " under " + host.caseName);
      const ScopedHostLocale locale(host);
      // GTEST_SKIP leaves the whole test, so one locale that cannot be set skips the remaining
      // locales and documents as well.
      if (!locale.active()) GTEST_SKIP() << locale.why();
      EXPECT_TRUE(testutil::ReportFormsAgree(underC, reportOf(check.document, check.message), allowed));
    }
  }
}

}  // namespace
}  // namespace hostlocale
