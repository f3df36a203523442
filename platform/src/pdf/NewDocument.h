#ifndef VESK_PDF_NEWDOCUMENT_H
#define VESK_PDF_NEWDOCUMENT_H

// Documents and information dictionaries the platform makes itself, without PoDoFo's PdfInfo,
// which stamps a date made by localtime() whatever it is asked to write (pdf/DateText.h).

#include <podofo/podofo.h>

namespace vesk::pdf {

// A new information dictionary among `objects`, as PoDoFo makes one for a new document: /CreationDate
// now (local time) and PoDoFo's /Producer.
PoDoFo::PdfObject* makeInfo(PoDoFo::PdfVecObjects& objects);

// An empty document, as PoDoFo's PdfMemDocument() makes it: a catalog, an information dictionary
// of makeInfo() and an empty page tree, numbered 1, 2 and 3.
class NewDocument final : public PoDoFo::PdfMemDocument {
 public:
  NewDocument();
  // Its information dictionary.
  PoDoFo::PdfObject* info() { return m_info; }

 private:
  PoDoFo::PdfObject* m_info = nullptr;
};

}  // namespace vesk::pdf

#endif
