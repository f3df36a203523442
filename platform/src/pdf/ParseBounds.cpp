#include "pdf/ParseBounds.h"

#include "pdf/SafeMemStream.h"

namespace vesk::pdf {

PoDoFo::PdfStream* ParseBounds::CreateStream(PoDoFo::PdfObject* parent) { return new SafeMemStream(parent); }

ParseBounds::Reading::Reading(ParseBounds& bounds) : m_bounds(bounds) {
  if (m_bounds.m_readingDepth >= kMaxReadingDepth) {
    m_bounds.refuse();
    PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_InvalidDataType, "objects read to read another nest too deep");
  }
  ++m_bounds.m_readingDepth;
}

}  // namespace vesk::pdf
