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
#include "text/LineShaper.h"
#include "text/TextEngine.h"
#include "text/TextModule.h"

#include <podofo/podofo.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk::text {

// A text's look: the element's font number (0 Helvetica, 1 Times, 2 Courier) and style bits (bit
// 0 bold, bit 1 italic), its size in points.
struct TextStyle {
  int font = 0;
  int style = 0;
  double size = 8;
};

enum class Alignment { Left, Centre, Right };

// The stretch across the canvas that lines are drawn in, from `left` to `right`: aligned `inset`
// points inside its edges (a centred line in its middle), and nothing drawn outside it. Without
// width (right <= left), lines stand where their alignment puts them, uncut.
struct TextColumn {
  double left = 0, right = 0, inset = 0;
};

// One line of a text, laid out for drawing.
struct TextLine {
  PoDoFo::PdfString base14;          // on the Base-14 road
  std::optional<ShapedLine> shaped;  // on the embedded road
  bool empty = true;

  // Its paragraph reads from right to left: it begins at its right end.
  bool rightToLeft() const { return shaped && shaped->rightToLeft; }
};

// Hands a LineBreaks back to the module that made it (TextEngine::release).
struct ReleaseBreaks {
  const TextEngine* engine = nullptr;
  void operator()(LineBreaks* breaks) const { engine->release(breaks); }
};

class TextDrawer {
 public:
  // A line of more bytes than this is drawn up to there, on the embedded road (the note says so).
  static constexpr std::size_t kMaxLine = 65536;

  // Draws on `canvas` through `painter` (which must be on it), with the fonts of `fonts`.
  TextDrawer(PoDoFo::PdfDocument& doc, PoDoFo::PdfCanvas& canvas, PoDoFo::PdfPainter& painter,
             EmbeddedFonts& fonts);

  // Begins `text` (UTF-8) in `style`, in black: splits it into paragraphs at its line breaks
  // (text/LineBreaks.h) and chooses its road by their characters. False when the Base-14 font it
  // needs cannot be made; nothing is drawn then. Opens the text engine's module on the first
  // drawing of the process: throws TextEngineMissing when it cannot (text/TextModule.h).
  bool begin(const std::string& text, const TextStyle& style);

  // The Base-14 font of `style` at its size, made in the document on first use; null when PoDoFo
  // cannot make it.
  PoDoFo::PdfFont* base14Font(const TextStyle& style);

  // The text begun, one line a paragraph: how many lines it has up to the last that draws
  // something, and the first `maxLines` of them laid out.
  std::size_t linesWithText() const;
  std::vector<TextLine> lines(std::size_t maxLines);
  // The text begun, broken into lines no wider than `width` points (text/LineBreaks.h), each laid
  // out in its paragraph's direction: at most `maxLines`; `*whole` tells whether they hold all of it.
  std::vector<TextLine> wrapped(double width, std::size_t maxLines, bool* whole);

  // A line's width in points: the advances of its shaped glyphs, or the Base-14 font's widths.
  double width(const TextLine& line) const;
  // Draws it with its left end at `x` and its baseline at `baseline`.
  void draw(const TextLine& line, double x, double baseline);
  // Draws it in `column` at `baseline`, aligned. A line too wide for its place there is drawn from
  // its beginning in reading order, at the left for a left-to-right paragraph and at the right for
  // a right-to-left one, whatever the alignment, and cut at the column's other edge.
  void drawAligned(const TextLine& line, const TextColumn& column, Alignment alignment, double baseline);
  // Until endCut(), nothing drawn shows below `bottom`: the lines of an element past its height.
  void cutBelow(double bottom);
  void endCut();

 private:
  // `chars` laid out: in the paragraph direction `rightToLeft` (none: its own), what it cannot draw
  // noted when `noted`.
  TextLine layOut(const std::u32string& chars, std::optional<bool> rightToLeft, bool noted);
  void drawShaped(const ShapedLine& line, double x, double baseline);

  PoDoFo::PdfDocument& m_doc;
  PoDoFo::PdfCanvas& m_canvas;
  PoDoFo::PdfPainter& m_painter;
  EmbeddedFonts& m_fonts;
  TextStyle m_style;
  std::vector<std::u32string> m_paragraphs;
  // Where this drawing's paragraphs break, opened in the module on the first paragraph that is
  // broken into lines of a width, and handed back to it at the end.
  std::unique_ptr<LineBreaks, ReleaseBreaks> m_breaks;
  bool m_embedded = false;
  PoDoFo::PdfFont* m_font = nullptr;
  const TextEngine* m_engine = nullptr;
  std::unique_ptr<LineShaper> m_shaper;
};

}  // namespace vesk::text

#endif
