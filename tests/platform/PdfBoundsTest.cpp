// The bounds a PDF is read within, beside nesting at its places (PdfNestingTest): object streams
// that make PoDoFo's reader work far beyond what the file holds, content that hides its nesting
// from a reader that resets at keywords, and streams that decode to far more than the file. The
// documents are written by tests/pki/bounds-pdf.py; qpdf reads every one of them.

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>
#include <vesk/signing.h>

#include "support/OpenSslBase64.h"
#include "support/PdfSigner.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testutil::TempDir;

namespace {

std::string boundsPdf(const TempDir& dir, const std::string& which, int n = 0) {
  const std::string out = dir.file(which + "-" + std::to_string(n) + ".pdf");
  std::string log;
  const int rc =
      testutil::run({"/usr/bin/python3", std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/bounds-pdf.py", out,
                     which, std::to_string(n)},
                    &log);
  EXPECT_EQ(rc, 0) << log;
  return out;
}

// Each call runs on a small stack (testutil::onSmallStack), as it may in a host.
int search(const std::string& pdf) {
  return static_cast<int>(testutil::onSmallStack([&] {
    vesk_sig_pos positions[1];
    int count = 1;
    return long{SearchSigPos_PDFDocument(pdf.c_str(), &count, positions, "Gefunden")};
  }));
}

// A collection with the document as its cover: a call that parses every object of it.
int collect(const TempDir& dir, const std::string& cover) {
  testutil::writeFile(dir.file("anlage.txt"), "Anlage");
  return static_cast<int>(testutil::onSmallStack([&] {
    return long{CreatePdfCollection(dir.file("collection.pdf").c_str(), cover.c_str(),
                                    dir.file("anlage.txt").c_str(), "Mappe", "", "", "", "", 0, 1)};
  }));
}

struct ObjectStreamCase {
  const char* name;
  const char* which;
  int n;
  bool refused;  // by a call that parses the objects of the stream
};

class ObjectStreams : public ::testing::TestWithParam<ObjectStreamCase> {};

// PoDoFo's reader reads every object a table lists, each from its own offset: overlapping objects
// make it read the same array again and again (20 of them: 5 s, 200: 33 s for a file of 3 KB), and
// an array of two million zeros takes it 26 s and 360 MB from a file of 5 KB. qpdf --check reads
// them too (200 overlapping: 20 s and 980 MB; the zeros: 9 s and 620 MB) and warns of the number of
// 600 digits; pdfsig reads none of these objects. An object stream is decoded only when one of its
// objects is used: counting the signatures never touches these, and a call that parses every
// object (a collection with the document as its cover) refuses them in milliseconds.
TEST_P(ObjectStreams, ReadOrRefused) {
  TempDir dir;
  const std::string pdf = boundsPdf(dir, GetParam().which, GetParam().n);
  EXPECT_EQ(testutil::signaturesRead(pdf), 0);
  EXPECT_EQ(collect(dir, pdf), GetParam().refused ? VESK_PDF_E_DAMAGED : VESK_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectStreams,
                         ::testing::Values(ObjectStreamCase{"one_object", "overlap", 1, false},
                                           ObjectStreamCase{"twenty_overlapping", "overlap", 20, true},
                                           ObjectStreamCase{"two_hundred_overlapping", "overlap", 200, true},
                                           ObjectStreamCase{"number_of_600_digits", "long-number", 0, true},
                                           ObjectStreamCase{"zeros_64_KiB", "objstm-zeros", 64, false},
                                           ObjectStreamCase{"zeros_4_MiB", "objstm-zeros", 4096, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream with /N that nothing names as an object stream (an ICC profile) is no object stream:
// its data, whatever it holds, is never read as objects.
TEST(ObjectStreamsWritten, AStreamWithNIsNotTakenForOne) {
  TempDir dir;
  const std::string pdf = boundsPdf(dir, "icc", 20000);
  EXPECT_TRUE(testutil::qpdfCheck(pdf));
  EXPECT_EQ(testutil::signaturesRead(pdf), 0);
  EXPECT_EQ(search(pdf), 0);
}

TEST(ObjectStreamsWritten, AsQpdfReadsThem) {
  TempDir dir;
  EXPECT_TRUE(testutil::qpdfCheck(boundsPdf(dir, "overlap", 1)));
  EXPECT_TRUE(testutil::qpdfCheck(boundsPdf(dir, "objstm-zeros", 64)));
}

// Twenty fields, each a widget of the page in an object stream of its own whose blanks make the
// streams decode to nearly the room a document's object streams share: signing walks them three
// times (the signatures, the form, the pages' widgets), and as only a few streams stay decoded,
// decodes them again; each spends the room once. The names the fields' bytes give, escapes and
// UTF-16 read, leave the new field a name of its own.
TEST(ObjectStreamsWritten, StreamsDecodedAgainSpendTheRoomOnce) {
  TempDir dir;
  const std::string in = boundsPdf(dir, "fields-apart", 20);
  EXPECT_TRUE(testutil::qpdfCheck(in));
  EXPECT_EQ(GetNumSignature(in.c_str()), 0);
  testutil::PdfSigner signer;
  const std::string out = dir.file("signed.pdf");
  ASSERT_EQ(signer.sign(in, out), VESK_OK);
  EXPECT_EQ(GetNumSignature(out.c_str()), 1);
  const testutil::PdfsigView view = testutil::pdfsigView(out);
  EXPECT_EQ(view.valid, 1);
  EXPECT_EQ(view.fieldNames, std::vector<std::string>{"Signature21"});
}

// Content operands nested 20,000 levels deep, with a reference every 50 levels written so that a
// reader resetting at words that are not numbers would lose count ("1 5x R" is a reference to
// PoDoFo, which counts no dictionaries): the search refuses the page instead of overflowing the
// stack. 100 levels are read.
TEST(ContentBounds, ReferencesDoNotHideNesting) {
  TempDir dir;
  EXPECT_EQ(search(boundsPdf(dir, "content-refs", 100)), 0);
  EXPECT_EQ(search(boundsPdf(dir, "content-refs", 20000)), VESK_PDF_E_DAMAGED);
}

// A page whose content inflates to 64 MiB is refused where decoding passes the limit; 1 MiB is read.
TEST(ContentBounds, ContentBeyondTheDecodingLimit) {
  TempDir dir;
  EXPECT_EQ(search(boundsPdf(dir, "content-bomb", 1)), 0);
  EXPECT_EQ(search(boundsPdf(dir, "content-bomb", 64)), VESK_PDF_E_DAMAGED);
}

// A store whose certificate stream inflates to 64 MiB is never decoded whole: the store is
// extended, the new certificate added beside it.
TEST(DssBounds, StoreWithAStreamBeyondTheLimitIsExtended) {
  TempDir dir;
  const std::string in = boundsPdf(dir, "dss-bomb", 64);
  std::vector<vesk_dss_record> records(1);
  records[0].signatureIndex = -1;
  records[0].certificate = testutil::opensslBase64(testutil::pkiDer("root"));
  const std::string out = dir.file("dss.pdf");
  ASSERT_EQ(testutil::onSmallStack(
                [&] { return long{PDFAppendDSS(in.c_str(), out.c_str(), records.data(), 1, 0)}; }),
            VESK_OK);
  EXPECT_TRUE(testutil::qpdfCheck(out));
  const std::string store = testutil::showObject(out, 6);
  EXPECT_NE(store.find("/Certs [ 7 0 R "), std::string::npos) << store;
}

// PoDoFo's handler of the standard security handler dereferences entries it never checks (a missing
// /OE, /UE or /Perms of AES-256, an empty /ID: the process ended with SIGSEGV) and copies /O as 32
// bytes whatever its length. A document whose encryption dictionary it cannot take is damaged,
// wherever the dictionary stands; an intact one is read. qpdf --check reports every broken one
// but /Length 4096 as an error, pdfsig fails on them.
TEST(EncryptionBounds, DictionariesPoDoFoCannotTakeAreDamaged) {
  TempDir dir;
  for (const char* which : {"intact", "no-V", "no-R", "no-P", "no-O", "no-U", "no-OE", "no-UE", "no-Perms",
                            "short-O", "length-4096", "empty-ID", "direct-no-U"}) {
    SCOPED_TRACE(which);
    const std::string out = dir.file(std::string(which) + ".pdf");
    std::string log;
    ASSERT_EQ(testutil::run({"/usr/bin/python3", std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/encrypt-pdf.py",
                             testutil::pdfPath("base.pdf"), out, which},
                            &log),
              0)
        << log;
    EXPECT_EQ(testutil::signaturesRead(out), std::string(which) == "intact" ? 0 : VESK_PDF_E_DAMAGED);
  }
}

// The chain of cross-reference sections is followed as long as it is: 127 revisions were once the
// most PoDoFo's own walk read (qpdf and pdfsig read any number).
TEST(RevisionBounds, EveryRevisionIsRead) {
  TempDir dir;
  for (int revisions : {127, 128, 1000}) {
    SCOPED_TRACE(revisions);
    const std::string pdf = boundsPdf(dir, "revisions", revisions);
    ASSERT_TRUE(testutil::qpdfCheck(pdf));
    EXPECT_EQ(testutil::signaturesRead(pdf), 0);
  }
}

// What the cross-reference data no longer lists is never parsed, by PoDoFo as by pdfsig and qpdf:
// an object nested too deep that a later revision replaced does not make the document damaged.
TEST(RevisionBounds, ReplacedObjectsAreNotRead) {
  TempDir dir;
  EXPECT_EQ(testutil::signaturesRead(boundsPdf(dir, "superseded", 20000)), 0);
}

}  // namespace
