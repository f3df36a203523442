// SignDocument and processFormFields of the provider in the plain family, with the key store's
// unprotected key: the validity gate, the kind table judged by what comes out, the timestamp
// signer, the refusals that leave nothing, and form fields that land in the output only; the SSL
// family on PKCS#12 sessions, its raw digest signatures judged by openssl pkeyutl.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureFormField.h>
#include <veskapi/core/SignatureFormFieldElement.h>
#include <veskapi/core/SignatureInfo.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/SignatureProvider.h>

#include <vesk/rawkey.h>
#include <vesk/signing.h>
#include <vesk/tiff.h>

#include "support/RevocationPeer.h"
#include "support/TestCms.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestTiffs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

using namespace veskapi::core;
using testutil::fileExists;
using testutil::pkiDer;
using testutil::pkiPath;
using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::validPdfSignatures;
using testutil::writeFile;

namespace {

// A certificate of the PKI as the plain family's key store hands it out (entry 0 of my/).
std::unique_ptr<CCertRaw> storeCert(const std::string& name) {
  // The DER is copied into a local string because the constructor takes a non-const byte pointer.
  std::string der = pkiDer(name);
  return std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                    static_cast<long>(der.size()), CCertRaw::CERT, -1, -1, wxEmptyString,
                                    false, 0);
}

std::string makePdf(const TempDir& dir) { return testutil::onePagePdf(dir.path()); }

// An empty content string means the signature is enveloping and openssl verifies the content held
// inside it. Otherwise it is detached and checked against the given file. -purpose any lets
// openssl accept the signer without a particular key usage.
bool cmsVerifies(const std::string& sig, const std::string& content) {
  // Without a session the signature carries no chain: inter comes with the trusted bundle.
  TempDir dir;
  // The bundle holds root and inter together, since a signature made without a session has to be
  // completed from the trust file.
  writeFile(dir.file("bundle.pem"), readFile(pkiPath("root.pem")) + readFile(pkiPath("inter.pem")));
  std::vector<std::string> argv{"openssl",  "cms", "-verify", "-binary",  "-inform",
                                "DER",      "-in", sig,       "-CAfile",  dir.file("bundle.pem"),
                                "-purpose", "any", "-out",    "/dev/null"};
  if (!content.empty()) {
    argv.push_back("-content");
    argv.push_back(content);
  }
  std::string out;
  const bool ok = run(argv, &out) == 0;
  // On failure the message carries both openssl's output and the printed CMS structure, so the
  // cause shows up in the test log.
  if (!ok)
    ADD_FAILURE() << out << testutil::openssl({"cms", "-cmsout", "-print", "-inform", "DER", "-in", sig});
  return ok;
}

// The TIFF file holds one signature, which openssl verifies over the content the platform's TIFF
// reader gives out.
bool oneTiffSignatureVerifies(const std::string& tif) {
  // Any count other than one fails at once, before the signature is read.
  if (getTiffSignatureCount(tif.c_str()) != 1) return false;
  TempDir dir;
  // The 64 KiB buffer is shared by both reads. length goes in as the capacity and comes back as
  // the byte count.
  std::vector<unsigned char> bytes(1 << 16);
  int length = static_cast<int>(bytes.size());
  if (getTiffSignature(tif.c_str(), 0, bytes.data(), &length) != 0) return false;
  writeFile(dir.file("sig.der"), std::string(bytes.begin(), bytes.begin() + length));
  // The first read has overwritten length with the signature's size, so it must be reset before it
  // can serve as the capacity again.
  length = static_cast<int>(bytes.size());
  if (getTiffSignedData(tif.c_str(), 0, bytes.data(), &length) != 0) return false;
  writeFile(dir.file("content"), std::string(bytes.begin(), bytes.begin() + length));
  // The signed data is written to a file and passed as detached content to cmsVerifies.
  return cmsVerifies(dir.file("sig.der"), dir.file("content"));
}

// A layout with a signature element and one text element.
void addLayout(CSignatureDescriptor& d, bool withSignature) {
  CSignatureFormField layout;
  CSignatureFormFieldElement text;
  text.setFieldId(wxS("name"));
  text.setContent(wxS("CERT:DN"));
  text.setXPosition(2);
  text.setYPosition(2);
  text.setWidth(150);
  text.setHeight(12);
  layout.addElement(&text);
  // Without this element a visible request yields an invisible signature, as the
  // visible_without_signature_element case expects.
  if (withSignature) {
    CSignatureFormFieldElement sig;
    layout.setSignature(&sig);
  }
  d.setFormfields(&layout);
  // The box is 200 by 40 at 50,50, on the last page as set on the next line.
  d.setFormfieldOrigin(0, 50, 50, 200, 40);
  d.setFormfieldPage(FP_LAST_PAGE, 0);
}

class SignDocumentTest : public ::testing::Test {
 protected:
  // The key store gets the signer's unprotected key, which the plain family signs with when no
  // session is given.
  SignDocumentTest() { m_store.addKeyFile("signer.p12", testutil::keyFileOf("signer")); }
  testutil::ActiveKeyStore m_store;
  TempDir m_dir;
  CSignatureProvider m_provider{wxS("client")};
};

struct KindCase {
  const char* name;
  int properties;
  bool layout;
  bool withSignatureElement;
  int code;
  enum { Detached, Enveloping, PdfInvisible, PdfVisible, Tiff, Nothing } output;
};

class SignDocumentKinds : public SignDocumentTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SignDocumentKinds, OutputMatchesTheKind) {
  const KindCase& c = GetParam();
  // CMS kinds sign a text file, TIFF signs a stored TIFF, and every other kind signs a fresh
  // one-page PDF.
  const std::string in = c.output == KindCase::Detached || c.output == KindCase::Enveloping
                             ? m_dir.file("in.txt")
                         : c.output == KindCase::Tiff ? testutil::tiffPath("plain.tif")
                                                      : makePdf(m_dir);
  // Only the text file is missing at this point; the TIFF and the PDF already exist and are left
  // alone.
  if (!fileExists(in)) writeFile(in, "Vertrag");
  const std::string out = m_dir.file("out");
  CSignatureDescriptor d;
  d.setProperties(c.properties);
  d.setSignatureHashAlgo(SIG_HASH_SHA256);
  if (c.layout) addLayout(d, c.withSignatureElement);
  auto signer = storeCert("signer");
  const CSignatureStatus status = m_provider.SignDocument(
      wxString::FromUTF8(in.c_str()), wxString::FromUTF8(out.c_str()), &d, signer.get(), nullptr);
  // This is ASSERT so that a wrong code stops the test before the output checks run on a file that
  // may not exist.
  ASSERT_EQ(status.getErrorCode(), c.code);
  switch (c.output) {
    case KindCase::Detached:
      EXPECT_TRUE(cmsVerifies(out, in));
      break;
    case KindCase::Enveloping:
      EXPECT_TRUE(cmsVerifies(out, ""));
      break;
    case KindCase::PdfInvisible:
    case KindCase::PdfVisible: {
      EXPECT_EQ(validPdfSignatures(out), 1);
      // An invisible widget has an empty box.
      static const std::regex empty(R"(/Rect\s*\[\s*0(\.0+)?\s+0(\.0+)?\s+0(\.0+)?\s+0(\.0+)?\s*\])");
      EXPECT_EQ(!std::regex_search(readFile(out), empty), c.output == KindCase::PdfVisible);
      break;
    }
    case KindCase::Tiff:
      EXPECT_TRUE(oneTiffSignatureVerifies(out));
      break;
    case KindCase::Nothing:
      EXPECT_FALSE(fileExists(out));
      break;
  }
  // None of these kinds is timestamped, so no timestamp signer may be recorded.
  EXPECT_EQ(m_provider.GetTimeStampSignCert(), nullptr);
}

// The properties are given as raw bits. The visible row and the one without a signature element
// share the same bits, and only the layout sets them apart. The 0x80 row is the only one the plain
// family refuses, with SIGN_FATAL and no file.
INSTANTIATE_TEST_SUITE_P(
    Plain, SignDocumentKinds,
    ::testing::Values(KindCase{"detached", 0x00, false, false, 0, KindCase::Detached},
                      KindCase{"enveloping", 0x08, false, false, 0, KindCase::Enveloping},
                      KindCase{"invisible_pdf", 0x01, false, false, 0, KindCase::PdfInvisible},
                      KindCase{"visible_pdf", 0x03, true, true, 0, KindCase::PdfVisible},
                      KindCase{"visible_without_signature_element", 0x03, true, false, 0,
                               KindCase::PdfInvisible},
                      KindCase{"tiff", 0x40, false, false, 0, KindCase::Tiff},
                      KindCase{"raw_plain_family", 0x80, false, false, SIGN_FATAL, KindCase::Nothing}),
    [](const auto& info) { return std::string(info.param.name); });

// A PDF that opens with the empty user password is signed with its own key, which pdfsig accepts
// (LockedPdfRoadsTest.cpp has those that do not open).
TEST_F(SignDocumentTest, PdfEncryptedWithAnEmptyPasswordIsSignedWithItsOwnKey) {
  const std::string plain = makePdf(m_dir), open = m_dir.file("open.pdf");
  // The user password is empty, so the file opens without one and is encrypted with 256-bit AES
  // under an owner password.
  ASSERT_EQ(run({"qpdf", "--encrypt", "", "eigentuemer", "256", "--", plain, open}), 0);
  CSignatureDescriptor d;
  d.setProperties(0x01);
  d.setSignatureHashAlgo(SIG_HASH_SHA256);
  auto signer = storeCert("signer");
  const std::string out = m_dir.file("out.pdf");
  EXPECT_EQ(m_provider
                .SignDocument(wxString::FromUTF8(open.c_str()), wxString::FromUTF8(out.c_str()), &d,
                              signer.get(), nullptr)
                .getErrorCode(),
            0);
  EXPECT_EQ(validPdfSignatures(out), 1);
  // The library's own reading finds the signature and its digest over the signed bytes intact.
  CSignatureInfo list(wxString::FromUTF8(out.c_str()), wxString(), false, wxString(), false, false, nullptr);
  ASSERT_EQ(list.getError(), 0);
  ASSERT_EQ(list.getSignaturesNum(), 1);
  // CheckIntegrity recomputes the digest over the signed byte ranges, which must still match after
  // the encrypted output was written.
  EXPECT_TRUE(list.getSignature(0)->CheckIntegrity());
}

TEST_F(SignDocumentTest, InvalidSignerGives8002WithTheReasonAndNoOutput) {
  const std::string in = m_dir.file("in.txt"), out = m_dir.file("out.p7s");
  writeFile(in, "x");
  CSignatureDescriptor d;
  auto expired = storeCert("expired");
  const CSignatureStatus status = m_provider.SignDocument(
      wxString::FromUTF8(in.c_str()), wxString::FromUTF8(out.c_str()), &d, expired.get(), nullptr);
  EXPECT_EQ(status.getErrorCode(), SIGN_CERT_NOT_VALID);
  // In the plain family the whole description is the bracketed reason with a leading space.
  // Nothing comes before it, unlike the remote refusal.
  EXPECT_TRUE(status.getErrorDescription().EndsWith(wxS("]"))) << status.getErrorDescription();
  EXPECT_TRUE(status.getErrorDescription().StartsWith(wxS(" ["))) << status.getErrorDescription();
  EXPECT_FALSE(fileExists(out));
}

TEST_F(SignDocumentTest, MissingDescriptorOrSignerGives8003AndNoOutput) {
  const std::string in = m_dir.file("in.txt"), out = m_dir.file("out.p7s");
  writeFile(in, "x");
  CSignatureDescriptor d;
  auto signer = storeCert("signer");
  const wxString i = wxString::FromUTF8(in.c_str()), o = wxString::FromUTF8(out.c_str());
  EXPECT_EQ(m_provider.SignDocument(i, o, nullptr, signer.get(), nullptr).getErrorCode(), SIGN_FATAL);
  EXPECT_EQ(m_provider.SignDocument(i, o, &d, nullptr, nullptr).getErrorCode(), SIGN_FATAL);
  EXPECT_FALSE(fileExists(out));
}

// The SSL family reads a password-protected PKCS#12 file. Because the chain is added to the
// signature, openssl can verify it with only root as the CA file.
TEST_F(SignDocumentTest, SslSessionOnAPkcs12FileSignsWithItsKeyAndChain) {
  testutil::TestKeyStore files;
  files.addKeyFile("signer.p12", testutil::keyFileOf("signer", "geheim"));
  for (const char* name : {"root", "inter"})
    writeFile(m_dir.file(std::string(name) + ".pem"), testutil::pkiPem(name));
  m_provider.setCApath(wxString::FromUTF8(m_dir.path().c_str()));
  m_provider.SetAddCertChainToSignature(true);
  m_provider.SetSignCSPMode_PKCS12File(wxString::FromUTF8(files.path("my", "signer.p12").c_str()),
                                       wxS("geheim"));
  // The provider hands back the certificate for the caller to own, and unique_ptr deletes it at
  // scope end.
  std::unique_ptr<CCertRaw> cert(m_provider.GetCertificateAtIndex(0));
  ASSERT_TRUE(cert);
  CSignSession* session = m_provider.OpenSignSession(cert.get());
  ASSERT_TRUE(session && session->isSessionOpen());
  const std::string in = m_dir.file("in.txt"), out = m_dir.file("out.p7s"), pdf = makePdf(m_dir);
  writeFile(in, "Vertrag");
  CSignatureDescriptor d;
  d.setSignatureHashAlgo(SIG_HASH_SHA384);
  const wxString i = wxString::FromUTF8(in.c_str()), o = wxString::FromUTF8(out.c_str());
  EXPECT_EQ(m_provider.SignDocument(i, o, &d, cert.get(), session).getErrorCode(), 0);
  // The chain came with the session: root alone is trusted.
  std::string verdict;
  EXPECT_EQ(run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", out, "-content", in,
                 "-CAfile", pkiPath("root.pem"), "-purpose", "any", "-out", "/dev/null"},
                &verdict),
            0);
  // The same descriptor is reused with new properties, so SHA-384 stays in force for the PDF and
  // the TIFF signatures.
  d.setProperties(SP_EMBEDDED);
  const std::string signedPdf = m_dir.file("out.pdf");
  EXPECT_EQ(m_provider
                .SignDocument(wxString::FromUTF8(pdf.c_str()), wxString::FromUTF8(signedPdf.c_str()), &d,
                              cert.get(), session)
                .getErrorCode(),
            0);
  EXPECT_EQ(validPdfSignatures(signedPdf), 1);
  d.setProperties(SP_TIFF_EMBEDDED);
  const std::string signedTiff = m_dir.file("out.tif");
  EXPECT_EQ(m_provider
                .SignDocument(wxString::FromUTF8(testutil::tiffPath("plain.tif").c_str()),
                              wxString::FromUTF8(signedTiff.c_str()), &d, cert.get(), session)
                .getErrorCode(),
            0);
  EXPECT_TRUE(oneTiffSignatureVerifies(signedTiff));
  // The session is closed only here; an earlier ASSERT failure leaves the test without reaching
  // this line.
  m_provider.CloseSignSession(session);
}

// The raw road of the SSL family: a digest read from the input file, signed with a PKCS#12 session's key.
struct RawCase {
  const char* name;
  const char* key;  // signer (RSA) or signer-ec
  // The hash value indexes the digests array in the test, so that array's order must follow the
  // SIG_HASH_ constants' values.
  int hash;
  int padding;  // 1: RSASSA-PSS
};

class SignDocumentRaw : public SignDocumentTest, public ::testing::WithParamInterface<RawCase> {
 protected:
  // Opens a session on the PKCS#12 file of `key` in the SSL family.
  CSignSession* open(const char* key) {
    // Each call switches the provider to this file, and certificate 0 then comes from it.
    m_files.addKeyFile(std::string(key) + ".p12", testutil::keyFileOf(key, "geheim"));
    m_provider.SetSignCSPMode_PKCS12File(
        wxString::FromUTF8(m_files.path("my", std::string(key) + ".p12").c_str()), wxS("geheim"));
    m_cert.reset(m_provider.GetCertificateAtIndex(0));
    // Without a certificate no session is opened, and the caller's ASSERT reports the nullptr.
    return m_cert ? m_provider.OpenSignSession(m_cert.get()) : nullptr;
  }
  CSignatureStatus sign(const std::string& in, const std::string& out, int hash, int padding,
                        CSignSession* session) {
    CSignatureDescriptor d;
    // With SP_DIGEST the input file holds a digest, not the document, and the output is the bare
    // signature over it.
    d.setProperties(SP_DIGEST);
    d.setSignatureHashAlgo(hash);
    d.setRASSignatuePadding(padding);
    return m_provider.SignDocument(wxString::FromUTF8(in.c_str()), wxString::FromUTF8(out.c_str()), &d,
                                   m_cert.get(), session);
  }
  testutil::TestKeyStore m_files;
  std::unique_ptr<CCertRaw> m_cert;
};

TEST_P(SignDocumentRaw, SignatureVerifiesInOpenssl) {
  const RawCase& c = GetParam();
  static const char* const digests[] = {"sha1", "sha256", "sha384", "sha512", "ripemd160"};
  CSignSession* session = open(c.key);
  ASSERT_TRUE(session && session->isSessionOpen());
  const std::string data = m_dir.file("data.txt"), digest = m_dir.file("digest.bin"),
                    out = m_dir.file("sig.bin");
  writeFile(data, "Vertrag");
  // -binary writes the raw digest bytes, which then serve both as the input to sign and as the
  // data openssl verifies against.
  run({"openssl", "dgst", std::string("-") + digests[c.hash], "-binary", "-out", digest, data});
  ASSERT_EQ(sign(digest, out, c.hash, c.padding, session).getErrorCode(), 0);
  std::vector<std::string> verify{
      "pkeyutl", "-verify", "-certin",  "-inkey", pkiPath(std::string(c.key) + ".pem"),
      "-in",     digest,    "-sigfile", out};
  // The digest and padding options are needed for RSA only. The PSS salt length equal to the
  // digest length must match what the signer used, or verification fails. The EC key verifies over
  // the raw digest without them.
  if (std::string(c.key) == "signer") {
    verify.insert(verify.end(), {"-pkeyopt", std::string("digest:") + digests[c.hash]});
    if (c.padding)
      verify.insert(verify.end(), {"-pkeyopt", "rsa_padding_mode:pss", "-pkeyopt", "rsa_pss_saltlen:digest"});
  }
  bool ok = false;
  const std::string verdict = testutil::openssl(verify, &ok);
  // Both the exit status and the success text are required, and openssl's full output is shown on
  // failure.
  EXPECT_TRUE(ok && verdict.find("Signature Verified Successfully") != std::string::npos) << verdict;
  m_provider.CloseSignSession(session);
}

INSTANTIATE_TEST_SUITE_P(Ssl, SignDocumentRaw,
                         ::testing::Values(RawCase{"rsa_sha1", "signer", SIG_HASH_SHA1, 0},
                                           RawCase{"rsa_sha256", "signer", SIG_HASH_SHA256, 0},
                                           RawCase{"rsa_ripemd160", "signer", SIG_HASH_RIPEMD160, 0},
                                           RawCase{"rsa_pss_sha384", "signer", SIG_HASH_SHA384, 1},
                                           RawCase{"rsa_pss_sha512", "signer", SIG_HASH_SHA512, 1},
                                           RawCase{"ec_sha256", "signer-ec", SIG_HASH_SHA256, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignDocumentRaw, RefusalsLeaveNoOutputAndTheDigestIntact) {
  CSignSession* session = open("signer");
  ASSERT_TRUE(session);
  const std::string digest = m_dir.file("digest.bin"), out = m_dir.file("sig.bin");
  // Thirty-two bytes is the SHA-256 length, so the SHA-384 request below, which needs 48 bytes, is
  // refused.
  const std::string sha256(32, '\x5a');
  writeFile(digest, sha256);
  // A digest of another length than the algorithm's, a missing file.
  EXPECT_EQ(sign(digest, out, SIG_HASH_SHA384, 0, session).getErrorCode(), SIGN_FATAL);
  EXPECT_EQ(sign(m_dir.file("missing.bin"), out, SIG_HASH_SHA256, 0, session).getErrorCode(), SIGN_FATAL);
  // The output naming the digest file would replace the input with its signature.
  EXPECT_EQ(sign(digest, digest, SIG_HASH_SHA256, 0, session).getErrorCode(), SIGN_FATAL);
  // The refused call where output and input were the same file must not have touched the digest
  // file.
  EXPECT_EQ(readFile(digest), sha256);
  // The platform's code passes through: a closed session opens no key.
  m_provider.CloseSignSession(session);
  // Once the session is closed and none is given, the platform's own code comes back unchanged,
  // not mapped to SIGN_FATAL.
  EXPECT_EQ(sign(digest, out, SIG_HASH_SHA256, 0, nullptr).getErrorCode(), VESK_RAW_E_NO_SESSION);
  EXPECT_FALSE(fileExists(out));
}

TEST_F(SignDocumentTest, TimestampedPdfLeavesTheAuthorityAsTimestampSigner) {
  const std::string in = makePdf(m_dir), out = m_dir.file("out.pdf");
  // The authority must chain to a trust anchor of the key store's ca/ folder.
  for (const char* name : {"root.pem", "inter.pem"})
    m_store.addFile("ca", name, readFile(testutil::revocationPeer().pkiPath(name)));
  CSignatureDescriptor d;
  d.setProperties(SP_EMBEDDED | SP_TIMESTAMPED);
  d.setSignatureHashAlgo(SIG_HASH_SHA256);
  d.setTimestampURL(wxString::FromUTF8(testutil::revocationPeer().url("/tsa").c_str()));
  auto signer = storeCert("signer");
  const wxString i = wxString::FromUTF8(in.c_str()), o = wxString::FromUTF8(out.c_str());
  // ASSERT stops here, because the lines below read the timestamp signer's fields.
  ASSERT_EQ(m_provider.SignDocument(i, o, &d, signer.get(), nullptr).getErrorCode(), 0);
  ASSERT_NE(m_provider.GetTimeStampSignCert(), nullptr);
  EXPECT_EQ(m_provider.GetTimeStampSignCert()->getDisplayname(), wxS("Test TSA"));
  // A failed timestamp leaves none, and no output.
  d.setTimestampURL(wxString::FromUTF8(testutil::revocationPeer().url("/tsa-forged").c_str()));
  const wxString o2 = wxString::FromUTF8(m_dir.file("out2.pdf").c_str());
  EXPECT_EQ(m_provider.SignDocument(i, o2, &d, signer.get(), nullptr).getErrorCode(), VESK_SIGN_E_TIMESTAMP);
  // The failed call also clears the signer the previous call recorded, so the value always
  // reflects the latest call only.
  EXPECT_EQ(m_provider.GetTimeStampSignCert(), nullptr);
  EXPECT_FALSE(fileExists(m_dir.file("out2.pdf")));
  // Without the timestamp bit the server is withdrawn, and no signer recorded.
  d.setProperties(SP_EMBEDDED);
  // The descriptor still names the failing endpoint, yet the call succeeds once the timestamp bit
  // is off.
  EXPECT_EQ(m_provider.SignDocument(i, o2, &d, signer.get(), nullptr).getErrorCode(), 0);
  EXPECT_EQ(m_provider.GetTimeStampSignCert(), nullptr);
}

TEST_F(SignDocumentTest, FormFieldsLandInTheOutputOnly) {
  const std::string in = makePdf(m_dir), out = m_dir.file("fields.pdf");
  const std::string original = readFile(in);
  CSignatureDescriptor d;
  auto signer = storeCert("signer");
  const wxString i = wxString::FromUTF8(in.c_str()), o = wxString::FromUTF8(out.c_str());
  // Without form fields in the descriptor the result is -1. An empty layout gives 0 and writes no
  // output file.
  EXPECT_EQ(m_provider.processFormFields(i, o, &d, signer.get(), nullptr, 0), -1);
  CSignatureFormField empty;
  d.setFormfields(&empty);
  EXPECT_EQ(m_provider.processFormFields(i, o, &d, signer.get(), nullptr, 0), 0);
  EXPECT_FALSE(fileExists(out));
  addLayout(d, true);
  ASSERT_EQ(m_provider.processFormFields(i, o, &d, signer.get(), nullptr, -1), 0);
  EXPECT_EQ(readFile(in), original);
  std::string json;
  // qpdf prints only the AcroForm part of the document as JSON. The test expects the field's name
  // and the signer's name that CERT:DN expanded to.
  run({"qpdf", "--json", "--json-key=acroform", out}, &json);
  EXPECT_NE(json.find("talvoreform"), std::string::npos) << json;
  EXPECT_NE(json.find("Max M"), std::string::npos) << json;  // CERT:DN expanded
  // The output starts with the input's exact bytes, so the fields were appended after the original
  // content rather than rewriting it.
  EXPECT_EQ(readFile(out).compare(0, original.size(), original), 0);
}

}  // namespace
