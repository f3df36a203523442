#ifndef VESK_TEXT_EMBEDDEDFONTS_H
#define VESK_TEXT_EMBEDDEDFONTS_H

// The fonts one update of a document embeds for the text it draws: per font a Type 0 font
// (/Encoding /Identity-H) over a CIDFontType2 whose FontFile2 is a subset made by hb-subset with
// only the glyphs drawn, /W widths, a /CIDToGIDMap, and a /ToUnicode map from each code to the
// characters its glyph stands for. Codes are given out in the order glyphs are first drawn, one per
// glyph and text, so that each maps back to exactly its own characters.

#include "text/FontFace.h"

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

  // The two-byte code of `glyph` of `face` copied as `text`; 0 (.notdef) once a font has given out
  // every code (its characters are noted as not drawn then).
  std::uint16_t code(const std::shared_ptr<const FontFace>& face, hb_codepoint_t glyph,
                     const std::u32string& text);

  // Characters drawn as the replacement, noted as they are met; that a text found no font at all;
  // that a line was drawn only up to `bound` bytes.
  void noteUndrawn(const std::set<char32_t>& characters) {
    m_undrawn.insert(characters.begin(), characters.end());
  }
  void noteNoFont() { m_noFont = true; }
  void noteCut(std::size_t bound) { m_cut = bound; }

  // Completes every font's objects (subset, widths, maps) and sets the calling thread's drawing
  // note (text/DrawingNote.h). False when hb-subset could not cut a font: the document must not be
  // written then.
  bool finish();

 private:
  struct Used {
    std::shared_ptr<const FontFace> face;
    PoDoFo::PdfObject* font = nullptr;  // the Type 0 font, completed by finish()
    std::string name;
    std::vector<std::pair<hb_codepoint_t, std::u32string>> codes;  // by code - 1
    std::map<std::pair<hb_codepoint_t, std::u32string>, std::uint16_t> byGlyph;
  };

  Used& used(const std::shared_ptr<const FontFace>& face);
  bool complete(Used& u);

  PoDoFo::PdfDocument& m_doc;
  std::map<const FontFace*, Used> m_fonts;
  std::set<char32_t> m_undrawn;
  bool m_noFont = false;
  std::size_t m_cut = 0;
};

}  // namespace vesk::text

#endif
