#include "pdf/ParseBounds.h"

#include "pdf/SafeMemStream.h"

namespace vesk::pdf {

PoDoFo::PdfStream* ParseBounds::CreateStream(PoDoFo::PdfObject* parent) { return new SafeMemStream(parent); }

void ParseBounds::enter() {
  if (m_readingDepth >= kMaxReadingDepth) {
    refuse();
    PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_InvalidDataType, "objects read to read another nest too deep");
  }
  ++m_readingDepth;
}

ParseBounds::Reading::Reading(ParseBounds& bounds) : m_bounds(bounds) { m_bounds.enter(); }

void ParseBounds::Links::add() {
  m_bounds.enter();
  ++m_count;
}

}  // namespace vesk::pdf
