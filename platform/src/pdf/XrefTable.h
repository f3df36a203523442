#ifndef VESK_PDF_XREFTABLE_H
#define VESK_PDF_XREFTABLE_H

// The cross-reference data of a PDF resolved once, as qpdf resolves it. The sections are read from
// the one the file's last "startxref" names back through /Prev; within a hybrid section (a table
// whose trailer names a hidden cross-reference stream by /XRefStm) the table's entries in use come
// first, then the hidden stream's, then the table's free entries, so that an object a hybrid writer
// moved into an object stream, and marked free in the table for older readers, is found in the
// stream. An entry is kept for its number and generation unless a newer one holds that number and
// generation, or a newer free entry freed the number: a catalog that still names generation 0 of
// an object a later update lists only at generation 1 reaches the older object, as qpdf reads it
// (poppler reads null there, and finds the form's signatures through the pages' widgets instead).
// A section is read once however many paths lead to it; a /Prev that leads back into the chain
// ends it.
//
// This map is the document: PoDoFo is handed exactly its objects (PdfSource) and never reads the
// cross-reference data itself. It does not guess where the data is damaged: a section that does
// not read as one, or a /Prev or /XRefStm that names a place outside the file, makes the document
// damaged (qpdf then rebuilds the table by scanning the file; nothing here does). An entry in use
// that cannot lead to an object (offset 0 or beyond the file) holds its number and generation as an
// object that reads as null; an entry of an unknown type frees its number, as the null object it
// stands for; a generation beyond 65535 names no object.

#include <podofo/podofo.h>

#include <cstdint>
#include <set>
#include <vector>

namespace vesk::pdf {

// The format's bound on object numbers (8,388,607, one less than 2^23): a section listing a number
// at or beyond it is damaged, and an update gives none.
constexpr int64_t kMaxObjectNumber = (int64_t{1} << 23) - 1;

struct XrefEntry {
  enum class Kind : uint8_t { Free, InUse, Compressed };
  uint32_t number = 0;
  Kind kind = Kind::Free;
  uint16_t generation = 0;  // of an object in use, or the next one of a free number; 0 when compressed
  uint32_t index = 0;       // a compressed object's place in its object stream
  // An object in use: its offset, counted from the header, or -1 where no object can stand. A
  // compressed one: its object stream's number.
  int64_t where = -1;
  // Its place among the entries of every section by precedence, newest first: of several
  // generations of one number, the one with the lowest is the newest section's.
  uint32_t precedence = 0;
};

class XrefTable {
 public:
  // The bytes [base, end) of the open file `fd`: VESK_OK and the table, VESK_PDF_E_FILE,
  // VESK_E_MEMORY, or VESK_PDF_E_DAMAGED when
  // - no "startxref" names a section: it is looked for in the last 1,024 bytes, as qpdf and
  //   poppler look, and failing that in the 1,024 bytes before the file's last "%%EOF" (bytes
  //   appended after it are skipped); each search reads the file in blocks;
  // - a section does not read as a table (subsections of entries, "trailer" and a dictionary) or
  //   as a cross-reference stream, or names another outside the file;
  // - a section lists a number at or beyond kMaxObjectNumber;
  // - the newest section lacks /Root, or a /Size from 1 to kMaxObjectNumber.
  static int read(int fd, int64_t base, int64_t end, XrefTable* out);

  // Where the newest section starts, counted from the header as the file's offsets count, and
  // whether it is a cross-reference stream.
  int64_t offset() const { return m_offset; }
  bool isStream() const { return m_stream; }
  // The newest section's trailer dictionary, or its stream's own dictionary: the document's.
  const PoDoFo::PdfDictionary& trailer() const { return m_trailer; }
  int64_t size() const { return m_size; }
  // The highest number any section lists (free or in use), or -1: new objects are numbered above it
  // whatever the trailers say.
  int64_t highestListed() const { return m_highestListed; }
  // The objects in use, compressed or not: one entry per number and generation, ascending.
  const std::vector<XrefEntry>& entries() const { return m_entries; }
  const XrefEntry* find(uint32_t number, uint16_t generation) const;
  // Whether a cross-reference stream was read at the offset (its strings are never encrypted).
  bool isSectionStream(int64_t offset) const { return m_sectionStreams.count(offset) != 0; }
  // How many sections were read.
  size_t sections() const { return m_sections; }
  // Where the newest revision ends: behind the "%%EOF" after its "startxref", or behind the offset
  // when no marker follows it. Bytes after it belong to no revision this table reads.
  int64_t revisionEnd() const { return m_revisionEnd; }

  // Whether the bytes [from, end) of the open file hold an object ("N G obj"): an update cut off
  // before its cross-reference section, whose objects no revision lists. Trailing bytes of any
  // other kind hold none. False also when they cannot be read; *failed is set then.
  static bool objectFollows(int fd, int64_t base, int64_t from, int64_t end, bool* failed);

 private:
  int64_t m_offset = -1;
  bool m_stream = false;
  PoDoFo::PdfDictionary m_trailer;
  int64_t m_size = 0;
  int64_t m_highestListed = -1;
  int64_t m_revisionEnd = -1;
  size_t m_sections = 0;
  std::vector<XrefEntry> m_entries;
  std::set<int64_t> m_sectionStreams;
};

}  // namespace vesk::pdf

#endif
