// Deeply nested objects on every road that parses a PDF besides verification: signing, remote
// preparation, the document security store, form fields, attachments, the signature-position
// search and collections. The documents are pdfsig1.pdf with an update of tests/pki/nest-pdf.py.
// 100 levels are read as before; deeper objects (of the file, of an object stream, of a page's
// content) are refused as the road refuses a damaged document, wherever the cross-reference data
// places them.

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>
#include <vesk/signing.h>

#include "support/OpenSslBase64.h"
#include "support/PdfSigner.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using testutil::PdfSigner;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

struct NestingCase {
  const char* where;
  const char* kind;
  int depth;
};

std::string nestingCaseName(const ::testing::TestParamInfo<NestingCase>& info) {
  return testutil::caseName(std::string(info.param.where) + " " + info.param.kind + " " +
                            std::to_string(info.param.depth));
}

std::string nestedCopy(const TempDir& dir, const NestingCase& c) {
  return testutil::nestedPdf(testutil::pdfPath("pdfsig1.pdf"), dir.file("nested.pdf"), c.where, c.kind,
                             c.depth);
}

class NestedSigning : public ::testing::TestWithParam<NestingCase> {
 protected:
  TempDir dir;
  PdfSigner signer;
};

// Signed at 100 levels, pdfsig finds both signatures valid; deeper, the input is refused.
TEST_P(NestedSigning, SignsOrRefusesTheInput) {
  const std::string in = nestedCopy(dir, GetParam());
  ASSERT_FALSE(in.empty());
  const std::string out = dir.file("signed.pdf");
  if (GetParam().depth <= 100) {
    ASSERT_EQ(signer.sign(in, out), VESK_OK);
    EXPECT_EQ(testutil::validPdfSignatures(out), 2);
  } else {
    EXPECT_EQ(signer.sign(in, out), VESK_SIGN_E_INPUT);
  }
}

std::vector<NestingCase> nestingCases() {
  std::vector<NestingCase> cases;
  for (const char* where : {"sig", "page", "trailer", "objstm"})
    for (const char* kind : {"dict", "array"})
      for (int depth : {100, 1000, 20000, 100000}) cases.push_back({where, kind, depth});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Depths, NestedSigning, ::testing::ValuesIn(nestingCases()), nestingCaseName);

// ---- the other roads, more briefly: a nested page, in the file and in an object stream

struct Road {
  const char* name;
  std::function<int(const TempDir&, const std::string&)> call;
  int accepted;  // the code at 100 levels
  int refused;   // the code deeper
};

std::vector<Road> roads() {
  return {
      {"remote_prepare",
       [](const TempDir& dir, const std::string& in) {
         uint32_t capacity = 0;
         return SignPDFDocument_RidiDiz_Step1(in.c_str(), dir.file("prepared.pdf").c_str(), 0, 0, 0, 0, 0, 0,
                                              0, 0, "Freigabe", "Berlin", "Erika", "D:20260101120000Z", 0, 1,
                                              &capacity, nullptr, 0, 0, 0, nullptr, 0, 0);
       },
       VESK_OK, VESK_SIGN_E_INPUT},
      {"dss_append",
       [](const TempDir& dir, const std::string& in) {
         std::vector<vesk_dss_record> records(1);
         records[0].signatureIndex = -1;
         records[0].certificate = testutil::opensslBase64(testutil::pkiDer("root"));
         return PDFAppendDSS(in.c_str(), dir.file("dss.pdf").c_str(), records.data(), 1, 0);
       },
       VESK_OK, VESK_SIGN_E_INPUT},
      {"form_fields",
       [](const TempDir&, const std::string& in) {
         std::vector<unsigned char> record(VESK_ELEMENT_RECORD_SIZE, 0);
         const int32_t box[] = {0, 0, 10, 10, 120, 14, 0, 10, 0, 0, 0};
         std::memcpy(record.data() + 4, "Bearbeiter", 10);
         std::memcpy(record.data() + 260, "Erika", 5);
         std::memcpy(record.data() + 516, box, sizeof box);
         return AddFormFields(in.c_str(), record.data(), 1, 0, 40, 40, 200, 60);
       },
       VESK_OK, VESK_SIGN_E_INPUT},
      {"attachment",
       [](const TempDir& dir, const std::string& in) {
         writeFile(dir.file("anlage.txt"), "Anlage");
         return AttachFileToPDF(in.c_str(), dir.file("anlage.txt").c_str(), 0);
       },
       VESK_OK, VESK_PDF_E_DAMAGED},
      {"position_search",
       [](const TempDir&, const std::string& in) {
         vesk_sig_pos positions[1];
         int count = 1;
         return SearchSigPos_PDFDocument(in.c_str(), &count, positions, "Test document");
       },
       0, VESK_PDF_E_DAMAGED},
      {"collection",
       [](const TempDir& dir, const std::string& in) {
         writeFile(dir.file("anlage.txt"), "Anlage");
         return CreatePdfCollection(dir.file("collection.pdf").c_str(), in.c_str(),
                                    dir.file("anlage.txt").c_str(), "Mappe", "", "", "", "", 0, 1);
       },
       VESK_OK, VESK_PDF_E_DAMAGED},
      {"signature_count", [](const TempDir&, const std::string& in) { return GetNumSignature(in.c_str()); },
       1, VESK_PDF_E_DAMAGED},
  };
}

class NestedRoads : public ::testing::TestWithParam<const char*> {};

TEST_P(NestedRoads, EachRoadReadsOrRefuses) {
  for (const Road& road : roads()) {
    for (int depth : {100, 20000}) {
      SCOPED_TRACE(std::string(road.name) + " at " + std::to_string(depth));
      TempDir dir;
      const std::string in = nestedCopy(dir, {GetParam(), "dict", depth});
      ASSERT_FALSE(in.empty());
      EXPECT_EQ(road.call(dir, in), depth <= 100 ? road.accepted : road.refused);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Places, NestedRoads, ::testing::Values("page", "objstm"),
                         [](const auto& info) { return std::string(info.param); });

// In an encrypted document the objects of an object stream are read as PoDoFo reads them: its
// body decrypted, then decoded. qpdf writes them (keeping up to 500 levels).
TEST(NestedEncrypted, ObjectStreamIsDecryptedAndScanned) {
  for (const std::vector<std::string>& method :
       {std::vector<std::string>{"256"}, std::vector<std::string>{"128", "--use-aes=n"}}) {
    for (int depth : {100, 200}) {
      SCOPED_TRACE(method.front() + " " + std::to_string(depth));
      TempDir dir;
      const std::string nested =
          testutil::nestedPdf(testutil::pdfPath("base.pdf"), dir.file("nested.pdf"), "page", "dict", depth);
      ASSERT_FALSE(nested.empty());
      std::vector<std::string> argv{"qpdf", "--allow-weak-crypto", "--encrypt", "", ""};
      argv.insert(argv.end(), method.begin(), method.end());
      argv.insert(argv.end(), {"--", "--object-streams=generate", nested, dir.file("encrypted.pdf")});
      ASSERT_EQ(testutil::run(argv), 0);
      ASSERT_EQ(readFile(dir.file("encrypted.pdf")).find("<</A"), std::string::npos);
      EXPECT_EQ(GetNumSignature(dir.file("encrypted.pdf").c_str()), depth <= 100 ? 0 : VESK_PDF_E_DAMAGED);
    }
  }
}

// ---- content streams and objects placed where the scan cannot see them

// A one-page document whose content marks its text with a property list nested `depth` levels.
std::string nestedContent(const TempDir& dir, int depth, bool array) {
  std::string nest = "1";
  for (int i = 0; i < depth; ++i) nest = array ? "[" + nest + "]" : "<</A " + nest + ">>";
  const std::string content =
      "/OC " + (array ? "<</P " + nest + ">>" : nest) + " BDC BT /F1 24 Tf 72 760 Td (Gefunden) Tj ET EMC\n";
  writeFile(
      dir.file("rough.pdf"),
      "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >> endobj\n"
      "4 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
      "5 0 obj << /Length " +
          std::to_string(content.size()) + " >> stream\n" + content +
          "endstream endobj\ntrailer << /Root 1 0 R /Size 6 >>\n%%EOF\n");
  const int rc =
      testutil::run({"qpdf", "--compress-streams=y", dir.file("rough.pdf"), dir.file("content.pdf")});
  EXPECT_TRUE(rc == 0 || rc == 3);
  return dir.file("content.pdf");
}

TEST(NestedContent, SearchFindsTheTextOrRefusesTheDocument) {
  for (bool array : {false, true}) {
    for (int depth : {100, 20000}) {
      SCOPED_TRACE((array ? "array " : "dict ") + std::to_string(depth));
      TempDir dir;
      const std::string pdf = nestedContent(dir, depth, array);
      vesk_sig_pos positions[1];
      int count = 1;
      EXPECT_EQ(SearchSigPos_PDFDocument(pdf.c_str(), &count, positions, "Gefunden"),
                depth <= 100 ? 0 : VESK_PDF_E_DAMAGED);
      EXPECT_EQ(count, depth <= 100 ? 1 : 0);
    }
  }
}

// The page the cross-reference table places behind a "%" is parsed when the document is opened,
// as every listed object is, so it is refused as the same page in its ordinary place is.
TEST(HiddenNesting, ObjectInsideACommentIsRefusedAsInItsPlace) {
  TempDir dir;
  const std::string in =
      testutil::nestedPdf(testutil::pdfPath("pdfsig1.pdf"), dir.file("in.pdf"), "comment", "dict", 20000);
  ASSERT_FALSE(in.empty());
  vesk_sig_pos positions[1];
  int count = 1;
  EXPECT_EQ(SearchSigPos_PDFDocument(in.c_str(), &count, positions, "Test document"), VESK_PDF_E_DAMAGED);
  PdfSigner signer;
  EXPECT_EQ(signer.sign(in, dir.file("signed.pdf")), VESK_SIGN_E_INPUT);
}

// An object stream's object is read from where its offset points, as PoDoFo reads it, even when
// that lies inside a string of the stream: flat it is read, nested too deep it is refused.
TEST(HiddenNesting, ObjectStreamOffsetInsideAString) {
  TempDir dir;
  for (int depth : {0, 20000}) {
    const std::string in = testutil::nestedPdf(testutil::pdfPath("pdfsig1.pdf"), dir.file("in.pdf"),
                                               "objstm-string", "dict", depth);
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(GetNumSignature(in.c_str()), depth == 0 ? 1 : VESK_PDF_E_DAMAGED) << depth;
  }
}

}  // namespace
