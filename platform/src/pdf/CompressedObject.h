#ifndef VESK_PDF_COMPRESSEDOBJECT_H
#define VESK_PDF_COMPRESSEDOBJECT_H

// An object that the cross-reference data places in an object stream: parsed out of the stream
// (pdf/ObjectStreams.h) when it is first used. Its generation is 0; it never has a stream.

#include "pdf/ObjectStreams.h"

#include <podofo/podofo.h>

#include <cstdint>

namespace vesk::pdf {

class CompressedObject final : public PoDoFo::PdfObject {
 public:
  // An object of `owner`, whose lookups resolve its references.
  CompressedObject(PoDoFo::PdfVecObjects& owner, uint32_t number, uint32_t stream, uint32_t index,
                   ObjectStreams& streams);

  uint32_t stream() const { return m_stream; }

 protected:
  void DelayedLoadImpl() override;

 private:
  ObjectStreams& m_streams;
  const uint32_t m_stream;
  const uint32_t m_index;
};

}  // namespace vesk::pdf

#endif
