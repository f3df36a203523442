#ifndef VESK_TEXT_FONTFACE_H
#define VESK_TEXT_FONTFACE_H

// One TrueType font as HarfBuzz reads it, loaded once per process (text/FontLibrary.h) and never
// changed after: any thread shapes with it at once. It is made in the text engine's module, and
// libveskpdf.so.2 reads its fields alone: what needs HarfBuzz it asks of the module's table
// (text/TextEngine.h).

#include <hb.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::text {

class FontFace {
 public:
  // What a PDF font descriptor says of the font, in thousandths of an em.
  struct Metrics {
    double ascent = 0, descent = 0, capHeight = 0, italicAngle = 0;
    double bbox[4] = {0, 0, 0, 0};
    bool fixedPitch = false, serif = false, italic = false;
  };

  // The face `index` of the font file `bytes` (read from `path`); nothing when it is no font
  // with TrueType outlines (a PDF embeds those as FontFile2), has no glyph or an unlikely em, or
  // lists a table beyond the end of the file.
  static std::unique_ptr<FontFace> load(std::string bytes, unsigned index, const std::string& path);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  hb_face_t* face() const { return m_face; }
  // The face to cut subsets from: the same font without the tables a PDF viewer never reads of
  // an embedded font (character maps, layout), which hb-subset would otherwise work through for
  // each subset (some 10 ms each for a CJK font).
  hb_face_t* subsetSource() const { return m_subsetSource; }
  hb_font_t* font() const { return m_font; }
  unsigned unitsPerEm() const { return m_upem; }
  const std::string& path() const { return m_path; }
  unsigned index() const { return m_index; }
  // The PostScript name, reduced to the characters a PDF name keeps plainly; "Font" without one.
  const std::string& postScriptName() const { return m_psName; }
  const Metrics& metrics() const { return m_metrics; }

  // The glyph the font's character map gives `c`; nothing when it has none.
  std::optional<hb_codepoint_t> glyph(char32_t c) const;
  // The glyph's advance in thousandths of an em, rounded to whole units: the width the PDF font
  // states and the unit of every adjustment drawn against it.
  int pdfWidth(hb_codepoint_t glyph) const;
  // The subset of the font (from subsetSource()) with `glyphs` (sorted, .notdef first), as a font
  // file, and their new glyph ids in the same order; false when hb-subset refuses.
  bool cut(const std::vector<hb_codepoint_t>& glyphs, std::string* file,
           std::vector<hb_codepoint_t>* newIds) const;

 private:
  FontFace() = default;
  std::string m_bytes;
  std::string m_path;
  unsigned m_index = 0;
  hb_blob_t* m_blob = nullptr;
  hb_face_t* m_face = nullptr;
  hb_face_t* m_subsetSource = nullptr;
  hb_font_t* m_font = nullptr;
  unsigned m_upem = 1000;
  std::string m_psName;
  Metrics m_metrics;
};

}  // namespace vesk::text

#endif
