#ifndef VESK_PDF_XREFCHAIN_H
#define VESK_PDF_XREFCHAIN_H

// The cross-reference sections of a PDF, read before PoDoFo loads the document: the newest one,
// which the file's last "startxref" names and which defines the document, and every older one that
// /Prev and /XRefStm lead to; and what PoDoFo is shown so that it takes the newest one's trailer.
//
// PoDoFo 0.9.8 does not take the trailer from the section "startxref" names: it searches the last
// 512 bytes before "%%EOF" backwards for the word "trailer" and parses what follows it. When the
// newest section is a cross-reference stream, an older section's "trailer", or the word in a
// string of a late object, is found instead; PoDoFo then numbers new objects from that stale
// /Size (over the newest update's objects), takes its /Root, /Info and /ID, and leaves out every
// object of a cross-reference stream numbered at or beyond it. A classic trailer more than some
// 500 bytes long is not found at all. And a file without "%%EOF" is searched for it backwards,
// one read of five bytes per byte of the file.
//
// The device PoDoFo reads through therefore shows it, behind the file's end, a tail of our own
// (HeaderInputDevice): "trailer", a dictionary holding only the newest section's /Size, and
// "startxref" with the newest section's offset, then "%%EOF". PoDoFo searches only that tail: it
// starts from that dictionary and reads the sections from the newest one back, merging into it
// each section's /Size, /Root, /Encrypt, /Info and /ID that it does not hold yet, so the newest
// section's own entries come first. An entry the newest section lacks is not taken from an older
// one (qpdf and poppler read the newest trailer alone): the tail holds /Encrypt and /ID as null,
// and /Info as a reference to object 0, which never exists, so that PoDoFo makes one up as for a
// document without /Info. Once loaded, the document's trailer is compared with the newest
// section's entries (PdfSource), so no road leaves PoDoFo with another trailer.

#include <podofo/podofo.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace vesk::pdf {

// PoDoFo's bound on object numbers (PdfParser::s_nMaxObjects, 8,388,607): a section listing a
// number at or beyond it is damaged, and an update gives none.
constexpr int64_t kMaxObjectNumber = (int64_t{1} << 23) - 1;

class XrefChain {
 public:
  // The bytes [base, end) of the open file `fd`: VESK_OK and the chain, VESK_PDF_E_FILE,
  // VESK_E_MEMORY, or VESK_PDF_E_DAMAGED when
  // - no "startxref" names a section: it is looked for in the last 1,024 bytes, as qpdf and
  //   poppler look, and failing that in the 1,024 bytes before the file's last "%%EOF" (trailing
  //   bytes after it, which PoDoFo skipped); each search reads the file in blocks;
  // - a section does not read as PoDoFo reads one (a table of 20-byte entries followed by
  //   "trailer" and a dictionary, or a stream object of /Type /XRef), or names another outside
  //   the file: PoDoFo would then stop reading the chain there, or search the end of the file for
  //   one, where qpdf rebuilds the table;
  // - the newest section lacks /Root, or a /Size from 1 to 8,388,607.
  static int read(int fd, int64_t base, int64_t end, XrefChain* out);

  // The offset the last "startxref" names, counted from the header as the file's offsets count.
  int64_t offset() const { return m_offset; }
  bool isStream() const { return m_stream; }
  // The newest section's trailer dictionary, or its stream's own dictionary.
  const PoDoFo::PdfDictionary& dictionary() const { return m_dictionary; }
  int64_t size() const { return m_size; }
  // The highest object number any section lists (free or in use), or -1: new objects take numbers
  // above it whatever the trailers say.
  int64_t highestListed() const { return m_highestListed; }

  // What PoDoFo is shown behind the file's end, and the /Size there: one above the highest number
  // a section lists. PoDoFo reads no entry of a cross-reference stream numbered at or beyond it
  // (qpdf reads them, with a warning), and takes it for the count of objects: a /Size of millions
  // that the trailer claims of a file of a few objects cost it seconds and hundreds of megabytes.
  std::string deviceTail() const;
  int64_t tailSize() const { return std::max<int64_t>(1, m_highestListed + 1); }

 private:
  int64_t m_offset = -1;
  bool m_stream = false;
  PoDoFo::PdfDictionary m_dictionary;
  int64_t m_size = 0;
  int64_t m_highestListed = -1;
};

}  // namespace vesk::pdf

#endif
