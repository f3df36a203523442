/*
 * Opens a PDF and runs the reads a write depends on, turning each failure into an error code. The
 * page tree and the form are read first because the field-name read takes both. PoDoFo errors and
 * allocation failures are caught and mapped. *out is filled only when every step succeeds.
 */
#include "pdf/WriteChecks.h"

#include "pdf/SignatureScan.h"

#include <vesk/pdf.h>

#include <new>
#include <utility>
#include <vector>

namespace vesk::pdf {

namespace {

int check(WritableDocument& d) {
  PoDoFo::PdfMemDocument& doc = d.source->doc();
  // Read when the source was opened, as verification reads them, their /Contents passed over.
  d.signatures = d.source->signatureCount();
  d.pages = PageTree::read(doc);
  // A page tree that reads but holds no pages counts as damaged.
  if (!d.pages || d.pages->count() == 0) return VESK_PDF_E_DAMAGED;
  d.form = AcroFormTree::read(doc);
  if (!d.form) return VESK_PDF_E_DAMAGED;
  d.fieldNames = FieldNames::read(doc, *d.form, *d.pages);
  if (!d.fieldNames) return VESK_PDF_E_DAMAGED;
  return VESK_OK;
}

}  // namespace

int openForWriting(const std::string& path, PdfPurpose purpose, WritableDocument* out) {
  WritableDocument d;
  if (const int code = PdfSource::open(path, purpose, &d.source)) return code;
  int code = VESK_OK;
  try {
    code = check(d);
  } catch (const std::bad_alloc&) {
    return VESK_E_MEMORY;
  } catch (const PoDoFo::PdfError& e) {
    return e.GetError() == PoDoFo::ePdfError_OutOfMemory ? VESK_E_MEMORY : VESK_PDF_E_DAMAGED;
  }
  // A source that reports refused() fails the open even when every read succeeded.
  if (code == VESK_OK && d.source->refused()) code = VESK_PDF_E_DAMAGED;
  // On any failure, *out is left untouched.
  if (code == VESK_OK) *out = std::move(d);
  return code;
}

}  // namespace vesk::pdf
