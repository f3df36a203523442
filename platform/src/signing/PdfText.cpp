#include "signing/PdfText.h"

#include "common/Utf8.h"
#include "files/RegularFile.h"
#include "pdf/PodofoSetup.h"

#include <algorithm>
#include <cstdio>

namespace vesk::pdf {
namespace {

// The code points of WinAnsiEncoding's 0x80 to 0x9F row that are not in Latin-1.
constexpr char32_t kWinAnsiExtra[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                      0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};

bool inWinAnsi(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return true;
  return std::find(std::begin(kWinAnsiExtra), std::end(kWinAnsiExtra), c) != std::end(kWinAnsiExtra);
}

}  // namespace

void quietPodofo() { preparePodofoForText(); }

PoDoFo::PdfString textString(const std::string& utf8) {
  const std::string clean = isCleanUtf8(utf8) ? utf8 : repairUtf8(utf8);
  return PoDoFo::PdfString(reinterpret_cast<const PoDoFo::pdf_utf8*>(clean.c_str()));
}

std::string winAnsiOnly(const std::string& utf8) {
  const std::string clean = isCleanUtf8(utf8) ? utf8 : repairUtf8(utf8);
  std::string out;
  for (size_t i = 0; i < clean.size();) {
    const unsigned char b = static_cast<unsigned char>(clean[i]);
    const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len && i + k < clean.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
    if (inWinAnsi(c))
      out.append(clean, i, len);
    else
      out += '?';
    i += len;
  }
  return out;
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
