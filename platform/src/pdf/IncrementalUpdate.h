#ifndef VESK_PDF_INCREMENTALUPDATE_H
#define VESK_PDF_INCREMENTALUPDATE_H

// The incremental update every writer of the platform appends to a PDF (ISO 32000-1 7.5.6): the
// objects changed or made since the document was opened for an update, each serialised by PoDoFo
// (strings and streams encrypted with the document's own key and method when it is encrypted),
// then a cross-reference section of the previous section's kind (a stream after a stream, a table
// after a table) holding exactly those objects, whose trailer carries /Prev. The bytes before the
// update are the file's own; the caller puts them there.

#include "pdf/PdfSource.h"

#include <podofo/podofo.h>

#include <cstdint>

namespace vesk::pdf {

// Writes the update of `source` to `device`, whose current position stands at byte `at` of the
// updated file (counted from its first byte: the file's own bytes come before it). Returns the
// number of objects written. PoDoFo's errors are thrown, and ePdfError_InvalidDataType when a parse
// of the source went beyond the bounds (nothing of such an update is a writer's to keep).
size_t writeIncrementalUpdate(PdfSource& source, PoDoFo::PdfOutputDevice& device, int64_t at);

}  // namespace vesk::pdf

#endif
