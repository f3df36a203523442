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
// ends it, and the table remembers that it did (looped()).
//
// This map is the document: PoDoFo is handed its objects (PdfSource, ResolvedDocument) and never
// reads the cross-reference data itself. It does not guess where the data is damaged: a section
// that does not read as one, or a /Prev or /XRefStm that names a place outside the file or offset 0
// (the header, where no section stands, which qpdf takes for "none"), makes the document damaged
// (qpdf then rebuilds the table by scanning the file; nothing here does). An entry
// in use that cannot lead to an object (offset 0 or beyond the file) holds its number and
// generation as an object that reads as null; an entry of an unknown type frees its number, as the
// null object it stands for; a generation beyond 65535 names no object. Comments count as white
// space wherever the format allows white space: around "startxref" and its offset, in a table and
// around its trailer.
//
// What the table costs follows what the data lists, never more than a fixed record per number and
// generation kept, however many sections list them again: the sections are resolved as they are
// read, one entry at a time, into pages of records indexed by object number; a number that is only
// ever freed costs a bit. Nothing of an object is read here.

#include <podofo/podofo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace vesk::pdf {

// The format's bound on object numbers (8,388,607, one less than 2^23): a section listing a number
// at or beyond it is damaged, and an update gives none.
constexpr int64_t kMaxObjectNumber = (int64_t{1} << 23) - 1;

struct XrefEntry {
  enum class Kind : uint8_t { Free, InUse, Compressed };
  uint32_t number = 0;
  uint16_t generation = 0;  // 0 when compressed
  Kind kind = Kind::Free;
  // In use: where the object starts, counted from the header, or -1 where no object can stand.
  // Compressed: its object stream's number in the high 32 bits, its index there in the low ones.
  int64_t where = -1;

  int64_t offset() const { return where; }
  uint32_t stream() const { return static_cast<uint32_t>(static_cast<uint64_t>(where) >> 32); }
  uint32_t index() const { return static_cast<uint32_t>(static_cast<uint64_t>(where)); }
};
static_assert(sizeof(XrefEntry) == 16, "an entry is the record the table keeps per object");

class XrefTable {
 public:
  XrefTable();
  XrefTable(XrefTable&&) noexcept;
  XrefTable& operator=(XrefTable&&) noexcept;
  ~XrefTable();

  // The bytes [base, end) of the open file `fd`: VESK_OK and the table, VESK_PDF_E_FILE,
  // VESK_E_MEMORY, or VESK_PDF_E_DAMAGED when
  // - no "startxref" names a section: it is looked for in the last 1,024 bytes, as qpdf and
  //   poppler look, and failing that in the 1,024 bytes before the file's last "%%EOF" (bytes
  //   appended after it are skipped); each search reads the file in blocks;
  // - a section does not read as a table (subsections of entries, "trailer" and a dictionary) or
  //   as a cross-reference stream, or names another outside the file or at offset 0;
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
  // The entry in use or compressed of that number and generation; nullptr when the data lists none.
  const XrefEntry* find(uint32_t number, uint16_t generation) const;
  // Of the generations kept for one number, the place of this one: 0 for the newest section's, then
  // each older section's in turn.
  uint32_t rank(const XrefEntry& entry) const;
  // Every entry in use or compressed, by number, the generations of one number newest first.
  void forEach(const std::function<void(const XrefEntry&)>& visit) const;
  // How many entries in use or compressed the table keeps.
  size_t count() const { return m_count; }
  // Whether a cross-reference stream was read at the offset (its strings are never encrypted).
  bool isSectionStream(int64_t offset) const { return m_sectionStreams.count(offset) != 0; }
  // How many sections were read.
  size_t sections() const { return m_sections; }
  // Whether a /Prev led back into the chain of sections read. The sections it should have led to
  // are then read by no one: an object the document refers to that no section lists makes such a
  // document damaged (ResolvedDocument), where in a sound chain it reads as null.
  bool looped() const { return m_looped; }
  // Where the newest revision ends: behind the "%%EOF" after its "startxref", or behind the offset
  // when no marker follows it. Bytes after it belong to no revision this table reads.
  int64_t revisionEnd() const { return m_revisionEnd; }

  // Whether the bytes [from, end) of the open file hold an object ("N G obj"): an update cut off
  // before its cross-reference section, whose objects no revision lists. Trailing bytes of any
  // other kind hold none. False also when they cannot be read; *failed is set then.
  static bool objectFollows(int fd, int64_t base, int64_t from, int64_t end, bool* failed);

 private:
  class Resolver;
  // The record of a number in its page; nullptr when no page holds it.
  const XrefEntry* slot(uint32_t number) const;

  int64_t m_offset = -1;
  bool m_stream = false;
  PoDoFo::PdfDictionary m_trailer;
  int64_t m_size = 0;
  int64_t m_highestListed = -1;
  int64_t m_revisionEnd = -1;
  size_t m_sections = 0;
  size_t m_count = 0;
  bool m_looped = false;
  // The newest section's entry of each number, in pages of consecutive numbers allocated as numbers
  // are listed; an untouched record is Free.
  std::vector<std::unique_ptr<XrefEntry[]>> m_pages;
  // Older sections' entries of numbers whose newest entry holds another generation, by number,
  // newest first within one number. Real documents have none or a handful.
  std::vector<XrefEntry> m_older;
  std::set<int64_t> m_sectionStreams;
};

}  // namespace vesk::pdf

#endif
