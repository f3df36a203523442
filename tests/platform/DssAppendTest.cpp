// PDFAppendDSS over PDFs signed by pdfsig and podofosign: the store read back by qpdf stream by
// stream, /VRI keys against the signatures' /Contents, a second append that adds only new bytes,
// in-place updates, refusals that write nothing; pdfsig still finds every signature valid, qpdf
// finds no damage, the signed revision stays a prefix and the update holds only what it changes.

#include <vesk/signing.h>

#include "support/OpenSslBase64.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using testutil::fileExists;
using testutil::pdfPath;
using testutil::pkiDer;
using testutil::pkiPath;
using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

namespace {

std::string b64(const std::string& bytes) { return testutil::opensslBase64(bytes); }

vesk_dss_record record(int index, const std::string& cert, const std::string& ocsp = "",
                       const std::string& crl = "") {
  vesk_dss_record r{};
  r.signatureIndex = index;
  r.certificate = cert.empty() ? "" : b64(cert);
  r.ocspResponse = ocsp.empty() ? "" : b64(ocsp);
  r.crl = crl.empty() ? "" : b64(crl);
  return r;
}

int append(const std::string& in, const std::string& out, const std::vector<vesk_dss_record>& records) {
  return PDFAppendDSS(in.c_str(), out.c_str(), records.data(), static_cast<int>(records.size()), 0);
}

std::vector<std::string> signatureKeys(const std::vector<std::string>& lines) {
  std::vector<std::string> keys;
  for (const std::string& l : lines)
    if (l.rfind("SIG ", 0) == 0) keys.push_back(l.substr(4));
  return keys;
}

std::vector<std::string> storeLines(const std::vector<std::string>& lines) {
  std::vector<std::string> store;
  for (const std::string& l : lines)
    if (l.rfind("SIG ", 0) != 0) store.push_back(l);
  return store;
}

// What every appended PDF must be: its input as a prefix, undamaged, every signature valid, an
// update listing only what it adds or changes.
void expectSoundUpdate(const std::string& original, const std::string& originalBytes, const std::string& out,
                       int signatures) {
  const std::string updated = readFile(out);
  ASSERT_GT(updated.size(), originalBytes.size());
  EXPECT_EQ(run({"cmp", "-n", std::to_string(originalBytes.size()), original, out}), 0);
  EXPECT_EQ(updated.compare(0, originalBytes.size(), originalBytes), 0);
  std::string check;
  EXPECT_EQ(run({"qpdf", "--check", out}, &check), 0) << check;
  EXPECT_EQ(testutil::validPdfSignatures(out), signatures);
  EXPECT_EQ(testutil::rewrittenUnchanged(original, out), std::vector<std::string>{});
}

// inter's responder about the signer, answered by `openssl ocsp` from the CA's index.
std::string ocspAnswer() {
  TempDir d;
  run({"openssl", "ocsp", "-issuer", pkiPath("inter.pem"), "-cert", pkiPath("signer.pem"), "-no_nonce",
       "-reqout", d.file("req.der")});
  run({"openssl", "ocsp", "-index", pkiPath("inter/index.txt"), "-rsigner", pkiPath("ocsp.pem"), "-rkey",
       pkiPath("ocsp.key"), "-CA", pkiPath("inter.pem"), "-reqin", d.file("req.der"), "-respout",
       d.file("resp.der"), "-ndays", "1"});
  const std::string der = readFile(d.file("resp.der"));
  EXPECT_GT(der.size(), 100u);
  return der;
}

class DssAppend : public ::testing::Test {
 protected:
  const std::string signer = testutil::pkiDer("signer"), inter = testutil::pkiDer("inter"),
                    root = testutil::pkiDer("root");
  const std::string crl = readFile(pkiPath("www/inter.crl"));
  const std::string ocsp = ocspAnswer();
  TempDir dir;
};

TEST_F(DssAppend, FirstStoreHoldsEveryStreamOnceAndTheDocumentStaysSigned) {
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  writeFile(in, readFile(pdfPath("pdfsig1.pdf")));
  ASSERT_TRUE(storeLines(testutil::dssLines(in)).empty());
  // The signer twice (with its OCSP answer, and alone): one stream.
  ASSERT_EQ(append(in, out, {record(-1, signer, ocsp), record(-1, inter, "", crl), record(-1, signer)}),
            VESK_OK);
  EXPECT_EQ(storeLines(testutil::dssLines(out)),
            (std::vector<std::string>{"Certs " + b64(signer), "Certs " + b64(inter), "OCSPs " + b64(ocsp),
                                      "CRLs " + b64(crl)}));
  expectSoundUpdate(in, readFile(in), out, 1);
  EXPECT_EQ(readFile(in), readFile(pdfPath("pdfsig1.pdf")));
}

TEST_F(DssAppend, SecondAppendAddsOnlyNewBytesAndExtendsTheStore) {
  const std::string in = pdfPath("pdfsig1.pdf"), one = dir.file("one.pdf"), two = dir.file("two.pdf");
  ASSERT_EQ(append(in, one, {record(-1, signer, ocsp)}), VESK_OK);
  const std::string first = readFile(one);
  ASSERT_EQ(append(one, two, {record(-1, signer, ocsp), record(0, root, "", crl)}), VESK_OK);
  const std::vector<std::string> lines = testutil::dssLines(two);
  const std::string key = signatureKeys(lines).at(0);
  EXPECT_EQ(storeLines(lines),
            (std::vector<std::string>{"Certs " + b64(signer), "Certs " + b64(root), "OCSPs " + b64(ocsp),
                                      "CRLs " + b64(crl), "VRI " + key + " Cert " + b64(root),
                                      "VRI " + key + " CRL " + b64(crl)}));
  // Extending the store rewrites the store alone (neither the catalog nor the information
  // dictionary) and adds two streams.
  expectSoundUpdate(one, first, two, 1);
  std::vector<std::string> changed;
  int added = 0;
  for (int n : testutil::updatedObjects(readFile(two), first.size())) {
    const std::string old = testutil::showObject(one, n);
    if (old.empty() || old.find("null") == 0) {
      ++added;
    } else {
      changed.push_back(old.find("/Certs") != std::string::npos      ? "store"
                        : old.find("/Producer") != std::string::npos ? "information"
                                                                     : old);
    }
  }
  EXPECT_EQ(added, 2);
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, (std::vector<std::string>{"store"}));
}

TEST_F(DssAppend, ValidationDataOfSignaturesOneAndThreeOfThreeInPlace) {
  const std::string pdf = dir.file("three.pdf");
  writeFile(pdf, readFile(pdfPath("three.pdf")));
  const std::string before = readFile(pdf);
  const std::vector<std::string> keys = signatureKeys(testutil::dssLines(pdf));
  ASSERT_EQ(keys.size(), 3u);
  ASSERT_EQ(append(pdf, pdf, {record(0, signer, ocsp), record(2, inter, "", crl), record(-1, root)}),
            VESK_OK);
  std::vector<std::string> expected{"Certs " + b64(signer),
                                    "Certs " + b64(inter),
                                    "Certs " + b64(root),
                                    "OCSPs " + b64(ocsp),
                                    "CRLs " + b64(crl),
                                    "VRI " + keys[0] + " Cert " + b64(signer),
                                    "VRI " + keys[0] + " OCSP " + b64(ocsp),
                                    "VRI " + keys[2] + " Cert " + b64(inter),
                                    "VRI " + keys[2] + " CRL " + b64(crl)};
  std::vector<std::string> store = storeLines(testutil::dssLines(pdf));
  // The reader lists /VRI entries by key.
  std::sort(expected.begin() + 5, expected.end());
  std::sort(store.begin() + std::min<size_t>(5, store.size()), store.end());
  EXPECT_EQ(store, expected);
  writeFile(dir.file("before.pdf"), before);
  expectSoundUpdate(dir.file("before.pdf"), before, pdf, 3);
  // No temporary file left beside it.
  std::string listing;
  run({"ls", "-A", dir.path()}, &listing);
  EXPECT_EQ(listing, "before.pdf\nthree.pdf\n");
}

constexpr int kAll = 1 << 20;

struct Refusal {
  const char* name;
  std::vector<vesk_dss_record> records;
  int count;  // kAll: the number of records
  int code;
};

class DssAppendRefusals : public DssAppend, public ::testing::WithParamInterface<Refusal> {};

TEST_P(DssAppendRefusals, NothingWritten) {
  const Refusal& c = GetParam();
  const std::string in = pdfPath("three.pdf"), out = dir.file("out.pdf");
  writeFile(out, "left alone");
  const int count = c.count == kAll ? static_cast<int>(c.records.size()) : c.count;
  EXPECT_EQ(PDFAppendDSS(in.c_str(), out.c_str(), c.records.empty() ? nullptr : c.records.data(), count, 1),
            c.code);
  EXPECT_EQ(readFile(out), "left alone");
  std::string listing;
  run({"ls", "-A", dir.path()}, &listing);
  EXPECT_EQ(listing, "out.pdf\n");
}

vesk_dss_record text(const std::string& cert, const std::string& ocsp = "", const std::string& crl = "") {
  vesk_dss_record r{};
  r.signatureIndex = -1;
  r.certificate = cert;
  r.ocspResponse = ocsp;
  r.crl = crl;
  return r;
}

vesk_dss_record indexed(int index) {
  vesk_dss_record r = text("AAEC");
  r.signatureIndex = index;
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DssAppendRefusals,
    ::testing::Values(
        Refusal{"index_names_no_signature", {indexed(3)}, kAll, VESK_E_ARGUMENT},
        Refusal{"index_below_minus_one", {indexed(-2)}, kAll, VESK_E_ARGUMENT},
        Refusal{"length_not_multiple_of_four", {text("AAE")}, kAll, VESK_E_ARGUMENT},
        Refusal{"character_outside_alphabet", {text("AA-C")}, kAll, VESK_E_ARGUMENT},
        Refusal{"padding_inside", {text("AA==AAEC")}, kAll, VESK_E_ARGUMENT},
        Refusal{"line_break", {text("AAEC\nAAEC")}, kAll, VESK_E_ARGUMENT},
        Refusal{"bad_crl_after_good_records", {text("AAEC"), text("", "", "A===")}, kAll, VESK_E_ARGUMENT},
        Refusal{"count_zero", {text("AAEC")}, 0, VESK_E_ARGUMENT},
        Refusal{"count_negative", {text("AAEC")}, -5, VESK_E_ARGUMENT},
        Refusal{"no_records", {}, 1, VESK_E_ARGUMENT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DssAppend, InputsThatAreNoSignableDocument) {
  const std::vector<vesk_dss_record> r{record(-1, root)};
  writeFile(dir.file("text.pdf"), "plain text");
  for (const char* name : {"text.pdf", "absent.pdf"})
    EXPECT_EQ(append(dir.file(name), dir.file("out.pdf"), r), VESK_SIGN_E_INPUT) << name;
  EXPECT_EQ(PDFAppendDSS(nullptr, dir.file("out.pdf").c_str(), r.data(), 1, 0), VESK_E_ARGUMENT);
  EXPECT_EQ(PDFAppendDSS(pdfPath("pdfsig1.pdf").c_str(), "", r.data(), 1, 0), VESK_E_ARGUMENT);
  EXPECT_EQ(append(pdfPath("pdfsig1.pdf"), dir.file("none/out.pdf"), r), VESK_SIGN_E_OUTPUT);
  EXPECT_FALSE(fileExists(dir.file("out.pdf")));
}

}  // namespace
