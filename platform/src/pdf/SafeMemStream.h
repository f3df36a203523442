#ifndef VESK_PDF_SAFEMEMSTREAM_H
#define VESK_PDF_SAFEMEMSTREAM_H

// The stream of an object of a document read through ParseBounds: PoDoFo's own memory stream, with
// one repair. PoDoFo loads a stream's data between BeginAppend and EndAppend; when reading the data
// fails (an encrypted stream whose padding does not decrypt, say) it never ends the append, and
// PdfMemStream keeps the writer it began with. The append is ended when the stream goes.
// The platform decodes streams itself, within a fixed size (pdf/DecodedStream.h).

#include <podofo/podofo.h>

namespace vesk::pdf {

class SafeMemStream : public PoDoFo::PdfMemStream {
 public:
  explicit SafeMemStream(PoDoFo::PdfObject* parent) : PdfMemStream(parent) {}
  ~SafeMemStream() override;
};

}  // namespace vesk::pdf

#endif
