#include "signing/PdfText.h"

#include "common/Utf8.h"
#include "files/RegularFile.h"
#include "pdf/PodofoSetup.h"

#include <cstdio>

namespace vesk::pdf {

void quietPodofo() { preparePodofoForText(); }

PoDoFo::PdfString textString(const std::string& utf8) {
  const std::string clean = isCleanUtf8(utf8) ? utf8 : repairUtf8(utf8);
  return PoDoFo::PdfString(reinterpret_cast<const PoDoFo::pdf_utf8*>(clean.c_str()));
}

PoDoFo::PdfRect placeBox(const PoDoFo::PdfRect& outer, int anchor, double x, double y, double width,
                         double height) {
  const double left = outer.GetLeft() + x;
  const double bottom =
      anchor == 1 ? outer.GetBottom() + outer.GetHeight() - y - height : outer.GetBottom() + y;
  return PoDoFo::PdfRect(left, bottom, width, height);
}

bool readablePdf(const char* path) {
  const UniqueFd fd = openRegularFile(path);
  if (!fd.valid()) return false;
  char head[1024];
  const size_t n = preadUpTo(fd.get(), head, sizeof head, 0);
  return std::string(head, n).find("%PDF-") != std::string::npos;
}

}  // namespace vesk::pdf
