#ifndef VESK_TEXT_LINESHAPER_H
#define VESK_TEXT_LINESHAPER_H

// One line of text as glyphs: the fonts that draw its characters (the element's font first, then
// fontconfig's fallbacks for each character it lacks), the Unicode bidirectional algorithm
// (FriBidi) for the order of its runs, HarfBuzz for the glyphs of each run of one font, script and
// direction (Arabic joined, marks placed, brackets mirrored in right-to-left runs).

#include "text/FontFace.h"
#include "text/FontFailures.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk::text {

class FontLibrary;

struct ShapedGlyph {
  hb_codepoint_t id = 0;
  // In font units.
  int advance = 0, xOffset = 0, yOffset = 0;
  // On the leftmost glyph of each cluster (the glyphs that draw some characters together, a letter
  // and its marks, a ligature): those characters as written, and how many glyphs from this one on
  // draw them. Empty and 0 on the cluster's other glyphs.
  std::u32string text;
  std::size_t clusterGlyphs = 0;
};

struct GlyphRun {
  std::shared_ptr<const FontFace> face;
  std::vector<ShapedGlyph> glyphs;  // left to right
};

struct ShapedLine {
  std::vector<GlyphRun> runs;  // left to right
  // The sum of the advances, in ems.
  double width = 0;
  // The paragraph's base direction: where the line begins for its reader.
  bool rightToLeft = false;
};

class LineShaper {
 public:
  // What no installed font draws is drawn as U+FFFD (from the first font that has it), or as "?"
  // where no font has U+FFFD; the text it stands for stays the character.
  static constexpr char32_t kReplacement = 0xFFFD;

  LineShaper(FontLibrary& library, int family, int style);
  LineShaper(const LineShaper&) = delete;
  LineShaper& operator=(const LineShaper&) = delete;

  // Whether `paragraph` reads from right to left: its first strong character, outside isolates,
  // does (rules P2 and P3 of the bidirectional algorithm); a paragraph without one does not.
  static bool rightToLeft(const std::u32string& paragraph);

  // The glyphs of `line` (no line break in it). Characters that no font draws are added to
  // `undrawn`. Nothing when no font draws even the replacement: then there is no font at all.
  // `rightToLeft` is the base direction of the paragraph a line was broken from; without it the
  // line is a paragraph of its own.
  std::optional<ShapedLine> shape(const std::u32string& line, std::set<char32_t>* undrawn,
                                  std::optional<bool> rightToLeft = std::nullopt);

  // What the dropped fonts changed of the lines shaped so far.
  const FontFailures& failedFonts() const { return m_failed; }

 private:
  // The font of `c` in the language `lang`; what fonts that failed changed is noted only when `c` is
  // `written` in the text, not a replacement drawn in place of another.
  std::shared_ptr<const FontFace> fontFor(char32_t c, const std::string& lang, bool written = true);

  struct Found {
    std::shared_ptr<const FontFace> face;
    bool passedOver = false;  // a font that failed would have drawn the character
  };

  FontLibrary& m_library;
  int m_family, m_style;
  std::shared_ptr<const FontFace> m_primary;
  std::map<std::pair<char32_t, std::string>, Found> m_found;
  FontFailures m_failed;
};

}  // namespace vesk::text

#endif
