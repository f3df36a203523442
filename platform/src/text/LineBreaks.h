#ifndef VESK_TEXT_LINEBREAKS_H
#define VESK_TEXT_LINEBREAKS_H

// Where the texts of one drawing break into lines: at the mandatory breaks, at the opportunities of
// the Unicode line breaking algorithm (UAX #14 of Unicode 15, by ICU's line break iterator: after
// spaces and hyphens, between Chinese or Japanese characters but never before a closing mark or
// after an opening one, never inside a pair of regional indicators or an emoji sequence), and
// inside a word too wide for its line between grapheme clusters (UAX #29, by ICU), so that a reader
// still sees whole characters. A soft hyphen (U+00AD) is drawn only where a line ends at it.
//
// ICU's iterators cost far more to open than to run over a line, so an object opens each one once,
// when it is first needed, and gives it each text in turn: one object serves one drawing, on one
// thread at a time.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct UBreakIterator;

namespace vesk::text {

// Characters [start, end) of a paragraph, drawn as one line; with `hyphen`, the line ends at a soft
// hyphen and text follows it (the paragraph's next line or, after a line break, the next
// paragraph): a hyphen is drawn at its end.
struct LineSpan {
  std::size_t start = 0, end = 0;
  bool hyphen = false;
};

// The width of a paragraph's line drawn on its own.
using LineMeasure = std::function<double(const LineSpan& line)>;

class LineBreaks {
 public:
  static constexpr char32_t kSoftHyphen = 0x00AD;

  LineBreaks();
  ~LineBreaks();
  LineBreaks(const LineBreaks&) = delete;
  LineBreaks& operator=(const LineBreaks&) = delete;

  // The paragraphs of `text`, split after each mandatory break (LF, CR, CR LF, NEL, VT, FF,
  // U+2028, U+2029), the break left out; a break at the end of the text begins no paragraph.
  static std::vector<std::u32string> paragraphsOf(const std::u32string& text);

  // Characters [start, end) of `paragraph` as a line that ends where the paragraph is broken;
  // `continued`: a paragraph follows this one.
  static LineSpan lineOf(const std::u32string& paragraph, std::size_t start, std::size_t end, bool continued);

  // The characters `line` of `paragraph` draws: its soft hyphens left out, a hyphen-minus at its
  // end where it is broken at one.
  static std::u32string drawnText(const std::u32string& paragraph, const LineSpan& line);

  // The lines of `paragraph` (no mandatory break in it) for a place `width` wide: each ends at the
  // last opportunity where it still fits, without the spaces before that opportunity; a word wider
  // than the place is broken between grapheme clusters, and a cluster wider than it stands alone
  // on its line. An empty paragraph is one empty line. `continued`: a paragraph follows this one.
  // At most `maxLines` lines; `*whole` tells whether they hold all of the paragraph. A line is
  // measured a few times, about the logarithm of its length, however long its paragraph or its
  // first word.
  std::vector<LineSpan> breakLines(const std::u32string& paragraph, double width, const LineMeasure& measure,
                                   std::size_t maxLines, bool continued, bool* whole);

 private:
  struct Close {
    void operator()(UBreakIterator* iterator) const;
  };
  using Iterator = std::unique_ptr<UBreakIterator, Close>;

  UBreakIterator* lineIterator();
  UBreakIterator* clusterIterator();

  Iterator m_lines, m_clusters;
  bool m_linesTried = false, m_clustersTried = false;
};

}  // namespace vesk::text

#endif
