// Every writer that appends to a PDF, on the layouts real documents come in: object streams and
// cross-reference streams, linearized files, both together. Each update keeps the earlier bytes,
// holds only the objects it adds or changes, ends with a cross-reference section of the previous
// section's kind whose /Prev names that section, and grows the file by little more than what it
// adds; qpdf --check finds nothing, pdfsig judges every signature.

#include <vesk/pdfutil.h>
#include <vesk/signing.h>
#include <vesk/signsession.h>

#include "support/OpenSslBase64.h"
#include "support/PdfCheck.h"
#include "support/TestCms.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testutil::pkiDer;
using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// The key store's signer (no password) and the chain up to the root, for the plain family.
class Signer {
 public:
  Signer() {
    m_store.addKeyFile("signer.p12", testutil::keyFileOf("signer"));
    for (const char* name : {"inter", "root"}) m_chainDer.push_back(pkiDer(name));
    for (const std::string& d : m_chainDer)
      m_chain.push_back(
          {reinterpret_cast<const unsigned char*>(d.data()), static_cast<uint32_t>(d.size()), 0});
    m_session = OpenSignSession(0);
  }
  ~Signer() {
    if (m_session) CloseSignSession(m_session);
  }
  int sign(const std::string& in, const std::string& out) const {
    unsigned char token[VESK_TOKEN_CAPACITY];
    uint32_t tokenLen = 0;
    return SignPDFDocument2008(in.c_str(), out.c_str(), 0, "Freigabe", "Berlin", "Erika",
                               "D:20260101120000+01'00'", m_session, 1, m_chain.data(),
                               static_cast<int>(m_chain.size()), token, &tokenLen, 0);
  }

 private:
  testutil::ActiveKeyStore m_store;
  std::vector<std::string> m_chainDer;
  std::vector<vesk_chain_entry> m_chain;
  void* m_session = nullptr;
};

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
  Signer signer;
};

TEST_P(PdfUpdates, SignedOnceAndTwiceEachUpdateAddsOnlyTheSignature) {
  const std::string in = documentIn(dir, GetParam().qpdf);
  ASSERT_EQ(testutil::newestXrefSection(readFile(in)).stream, GetParam().streams);
  const std::string one = dir.file("one.pdf"), two = dir.file("two.pdf");
  ASSERT_EQ(signer.sign(in, one), VESK_OK);
  expectUpdate(in, one, reservation(one));
  ASSERT_EQ(signer.sign(one, two), VESK_OK);
  expectUpdate(one, two, reservation(two));
  // pdfsig: the first signature valid over its revision ("Not total document signed"), the
  // second valid over the whole file.
  const std::vector<Verdict> verdicts = pdfsigVerdicts(two);
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_TRUE(verdicts[0].valid);
  EXPECT_FALSE(verdicts[0].total);
  EXPECT_TRUE(verdicts[1].valid);
  EXPECT_TRUE(verdicts[1].total);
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

  uint32_t capacity = 0;
  ASSERT_EQ(SignPDFDocument_RidiDiz_Step1(dss.c_str(), prepared.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, "Freigabe",
                                          "Berlin", "Erika", "D:20260101120000Z", 0, 1, &capacity, nullptr, 0,
                                          0, 0, nullptr, 0, 0),
            VESK_OK);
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

}  // namespace
