// The text engine's table as the module libvesktext.so.2 hands it out (text/TextEngine.h): the
// module's one entry, and the only symbol it exports.

#include "text/TextEngine.h"

#include "text/FontLibrary.h"

#include <vesk/platform.h>

namespace vesk::text {
namespace {

// Each override forwards to the matching LineBreaks, LineShaper, FontFace or FontLibrary call, so
// that code runs inside this module; callers reach it only through the pointer that
// vesk_text_engine returns.
class ModuleTextEngine final : public TextEngine {
 public:
  std::vector<std::u32string> paragraphsOf(const std::u32string& text) const override {
    return LineBreaks::paragraphsOf(text);
  }
  LineSpan lineOf(const std::u32string& paragraph, std::size_t start, std::size_t end,
                  bool continued) const override {
    return LineBreaks::lineOf(paragraph, start, end, continued);
  }
  std::u32string drawnText(const std::u32string& paragraph, const LineSpan& line) const override {
    return LineBreaks::drawnText(paragraph, line);
  }
  // The LineBreaks is made with new here, so it has to come back through release, where this
  // module deletes it.
  LineBreaks* lineBreaks() const override { return new LineBreaks(); }
  std::vector<LineSpan> breakLines(LineBreaks& breaks, const std::u32string& paragraph, double width,
                                   const LineMeasure& measure, std::size_t maxLines, bool continued,
                                   bool* whole) const override {
    return breaks.breakLines(paragraph, width, measure, maxLines, continued, whole);
  }
  void release(LineBreaks* breaks) const override { delete breaks; }
  bool rightToLeft(const std::u32string& paragraph) const override {
    return LineShaper::rightToLeft(paragraph);
  }
  // Every shaper made here uses the process's shared FontLibrary; the caller owns the returned
  // LineShaper.
  std::unique_ptr<LineShaper> shaper(int family, int style) const override {
    return std::make_unique<LineShaper>(FontLibrary::shared(), family, style);
  }
  std::optional<ShapedLine> shape(LineShaper& shaper, const std::u32string& line, std::set<char32_t>* undrawn,
                                  std::optional<bool> rightToLeft) const override {
    return shaper.shape(line, undrawn, rightToLeft);
  }
  int pdfWidth(const FontFace& face, hb_codepoint_t glyph) const override { return face.pdfWidth(glyph); }
  bool cut(const FontFace& face, const std::vector<hb_codepoint_t>& glyphs, std::string* file,
           std::vector<hb_codepoint_t>* newIds) const override {
    return face.cut(glyphs, file, newIds);
  }
  // This drops the face from the shared library that every shaper made here uses.
  void drop(const FontFace& face, const std::string& what) const override {
    FontLibrary::shared().drop(face, what);
  }
};

}  // namespace
}  // namespace vesk::text

// The table is a function-local static, built once on the first call. A caller passing any version
// but kVersion (3, say) gets null instead of a table whose layout may differ from its own.
extern "C" VESK_API const vesk::text::TextEngine* vesk_text_engine(int version) {
  static const vesk::text::ModuleTextEngine engine;
  return version == vesk::text::TextEngine::kVersion ? &engine : nullptr;
}
