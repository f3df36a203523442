#ifndef VESK_TEXT_TEXTDRAWER_H
#define VESK_TEXT_TEXTDRAWER_H

// The one place where the platform draws text into a PDF: the texts of visible signatures and form
// fields (signing/PdfAppearance.h) and the title page of a collection (pdfutil/PdfCollection.cpp).
//
// A text whose every character but its line breaks WinAnsiEncoding holds is drawn as it always
// was: the Base-14 font of its number and style, nothing embedded. Any other text is laid out line
// by line (text/LineShaper.h) and drawn with subsets of the fonts that have its glyphs, embedded
// once per document update (text/EmbeddedFonts.h). Without any installed font such a text falls
// back to the Base-14 font with "?" for each character WinAnsi lacks, and the drawing note says so.

#include "text/EmbeddedFonts.h"
#include "text/FontLibrary.h"
#include "text/LineShaper.h"

#include <podofo/podofo.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace vesk::text {

// A text's look: the element's font number (0 Helvetica, 1 Times, 2 Courier) and style bits (bit
// 0 bold, bit 1 italic), its size in points.
struct TextStyle {
  int font = 0;
  int style = 0;
  double size = 8;
};

// One line of a text, laid out for drawing.
struct TextLine {
  PoDoFo::PdfString base14;          // on the Base-14 road
  std::optional<ShapedLine> shaped;  // on the embedded road
  bool empty = true;
};

class TextDrawer {
 public:
  // A line of more bytes than this is drawn up to there, on the embedded road (the note says so).
  static constexpr std::size_t kMaxLine = 65536;

  // Draws on `canvas` through `painter` (which must be on it), with the fonts of `fonts`.
  TextDrawer(PoDoFo::PdfDocument& doc, PoDoFo::PdfCanvas& canvas, PoDoFo::PdfPainter& painter,
             EmbeddedFonts& fonts);

  // Begins `text` (UTF-8) in `style`, in black: chooses its road. False when the Base-14 font it
  // needs cannot be made; nothing is drawn then.
  bool begin(const std::string& text, const TextStyle& style);

  // The Base-14 font of `style` at its size, made in the document on first use; null when PoDoFo
  // cannot make it.
  PoDoFo::PdfFont* base14Font(const TextStyle& style);

  // A line (UTF-8, no line break) of the text begun, laid out.
  TextLine line(const std::string& utf8);
  // Its width in points: the advances of its shaped glyphs, or the Base-14 font's widths.
  double width(const TextLine& line) const;
  // Draws it with its left end at `x` and its baseline at `baseline`.
  void draw(const TextLine& line, double x, double baseline);

 private:
  void drawShaped(const ShapedLine& line, double x, double baseline);

  PoDoFo::PdfDocument& m_doc;
  PoDoFo::PdfCanvas& m_canvas;
  PoDoFo::PdfPainter& m_painter;
  EmbeddedFonts& m_fonts;
  TextStyle m_style;
  bool m_embedded = false;
  PoDoFo::PdfFont* m_font = nullptr;
  std::optional<LineShaper> m_shaper;
};

}  // namespace vesk::text

#endif
