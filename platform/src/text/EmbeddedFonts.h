#ifndef VESK_TEXT_EMBEDDEDFONTS_H
#define VESK_TEXT_EMBEDDEDFONTS_H

// The fonts one update of a document embeds for the text it draws: per font a Type 0 font
// (/Encoding /Identity-H) over a CIDFontType2 whose FontFile2 is a subset made by hb-subset with
// only the glyphs drawn, /W widths, a /CIDToGIDMap, and a /ToUnicode map from each code to the
// characters its glyph stands for. Codes are given out in the order glyphs are first drawn, one per
// glyph, text and width, so that each maps back to exactly its own characters; a glyph drawn away
// from its place (a mark over its letter) has the width that brings the pen back to the next one.
//
// A cluster of one glyph copies as its ToUnicode entry. A cluster of several glyphs, or of more
// text than an entry holds, is drawn inside a marked-content /Span whose /ActualText is its text,
// which readers copy in place of the glyphs; for readers that do not, its text is also shared out
// over its glyphs' entries (glyphTexts).

#include "text/FontFace.h"
#include "text/FontFailures.h"

#include <podofo/podofo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vesk::text {

class EmbeddedFonts {
 public:
  explicit EmbeddedFonts(PoDoFo::PdfDocument& doc) : m_doc(doc) {}
  EmbeddedFonts(const EmbeddedFonts&) = delete;
  EmbeddedFonts& operator=(const EmbeddedFonts&) = delete;

  // The resource name of `face` on `canvas`, added to the canvas's /Font resources; the font's
  // object is made on first use.
  std::string resource(const std::shared_ptr<const FontFace>& face, PoDoFo::PdfCanvas& canvas);

  // The most UTF-16 units of one ToUnicode entry: some readers (mupdf) pass over a longer one.
  static constexpr std::size_t kMaxEntryUnits = 8;

  // Whether a cluster of `glyphs` glyphs drawing `text` is drawn inside an /ActualText span.
  static bool spanned(const std::u32string& text, std::size_t glyphs);
  // The texts of a cluster's `glyphs` glyphs, left to right: its `text` shared out in the order it is
  // written, at most kMaxEntryUnits UTF-16 units and, while the characters last, at least one
  // character to a glyph. What is left over (more text than the entries hold) the span alone holds.
  static std::vector<std::u32string> glyphTexts(const std::u32string& text, std::size_t glyphs);
  // `text` as a PDF text string: UTF-16BE with its byte order mark, in hexadecimal ("<FEFF...>").
  static std::string textString(const std::u32string& text);

  // The two-byte code of `glyph` of `face` copied as `text`, its /W width `width` (thousandths of
  // an em); 0 (.notdef) once a font has given out every code (its characters are noted then).
  std::uint16_t code(const std::shared_ptr<const FontFace>& face, hb_codepoint_t glyph,
                     const std::u32string& text, int width);

  // Characters drawn as the replacement, noted as they are met; that a text found no font at all;
  // that a line was drawn only up to `bound` bytes; ill-formed UTF-8, drawn as U+FFFD; a character
  // at the end of a text that was there only in part, left out; the dropped fonts passed over and
  // what took their place (LineShaper::failedFonts); what of an element's text its box does not
  // show, in the note's words ("element 2: lines 3 to 5 do not fit its height").
  void noteUndrawn(const std::set<char32_t>& characters) {
    m_undrawn.insert(characters.begin(), characters.end());
  }
  void noteNoFont() { m_noFont = true; }
  void noteCut(std::size_t bound) { m_cut = bound; }
  void noteIllFormed() { m_illFormed = true; }
  void noteCutCharacter() { m_cutCharacter = true; }
  void noteFailedFonts(const FontFailures& failures) { m_failures.add(failures); }
  void noteUnshown(const std::string& what) { m_unshown.push_back(what); }

  // Completes every font's objects (subset, widths, maps) and sets the calling thread's drawing
  // note (text/DrawingNote.h). False when hb-subset could not cut a font: that font is dropped for
  // the process (FontLibrary::drop), and the document must not be written; drawn again, into the
  // document as it was before (drawnAgain), the text takes the next fonts.
  bool finish();

 private:
  struct Code {
    hb_codepoint_t glyph = 0;
    std::u32string text;
    int width = 0;
    bool operator<(const Code& o) const {
      if (glyph != o.glyph) return glyph < o.glyph;
      if (width != o.width) return width < o.width;
      return text < o.text;
    }
  };
  struct Used {
    std::shared_ptr<const FontFace> face;
    PoDoFo::PdfObject* font = nullptr;  // the Type 0 font, completed by finish()
    std::string name;
    std::vector<Code> codes;  // by code - 1
    std::map<Code, std::uint16_t> byGlyph;
  };

  Used& used(const std::shared_ptr<const FontFace>& face);
  bool complete(Used& u);

  PoDoFo::PdfDocument& m_doc;
  std::map<const FontFace*, Used> m_fonts;
  std::set<char32_t> m_undrawn;
  std::set<char32_t> m_notdef;
  FontFailures m_failures;
  std::vector<std::string> m_unshown;
  bool m_noFont = false, m_illFormed = false, m_cutCharacter = false;
  std::size_t m_cut = 0;
};

// How often a drawing is made again after finish() dropped a font: each time drops at least one of
// the fonts fontconfig gives, so a host whose fonts fail one after another still gets an answer.
constexpr int kMaxRedraws = 8;

// Runs `draw`, a whole drawing into a document it opens itself, again while it reports through its
// bool* argument that finish() dropped a font, up to kMaxRedraws times; its last code.
template <class Draw>
int drawnAgain(Draw&& draw) {
  for (int attempt = 0;; ++attempt) {
    bool again = false;
    const int code = draw(&again);
    if (!again || attempt == kMaxRedraws) return code;
  }
}

}  // namespace vesk::text

#endif
