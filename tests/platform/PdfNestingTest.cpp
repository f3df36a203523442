// Deeply nested objects on every road that parses a PDF: counting signatures, signing, remote
// preparation, the document security store, form fields, attachments, the signature-position
// search and collections. The documents are podofo.pdf (base.pdf signed by podofosign; base.pdf,
// unsigned, for the encrypted placements) with an update of tests/pki/nest-pdf.py that writes the
// nested object into each place where PoDoFo may parse it: the signature dictionary, the page, the
// trailer, an object stream, and places only a reader that follows the cross-reference data finds
// (behind a "%", inside a string or another object's stream, behind /XRefStm, encrypted with the
// document's key). Up to 100 levels each road answers as for the flat page. Deeper, what decides
// is whether the road parses the object, never where it lies nor how long the update is: an
// object is parsed only by a road that uses it (the page, or the signature dictionary; every road
// that writes reads both, the signatures as verification does), whether it stands in the file or
// in an object stream, encrypted or not, and refuses only that road's call; the trailer is read
// when the document is opened, and refuses every road. Object streams that inflate beyond the
// platform's limit are refused alike where an object of theirs is used, and ones that nothing
// lists are never inflated.

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>
#include <vesk/signing.h>

#include "support/OpenSslBase64.h"
#include "support/PdfSigner.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

using testutil::PdfSigner;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

constexpr int kReadDepth = 100;  // read as the flat document; beyond it, parsing the object is refused

using testutil::nestRefusedBeyond;
using testutil::NestUses;

constexpr NestUses kCounting{false, true};
constexpr NestUses kSigning{true, true};

std::string baseOf(const std::string& where) { return testutil::pdfPath(testutil::nestInputName(where)); }

// The document, made once for every test program that shares the fixture cache; a road that
// changes its input gets a copy.
std::string placedPdf(const std::string& where, const std::string& kind, int depth) {
  return testutil::keptNestedPdf(baseOf(where), where, kind, depth);
}

// The flat ordinary placement over the same input, with /Nest 1.
std::string flatOf(const std::string& where) {
  return testutil::keptNestedPdf(baseOf(where), testutil::flatNestPlace(where), "dict", 0);
}

std::string copyOf(const TempDir& dir, const std::string& file) {
  const std::string copy = dir.file("in.pdf");
  writeFile(copy, readFile(file));
  return copy;
}

std::string placeName(const ::testing::TestParamInfo<const char*>& info) {
  return testutil::caseName(info.param);
}

class NestedPlacement : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir;
  PdfSigner signer;
};

// Counted and signed as the flat document up to 100 levels (pdfsig finds the same signatures valid
// in what was signed); deeper, counting says damaged and signing refuses the input where each
// parses the nested object, and answers as for the flat document where it does not.
TEST_P(NestedPlacement, CountsAndSignsOrRefuses) {
  const std::string where = GetParam();
  const std::string flat = flatOf(where);
  ASSERT_FALSE(flat.empty());
  const int flatCount = GetNumSignature(flat.c_str());
  ASSERT_EQ(flatCount, testutil::encryptedNestPlace(where) ? 0 : 1);
  ASSERT_EQ(signer.sign(flat, dir.file("flat-signed.pdf")), VESK_OK);
  const int flatValid = testutil::validPdfSignatures(dir.file("flat-signed.pdf"));
  ASSERT_EQ(flatValid, flatCount + 1);
  for (const auto& [kind, depth] : testutil::kNestCases) {
    SCOPED_TRACE(std::string(kind) + " " + std::to_string(depth));
    const std::string in = placedPdf(where, kind, depth);
    ASSERT_FALSE(in.empty());
    const std::string out = dir.file("signed.pdf");
    std::filesystem::remove(out);
    const bool readable = depth <= kReadDepth;
    EXPECT_EQ(testutil::signaturesRead(in),
              readable || !nestRefusedBeyond(where, kCounting) ? flatCount : VESK_PDF_E_DAMAGED);
    const int signedCode =
        static_cast<int>(testutil::onSmallStack([&] { return long{signer.sign(in, out)}; }));
    if (readable || !nestRefusedBeyond(where, kSigning)) {
      EXPECT_EQ(signedCode, VESK_OK);
      // At up to 100 levels pdfsig reads what was signed as the flat document; deeper, it reads the
      // signatures of what was signed whatever it makes of the object nothing signed used.
      if (signedCode == VESK_OK && readable) {
        EXPECT_EQ(testutil::validPdfSignatures(out), flatValid);
      }
    } else {
      EXPECT_EQ(signedCode, VESK_SIGN_E_INPUT);
    }
  }
}

// Where PoDoFo takes the trailer from once depended on the bytes near the end of the file: the
// same placement behind 2,000 bytes of comment answers alike.
TEST_P(NestedPlacement, AnswersAsItsPaddedTwin) {
  const std::string where = GetParam();
  for (int depth : {kReadDepth, 1000}) {
    SCOPED_TRACE(depth);
    const std::string small = placedPdf(where, "dict", depth);
    const std::string padded = testutil::keptPaddedNestedPdf(baseOf(where), where, "dict", depth, 2000);
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(padded.empty());
    EXPECT_EQ(testutil::signaturesRead(small), testutil::signaturesRead(padded));
    EXPECT_EQ(signer.sign(small, dir.file("small.pdf")), signer.sign(padded, dir.file("padded.pdf")));
  }
}

INSTANTIATE_TEST_SUITE_P(Places, NestedPlacement, ::testing::ValuesIn(testutil::kNestPlaces), placeName);

// ---- the other roads, more briefly: a nested dictionary at 100 and 20,000 levels in each place

struct Road {
  const char* name;
  std::function<int(const TempDir&, const std::string&)> call;
  int refused;  // the code beyond the bound, where it parses the object
  NestUses uses;
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

std::vector<Road> roads() {
  return {
      {"remote_prepare",
       [](const TempDir& dir, const std::string& in) {
         uint32_t capacity = 0;
         return SignPDFDocument_RidiDiz_Step1(in.c_str(), dir.file("prepared.pdf").c_str(), 0, 0, 0, 0, 0, 0,
                                              0, 0, "Freigabe", "Berlin", "Erika", "D:20260101120000Z", 0, 1,
                                              &capacity, nullptr, 0, 0, 0, nullptr, 0, 0);
       },
       VESK_SIGN_E_INPUT,
       {true, true}},
      {"dss_append",
       [](const TempDir& dir, const std::string& in) {
         std::vector<vesk_dss_record> records(1);
         records[0].signatureIndex = -1;
         records[0].certificate = testutil::opensslBase64(testutil::pkiDer("root"));
         return PDFAppendDSS(in.c_str(), dir.file("dss.pdf").c_str(), records.data(), 1, 0);
       },
       VESK_SIGN_E_INPUT,
       {true, true}},
      {"form_fields",
       [](const TempDir&, const std::string& in) {
         std::vector<unsigned char> record(VESK_ELEMENT_RECORD_SIZE, 0);
         const int32_t box[] = {0, 0, 10, 10, 120, 14, 0, 10, 0, 0, 0};
         std::memcpy(record.data() + 4, "Bearbeiter", 10);
         std::memcpy(record.data() + 260, "Erika", 5);
         std::memcpy(record.data() + 516, box, sizeof box);
         return AddFormFields(in.c_str(), record.data(), 1, 0, 40, 40, 200, 60);
       },
       VESK_SIGN_E_INPUT,
       {true, true}},
      {"attachment",
       [](const TempDir& dir, const std::string& in) {
         writeFile(dir.file("anlage.txt"), "Anlage");
         return AttachFileToPDF(in.c_str(), dir.file("anlage.txt").c_str(), 0);
       },
       VESK_PDF_E_DAMAGED,
       {true, true}},
      {"position_search",
       [](const TempDir&, const std::string& in) {
         vesk_sig_pos positions[1];
         int count = 1;
         return SearchSigPos_PDFDocument(in.c_str(), &count, positions, "Test document");
       },
       VESK_PDF_E_DAMAGED,
       {true, false}},
      {"collection",
       [](const TempDir& dir, const std::string& in) {
         writeFile(dir.file("anlage.txt"), "Anlage");
         return CreatePdfCollection(dir.file("collection.pdf").c_str(), in.c_str(),
                                    dir.file("anlage.txt").c_str(), "Mappe", "", "", "", "", 0, 1);
       },
       VESK_PDF_E_DAMAGED,
       {true, true}},
      {"signature_count", [](const TempDir&, const std::string& in) { return testutil::signaturesRead(in); },
       VESK_PDF_E_DAMAGED, kCounting},
  };
}

class NestedRoads : public ::testing::TestWithParam<Road> {};

// The road answers at 100 levels in every place as it answers for the flat document over the same
// input; at 20,000 it refuses where it parses the object, and answers as for the flat document
// where it does not.
TEST_P(NestedRoads, ReadsOrRefusesInEveryPlace) {
  const Road& road = GetParam();
  std::map<std::string, int> flatAnswers;  // by the flat document
  for (const char* where : testutil::kNestPlaces) {
    const std::string flat = flatOf(where);
    ASSERT_FALSE(flat.empty());
    if (flatAnswers.find(flat) == flatAnswers.end()) {
      TempDir dir;
      flatAnswers[flat] = road.call(dir, copyOf(dir, flat));
    }
    for (int depth : {kReadDepth, 20000}) {
      SCOPED_TRACE(std::string(where) + " at " + std::to_string(depth));
      TempDir dir;
      const std::string in = placedPdf(where, "dict", depth);
      ASSERT_FALSE(in.empty());
      const bool refused = depth > kReadDepth && nestRefusedBeyond(where, road.uses);
      const std::string copy = copyOf(dir, in);
      EXPECT_EQ(testutil::onSmallStack([&] { return long{road.call(dir, copy)}; }),
                refused ? road.refused : flatAnswers[flat]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, NestedRoads, ::testing::ValuesIn(roads()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- object streams that inflate to 64 MiB, 256 MiB and 1 GiB

class InflatingObjectStream : public ::testing::TestWithParam<int> {};

// Each call runs in a child process, which reports its peak resident set. An object stream is
// inflated only when one of its objects is used: counting and signing never use the one object of
// the stream, listed or not, and read and sign the document as without it, and so does a
// collection with the signed document as its cover, an update of it; a collection over an
// unsigned cover writes it anew, parses every object the cross-reference data lists, and refuses
// the listed stream beyond the platform's limit as a damaged document. The bound on memory is far
// above what each should take, and far below inflating.
TEST_P(InflatingObjectStream, IsRefusedOrLeftAlone) {
  constexpr long kMemoryBoundKiB = 400 * 1024;
  const int mib = GetParam();
  for (bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "listed" : "unlisted");
    const std::string in = testutil::keptBombPdf(testutil::pdfPath("pdfsig1.pdf"), mib, listed);
    const std::string unsignedIn = testutil::keptBombPdf(testutil::pdfPath("base.pdf"), mib, listed);
    ASSERT_FALSE(in.empty());
    ASSERT_FALSE(unsignedIn.empty());
    TempDir dir;
    PdfSigner signer;
    const std::string out = dir.file("signed.pdf");
    writeFile(dir.file("anlage.txt"), "Anlage");
    const testutil::ChildRun count = testutil::runInChild([&] { return long{GetNumSignature(in.c_str())}; });
    const testutil::ChildRun sign = testutil::runInChild([&] { return long{signer.sign(in, out)}; });
    const auto collection = [&](const std::string& cover) {
      return testutil::runInChild([&] {
        return long{CreatePdfCollection(dir.file("collection.pdf").c_str(), cover.c_str(),
                                        dir.file("anlage.txt").c_str(), "Mappe", "", "", "", "", 0, 1)};
      });
    };
    const testutil::ChildRun collect = collection(in);
    const testutil::ChildRun rewrite = collection(unsignedIn);
    for (const auto& [name, run] :
         {std::pair{"GetNumSignature", count}, std::pair{"signing", sign}, std::pair{"collection", collect},
          std::pair{"collection over an unsigned cover", rewrite}}) {
      std::printf("%d MiB %s, %s: peak resident set %ld MiB (%ld MiB at the call)%s\n", mib,
                  listed ? "listed" : "unlisted", name, run.peakKiB / 1024, run.startKiB / 1024,
                  run.ended ? "" : ", did not end");
      EXPECT_TRUE(run.ended) << name << ": signal " << run.signal;
      if (!testutil::kAddressSanitizer) {
        EXPECT_LT(run.peakKiB, kMemoryBoundKiB) << name;
      }
    }
    EXPECT_EQ(count.result, 1);
    EXPECT_EQ(sign.result, VESK_OK);
    EXPECT_EQ(testutil::validPdfSignatures(out), 2);
    EXPECT_EQ(collect.result, VESK_OK);
    EXPECT_EQ(rewrite.result, listed ? VESK_PDF_E_DAMAGED : VESK_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, InflatingObjectStream, ::testing::Values(64, 256, 1024),
                         [](const auto& info) { return std::to_string(info.param) + "MiB"; });

// In an encrypted document the objects of an object stream are read as PoDoFo reads them: its
// body decrypted, then decoded, then checked before any is parsed. qpdf writes them (keeping up to
// 500 levels). The page is read by signing, which refuses it beyond the bound.
TEST(NestedEncrypted, ObjectStreamIsDecryptedAndScanned) {
  PdfSigner signer;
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
      EXPECT_EQ(signer.sign(dir.file("encrypted.pdf"), dir.file("signed.pdf")),
                depth <= 100 ? VESK_OK : VESK_SIGN_E_INPUT);
    }
  }
}

// ---- content streams and objects placed where the scan cannot see them

// A one-page document whose content marks its text with a property list nested `depth` levels.
std::string nestedContent(const TempDir& dir, int depth, bool array) {
  // Built from both ends: wrapping the whole string at each level copies it 20,000 times.
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += array ? "[" : "<</A ";
    close += array ? "]" : ">>";
  }
  const std::string nest = open + "1" + close;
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

}  // namespace
