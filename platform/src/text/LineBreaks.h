#ifndef VESK_TEXT_LINEBREAKS_H
#define VESK_TEXT_LINEBREAKS_H

// Where a text is broken into lines: at the mandatory breaks and the opportunities of the Unicode
// line breaking algorithm (UAX #14, by libunibreak: after spaces and hyphens, between Chinese or
// Japanese characters, never before a closing mark), and inside a word too wide for its line
// between grapheme clusters (UAX #29, by ICU), so that a reader still sees whole characters.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vesk::text {

// The paragraphs of `text`, split after each mandatory break (LF, CR, CR LF, NEL, VT, FF, U+2028,
// U+2029), the break left out; a break at the end of the text begins no paragraph.
std::vector<std::u32string> paragraphsOf(const std::u32string& text);

// Characters [start, end) of a paragraph.
struct LineSpan {
  std::size_t start = 0, end = 0;
};

// The width of characters [start, end) of a paragraph drawn as one line.
using LineMeasure = std::function<double(std::size_t start, std::size_t end)>;

// The lines of `paragraph` (no mandatory break in it) for a place `width` wide: each ends at the
// last opportunity where it still fits, without the spaces before that opportunity; a word wider
// than the place is broken between grapheme clusters, and a cluster wider than it stands alone on
// its line. An empty paragraph is one empty line. At most `maxLines` lines; `*whole` tells whether
// they hold all of the paragraph. A line is measured a few times, about the logarithm of its
// length, however long its paragraph or its first word.
std::vector<LineSpan> breakLines(const std::u32string& paragraph, double width, const LineMeasure& measure,
                                 std::size_t maxLines, bool* whole);

}  // namespace vesk::text

#endif
