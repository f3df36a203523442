#include "pdf/ParseBounds.h"

#include "pdf/SafeMemStream.h"

namespace vesk::pdf {

PoDoFo::PdfStream* ParseBounds::CreateStream(PoDoFo::PdfObject* parent) { return new SafeMemStream(parent); }

}  // namespace vesk::pdf
