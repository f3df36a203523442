#ifndef VESK_PDF_RESOLVEDDOCUMENT_H
#define VESK_PDF_RESOLVEDDOCUMENT_H

// A PoDoFo document whose objects the platform hands it (pdf/PdfSource.h) instead of PoDoFo's
// parser: it starts empty, and takes the trailer, the catalog and the information dictionary as
// PoDoFo's own load takes them, then reads the root of the page tree as that load does.

#include <podofo/podofo.h>

namespace vesk::pdf {

class ResolvedDocument final : public PoDoFo::PdfMemDocument {
 public:
  ResolvedDocument() : PdfMemDocument(true) {}

  // The trailer is the document's from now on; references in it resolve among its objects.
  void adoptTrailer(PoDoFo::PdfObject* trailer) { SetTrailer(trailer); }
  // `info` is the document's from now on; `catalog` stands among its objects.
  void adoptCatalog(PoDoFo::PdfObject* catalog, PoDoFo::PdfInfo* info) {
    SetCatalog(catalog);
    SetInfo(info);
    InitPagesTree();
  }
};

}  // namespace vesk::pdf

#endif
