#ifndef VESK_TEXT_TEXTENGINE_H
#define VESK_TEXT_TEXTENGINE_H

// The part of the text engine that needs HarfBuzz, FriBidi, fontconfig and ICU (line breaks,
// directions, fonts, shaping, subsets) lives in a module of its own, libvesktext.so.2, installed
// beside libveskpdf.so.2, which opens it on the first drawing of a text: a process that never draws
// (one that only verifies) loads none of those libraries. libveskpdf.so.2 reaches the module only
// through the virtual functions of this table, never by a symbol but the entry below; of the
// shapers and fonts it hands out, libveskpdf.so.2 reads fields and destroys them, no more (nor do
// they have virtual functions: a check of their dynamic type, as UndefinedBehaviorSanitizer makes,
// would name type information that only the module holds). text/TextModule.h opens it.

#include "text/FontFace.h"
#include "text/LineBreaks.h"
#include "text/LineShaper.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk::text {

class TextEngine {
 public:
  // The module's entry: extern "C" const TextEngine* vesk_text_engine(int version), null when the
  // module is of another version than the caller's kVersion (the table's layout would differ).
  static constexpr const char* kEntry = "vesk_text_engine";
  static constexpr int kVersion = 2;
  using Entry = const TextEngine* (*)(int version);

  // LineBreaks::paragraphsOf, lineOf and drawnText of text/LineBreaks.h.
  virtual std::vector<std::u32string> paragraphsOf(const std::u32string& text) const = 0;
  virtual LineSpan lineOf(const std::u32string& paragraph, std::size_t start, std::size_t end,
                          bool continued) const = 0;
  virtual std::u32string drawnText(const std::u32string& paragraph, const LineSpan& line) const = 0;
  // A LineBreaks for one drawing, LineBreaks::breakLines with it, and its end (a LineBreaks holds
  // ICU's iterators, which only the module may close).
  virtual LineBreaks* lineBreaks() const = 0;
  virtual std::vector<LineSpan> breakLines(LineBreaks& breaks, const std::u32string& paragraph, double width,
                                           const LineMeasure& measure, std::size_t maxLines, bool continued,
                                           bool* whole) const = 0;
  virtual void release(LineBreaks* breaks) const = 0;
  // LineShaper::rightToLeft.
  virtual bool rightToLeft(const std::u32string& paragraph) const = 0;
  // A LineShaper of the element's font number and style over the process's fonts
  // (FontLibrary::shared()), and LineShaper::shape with it.
  virtual std::unique_ptr<LineShaper> shaper(int family, int style) const = 0;
  virtual std::optional<ShapedLine> shape(LineShaper& shaper, const std::u32string& line,
                                          std::set<char32_t>* undrawn,
                                          std::optional<bool> rightToLeft) const = 0;
  // FontFace::pdfWidth and FontFace::cut.
  virtual int pdfWidth(const FontFace& face, hb_codepoint_t glyph) const = 0;
  virtual bool cut(const FontFace& face, const std::vector<hb_codepoint_t>& glyphs, std::string* file,
                   std::vector<hb_codepoint_t>* newIds) const = 0;
  // FontLibrary::drop on the process's fonts.
  virtual void drop(const FontFace& face, const std::string& what) const = 0;

 protected:
  ~TextEngine() = default;
};

}  // namespace vesk::text

#endif
