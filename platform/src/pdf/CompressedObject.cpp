#include "pdf/CompressedObject.h"

namespace vesk::pdf {

CompressedObject::CompressedObject(PoDoFo::PdfVecObjects& owner, uint32_t number, uint32_t stream,
                                   uint32_t index, ObjectStreams& streams)
    : PdfObject(PoDoFo::PdfReference(number, 0), PoDoFo::PdfVariant()),
      m_streams(streams),
      m_stream(stream),
      m_index(index) {
  m_pOwner = &owner;
  EnableDelayedLoading();
}

void CompressedObject::DelayedLoadImpl() {
  m_streams.parse(m_reference.ObjectNumber(), m_stream, m_index, *this);
  // Read as it stands in the file, it is not changed.
  SetDirty(false);
}

}  // namespace vesk::pdf
