#include "text/TextDrawer.h"

#include "common/Utf8.h"
#include "text/PdfNumber.h"
#include "text/WinAnsi.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>
#include <vector>

namespace vesk::text {
namespace {

using namespace PoDoFo;

// Base-14 name by font number and style bits (bit 0 bold, bit 1 italic).
const char* base14(int font, int style) {
  static const char* const kNames[3][4] = {
      {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
      {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
      {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
  };
  const int f = font >= 0 && font <= 2 ? font : 0;
  return kNames[f][style & 3];
}

bool winAnsiText(const std::vector<std::u32string>& paragraphs) {
  for (const std::u32string& p : paragraphs)
    if (!std::all_of(p.begin(), p.end(), inWinAnsi)) return false;
  return true;
}

PdfString winAnsiString(const std::u32string& chars) {
  const std::string shown = winAnsiOnly(encodeUtf8(chars));
  return PdfString(reinterpret_cast<const pdf_utf8*>(shown.c_str()));
}

// Content operators for the glyphs of one text object: TJ arrays of two-byte codes with the
// adjustments that move each glyph from its font's width to its shaped advance and offset. The
// adjustments are written in whole thousandths of the size, what is left over carried to the
// next, so that the line ends where its advances say.
class GlyphWriter {
 public:
  explicit GlyphWriter(std::string& out) : m_out(out) {}

  void font(const std::string& resource, double size) {
    if (resource == m_font) return;
    if (m_open) endArray();
    m_out += "/" + resource + " " + pdfNumber(size) + " Tf\n";
    m_font = resource;
  }
  void endArray() {
    if (!m_open) return;
    closeString();
    m_out += "] TJ\n";
    m_open = false;
  }
  // Moves the next glyph left by `thousandths` of the size (TJ's sense of a number).
  void adjust(double thousandths) { m_adjust += thousandths; }
  void glyph(std::uint16_t code) {
    if (!m_open) {
      m_out += '[';
      m_open = true;
    }
    const double whole = std::round(m_adjust);
    if (whole != 0) {
      closeString();
      m_out += pdfNumber(whole);
      m_adjust -= whole;
    }
    if (!m_inString) {
      m_out += '<';
      m_inString = true;
    }
    appendHex4(m_out, code);
  }
  // Marks the glyphs that follow, up to endSpan(), as copied as `text` (a PDF string).
  void beginSpan(const std::string& text) {
    endArray();
    m_out += "/Span <</ActualText " + text + ">> BDC\n";
  }
  void endSpan() {
    endArray();
    m_out += "EMC\n";
  }
  // Raises the glyphs that follow by `points` above the baseline.
  void rise(double points) {
    if (std::fabs(points - m_rise) < 0.0005) return;
    endArray();
    m_out += pdfNumber(points) + " Ts\n";
    m_rise = points;
  }
  bool risen() const { return m_rise != 0; }

 private:
  void closeString() {
    if (m_inString) m_out += '>';
    m_inString = false;
  }

  std::string& m_out;
  std::string m_font;
  bool m_open = false, m_inString = false;
  double m_adjust = 0, m_rise = 0;
};

// Draws the `count` glyphs of one cluster from `first` of `run`, in fonts of `fonts` at `size`,
// with the text it copies as.
void drawCluster(GlyphWriter& writer, EmbeddedFonts& fonts, const TextEngine& engine, const GlyphRun& run,
                 std::size_t first, std::size_t count, double size) {
  const FontFace& face = *run.face;
  const double toThousandths = 1000.0 / face.unitsPerEm();
  const double toPoints = size / face.unitsPerEm();
  const ShapedGlyph* glyphs = run.glyphs.data() + first;
  // Where each glyph is drawn and where the cluster ends, in font units from where it begins.
  std::vector<double> origins(count);
  double end = 0;
  for (std::size_t k = 0; k < count; ++k) {
    origins[k] = end + glyphs[k].xOffset;
    end += glyphs[k].advance;
  }
  const std::u32string& text = glyphs[0].text;
  const bool spanned = EmbeddedFonts::spanned(text, count);
  // In a span, from the leftmost origin on, the last glyph's width reaching the cluster's end:
  // readers take the span's place from its first glyph's origin to its last glyph's end.
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  if (spanned) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return origins[a] < origins[b]; });
    writer.beginSpan(EmbeddedFonts::textString(text));
  }
  const std::vector<std::u32string> texts = EmbeddedFonts::glyphTexts(text, count);
  double pen = 0;
  for (std::size_t drawn = 0; drawn < count; ++drawn) {
    const std::size_t k = order[drawn];
    const ShapedGlyph& g = glyphs[k];
    // A glyph moved from its place (a mark over its letter), and the last of a cluster of several,
    // gets the width that brings the pen to where the next glyph begins: readers take a move
    // between glyphs for a space.
    int width = engine.pdfWidth(face, g.id);
    if (drawn + 1 == count && (count > 1 || g.xOffset != 0))
      width = static_cast<int>(std::lround((end - origins[k]) * toThousandths));
    else if (g.xOffset != 0)
      width = static_cast<int>(std::lround((g.advance - g.xOffset) * toThousandths));
    const std::uint16_t code = fonts.code(run.face, g.id, texts[drawn], width);
    writer.rise(g.yOffset * toPoints);
    writer.adjust(-(origins[k] - pen) * toThousandths);
    writer.glyph(code);
    // Code 0 draws .notdef, with the width of its own.
    pen = origins[k] + (code == 0 ? engine.pdfWidth(face, 0) : width) / toThousandths;
  }
  writer.adjust(-(end - pen) * toThousandths);
  if (spanned) writer.endSpan();
}

}  // namespace

TextDrawer::TextDrawer(PdfDocument& doc, PdfCanvas& canvas, PdfPainter& painter, EmbeddedFonts& fonts)
    : m_doc(doc), m_canvas(canvas), m_painter(painter), m_fonts(fonts) {}

PdfFont* TextDrawer::base14Font(const TextStyle& style) {
  PdfFont* font = m_doc.CreateFont(base14(style.font, style.style), false, false, false,
                                   PdfEncodingFactory::GlobalWinAnsiEncodingInstance(),
                                   PdfFontCache::eFontCreationFlags_AutoSelectBase14, false);
  if (font) font->SetFontSize(static_cast<float>(style.size));
  return font;
}

bool TextDrawer::begin(const std::string& text, const TextStyle& style) {
  m_style = style;
  m_font = nullptr;
  m_engine = &textEngine();
  m_paragraphs = m_engine->paragraphsOf(decodeUtf8(text));
  m_embedded = !winAnsiText(m_paragraphs);
  if (m_embedded) {
    if (!isCleanUtf8(text)) m_fonts.noteIllFormed();
    m_shaper = m_engine->shaper(style.font, style.style);
  } else {
    m_font = base14Font(style);
    if (!m_font) return false;
    m_painter.SetFont(m_font);
  }
  m_painter.SetColor(0, 0, 0);
  return true;
}

TextLine TextDrawer::layOut(const std::u32string& chars, std::optional<bool> rightToLeft, bool noted) {
  TextLine out;
  if (m_embedded) {
    std::u32string bounded;
    const std::u32string* shaped = &chars;
    if (const std::string utf8 = encodeUtf8(chars); utf8.size() > kMaxLine) {
      bounded = decodeUtf8(std::string_view(utf8).substr(0, wholeCharacterBytes(utf8, kMaxLine)));
      shaped = &bounded;
      if (noted) m_fonts.noteCut(kMaxLine);
    }
    std::set<char32_t> undrawn;
    out.shaped = m_engine->shape(*m_shaper, *shaped, &undrawn, rightToLeft);
    if (noted) m_fonts.noteFailedFonts(m_shaper->failedFonts());
    if (out.shaped) {
      if (noted) m_fonts.noteUndrawn(undrawn);
      out.empty = out.shaped->runs.empty();
      return out;
    }
    // No installed font at all: the Base-14 road, as before there were any.
    if (noted) m_fonts.noteNoFont();
    if (!m_font) m_font = base14Font(m_style);
    if (!m_font) return out;
  }
  out.base14 = winAnsiString(chars);
  out.empty = chars.empty();
  return out;
}

std::size_t TextDrawer::linesWithText() const {
  for (std::size_t n = m_paragraphs.size(); n > 0; --n) {
    const std::u32string& p = m_paragraphs[n - 1];
    if (!m_engine->drawnText(p, m_engine->lineOf(p, 0, p.size(), n < m_paragraphs.size())).empty()) return n;
  }
  return 0;
}

std::vector<TextLine> TextDrawer::lines(std::size_t maxLines) {
  std::vector<TextLine> out;
  for (std::size_t i = 0; i < m_paragraphs.size() && i < maxLines; ++i) {
    const std::u32string& p = m_paragraphs[i];
    const LineSpan line = m_engine->lineOf(p, 0, p.size(), i + 1 < m_paragraphs.size());
    out.push_back(layOut(m_engine->drawnText(p, line), std::nullopt, true));
  }
  return out;
}

std::vector<TextLine> TextDrawer::wrapped(double width, std::size_t maxLines, bool* whole) {
  std::vector<TextLine> out;
  *whole = true;
  for (std::size_t i = 0; i < m_paragraphs.size(); ++i) {
    const std::u32string& p = m_paragraphs[i];
    // Every line of a paragraph keeps the paragraph's direction, found once from all of it.
    std::optional<bool> rightToLeft;
    if (m_embedded) rightToLeft = m_engine->rightToLeft(p);
    const LineMeasure measure = [&](const LineSpan& line) {
      return this->width(layOut(m_engine->drawnText(p, line), rightToLeft, false));
    };
    if (!m_breaks) m_breaks = {m_engine->lineBreaks(), ReleaseBreaks{m_engine}};
    bool all = true;
    const bool continued = i + 1 < m_paragraphs.size();
    for (const LineSpan& line :
         m_engine->breakLines(*m_breaks, p, width, measure, maxLines - out.size(), continued, &all))
      out.push_back(layOut(m_engine->drawnText(p, line), rightToLeft, true));
    if (!all) {
      *whole = false;
      break;
    }
  }
  return out;
}

double TextDrawer::width(const TextLine& line) const {
  if (line.shaped) return line.shaped->width * m_style.size;
  return m_font ? m_font->GetFontMetrics()->StringWidth(line.base14) : 0;
}

void TextDrawer::draw(const TextLine& line, double x, double baseline) {
  if (line.shaped) {
    drawShaped(*line.shaped, x, baseline);
  } else if (m_font) {
    if (m_embedded) m_painter.SetFont(m_font);
    m_painter.DrawText(x, baseline, line.base14);
  }
}

void TextDrawer::drawAligned(const TextLine& line, const TextColumn& column, Alignment alignment,
                             double baseline) {
  // Within this of an edge a line counts as inside it: rounding, no glyph.
  constexpr double kTolerance = 1e-6;
  const double w = width(line);
  double x = column.left + column.inset;
  if (alignment == Alignment::Centre) x = column.left + (column.right - column.left - w) / 2;
  if (alignment == Alignment::Right) x = column.right - column.inset - w;
  if (column.right <= column.left || (x >= column.left - kTolerance && x + w <= column.right + kTolerance)) {
    draw(line, x, baseline);
    return;
  }
  x = line.rightToLeft() ? column.right - column.inset - w : column.left + column.inset;
  const PdfRect area = m_canvas.GetPageSize();
  PdfStream& out = *m_painter.GetCanvas();
  out.Append("q\n" + pdfNumber(column.left) + " " + pdfNumber(area.GetBottom()) + " " +
             pdfNumber(column.right - column.left) + " " + pdfNumber(area.GetHeight()) + " re W n\n");
  draw(line, x, baseline);
  out.Append("Q\n");
}

void TextDrawer::cutBelow(double bottom) {
  const PdfRect area = m_canvas.GetPageSize();
  const double top = area.GetBottom() + area.GetHeight();
  m_painter.GetCanvas()->Append("q\n" + pdfNumber(area.GetLeft()) + " " + pdfNumber(bottom) + " " +
                                pdfNumber(area.GetWidth()) + " " + pdfNumber(std::max(0.0, top - bottom)) +
                                " re W n\n");
}

void TextDrawer::endCut() { m_painter.GetCanvas()->Append("Q\n"); }

void TextDrawer::drawShaped(const ShapedLine& line, double x, double baseline) {
  std::string out = "BT\n";
  GlyphWriter writer(out);
  bool first = true;
  for (const GlyphRun& run : line.runs) {
    writer.font(m_fonts.resource(run.face, m_canvas), m_style.size);
    if (first) out += pdfNumber(x) + " " + pdfNumber(baseline) + " Td\n";
    first = false;
    for (std::size_t at = 0; at < run.glyphs.size();) {
      const std::size_t count =
          std::clamp<std::size_t>(run.glyphs[at].clusterGlyphs, 1, run.glyphs.size() - at);
      drawCluster(writer, m_fonts, *m_engine, run, at, count, m_style.size);
      at += count;
    }
  }
  writer.endArray();
  if (writer.risen()) out += "0 Ts\n";
  out += "ET\n";
  m_painter.GetCanvas()->Append(out);
}

}  // namespace vesk::text
