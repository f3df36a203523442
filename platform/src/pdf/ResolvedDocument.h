#ifndef VESK_PDF_RESOLVEDDOCUMENT_H
#define VESK_PDF_RESOLVEDDOCUMENT_H

// A PoDoFo document whose objects the platform hands it (pdf/PdfSource.h) instead of PoDoFo's
// parser: it starts empty, and takes the trailer, the catalog and the information dictionary as
// PoDoFo's own load takes them. It has no PoDoFo page tree: PoDoFo's trusts /Count, and puts an
// empty tree of its own in place of a /Pages that does not read. Pages are looked up by
// pdf/PageTree.h; PoDoFo's GetPageCount, GetPage and CreatePage must not be called on it.

#include <podofo/podofo.h>

namespace vesk::pdf {

class ResolvedDocument final : public PoDoFo::PdfMemDocument {
 public:
  ResolvedDocument() : PdfMemDocument(true) {}

  // The trailer is the document's from now on; references in it resolve among its objects.
  void adoptTrailer(PoDoFo::PdfObject* trailer) { SetTrailer(trailer); }
  // The trailer, to change (PoDoFo lets only the document itself change it).
  PoDoFo::PdfObject* trailer() { return PdfDocument::GetTrailer(); }
  // `info` is the document's from now on; `catalog` stands among its objects.
  void adoptCatalog(PoDoFo::PdfObject* catalog, PoDoFo::PdfInfo* info) {
    SetCatalog(catalog);
    SetInfo(info);
  }
};

}  // namespace vesk::pdf

#endif
