// Text positions: the page's glyphs as a line of characters (with the spaces that gaps and line
// ends stand for), searched for the text, each match turned back into the box of its glyphs.

#include "common/Guard.h"
#include "pdf/PageTree.h"
#include "pdf/PdfSource.h"
#include "pdfutil/EmbeddedFile.h"
#include "pdfutil/PageText.h"
#include "signing/PdfText.h"

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>

#include <podofo/podofo.h>

#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace {

using namespace PoDoFo;
using pdfutil::Glyph;

constexpr char32_t kUnknown = 0xFFFF;  // a glyph whose meaning the font does not give

bool isSpace(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0xA0 || c == 0x3000;
}

std::optional<std::u32string> decodeUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!n || i + n > s.size()) return std::nullopt;
    char32_t u = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return std::nullopt;
      u = u << 6 | (cc & 0x3F);
    }
    out += u;
    i += n;
  }
  return out;
}

// White space runs as one space, none at either end.
std::u32string collapsed(const std::u32string& s) {
  std::u32string out;
  for (char32_t c : s) {
    if (isSpace(c)) {
      if (!out.empty() && out.back() != U' ') out += U' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == U' ') out.pop_back();
  return out;
}

struct PageLine {
  std::u32string chars;
  std::vector<long> glyph;  // per character: its glyph, or -1 for a space that a gap stands for
};

// Whether the step from `prev` to `g` leaves a visible gap or starts a new line.
bool gapBetween(const Glyph& prev, const Glyph& g) {
  double ux = prev.endX - prev.originX, uy = prev.endY - prev.originY;
  const double len = std::hypot(ux, uy);
  if (len > 1e-9) {
    ux /= len;
    uy /= len;
  } else {
    ux = 1;
    uy = 0;
  }
  const double dx = g.originX - prev.endX, dy = g.originY - prev.endY;
  const double along = dx * ux + dy * uy, across = -dx * uy + dy * ux;
  const double size = std::max(prev.fontSize, 1e-6);
  return std::fabs(across) > 0.5 * size || along < -0.5 * size || along > 0.2 * size;
}

PageLine lineOf(const std::vector<Glyph>& glyphs) {
  PageLine line;
  auto push = [&](char32_t c, long g) {
    if (isSpace(c)) {
      if (line.chars.empty() || line.chars.back() == U' ') return;
      c = U' ';
    }
    line.chars += c;
    line.glyph.push_back(g);
  };
  for (size_t i = 0; i < glyphs.size(); ++i) {
    if (i > 0 && gapBetween(glyphs[i - 1], glyphs[i])) push(U' ', -1);
    if (glyphs[i].text.empty()) push(kUnknown, static_cast<long>(i));
    for (char32_t c : glyphs[i].text) push(c, static_cast<long>(i));
  }
  return line;
}

int search(const char* pdfPath, int* count, vesk_sig_pos* positions, const char* text) {
  if (!count) return VESK_E_ARGUMENT;
  const int capacity = *count;
  *count = 0;
  if (!pdfPath || !*pdfPath || !text || capacity < 0 || (capacity > 0 && !positions)) return VESK_E_ARGUMENT;
  const std::optional<std::u32string> decoded = decodeUtf8(text);
  if (!decoded) return VESK_E_ARGUMENT;
  const std::u32string needle = collapsed(*decoded);
  if (needle.empty()) return VESK_E_ARGUMENT;

  pdf::quietPodofo();
  std::unique_ptr<pdf::PdfSource> source;
  if (const int code = pdf::PdfSource::open(pdfPath, pdf::PdfPurpose::Read, &source)) return code;
  const std::optional<pdf::PageTree> pages = pdf::PageTree::read(source->doc());
  if (!pages) return VESK_PDF_E_DAMAGED;
  bool found = false;
  bool beyondBounds = false;
  int written = 0;
  for (size_t p = 0; p < pages->count(); ++p) {
    std::optional<std::vector<Glyph>> drawn;
    try {
      const std::deque<PdfObject*> parents = pages->parents(p);
      PdfPage page(pages->page(p), parents);
      drawn = pdfutil::pageGlyphs(page, parents);
    } catch (const PdfError&) {
      continue;
    }
    if (!drawn) {
      beyondBounds = true;
      break;
    }
    const std::vector<Glyph>& glyphs = *drawn;
    const PageLine line = lineOf(glyphs);
    for (size_t at = line.chars.find(needle); at != std::u32string::npos;
         at = line.chars.find(needle, at + needle.size())) {
      found = true;
      if (written >= capacity) continue;
      double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
      for (size_t k = at; k < at + needle.size(); ++k) {
        if (line.glyph[k] < 0) continue;
        const Glyph& g = glyphs[static_cast<size_t>(line.glyph[k])];
        x0 = std::min(x0, g.x0);
        y0 = std::min(y0, g.y0);
        x1 = std::max(x1, g.x1);
        y1 = std::max(y1, g.y1);
      }
      positions[written++] = vesk_sig_pos{static_cast<int>(p), x0, y0, x1 - x0, y1 - y0};
    }
  }
  if (beyondBounds || source->refused()) return VESK_PDF_E_DAMAGED;
  *count = written;
  return found ? 0 : 1;
}

}  // namespace
}  // namespace vesk

extern "C" int SearchSigPos_PDFDocument(const char* pdf, int* count, vesk_sig_pos* positions,
                                        const char* text) {
  const int code = vesk::guarded<int>(VESK_E_INTERNAL, [&] {
    try {
      return vesk::search(pdf, count, positions, text);
    } catch (const PoDoFo::PdfError& e) {
      return e.GetError() == PoDoFo::ePdfError_OutOfMemory ? VESK_E_MEMORY : VESK_PDF_E_DAMAGED;
    }
  });
  if (code < 0 && count) *count = 0;
  return code;
}
