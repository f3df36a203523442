// Every writer that appends to a PDF, on the layouts real documents come in: object streams and
// cross-reference streams, linearized files, both together. Each update keeps the earlier bytes,
// holds only the objects it adds or changes, ends with a cross-reference section of the previous
// section's kind whose /Prev names that section, and grows the file by little more than what it
// adds; qpdf --check finds nothing, pdfsig judges every signature.
// Documents encrypted by qpdf with an empty user password are read, signed by pdfsig and by us,
// and judged by both; one that needs a password, and one encrypted for certificate holders, get
// their own codes on every call, and nothing is written.
// A header behind 200 leading bytes is read and signed, its offsets counted from the header and
// the signature's byte ranges from the file's first byte, as pdfsig counts them.
// On every road that writes a PDF, an output the file system cuts short is the output's fault and
// leaves nothing written; a catalog that PoDoFo cannot write again is the input's.

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>
#include <vesk/signing.h>
#include <vesk/signsession.h>

#include "support/OpenSslBase64.h"
#include "support/PdfCheck.h"
#include "support/PdfSigner.h"
#include "support/TestCms.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"
#include "support/WriteRoads.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using testutil::fileExists;
using testutil::PdfSigner;
using testutil::pkiDer;
using testutil::pkiPath;
using testutil::readFile;
using testutil::RoadOutput;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;
using testutil::WriteRoad;

namespace {

// A document of `pages` pages of text with an information dictionary, rebuilt by qpdf from a rough
// text and then written by qpdf with `layout`.
std::string documentIn(const TempDir& dir, const std::vector<std::string>& layout, int pages = 6) {
  std::string objects, kids;
  int n = 4;
  for (int p = 0; p < pages; ++p) {
    std::string text;
    for (int line = 0; line < 40; ++line)
      text += "BT /F1 10 Tf 72 " + std::to_string(760 - 16 * line) + " Td (Seite " + std::to_string(p + 1) +
              ", Zeile " + std::to_string(line + 1) + ": Lorem ipsum dolor sit amet) Tj ET\n";
    kids += std::to_string(n) + " 0 R ";
    objects += std::to_string(n) +
               " 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R "
               ">> >> /Contents " +
               std::to_string(n + 1) + " 0 R >> endobj\n" + std::to_string(n + 1) + " 0 obj << /Length " +
               std::to_string(text.size()) + " >> stream\n" + text + "endstream endobj\n";
    n += 2;
  }
  writeFile(dir.file("rough.pdf"),
            "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [" +
                kids + "] /Count " + std::to_string(pages) +
                " >> endobj\n3 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n" +
                objects + std::to_string(n) +
                " 0 obj << /Title (Handbuch) /Producer (rough) >> endobj\ntrailer << /Root 1 0 R /Info " +
                std::to_string(n) + " 0 R /Size " + std::to_string(n + 1) + " >>\n%%EOF\n");
  const int rc = run({"qpdf", dir.file("rough.pdf"), dir.file("plain.pdf")});
  EXPECT_TRUE(rc == 0 || rc == 3);
  std::vector<std::string> argv{"qpdf"};
  argv.insert(argv.end(), layout.begin(), layout.end());
  argv.push_back(dir.file("plain.pdf"));
  argv.push_back(dir.file("in.pdf"));
  EXPECT_EQ(run(argv), 0);
  return dir.file("in.pdf");
}

// qpdf --check without a warning.
::testing::AssertionResult qpdfClean(const std::string& pdf) {
  std::string out;
  const int rc = run({"qpdf", "--check", pdf}, &out);
  if (rc != 0 || out.find("WARNING") != std::string::npos)
    return ::testing::AssertionFailure() << "qpdf --check " << pdf << " (" << rc << "):\n" << out;
  return ::testing::AssertionSuccess();
}

// What pdfsig says of each signature: "Signature is Valid." and whether the whole file is signed.
struct Verdict {
  bool valid;
  bool total;
};
std::vector<Verdict> pdfsigVerdicts(const std::string& pdf) {
  const std::string report = testutil::pdfsigReport(pdf);
  std::vector<Verdict> verdicts;
  for (size_t at = report.find("Signature #"); at != std::string::npos;) {
    const size_t next = report.find("Signature #", at + 1);
    const std::string block = report.substr(at, next == std::string::npos ? std::string::npos : next - at);
    verdicts.push_back({block.find("Signature is Valid.") != std::string::npos,
                        block.find("  - Total document signed") != std::string::npos});
    at = next;
  }
  return verdicts;
}

// pdfsig on a file signed twice: both signatures valid, the first over its own revision ("Not
// total document signed"), the second over the whole file.
void expectFirstOfTwoPartialSecondTotal(const std::string& pdf) {
  const std::vector<Verdict> verdicts = pdfsigVerdicts(pdf);
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_TRUE(verdicts[0].valid);
  EXPECT_FALSE(verdicts[0].total);
  EXPECT_TRUE(verdicts[1].valid);
  EXPECT_TRUE(verdicts[1].total);
}

// The remote preparation of `in` into `out`, an invisible signature with the default hash: its code.
int prepareRemote(const std::string& in, const std::string& out) {
  uint32_t capacity = 0;
  return SignPDFDocument_RidiDiz_Step1(in.c_str(), out.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, "Freigabe", "Berlin",
                                       "Erika", "D:20260101120000Z", 0, 1, &capacity, nullptr, 0, 0, 0,
                                       nullptr, 0, 0);
}

// An update appended to `before` (a file) that made `after`: the old bytes stay, the newest
// section is of the old section's kind and names it with /Prev, the update lists only objects
// it adds or changes, qpdf finds nothing; the file grows by at most `added` bytes and 64 KiB.
void expectUpdate(const std::string& before, const std::string& after, size_t added) {
  const std::string old = readFile(before), now = readFile(after);
  ASSERT_GT(now.size(), old.size());
  EXPECT_EQ(now.compare(0, old.size(), old), 0) << "the earlier bytes changed";
  const size_t header = old.find("%PDF-");
  const testutil::XrefSection was = testutil::newestXrefSection(old, header);
  const testutil::XrefSection is = testutil::newestXrefSection(now, header);
  EXPECT_GT(is.offset + static_cast<int64_t>(header), static_cast<int64_t>(old.size()));
  EXPECT_EQ(is.stream, was.stream) << "the update's section is not of the previous section's kind";
  EXPECT_EQ(is.prev, was.offset);
  EXPECT_TRUE(is.prevIsSection);
  EXPECT_EQ(testutil::rewrittenUnchanged(before, after), std::vector<std::string>{});
  EXPECT_LT(now.size() - old.size(), added + 64 * 1024);
  EXPECT_TRUE(qpdfClean(after));
}

// The reservation of the newest signature: the bytes between its two ranges.
size_t reservation(const std::string& pdf) {
  const auto ranges = testutil::byteRangesOf(readFile(pdf));
  return ranges.empty() ? 0 : static_cast<size_t>(ranges.back()[2] - ranges.back()[1]);
}

struct Layout {
  const char* name;
  std::vector<std::string> qpdf;
  bool streams;  // whether its newest cross-reference section is a stream
};

class PdfUpdates : public ::testing::TestWithParam<Layout> {
 protected:
  TempDir dir;
  PdfSigner signer;
};

TEST_P(PdfUpdates, SignedOnceAndTwiceEachUpdateAddsOnlyTheSignature) {
  const std::string in = documentIn(dir, GetParam().qpdf);
  ASSERT_EQ(testutil::newestXrefSection(readFile(in)).stream, GetParam().streams);
  const std::string one = dir.file("one.pdf"), two = dir.file("two.pdf");
  ASSERT_EQ(signer.sign(in, one), VESK_OK);
  expectUpdate(in, one, reservation(one));
  ASSERT_EQ(signer.sign(one, two), VESK_OK);
  expectUpdate(one, two, reservation(two));
  expectFirstOfTwoPartialSecondTotal(two);
}

TEST_P(PdfUpdates, ValidationDataAndRemotePreparationAppendTheirOwnUpdates) {
  const std::string in = documentIn(dir, GetParam().qpdf);
  const std::string one = dir.file("one.pdf"), dss = dir.file("dss.pdf"), prepared = dir.file("prepared.pdf");
  ASSERT_EQ(signer.sign(in, one), VESK_OK);

  const std::string cert = pkiDer("signer"), root = pkiDer("root");
  std::vector<vesk_dss_record> records(2);
  records[0].signatureIndex = 0;
  records[0].certificate = testutil::opensslBase64(cert);
  records[1].signatureIndex = -1;
  records[1].certificate = testutil::opensslBase64(root);
  ASSERT_EQ(PDFAppendDSS(one.c_str(), dss.c_str(), records.data(), 2, 0), VESK_OK);
  expectUpdate(one, dss, cert.size() + root.size());
  EXPECT_EQ(testutil::validPdfSignatures(dss), 1);
  const std::vector<std::string> lines = testutil::dssLines(dss);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Certs " + testutil::opensslBase64(root)), lines.end());

  ASSERT_EQ(prepareRemote(dss, prepared), VESK_OK);
  expectUpdate(dss, prepared, 2 * VESK_REMOTE_CAPACITY);
  EXPECT_EQ(readFile(prepared + ".hash").size(), 32u);
}

TEST_P(PdfUpdates, FormFieldsAndAttachmentsAppendTheirOwnUpdates) {
  const std::string in = documentIn(dir, GetParam().qpdf);
  const std::string fields = dir.file("fields.pdf");
  writeFile(fields, readFile(in));
  std::vector<unsigned char> record(VESK_ELEMENT_RECORD_SIZE, 0);
  const int32_t box[] = {0, 0, 10, 10, 120, 14, 0, 10, 0, 0, 0};
  std::memcpy(record.data() + 4, "Bearbeiter", 10);
  std::memcpy(record.data() + 260, "Erika Mustermann", 16);
  std::memcpy(record.data() + 516, box, sizeof box);
  ASSERT_EQ(AddFormFields(fields.c_str(), record.data(), 1, 0, 40, 40, 200, 60), VESK_OK);
  expectUpdate(in, fields, 0);

  const std::string attached = dir.file("attached.pdf"), payload = dir.file("anlage.txt");
  writeFile(attached, readFile(fields));
  writeFile(payload, std::string(5000, 'A'));
  ASSERT_EQ(AttachFileToPDF(attached.c_str(), payload.c_str(), 0), VESK_OK);
  expectUpdate(fields, attached, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PdfUpdates,
    ::testing::Values(Layout{"object_streams", {"--object-streams=generate"}, true},
                      Layout{"linearized", {"--linearize"}, false},
                      Layout{"linearized_object_streams", {"--linearize", "--object-streams=generate"}, true},
                      Layout{"classic", {"--object-streams=disable"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- encrypted documents

// pdfsig's signature with the signer's key from an NSS database of its own.
int pdfsigSigns(const TempDir& dir, const std::string& in, const std::string& out) {
  const std::string db = "sql:" + dir.file("nss");
  if (!fileExists(dir.file("nss"))) {
    ::mkdir(dir.file("nss").c_str(), 0700);
    run({"certutil", "-N", "-d", db, "--empty-password"});
    testutil::openssl({"pkcs12", "-export", "-in", pkiPath("signer.pem"), "-inkey", pkiPath("signer.key"),
                       "-out", dir.file("s.p12"), "-passout", "pass:x"});
    run({"pk12util", "-i", dir.file("s.p12"), "-d", db, "-W", "x"});
  }
  std::string list;
  run({"certutil", "-L", "-d", db}, &list);
  std::smatch nick;
  static const std::regex line(R"(\n(.+?)\s+u,u,u)");
  if (!std::regex_search(list, nick, line)) return -1;
  return run({"pdfsig", "-nssdir", db, "-add-signature", "-nick", nick[1].str(), "-new-signature-field-name",
              "Freigabe", "-reason",
              "Gepr\xc3\xbc"
              "ft",
              in, out});
}

// Signature `n` as the reading family hands it out, verified by openssl cms over the signed bytes
// the family reads.
::testing::AssertionResult platformReadsAndOpensslVerifies(const std::string& pdf, int n) {
  int64_t blobLen = 0, cmsLen = 0;
  if (const int rc = GetSignatureBlob(pdf.c_str(), n, nullptr, &blobLen))
    return ::testing::AssertionFailure() << "GetSignatureBlob " << rc;
  if (const int rc = GetSignaturePKCS7(pdf.c_str(), n, nullptr, &cmsLen))
    return ::testing::AssertionFailure() << "GetSignaturePKCS7 " << rc;
  std::string blob(static_cast<size_t>(blobLen), '\0'), cms(static_cast<size_t>(cmsLen), '\0');
  GetSignatureBlob(pdf.c_str(), n, reinterpret_cast<unsigned char*>(blob.data()), &blobLen);
  GetSignaturePKCS7(pdf.c_str(), n, reinterpret_cast<unsigned char*>(cms.data()), &cmsLen);
  TempDir dir;
  writeFile(dir.file("blob"), blob);
  writeFile(dir.file("cms.der"), cms);
  // pdfsig's containers carry the signer's certificate alone.
  writeFile(dir.file("anchors.pem"), readFile(pkiPath("root.pem")) + readFile(pkiPath("inter.pem")));
  std::string out;
  const int rc =
      run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", dir.file("cms.der"), "-content",
           dir.file("blob"), "-CAfile", dir.file("anchors.pem"), "-purpose", "any", "-out", "/dev/null"},
          &out);
  if (rc != 0) return ::testing::AssertionFailure() << "openssl cms -verify fails over signature " << n;
  return ::testing::AssertionSuccess();
}

struct Encryption {
  const char* name;
  std::vector<std::string> qpdf;  // the arguments of --encrypt, up to "--"
};

class EncryptedPdf : public ::testing::TestWithParam<Encryption> {
 protected:
  std::string encrypted() {
    const std::string plain = documentIn(dir, {"--object-streams=disable"});
    std::vector<std::string> argv{"qpdf"};
    argv.insert(argv.end(), GetParam().qpdf.begin(), GetParam().qpdf.end());
    argv.push_back(plain);
    argv.push_back(dir.file("encrypted.pdf"));
    EXPECT_EQ(run(argv), 0);
    return dir.file("encrypted.pdf");
  }
  TempDir dir;
  PdfSigner signer;
};

TEST_P(EncryptedPdf, SignedByPdfsigReadAndVerifiedHere) {
  const std::string in = encrypted(), out = dir.file("pdfsig.pdf");
  ASSERT_EQ(pdfsigSigns(dir, in, out), 0);
  // pdfsig: valid, total.
  const std::vector<Verdict> verdicts = pdfsigVerdicts(out);
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_TRUE(verdicts[0].valid);
  ASSERT_EQ(GetNumSignature(out.c_str()), 1);
  EXPECT_TRUE(platformReadsAndOpensslVerifies(out, 0));
  // pdfsig's literal strings, decrypted (ISO-8859-1 as the family gives texts).
  EXPECT_EQ(testutil::signatureEntry(out, 0, "REASON"),
            "Gepr\xfc"
            "ft");
  EXPECT_EQ(testutil::signatureEntry(out, 0, "NAME"), "Max M\xfcller");
}

TEST_P(EncryptedPdf, SignedHereTwiceWithTheDocumentsOwnKey) {
  const std::string in = encrypted(), one = dir.file("one.pdf"), two = dir.file("two.pdf");
  ASSERT_EQ(signer.sign(in, one), VESK_OK);
  expectUpdate(in, one, reservation(one));
  ASSERT_EQ(signer.sign(one, two), VESK_OK);
  expectUpdate(one, two, reservation(two));
  // The new strings are encrypted: the signing time is nowhere in clear, yet qpdf reads it back.
  const std::string update = readFile(two).substr(readFile(in).size());
  EXPECT_EQ(update.find("D:20260101120000"), std::string::npos);
  std::string json;
  run({"qpdf", "--json", "--json-key=acroform", two}, &json);
  EXPECT_NE(json.find("\"Signature2\""), std::string::npos) << json;
  expectFirstOfTwoPartialSecondTotal(two);
  ASSERT_EQ(GetNumSignature(two.c_str()), 2);
  EXPECT_TRUE(platformReadsAndOpensslVerifies(two, 0));
  EXPECT_TRUE(platformReadsAndOpensslVerifies(two, 1));
  // The texts come back as they went in (AES strings without their padding).
  EXPECT_EQ(testutil::signatureEntry(two, 1, "REASON"), "Freigabe");
  EXPECT_EQ(testutil::signatureEntry(two, 1, "DATE"), "D:20260101120000+01'00'");
}

TEST_P(EncryptedPdf, StoreRemotePreparationAndAttachmentWithTheDocumentsOwnKey) {
  const std::string in = encrypted(), one = dir.file("one.pdf"), dss = dir.file("dss.pdf"),
                    again = dir.file("again.pdf"), prepared = dir.file("prepared.pdf");
  ASSERT_EQ(signer.sign(in, one), VESK_OK);
  const std::string root = testutil::opensslBase64(pkiDer("root"));
  std::vector<vesk_dss_record> records(1);
  records[0].signatureIndex = 0;
  records[0].certificate = root;
  ASSERT_EQ(PDFAppendDSS(one.c_str(), dss.c_str(), records.data(), 1, 0), VESK_OK);
  expectUpdate(one, dss, pkiDer("root").size());
  EXPECT_EQ(testutil::validPdfSignatures(dss), 1);
  // qpdf reads the store decrypted; the same certificate again finds the stream already there.
  ASSERT_EQ(PDFAppendDSS(dss.c_str(), again.c_str(), records.data(), 1, 0), VESK_OK);
  const std::vector<std::string> lines = testutil::dssLines(again);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Certs " + root), 1);

  ASSERT_EQ(prepareRemote(again, prepared), VESK_OK);
  expectUpdate(again, prepared, 2 * VESK_REMOTE_CAPACITY);

  const std::string attached = dir.file("attached.pdf"), payload = dir.file("anlage.txt");
  writeFile(attached, readFile(one));
  writeFile(payload, "Anlage zum Vertrag");
  ASSERT_EQ(AttachFileToPDF(attached.c_str(), payload.c_str(), 0), VESK_OK);
  expectUpdate(one, attached, 0);
  EXPECT_EQ(AttachFileToPDF(attached.c_str(), payload.c_str(), 0), VESK_PDFUTIL_E_EXISTS);
  std::string listing;
  run({"pdfdetach", "-list", attached}, &listing);
  EXPECT_NE(listing.find("anlage.txt"), std::string::npos) << listing;
}

INSTANTIATE_TEST_SUITE_P(
    Methods, EncryptedPdf,
    ::testing::Values(Encryption{"aes256", {"--encrypt", "", "eigentuemer", "256", "--"}},
                      Encryption{"aes128", {"--encrypt", "", "eigentuemer", "128", "--use-aes=y", "--"}},
                      Encryption{"rc4_128",
                                 {"--allow-weak-crypto", "--encrypt", "", "eigentuemer", "128", "--use-aes=n",
                                  "--"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A document that needs a user password, or one encrypted for certificate holders (the
// public-key security handler, under each sub-filter and key method), is refused by every call
// that reads it with its own code, whatever the call's code for a damaged input, and nothing is
// written.
struct LockedCase {
  const char* name;
  const char* file;  // of keptCertEncryptedPdf
  int code;
};

class LockedPdf : public ::testing::TestWithParam<LockedCase> {
 protected:
  TempDir dir;
  PdfSigner signer;
};

TEST_P(LockedPdf, EveryCallGivesItsOwnCodeAndWritesNothing) {
  const LockedCase& c = GetParam();
  const std::string kept = testutil::keptCertEncryptedPdf(c.file);
  ASSERT_FALSE(kept.empty());
  const std::string in = dir.file("locked.pdf");
  writeFile(in, readFile(kept));
  const std::string before = readFile(in);

  EXPECT_EQ(GetNumSignature(in.c_str()), c.code);
  int len = 0;
  int64_t bytes = 0;
  EXPECT_EQ(GetSignatureField(in.c_str(), 0, "REASON", nullptr, &len), c.code);
  EXPECT_EQ(GetSignatureFieldUTF8(in.c_str(), 0, "NAME", nullptr, &len), c.code);
  EXPECT_EQ(GetSignatureBlob(in.c_str(), 0, nullptr, &bytes), c.code);
  EXPECT_EQ(GetSignaturePKCS7(in.c_str(), 0, nullptr, &bytes), c.code);
  EXPECT_EQ(GetSignaturePKCS1Cert(in.c_str(), 0, 0, nullptr, &bytes), c.code);
  // Validation data for a signature of the document reads its signatures first.
  std::vector<vesk_dss_record> records(1);
  records[0].signatureIndex = 0;
  records[0].certificate = testutil::opensslBase64(pkiDer("root"));
  EXPECT_EQ(PDFAppendDSS(in.c_str(), dir.file("dss.pdf").c_str(), records.data(), 1, 0), c.code);
  EXPECT_FALSE(fileExists(dir.file("dss.pdf")));

  for (const WriteRoad& road : testutil::writeRoads()) {
    SCOPED_TRACE(road.name);
    const std::string out = road.output == RoadOutput::Nothing ? std::string() : dir.file("out.pdf");
    if (road.output == RoadOutput::InPlace) writeFile(out, before);
    EXPECT_EQ(road.call(signer, dir, in, out), c.code);
    if (road.output == RoadOutput::InPlace) {
      EXPECT_TRUE(readFile(out) == before) << "the document changed";
      std::filesystem::remove(out);
    }
    EXPECT_TRUE(readFile(in) == before) << "the input changed";
    for (const char* name : {"out.pdf", "out.pdf.hash", "out.pdf.signer"})
      EXPECT_FALSE(fileExists(dir.file(name))) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Encryption, LockedPdf,
    ::testing::Values(LockedCase{"user_password", "locked.pdf", VESK_PDF_E_PASSWORD},
                      LockedCase{"s4_rc4", "s4-rc4.pdf", VESK_PDF_E_CERT_ENCRYPTED},
                      LockedCase{"s5_aes128", "s5-aes128.pdf", VESK_PDF_E_CERT_ENCRYPTED},
                      LockedCase{"s5_aes256", "s5-aes256.pdf", VESK_PDF_E_CERT_ENCRYPTED},
                      LockedCase{"s5_own_filter_name", "s5-own-filter.pdf", VESK_PDF_E_CERT_ENCRYPTED}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- leading bytes

class LeadingBytes : public ::testing::TestWithParam<Layout> {
 protected:
  TempDir dir;
  PdfSigner signer;
};

TEST_P(LeadingBytes, HeaderWithinTheFirstKilobyteIsReadAndSigned) {
  const std::string in = dir.file("prefixed.pdf"), one = dir.file("one.pdf"), two = dir.file("two.pdf");
  writeFile(in, std::string(199, 'x') + "\n" + readFile(documentIn(dir, GetParam().qpdf)));
  ASSERT_TRUE(qpdfClean(in));
  EXPECT_EQ(GetNumSignature(in.c_str()), 0);
  ASSERT_EQ(signer.sign(in, one), VESK_OK);
  expectUpdate(in, one, reservation(one));
  ASSERT_EQ(signer.sign(one, two), VESK_OK);
  expectUpdate(one, two, reservation(two));
  EXPECT_EQ(readFile(two).compare(0, 200, std::string(199, 'x') + "\n"), 0);
  // pdfsig counts byte ranges from the file's first byte, as the signatures do.
  expectFirstOfTwoPartialSecondTotal(two);
  ASSERT_EQ(GetNumSignature(two.c_str()), 2);
  const auto ranges = testutil::byteRangesOf(readFile(two));
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[1][0], 0);
  EXPECT_EQ(ranges[1][2] + ranges[1][3], static_cast<int64_t>(readFile(two).size()));
  EXPECT_TRUE(platformReadsAndOpensslVerifies(two, 0));
  EXPECT_TRUE(platformReadsAndOpensslVerifies(two, 1));
}

INSTANTIATE_TEST_SUITE_P(Layouts, LeadingBytes,
                         ::testing::Values(Layout{"classic", {"--object-streams=disable"}, false},
                                           Layout{"object_streams", {"--object-streams=generate"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Readers look no further than the first kilobyte for the header; neither does the platform.
TEST(LeadingBytesBeyondAKilobyte, AreNoPdf) {
  TempDir dir;
  PdfSigner signer;
  const std::string in = dir.file("far.pdf");
  writeFile(in, std::string(1100, 'x') + "\n" + readFile(documentIn(dir, {})));
  EXPECT_EQ(GetNumSignature(in.c_str()), VESK_PDF_E_NOT_PDF);
  EXPECT_EQ(signer.sign(in, dir.file("out.pdf")), VESK_SIGN_E_INPUT);
  EXPECT_FALSE(fileExists(dir.file("out.pdf")));
}

// ---------------------------------------------------------------- outputs cut short

// The names in `folder`, sorted, one per line.
std::string outputNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names) out += name + "\n";
  return out;
}

std::vector<WriteRoad> writingRoads() {
  std::vector<WriteRoad> roads;
  for (const WriteRoad& road : testutil::writeRoads())
    if (road.output != RoadOutput::Nothing) roads.push_back(road);
  return roads;
}

class WritingRoads : public ::testing::TestWithParam<WriteRoad> {
 protected:
  // The road's output in a folder of its own: `in` itself, copied there first, for a road that
  // writes into its input. The call's code, in a child process that may write no file beyond
  // `limit` bytes (RLIMIT_FSIZE; SIGXFSZ ignored, so a write past it fails as on a full disk).
  std::optional<long> call(const std::string& in, size_t limit = RLIM_INFINITY) {
    std::filesystem::remove_all(outputs.path());
    std::filesystem::create_directory(outputs.path());
    if (inPlace()) writeFile(out(), readFile(in));
    return testutil::resultInChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit bound{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      if (setrlimit(RLIMIT_FSIZE, &bound) != 0) return -1L;
      return long{GetParam().call(signer, inputs, in, out())};
    });
  }
  bool inPlace() const { return GetParam().output == RoadOutput::InPlace; }
  std::string out() const { return outputs.file("out.pdf"); }
  // What a call that fails leaves: no output, or its input as it was.
  void expectNothingWritten(const std::string& in) {
    EXPECT_EQ(outputNames(outputs.path()), inPlace() ? "out.pdf\n" : "");
    if (inPlace()) {
      EXPECT_TRUE(readFile(out()) == readFile(in)) << "the input changed";
    }
  }

  TempDir inputs, outputs;
  PdfSigner signer;
};

// An output the file system cuts short, in the copy of the input's bytes or by its very last byte,
// is the output's fault however little was left to write: the road answers its code for an output
// it cannot write, and leaves no output (its input as it was) and nothing beside it.
TEST_P(WritingRoads, AnOutputCutShortIsTheOutputsFault) {
  const std::string in = documentIn(inputs, {});
  ASSERT_EQ(call(in), std::optional<long>(VESK_OK));
  const size_t input = readFile(in).size(), whole = readFile(out()).size();
  ASSERT_GT(whole, input);
  for (const size_t limit : {input / 2, whole - 1}) {
    SCOPED_TRACE("files of " + std::to_string(limit) + " bytes at most, " + std::to_string(whole) +
                 " written");
    EXPECT_EQ(call(in, limit), std::optional<long>(GetParam().unwritable));
    expectNothingWritten(in);
  }
}

// A document whose catalog, which every road changes, carries a stream whose /Length names no
// object (999, above the numbers the update gives its own objects): PoDoFo cannot write the catalog
// again, and throws as for a file it cannot write. That is the input's damage, not the output's.
TEST_P(WritingRoads, ACatalogThatDoesNotReadIsTheInputsFault) {
  const std::string content = "BT /F1 24 Tf 72 760 Td (Seite) Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Length 999 0 R >>\nstream\n" + content + "\nendstream",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  std::string pdf = "%PDF-1.7\n", table;
  for (size_t i = 0; i < objects.size(); ++i) {
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    table += entry;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n" + table +
         "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  const std::string in = inputs.file("catalog.pdf");
  writeFile(in, pdf);
  EXPECT_EQ(call(in), std::optional<long>(GetParam().damaged));
  expectNothingWritten(in);
}

INSTANTIATE_TEST_SUITE_P(Roads, WritingRoads, ::testing::ValuesIn(writingRoads()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
