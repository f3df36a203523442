#ifndef VESKAPI_TESTS_SUPPORT_TESTPDFS_H
#define VESKAPI_TESTS_SUPPORT_TESTPDFS_H

// Signed PDF documents of tests/pki/make-pdfs.sh (pdfsig, podofosign, openssl over byte ranges),
// made once from the test PKI and kept in the build tree like the PKI itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace testutil {

// The folder holding the documents; aborts the test program when the script fails.
const std::string& pdfDir();
// A document of that folder ("cades.pdf", ...).
std::string pdfPath(const std::string& name);

// The /ByteRange arrays of a PDF in the order they stand in the file, read with a pattern.
std::vector<std::array<int64_t, 4>> byteRangesOf(const std::string& pdfBytes);
// The bytes that a byte range names.
std::string rangeBytes(const std::string& pdfBytes, const std::array<int64_t, 4>& range);

// Every place where tests/pki/nest-pdf.py writes a nested object; the "enc-" ones start from the
// unsigned base.pdf, encrypted, the others from podofo.pdf (base.pdf signed by podofosign).
inline constexpr const char* kNestPlaces[] = {"page",
                                              "sig",
                                              "trailer",
                                              "objstm",
                                              "comment",
                                              "objstm-string",
                                              "objstm-in-stream",
                                              "objstm-in-string",
                                              "objstm-in-comment",
                                              "xrefstm",
                                              "enc-rc4-page",
                                              "enc-rc4",
                                              "enc-aes256-page",
                                              "enc-aes256"};
inline bool encryptedNestPlace(const std::string& where) { return where.rfind("enc-", 0) == 0; }
// The document nest-pdf.py updates for `where` (the name of a test PDF): podofo.pdf is small
// (12 KB), so each reading of a placement costs what the nested object costs.
inline const char* nestInputName(const std::string& where) {
  return encryptedNestPlace(where) ? "base.pdf" : "podofo.pdf";
}
// The flat ordinary placement over the same input as `where`: the first page written again, of a
// document encrypted alike for the encrypted placements.
inline const char* flatNestPlace(const std::string& where) {
  if (where.rfind("enc-rc4", 0) == 0) return "enc-rc4-page";
  if (where.rfind("enc-aes256", 0) == 0) return "enc-aes256-page";
  return "page";
}

// What of a document with a nested placement a reader parses, and whether a reader that parses
// `uses` refuses the placement of `where` nested beyond the bounds: the first page and the newest
// signature dictionary are parsed only when used, wherever they stand (in the file, in an object
// stream, encrypted or not); only the trailer is read when the document is opened. Every call that
// writes a PDF reads its signatures as verification does, and its pages.
struct NestUses {
  bool page;       // the first page
  bool signature;  // the signature dictionaries
};
inline bool nestRefusedBeyond(const std::string& where, NestUses uses) {
  if (where == "trailer") return true;
  if (where == "sig") return uses.signature;
  return uses.page;
}

// The documents of nestedPdfs that the tests read: both kinds at 100, 1,000, 20,000 and 100,000
// levels, and the flat entry (depth 0) once, as it is the same "1" for both kinds.
struct NestCase {
  const char* kind;
  int depth;
};
inline constexpr NestCase kNestCases[] = {{"dict", 0},     {"dict", 100},    {"dict", 1000},
                                          {"dict", 20000}, {"dict", 100000}, {"array", 100},
                                          {"array", 1000}, {"array", 20000}, {"array", 100000}};

// `in` with an incremental update appended by tests/pki/nest-pdf.py, written to `out`: one entry
// /Nest nested `depth` levels deep ("dict" or "array" `kind`) in the newest signature dictionary,
// the first page, the update's trailer, or an object stream of one of the script's placements
// (`where`: "sig", "page", "trailer", "objstm", "objstm-in-stream", "xrefstm", "enc-rc4", ...);
// depth 0 gives a flat entry; `pad` bytes of comment lines stand before the update's
// cross-reference section. Returns `out`, or "" when the script fails.
std::string nestedPdf(const std::string& in, const std::string& out, const std::string& where,
                      const std::string& kind, int depth, int pad = 0);
// The documents of nestedPdf for both kinds and the depths 0, 100, 1000, 20000 and 100000, made
// at once (one reading of `in`) into `folder`; false when the script fails. nestedPdfIn names one
// of them ("" when it is not there).
bool nestedPdfs(const std::string& in, const std::string& folder, const std::string& where);
std::string nestedPdfIn(const std::string& folder, const std::string& kind, int depth);
// `in` with an update of tests/pki/bomb-pdf.py written to `out`: an object stream that inflates to
// `mib` MiB, its one object listed by the cross-reference stream (`listed`) or not. Returns `out`,
// or "" when the script fails.
std::string bombPdf(const std::string& in, const std::string& out, int mib, bool listed);
// The same documents made once and kept in the fixture cache (fixtureCacheRoot()), under a name
// derived from the script, the bytes of `in` and the arguments: every test program and build that
// shares the cache makes each at most once, and nest-pdf.py writes every kind and depth of one
// place at once (depths 0, 100, 1000, 20000 and 100000). The file is shared: a caller that changes
// it works on a copy. "" when the script fails or the depth is not among those.
std::string keptNestedPdf(const std::string& in, const std::string& where, const std::string& kind,
                          int depth);
std::string keptBombPdf(const std::string& in, int mib, bool listed);
// The document of nestedPdf with `pad` bytes of comment lines before the update's
// cross-reference section, so that nothing the input held near its end stays near the new end;
// kept in the fixture cache alike.
std::string keptPaddedNestedPdf(const std::string& in, const std::string& where, const std::string& kind,
                                int depth, int pad);

// Updates of tests/pki/update-pdf.py, written as another writer would over a document of pdfPath:
// a marker object << /Marker (KEEP-ME) ... >> and the catalog written again with /KeepMe naming
// it, in the layouts where PoDoFo took an older section's trailer than the newest (a
// cross-reference stream after classic tables, short enough that the older trailer stays within
// the last 512 bytes, or the word "trailer" in a string near the end), and beside them a longer
// stream update, a catalog moved to a new object by a short one, a classic table, and a document
// of cross-reference streams only.
struct UpdateCase {
  const char* name;
  const char* input;                 // a document of pdfPath
  std::vector<std::string> options;  // of update-pdf.py
  int signatures;                    // how many signatures the document holds
  // The last word "trailer" stands within the last 512 bytes, ahead of the newest section: where
  // PoDoFo looked for the trailer, it found an older section's or a string's.
  bool staleTrailerNearEnd;
};
inline const std::vector<UpdateCase> kUpdateCases = {
    {"stream", "podofo.pdf", {}, 1, false},
    {"stream_short", "podofo.pdf", {"--short"}, 1, true},
    {"stream_padded", "podofo.pdf", {"--pad", "2000"}, 1, false},
    {"trailer_dictionary_in_string",
     "podofo.pdf",
     {"--subject", "trailer << /Size 3 /Root 1 0 R >>"},
     1,
     true},
    {"trailer_word_in_string", "podofo.pdf", {"--subject", "the trailer for the film"}, 1, true},
    {"new_root", "podofo.pdf", {"--new-root", "--short"}, 1, true},
    {"table", "podofo.pdf", {"--table"}, 1, false},
    {"streams_only", "base.pdf", {"--object-streams"}, 0, false},
};
inline void PrintTo(const UpdateCase& c, std::ostream* out) { *out << c.name; }
// The document of `c`, with `pad` more bytes of comment before the update's cross-reference
// section when `pad` is not 0, made once and kept in the fixture cache; "" when the script fails.
std::string keptUpdatedPdf(const UpdateCase& c, int pad = 0);
// The damaged trees tests/pki/tree-pdf.py writes into an update of a one-page document: the page
// tree (its /Kids, a page's /Type, /Count, a loop, none at all), the first page's /MediaBox and
// /Annots, the /EmbeddedFiles name tree and the interactive form's /AcroForm (naming nothing,
// null) and fields (a field the form lost whose widget a page keeps; see the script for each).
inline constexpr const char* kTreeShapes[] = {
    "kids_empty",       "kids_null",     "kids_number",        "kids_direct",   "kids_font",
    "kids_catalog",     "kids_stream",   "kids_field",         "kids_free",     "kids_missing",
    "page_untyped",     "mediabox_self", "pages_without_kids", "count_above",   "pages_loop",
    "annots_number",    "annots_name",   "annots_dict",        "embedded_loop", "embedded_deep",
    "acroform_missing", "fields_number", "fields_shared",      "pages_absent",  "acroform_free",
    "acroform_null",    "field_lost",    "chain_acroform",     "chain_fields",  "chain_pages",
    "chain_names",      "chain_annots",  "chain_loop"};
// The document of tree-pdf.py with `shape` over `in` (a document of pdfPath), made with every other
// shape over the same input at the first call and kept in the fixture cache; "" when the script
// fails or knows no such shape.
std::string keptTreePdf(const std::string& in, const std::string& shape);
// A document of tests/pki/open-bench-pdfs.py ("list-stream-100k", "fields-wrong", ...) over the
// test PKI's base.pdf and signer, made once and kept in the fixture cache; "" when the script fails.
std::string keptOpenBenchPdf(const std::string& name);
// Documents of tests/pki/xref-cases.py: a signed document whose cross-reference data another
// writer shaped in one unusual way, over one of three bases: "tables" (podofo.pdf, classic tables),
// "streams" (base.pdf written with object streams and signed in an update whose section is a
// cross-reference stream) and "unsigned" (base.pdf, which the case writes anew and signs).
struct XrefCase {
  const char* name;
  const char* base;
  std::vector<std::string> options;  // the case of xref-cases.py and its options
  int signatures;                    // what GetNumSignature answers: the signatures, or the refusal
  int pdfsigValid;                   // the signatures pdfsig finds valid in it
  unsigned damage;                   // what of the document is damaged (RoadUse of WriteRoads.h)
  // Every write road is tried on every case; under the sanitizers, where a road costs some ten
  // times more, on those marked here, one at least of each shape.
  bool sanitizerRoads;
  // Refused by a bound of the platform's own where qpdf reads the document: nesting beyond 128
  // levels (qpdf reads 500, poppler some 500), or a chain of object streams each decoded with an
  // object the next one stores (qpdf follows a thousand links, and its reader overflows the stack
  // at 10,000); every other refusal is of a document qpdf --check finds damaged too.
  bool beyondOwnBounds = false;
  // poppler reads it only by scanning the file for objects (a type field wider than four bytes),
  // and then finds the pages only where an update writes them again.
  bool popplerScans = false;
};
inline void PrintTo(const XrefCase& c, std::ostream* out) { *out << c.name; }
extern const std::vector<XrefCase> kXrefCases;
// The document of `c`, made once and kept in the fixture cache; "" when the script fails.
std::string keptXrefCase(const XrefCase& c);

// A document of tests/pki/xref-pdf.py over podofo.pdf whose cross-reference structure is the
// unusual `kind` ("long-trailer", "huge-size", "cut", ...), made once and kept in the fixture
// cache; "" when the script fails.
std::string keptXrefPdf(const std::string& kind);
// The number of the marker object in a document of update-pdf.py (its bytes); -1 without one.
int markerObject(const std::string& pdfBytes);
// What became of the objects of `original` in each of `written` (PDFs written from it), as
// tests/pki/kept-objects.py reads them with qpdf: the numbers of the objects written again that
// still hold everything they held ("changed"), and a line for each that does not, or for a
// trailer that names another catalog, /Info or /Encrypt ("lost ..."). `ok` is false when qpdf
// could not read a file.
struct ObjectChanges {
  std::vector<int> changed;
  std::vector<std::string> lost;
};
std::vector<ObjectChanges> objectChanges(const std::string& original, const std::vector<std::string>& written,
                                         bool* ok = nullptr);

// The documents of tests/pki/cert-encrypted-pdfs.py over base.pdf: "locked.pdf", which needs a
// user password, and those encrypted for certificate holders (the test PKI's crypt-anna and
// crypt-bert) under the public-key security handler: "s4-rc4.pdf", "s5-aes128.pdf",
// "s5-aes256.pdf" and "s5-own-filter.pdf". One run makes them all, kept in the fixture cache; ""
// when the script fails or makes no such document.
std::string keptCertEncryptedPdf(const std::string& name);

// The documents of tests/pki/restricted-pdfs.py over base.pdf: certified by the test signer with
// /P 1, 2 or 3 of the DocMDP transform ("certified-p1.pdf", ..., "certified-p1-indirect.pdf",
// "certified-default.pdf" without /P), "field.pdf" with an empty signature field, and base.pdf
// and field.pdf encrypted by qpdf with restricted permissions ("aes256-form-fill.pdf",
// "aes256-form-fill-field.pdf", ...; the script lists them). One run makes them all, kept in the
// fixture cache; "" when the script fails or makes no such document.
std::string keptRestrictedPdf(const std::string& name);

// A one-page PDF without signatures, written by qpdf once into the fixture cache and copied into
// `dir` ("in.pdf"); its path.
std::string onePagePdf(const std::string& dir);

// Whether `qpdf --check` accepts the PDF file.
bool qpdfCheck(const std::string& pdf);
// The same of a document of the fixture cache, asked once (KeptAnswer.h).
bool keptQpdfCheck(const std::string& pdf);

// The numbers of the objects that the classic xref section of the incremental update starting at
// offset `from` lists as in use.
std::vector<int> updatedObjects(const std::string& pdfBytes, size_t from);
// What the newest cross-reference section of a PDF says, read with patterns from its bytes
// (`header`: bytes before "%PDF-", from which the file's offsets count).
struct XrefSection {
  int64_t offset = -1;         // what the last startxref names
  bool stream = false;         // a cross-reference stream, else a table
  int64_t prev = -1;           // its /Prev; -1 without one
  bool prevIsSection = false;  // /Prev names "xref" or an object of /Type /XRef
};
XrefSection newestXrefSection(const std::string& pdfBytes, size_t header = 0);
// The objects that the newest revision of the PDF at `path` takes from at or beyond offset `from`
// (counted from the header), as `qpdf --show-xref` lists them; cross-reference streams left out.
std::vector<int> objectsFrom(const std::string& path, int64_t from);
// Object `number` of a PDF file as `qpdf --show-object` prints it ("" when qpdf fails).
std::string showObject(const std::string& pdf, int number);
// The objects that the last update of `updated` lists although they are the same in `original`
// (whose bytes the update follows), each as "object <n>"; read through qpdf, so cross-reference
// tables and streams alike.
std::vector<std::string> rewrittenUnchanged(const std::string& original, const std::string& updated);
// How many signatures of a PDF pdfsig finds valid ("Signature is Valid.", whatever the trust).
int validPdfSignatures(const std::string& pdf);
// An entry of signature `n` of a PDF as GetSignatureField gives it (GetSignatureFieldUTF8 when
// `utf8`), without its closing NUL; "<code>" when the call fails.
std::string signatureEntry(const std::string& pdf, int n, const char* key, bool utf8 = false);
// Verification's reading of a PDF through the platform's reading family, on a thread whose stack
// is kSmallStack bytes (TestUtil.h): the signatures counted, then every field, the signed bytes and
// the CMS of each read (of 64 at most). The count, or the code that refused the document.
int signaturesRead(const std::string& pdf);
// What pdfsig lists of a PDF, through its form and its pages' widgets: the signatures it finds
// valid, the signature fields that are signed (valid or not), and the names of the signature
// fields, signed or not, in its order.
struct PdfsigView {
  int valid = 0;
  int signedFields = 0;
  std::vector<std::string> fieldNames;
};
PdfsigView pdfsigView(const std::string& pdf);
// The same of a document of the fixture cache, asked once (KeptAnswer.h).
PdfsigView keptPdfsigView(const std::string& pdf);
// The names that `names` holds more than once.
std::set<std::string> repeatedNames(const std::vector<std::string>& names);
// The document security store of a PDF read back by qpdf (tests/pki/dss-read.py): one line per
// stream reference, "Certs|OCSPs|CRLs <base64>", "VRI <key> Cert|OCSP|CRL <base64>", then
// "SIG <upper-case SHA-1 of /Contents>" per signature.
std::vector<std::string> dssLines(const std::string& pdf);

}  // namespace testutil

#endif
