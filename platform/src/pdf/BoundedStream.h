#ifndef VESK_PDF_BOUNDEDSTREAM_H
#define VESK_PDF_BOUNDEDSTREAM_H

// The stream of an object of a document read through ParseBounds. While PoDoFo loads the document,
// it decodes only the streams its loading needs (cross-reference streams, and the object streams
// that the cross-reference data names), and asks each for its data once, right before decoding
// it: that request is where the stream is decoded within kMaxDecodedStream and, unless it is a
// cross-reference stream, its objects are checked as PoDoFo will read them. A stream beyond a
// bound marks the document as refused and shows PoDoFo no data at all, so it decodes and reads
// nothing of it. (The request comes while PoDoFo's decoders are set up: an error thrown there
// would leave them unfinished, which PoDoFo's build asserts against.) Once loaded, the document's
// streams behave as PoDoFo's own; the platform decodes them itself within the same limit
// (pdf/DecodedStream.h).

#include "pdf/ParseBounds.h"

#include <podofo/podofo.h>

namespace vesk::pdf {

class BoundedStream : public PoDoFo::PdfMemStream {
 public:
  BoundedStream(PoDoFo::PdfObject* parent, ParseBounds& bounds) : PdfMemStream(parent), m_bounds(bounds) {}
  ~BoundedStream() override;

 protected:
  // PoDoFo asks for both, in either order, right before decoding.
  const char* GetInternalBuffer() const override;
  PoDoFo::pdf_long GetInternalBufferSize() const override;

 private:
  // Whether the data may be shown, checked once, while the document loads.
  bool within() const;

  ParseBounds& m_bounds;
  mutable bool m_checked = false;
  mutable bool m_within = true;
};

}  // namespace vesk::pdf

#endif
