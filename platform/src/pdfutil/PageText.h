#ifndef VESK_PDFUTIL_PAGETEXT_H
#define VESK_PDFUTIL_PAGETEXT_H

// The glyphs a page draws, in the order it draws them, each with the characters it stands for
// and its box in the page's default user space: read from the content streams with PoDoFo's
// tokenizer, the text and graphics state kept as a viewer keeps them.

#include <podofo/podofo.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vesk::pdfutil {

struct Glyph {
  std::u32string text;                  // empty when the font does not say what the glyph means
  double x0, y0, x1, y1;                // box in user space
  double fontSize;                      // the rendered size along the baseline, for gap tests
  double originX, originY, endX, endY;  // baseline start and end in user space
};

// The glyphs of `page`, whose /Pages nodes above it, from the root down, are `parents` (the ones
// the page was made with: it inherits /Resources from the nearest that has them). Damaged content
// ends the page where the damage begins; content (of the page or of a form it draws) nested deeper
// than the bound of pdf/NestingLexer.h, or a stream it needs that decodes beyond the limit of
// pdf/DecodedStream.h, gives nothing.
std::optional<std::vector<Glyph>> pageGlyphs(PoDoFo::PdfPage& page,
                                             const std::deque<PoDoFo::PdfObject*>& parents);

}  // namespace vesk::pdfutil

#endif
