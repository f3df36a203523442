#include "pdf/SafeMemStream.h"

namespace vesk::pdf {

// The append is ended without touching the parent object, which is being destroyed.
SafeMemStream::~SafeMemStream() {
  if (!m_bAppend) return;
  m_pParent = nullptr;
  try {
    PdfMemStream::EndAppendImpl();
  } catch (const PoDoFo::PdfError&) {
  }
}

}  // namespace vesk::pdf
