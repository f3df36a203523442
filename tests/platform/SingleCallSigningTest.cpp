// The older single-call entries of the signing family: invisible PDF signatures with the session's
// hash, the visible box where its numbers put it (pdftoppm), detached signatures carrying the key
// store's issuers (openssl cms), reserved arguments and keys refused.

#include <vesk/signing.h>
#include <vesk/signsession.h>

#include "support/PdfCheck.h"
#include "support/TestCms.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

using testutil::ActiveKeyStore;
using testutil::fileExists;
using testutil::keyFileOf;
using testutil::pkiPath;
using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// A key store whose my/ holds the signer's unprotected key and whose ca/ holds its issuers.
class SingleCall : public ::testing::Test {
 protected:
  SingleCall() {
    m_store.addKeyFile("signer.p12", keyFileOf("signer"));
    m_store.addFile("ca", "inter.pem", testutil::pkiPem("inter"));
    m_store.addFile("ca", "root.pem", testutil::pkiPem("root"));
    testutil::writeBlankPdf(m_pdf, 2);
    writeFile(m_text, "Vertrag");
  }
  std::string file(const std::string& name) const { return m_dir.file(name); }

  ActiveKeyStore m_store;
  TempDir m_dir;
  // m_dir is declared before m_pdf and m_text, so it is constructed first and these initialisers
  // can call file() on it; moving these two members above m_dir would call file() on a TempDir
  // that does not exist yet.
  const std::string m_pdf = m_dir.file("in.pdf");
  const std::string m_text = m_dir.file("in.txt");
};

// One run of the invisible-signature test: sessionHash is passed as the second argument of
// OpenSignSessionEx, and shown is the text pdfsig must print after "Signing Hash Algorithm: ".
struct HashCase {
  const char* name;
  int sessionHash;  // -1: no session
  const char* shown;
};

class SingleCallInvisible : public SingleCall, public ::testing::WithParamInterface<HashCase> {};

TEST_P(SingleCallInvisible, SignsWithTheSessionsHash) {
  // A negative sessionHash opens no session, so nullptr goes to SignPDFDocument and the no_session
  // case expects SHA-256.
  void* session = GetParam().sessionHash < 0 ? nullptr : OpenSignSessionEx(0, GetParam().sessionHash, 0);
  const std::string out = file("out.pdf");
  ASSERT_EQ(SignPDFDocument(m_pdf.c_str(), out.c_str(), 0, "Freigabe", "Berlin", nullptr, nullptr, session),
            VESK_OK);
  // The session is closed right after signing and before any check, and only when one was opened.
  if (session) CloseSignSession(session);
  const std::string report = testutil::pdfsigReport(out);
  // Exactly one valid signature must be reported, so a second or broken signature also fails.
  EXPECT_EQ(testutil::occurrences(report, "Signature is Valid."), 1) << report;
  EXPECT_NE(report.find(std::string("Signing Hash Algorithm: ") + GetParam().shown), std::string::npos)
      << report;
  std::string objects;
  // The qpdf JSON v2 dump writes PDF text strings with a "u:" prefix. The checks below want Reason
  // and Location written and no /Name, since the invisible call is given no name.
  run({"qpdf", "--json=2", "--json-key=qpdf", out}, &objects);
  EXPECT_NE(objects.find("\"/Reason\": \"u:Freigabe\""), std::string::npos);
  EXPECT_NE(objects.find("\"/Location\": \"u:Berlin\""), std::string::npos);
  EXPECT_EQ(objects.find("\"/Name\""), std::string::npos);
  // An exit code of 0 from qpdf --check means the signed file still parses without structural
  // errors.
  EXPECT_EQ(run({"qpdf", "--check", out}), 0);
}

INSTANTIATE_TEST_SUITE_P(Sessions, SingleCallInvisible,
                         ::testing::Values(HashCase{"no_session", -1, "SHA-256"},
                                           HashCase{"session_sha384", 2, "SHA-384"},
                                           HashCase{"session_sha512", 3, "SHA-512"}),
                         [](const auto& info) { return std::string(info.param.name); });

// page, anchor, x and y go straight into SignPDFDocumentVisible, which the test calls with a 250
// by 50 box. With anchor 0, x=100 and y=200 give {100, 200, 350, 250}. With anchor 1, y is counted
// down from the top of a page 842 points tall, giving a top of 642 and a bottom of 592.
struct BoxCase {
  const char* name;
  int page, anchor, x, y;
  std::array<double, 4> rect;  // where the box must land, page space
};

class SingleCallVisible : public SingleCall, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(SingleCallVisible, BoxLandsWhereItsNumbersPutIt) {
  const BoxCase& c = GetParam();
  const std::string out = file("out.pdf");
  ASSERT_EQ(SignPDFDocumentVisible(m_pdf.c_str(), out.c_str(), c.page, c.anchor, c.x, c.y, 250, 50, 0, 0,
                                   "Freigabe", "Berlin", "Max Mustermann", nullptr, nullptr),
            VESK_OK);
  EXPECT_EQ(testutil::occurrences(testutil::pdfsigReport(out), "Signature is Valid."), 1);
  const auto rects = testutil::rectsOf(readFile(out));
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0], c.rect);
  // The texts are drawn inside the box, on the page asked for, and nowhere else.
  const int shownPage = c.page < 0 ? 2 : c.page + 1;
  const testutil::GreyPage page = testutil::renderPage(out, shownPage);
  // The ink coordinates are compared directly with the page-space rect, which only holds if the
  // render is 595 wide, one pixel per point.
  ASSERT_EQ(page.width, 595);
  const std::array<int, 4> ink = testutil::inkBox(page);
  // inkBox reports -1 in its first element when the page carries no ink.
  ASSERT_NE(ink[0], -1) << "nothing drawn";
  EXPECT_GE(ink[0], c.rect[0]);
  EXPECT_GE(ink[1], c.rect[1]);
  EXPECT_LE(ink[2], c.rect[2]);
  EXPECT_LE(ink[3], c.rect[3]);
  // Four lines of 8 points fill most of the box's height from its top.
  EXPECT_GE(ink[3] - ink[1], 30);
  // 3 - shownPage picks the other page of the two (1 and 2 swap), which must stay blank.
  EXPECT_EQ(testutil::inkBox(testutil::renderPage(out, 3 - shownPage))[0], -1);
}

INSTANTIATE_TEST_SUITE_P(Boxes, SingleCallVisible,
                         ::testing::Values(BoxCase{"lower_left", 0, 0, 100, 200, {100, 200, 350, 250}},
                                           BoxCase{"upper_left", 0, 1, 100, 200, {100, 592, 350, 642}},
                                           BoxCase{"last_page", -1, 0, 10, 10, {10, 10, 260, 60}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleCall, DetachedCarriesTheKeyStoresIssuers) {
  const std::string out = file("in.txt.p7s");
  // Key entry 0 and a null reserved pointer; the output is a separate .p7s next to the content.
  ASSERT_EQ(SignDocumentDetached(m_text.c_str(), out.c_str(), 0, nullptr), VESK_OK);
  // root alone is trusted: inter came with the signature.
  std::string ignored;
  // Only root is given as -CAfile, so the chain through inter must come from the signature's own
  // certificates. -binary stops the content from being canonicalised, and -purpose any skips
  // key-usage purpose checks on the signer.
  EXPECT_EQ(run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", out, "-content", m_text,
                 "-CAfile", pkiPath("root.pem"), "-purpose", "any", "-out", "/dev/null"},
                &ignored),
            0);
  std::string printed;
  run({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", out, "-noout"}, &printed);
  // With no session, the digest is expected to be sha256.
  EXPECT_NE(printed.find("algorithm: sha256"), std::string::npos);
  // An absent eContent shows the signature is detached: the text is not embedded.
  EXPECT_NE(printed.find("eContent: <ABSENT>"), std::string::npos);
  EXPECT_EQ(testutil::occurrences(printed, "d.certificate:"), 3);  // signer, inter, root
}

TEST_F(SingleCall, RefusalsLeaveNoOutput) {
  struct Refusal {
    const char* name;
    int code;
    std::function<int(const std::string&)> call;
  };
  // Only the address of marker matters: passing &marker gives a reserved pointer a non-null value.
  const int marker = 1;
  const Refusal refusals[] = {
      {"reserved_pdf", VESK_E_ARGUMENT,
       [&](const std::string& o) {
         return SignPDFDocument(m_pdf.c_str(), o.c_str(), 0, "", "", &marker, nullptr, nullptr);
       }},
      {"reserved_visible", VESK_E_ARGUMENT,
       [&](const std::string& o) {
         // The tenth argument, reserved and normally 0, is set to 1 here.
         return SignPDFDocumentVisible(m_pdf.c_str(), o.c_str(), 0, 0, 0, 0, 250, 50, 0, 1, "", "", "",
                                       nullptr, nullptr);
       }},
      {"reserved_visible_last", VESK_E_ARGUMENT,
       [&](const std::string& o) {
         return SignPDFDocumentVisible(m_pdf.c_str(), o.c_str(), 0, 0, 0, 0, 250, 50, 0, 0, "", "", "",
                                       nullptr, &marker);
       }},
      {"reserved_detached", VESK_E_ARGUMENT,
       [&](const std::string& o) { return SignDocumentDetached(m_text.c_str(), o.c_str(), 0, &marker); }},
      {"id_minus_one", VESK_E_ARGUMENT,
       [&](const std::string& o) { return SignDocumentDetached(m_text.c_str(), o.c_str(), -1, nullptr); }},
      {"no_such_entry", VESK_SIGN_E_KEY,
       [&](const std::string& o) {
         // The fixture's store holds only entry 0, so entry 1 fails with a key error rather than
         // an argument error.
         return SignPDFDocument(m_pdf.c_str(), o.c_str(), 1, "", "", nullptr, nullptr, nullptr);
       }},
      {"page_absent", VESK_E_ARGUMENT,
       [&](const std::string& o) {
         // Page 5 does not exist in the two-page fixture.
         return SignPDFDocumentVisible(m_pdf.c_str(), o.c_str(), 5, 0, 0, 0, 250, 50, 0, 0, "", "", "",
                                       nullptr, nullptr);
       }},
      {"not_a_pdf", VESK_SIGN_E_INPUT,
       [&](const std::string& o) {
         // The text file is given as PDF input, which must be refused as bad input.
         return SignPDFDocument(m_text.c_str(), o.c_str(), 0, "", "", nullptr, nullptr, nullptr);
       }},
  };
  // Each refusal writes to its own out- path, and a refused call must leave that file uncreated.
  // EXPECT keeps the loop going and tags each failure with its case name.
  for (const Refusal& r : refusals) {
    const std::string out = file(std::string("out-") + r.name);
    EXPECT_EQ(r.call(out), r.code) << r.name;
    EXPECT_FALSE(fileExists(out)) << r.name;
  }
}

TEST(SingleCallKeys, ALockedKeyNeedsASession) {
  ActiveKeyStore store;
  // The signer's key file is protected by a password here, and no session is opened to unlock it.
  store.addKeyFile("signer.p12", keyFileOf("signer", "geheim"));
  TempDir dir;
  const std::string in = dir.file("in.txt"), pdf = dir.file("in.pdf");
  writeFile(in, "x");
  testutil::writeBlankPdf(pdf, 1);
  // All three single-call entries, each with its own output, must refuse the locked key with
  // VESK_SIGN_E_KEY.
  EXPECT_EQ(SignDocumentDetached(in.c_str(), dir.file("a").c_str(), 0, nullptr), VESK_SIGN_E_KEY);
  EXPECT_EQ(SignPDFDocument(pdf.c_str(), dir.file("b").c_str(), 0, "", "", nullptr, nullptr, nullptr),
            VESK_SIGN_E_KEY);
  EXPECT_EQ(SignPDFDocumentVisible(pdf.c_str(), dir.file("c").c_str(), 0, 0, 0, 0, 250, 50, 0, 0, "", "", "",
                                   nullptr, nullptr),
            VESK_SIGN_E_KEY);
}

}  // namespace
