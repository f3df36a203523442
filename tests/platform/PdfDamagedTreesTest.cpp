// Damaged object trees on every road that writes a PDF or looks its pages up: invisible and visible
// signing, the remote preparation, form fields, the document security store, attachments, a
// collection with the document as its cover and the position search. The documents are podofo.pdf
// with an update of tests/pki/tree-pdf.py that damages one tree: the page tree (kids that are no
// page, a page without /Type, a /Pages node without /Kids, a loop, /Count above the pages there
// are), the first page's /MediaBox (a reference to itself) and /Annots, the /EmbeddedFiles name
// tree (a loop, a chain 3,000 deep), the interactive form (/AcroForm naming no object, /Fields 5,
// fields whose kids name the next field twice, 2^40 paths through 40 fields).
// Each call runs in a child process, so that a crash or a call that never comes back fails its
// case. A road that uses the damaged tree answers with its code for a damaged input; one that does
// not succeeds, and what it wrote holds the signatures it should, qpdf finds nothing in it that it
// did not find in the input, and pdfsig finds a new signature valid.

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
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using testutil::PdfSigner;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// What a road looks up, and what a shape damages.
enum TreeUse : unsigned {
  kPageTree = 1,    // the page tree
  kWidgetPage = 2,  // a page to put a widget on: its /Annots, the form and its /Fields
  kNameTree = 4,    // the /EmbeddedFiles name tree
  kPageBox = 8,     // the page's /MediaBox, which places a visible box
};

// A tree without a page leaves a widget nowhere to go, and a search nothing to find; /Count is
// never what counts the pages.
unsigned treeHarm(const std::string& shape) {
  if (shape == "kids_empty") return kWidgetPage;
  if (shape == "count_above" || shape == "fields_shared") return 0;
  if (shape == "mediabox_self") return kPageBox;
  if (shape.rfind("kids_", 0) == 0 || shape.rfind("page", 0) == 0) return kPageTree;
  if (shape.rfind("annots_", 0) == 0 || shape == "acroform_missing" || shape == "fields_number")
    return kWidgetPage;
  if (shape.rfind("embedded_", 0) == 0) return kNameTree;
  return ~0u;
}

// What a road writes.
enum TreeOutput {
  kNothing,   // it answers only
  kUpdate,    // the input's bytes and an incremental update, into a new file
  kInPlace,   // an incremental update appended to its input (a copy of the document)
  kRewritten  // a document of its own
};

struct TreeRoad {
  const char* name;
  unsigned uses;
  int damaged;  // its code for a damaged input
  TreeOutput output;
  int signaturesAdded;  // by a call that succeeds
  bool signs;           // pdfsig finds the added signature valid
  // Reads `in`, writes `out` (its input again when in place; "" for a road that writes nothing).
  std::function<int(const PdfSigner&, const TempDir&, const std::string& in, const std::string& out)> call;
};

void PrintTo(const TreeRoad& road, std::ostream* out) { *out << road.name; }

// A read-only text field on `page` of `file`: the code of AddFormFields.
int addTreeField(const std::string& file, int page) {
  std::vector<unsigned char> record(VESK_ELEMENT_RECORD_SIZE, 0);
  const int32_t box[] = {page, 0, 10, 10, 120, 14, 0, 10, 0, 0, 0};
  std::memcpy(record.data() + 4, "Bearbeiter", 10);
  std::memcpy(record.data() + 260, "Erika", 5);
  std::memcpy(record.data() + 516, box, sizeof box);
  return AddFormFields(file.c_str(), record.data(), 1, 0, 40, 40, 200, 60);
}

// A visible signature of `in` on `page` into `out`: the code of SignPDFDocumentVisible2008.
int signTreeVisible(const PdfSigner& signer, const std::string& in, const std::string& out, int page) {
  unsigned char token[VESK_TOKEN_CAPACITY];
  uint32_t tokenLen = 0;
  return SignPDFDocumentVisible2008(in.c_str(), out.c_str(), page, 0, 40, 40, 200, 60, 0, 0, "Freigabe",
                                    "Berlin", "Erika", "D:20260101120000Z", signer.session(), 0, 0, nullptr,
                                    nullptr, 0, 1, signer.chain(), signer.chainSize(), token, &tokenLen, 0,
                                    0);
}

const TreeRoad kTreeRoads[] = {
    {"invisible_signing", kPageTree | kWidgetPage, VESK_SIGN_E_INPUT, kUpdate, 1, true,
     [](const PdfSigner& signer, const TempDir&, const std::string& in, const std::string& out) {
       return signer.sign(in, out);
     }},
    {"visible_signing", kPageTree | kWidgetPage | kPageBox, VESK_SIGN_E_INPUT, kUpdate, 1, true,
     [](const PdfSigner& signer, const TempDir&, const std::string& in, const std::string& out) {
       return signTreeVisible(signer, in, out, -1);
     }},
    {"remote_preparation", kPageTree | kWidgetPage | kPageBox, VESK_SIGN_E_INPUT, kUpdate, 1, false,
     [](const PdfSigner&, const TempDir&, const std::string& in, const std::string& out) {
       uint32_t capacity = 0;
       return SignPDFDocument_RidiDiz_Step1(in.c_str(), out.c_str(), -1, 0, 40, 40, 200, 60, 0, 0, "Freigabe",
                                            "Berlin", "Erika", "D:20260101120000Z", 0, 1, &capacity, nullptr,
                                            0, 0, 0, nullptr, 0, 0);
     }},
    {"form_fields", kPageTree | kWidgetPage | kPageBox, VESK_SIGN_E_INPUT, kInPlace, 0, false,
     [](const PdfSigner&, const TempDir&, const std::string&, const std::string& file) {
       return addTreeField(file, -1);
     }},
    {"dss", 0, VESK_SIGN_E_INPUT, kUpdate, 0, false,
     [](const PdfSigner&, const TempDir&, const std::string& in, const std::string& out) {
       std::vector<vesk_dss_record> records(1);
       records[0].signatureIndex = -1;
       records[0].certificate = testutil::opensslBase64(testutil::pkiDer("root"));
       return PDFAppendDSS(in.c_str(), out.c_str(), records.data(), 1, 0);
     }},
    {"attachment", kNameTree, VESK_PDF_E_DAMAGED, kInPlace, 0, false,
     [](const PdfSigner&, const TempDir& dir, const std::string&, const std::string& file) {
       writeFile(dir.file("anlage.txt"), "Anlage");
       return AttachFileToPDF(file.c_str(), dir.file("anlage.txt").c_str(), 0);
     }},
    {"collection", kNameTree, VESK_PDF_E_DAMAGED, kRewritten, 0, false,
     [](const PdfSigner&, const TempDir& dir, const std::string& in, const std::string& out) {
       writeFile(dir.file("anlage.txt"), "Anlage");
       return CreatePdfCollection(out.c_str(), in.c_str(), dir.file("anlage.txt").c_str(), "Mappe", "", "",
                                  "", "", 0, 1);
     }},
    {"position_search", kPageTree, VESK_PDF_E_DAMAGED, kNothing, 0, false,
     [](const PdfSigner&, const TempDir&, const std::string& in, const std::string&) {
       vesk_sig_pos positions[1];
       int count = 1;
       return SearchSigPos_PDFDocument(in.c_str(), &count, positions, "Test document");
     }},
};

class PdfDamagedTrees : public ::testing::TestWithParam<std::tuple<TreeRoad, const char*>> {
 protected:
  TempDir dir;
  PdfSigner signer;
};

TEST_P(PdfDamagedTrees, RefusedWhereUsedWrittenWellWhereNot) {
  const TreeRoad& road = std::get<0>(GetParam());
  const std::string shape = std::get<1>(GetParam());
  const unsigned harms = treeHarm(shape);
  ASSERT_NE(harms, ~0u) << "a shape of tree-pdf.py this test does not know";
  const std::string in = testutil::keptTreePdf(testutil::pdfPath("podofo.pdf"), shape);
  ASSERT_FALSE(in.empty());
  std::string out;
  if (road.output != kNothing) out = dir.file("out.pdf");
  if (road.output == kInPlace) writeFile(out, readFile(in));

  const testutil::ChildRun run =
      testutil::runInChild([&] { return long{road.call(signer, dir, in, out)}; }, 120);
  ASSERT_TRUE(run.ended) << "the call died (signal " << run.signal << ") or did not come back";
  if (road.uses & harms) {
    EXPECT_EQ(run.result, road.damaged);
    return;
  }
  if (road.output == kNothing) {
    EXPECT_EQ(run.result, shape == "kids_empty" ? 1 : 0);  // the page's text, unless there is no page
    return;
  }
  ASSERT_EQ(run.result, VESK_OK);
  EXPECT_EQ(GetNumSignature(out.c_str()), GetNumSignature(in.c_str()) + road.signaturesAdded);
  if (testutil::qpdfCheck(in)) {
    EXPECT_TRUE(testutil::qpdfCheck(out));
  }
  if (road.signs) {
    EXPECT_EQ(testutil::validPdfSignatures(out), testutil::validPdfSignatures(in) + 1);
  }
  if (road.output != kRewritten) {
    EXPECT_EQ(testutil::rewrittenUnchanged(in, out), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PdfDamagedTrees,
                         ::testing::Combine(::testing::ValuesIn(kTreeRoads),
                                            ::testing::ValuesIn(testutil::kTreeShapes)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

// The pages are the leaves of the tree, whatever /Count says: a page number within /Count but past
// the leaves is the caller's error, -1 the last leaf; a tree without leaves has no page for a box.
TEST(PdfDamagedTreePages, PageNumbersCountTheLeaves) {
  struct Case {
    const char* shape;
    int page;
    int code;
  };
  const Case cases[] = {{"count_above", 0, VESK_OK},          {"count_above", -1, VESK_OK},
                        {"count_above", 1, VESK_E_ARGUMENT},  {"count_above", 6, VESK_E_ARGUMENT},
                        {"kids_empty", 0, VESK_SIGN_E_INPUT}, {"kids_empty", -1, VESK_SIGN_E_INPUT},
                        {"kids_empty", 3, VESK_SIGN_E_INPUT}};
  PdfSigner signer;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shape) + " page " + std::to_string(c.page));
    const std::string in = testutil::keptTreePdf(testutil::pdfPath("podofo.pdf"), c.shape);
    ASSERT_FALSE(in.empty());
    TempDir dir;
    const std::string fields = dir.file("fields.pdf");
    writeFile(fields, readFile(in));
    EXPECT_EQ(testutil::resultInChild(
                  [&] { return long{signTreeVisible(signer, in, dir.file("out.pdf"), c.page)}; }),
              c.code);
    EXPECT_EQ(testutil::resultInChild([&] { return long{addTreeField(fields, c.page)}; }), c.code);
  }
}

}  // namespace
