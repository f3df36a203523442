#include "pdf/ParseBounds.h"

#include "pdf/BoundedStream.h"

namespace vesk::pdf {

PoDoFo::PdfStream* ParseBounds::CreateStream(PoDoFo::PdfObject* parent) {
  return new BoundedStream(parent, *this);
}

}  // namespace vesk::pdf
