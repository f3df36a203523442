#ifndef VESK_PDF_NEWESTSECTION_H
#define VESK_PDF_NEWESTSECTION_H

// The cross-reference section that defines a document: the one the file's last "startxref" names,
// read before PoDoFo loads the document, and what PoDoFo is shown so that it takes that section's
// trailer.
//
// PoDoFo 0.9.8 does not take the trailer from the section "startxref" names: it searches the last
// 512 bytes before "%%EOF" backwards for the word "trailer" and parses what follows it. When the
// newest section is a cross-reference stream, an older section's "trailer", or the word in a
// string of a late object, is found instead; PoDoFo then numbers new objects from that stale
// /Size (over the newest update's objects), takes its /Root, /Info and /ID, and leaves out every
// object of a cross-reference stream numbered at or beyond it. A classic trailer more than some
// 500 bytes long is not found at all.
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

#include <cstdint>
#include <string>

namespace vesk::pdf {

class NewestSection {
 public:
  // The bytes [base, end) of the open file `fd`: VESK_OK and the section, VESK_PDF_E_DAMAGED when
  // no "startxref" names a cross-reference section that PoDoFo reads alike (a table of 20-byte
  // entries followed by "trailer" and a dictionary, or a stream object of /Type /XRef) whose
  // dictionary holds /Root and a /Size from 1 to 8,388,607, VESK_PDF_E_FILE or VESK_E_MEMORY.
  // "startxref" is looked for in the last 1,024 bytes, as qpdf and poppler look, and failing that
  // in the 1,024 bytes before the file's last "%%EOF" (trailing bytes after it, which PoDoFo
  // skipped): each search reads the file in blocks.
  static int read(int fd, int64_t base, int64_t end, NewestSection* out);

  // The offset the last "startxref" names, counted from the header as the file's offsets count.
  int64_t offset() const { return m_offset; }
  bool isStream() const { return m_stream; }
  // The trailer dictionary, or the stream's own dictionary.
  const PoDoFo::PdfDictionary& dictionary() const { return m_dictionary; }
  int64_t size() const { return m_size; }

  // What PoDoFo is shown behind the file's end.
  std::string deviceTail() const;

 private:
  int64_t m_offset = -1;
  bool m_stream = false;
  PoDoFo::PdfDictionary m_dictionary;
  int64_t m_size = 0;
};

}  // namespace vesk::pdf

#endif
