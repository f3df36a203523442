#ifndef VESK_PDF_WRITECHECKS_H
#define VESK_PDF_WRITECHECKS_H

// What every call that writes a PDF (signing, the remote preparation, form fields, the document
// security store, attachments, a collection over a cover) checks of the document it opens, before
// it writes: one place, so that no call writes a document another refuses. A document is written
// only when
// - its signatures read as verification reads them (PdfSource::open refuses a document opened for
//   an update or to be rewritten whose signatures do not);
// - its page tree reads and holds a page (pdf/PageTree.h);
// - its form reads (pdf/AcroFormTree.h): /AcroForm absent, null or naming nothing, or a dictionary
//   whose /Fields is absent or an array;
// - the names of its fields read, through the form and through the pages' widgets
//   (pdf/FieldNames.h);
// - and no read of these went beyond the bounds.
// What depends on a call's arguments is the call's own to check: the /Annots and /MediaBox of
// the page a widget goes on, the /EmbeddedFiles name tree a file is entered in.

#include "pdf/AcroFormTree.h"
#include "pdf/FieldNames.h"
#include "pdf/PageTree.h"
#include "pdf/PdfSource.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace vesk::pdf {

struct WritableDocument {
  std::unique_ptr<PdfSource> source;
  std::optional<PageTree> pages;
  std::optional<AcroFormTree> form;
  std::optional<FieldNames> fieldNames;
  size_t signatures = 0;  // as verification counts them
};

// Opens the PDF at `path` for `purpose` (an update or a rewrite) and checks it as above: VESK_OK
// with every member of *out set, a code of PdfSource::open, VESK_PDF_E_DAMAGED (a check failed) or
// VESK_E_MEMORY.
int openForWriting(const std::string& path, PdfPurpose purpose, WritableDocument* out);

}  // namespace vesk::pdf

#endif
