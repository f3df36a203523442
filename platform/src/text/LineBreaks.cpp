#include "text/LineBreaks.h"

#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

namespace vesk::text {
namespace {

// A line may come out this much wider than its place: rounding of the advances, never a glyph.
constexpr double kTolerance = 1e-6;

// The characters of the line breaking algorithm's classes BK, CR, LF and NL.
bool mandatoryBreak(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A paragraph in UTF-16, which ICU reads, with the character of each unit and the first unit of
// each character; made once for all of its lines.
struct Utf16 {
  explicit Utf16(const std::u32string& text) {
    units.reserve(text.size());
    characterOf.reserve(text.size());
    unitOf.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char32_t c = text[i];
      unitOf.push_back(units.size());
      if (c > 0xFFFF) {
        units.push_back(static_cast<char16_t>(U16_LEAD(c)));
        units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        characterOf.push_back(i);
        characterOf.push_back(i);
      } else {
        units.push_back(static_cast<char16_t>(c));
        characterOf.push_back(i);
      }
    }
    unitOf.push_back(units.size());
  }

  // The character that begins at a boundary ICU reports, `from` units into the text it was given;
  // the paragraph's end for the boundary after its last character.
  std::size_t characterAt(std::size_t from, int32_t unit) const {
    const std::size_t at = from + static_cast<std::size_t>(std::max<int32_t>(unit, 0));
    return at < characterOf.size() ? characterOf[at] : unitOf.size() - 1;
  }

  std::u16string units;
  std::vector<std::size_t> characterOf, unitOf;
};

// Gives characters [start, end) of `text` to `iterator`, at its first boundary; false without an
// iterator or when ICU refuses. The iterator reads the text where it lies, for as long as it is
// given no other.
bool setText(UBreakIterator* iterator, const Utf16& text, std::size_t start, std::size_t end) {
  const std::size_t from = text.unitOf[start], length = text.unitOf[end] - from;
  if (!iterator || length > static_cast<std::size_t>(INT32_MAX)) return false;
  UErrorCode status = U_ZERO_ERROR;
  ubrk_setText(iterator, text.units.data() + from, static_cast<int32_t>(length), &status);
  if (U_FAILURE(status)) return false;
  ubrk_first(iterator);
  return true;
}

// An iterator of the boundaries of `type` of the root locale, whose rules for Chinese and Japanese
// are the strict ones (no line begins with a small kana or a prolonged sound mark); null when ICU
// cannot open it (its data missing).
UBreakIterator* opened(UBreakIteratorType type) {
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* iterator = ubrk_open(type, "", nullptr, 0, &status);
  if (U_FAILURE(status)) {
    if (iterator) ubrk_close(iterator);
    return nullptr;
  }
  return iterator;
}

// The ends of the grapheme clusters of characters [start, end) of a text (start < end), found as
// far as they are asked for: `(*this)(i)` is the end of the i-th, nothing past the last. Without
// `iterator` (ICU failed), every character is a cluster.
class ClusterEnds {
 public:
  ClusterEnds(UBreakIterator* iterator, const Utf16& text, std::size_t start, std::size_t end)
      : m_start(start), m_end(end), m_text(text), m_from(text.unitOf[start]) {
    if (setText(iterator, m_text, start, end)) m_iterator = iterator;
  }

  std::optional<std::size_t> operator()(std::size_t i) {
    if (!m_iterator) {
      if (i >= m_end - m_start) return std::nullopt;
      return m_start + i + 1;
    }
    while (m_ends.size() <= i && !m_done) {
      const int32_t at = ubrk_next(m_iterator);
      if (at == UBRK_DONE)
        m_done = true;
      else
        m_ends.push_back(std::min(m_text.characterAt(m_from, at), m_end));
    }
    if (i < m_ends.size()) return m_ends[i];
    return std::nullopt;
  }

 private:
  std::size_t m_start, m_end;
  const Utf16& m_text;
  std::size_t m_from;
  UBreakIterator* m_iterator = nullptr;
  std::vector<std::size_t> m_ends;
  bool m_done = false;
};

// The ends a line of `paragraph` may have, ascending: after each character where a break is
// allowed, and the paragraph's end. Without `iterator` (ICU failed), after spaces.
std::vector<std::size_t> opportunities(UBreakIterator* iterator, const std::u32string& paragraph,
                                       const Utf16& text) {
  std::vector<std::size_t> ends;
  if (setText(iterator, text, 0, paragraph.size())) {
    for (int32_t at = ubrk_next(iterator); at != UBRK_DONE; at = ubrk_next(iterator)) {
      const std::size_t end = text.characterAt(0, at);
      if (end > 0 && end < paragraph.size() && (ends.empty() || ends.back() < end)) ends.push_back(end);
    }
  } else {
    for (std::size_t i = 0; i + 1 < paragraph.size(); ++i)
      if (paragraph[i] == U' ' && paragraph[i + 1] != U' ') ends.push_back(i + 1);
  }
  ends.push_back(paragraph.size());
  return ends;
}

// Of the ends `endAt(from)`, `endAt(from + 1)`, ... (nothing past the last), the last for which
// `fits` holds, `endAt(from)` taken to: its index. Found by looking farther and farther ahead until
// one does not fit, then halving the stretch between, so that the ends looked at reach little
// beyond the last that fits, however many follow. A line's width grows with its characters but for
// kerning and joining at its end, so what this finds may fall short of the last that fits, never
// beyond it.
template <typename EndAt, typename Fits>
std::size_t farthest(EndAt& endAt, std::size_t from, const Fits& fits) {
  const auto fitsAt = [&](std::size_t i) {
    const std::optional<std::size_t> end = endAt(i);
    return end && fits(*end);
  };
  std::size_t good = from, bad = SIZE_MAX;
  for (std::size_t step = 1; good + step < bad; step *= 2) {
    if (!fitsAt(good + step)) {
      bad = good + step;
      break;
    }
    good += step;
  }
  while (bad - good > 1) {
    const std::size_t middle = good + (bad - good) / 2;
    if (fitsAt(middle))
      good = middle;
    else
      bad = middle;
  }
  return good;
}

}  // namespace

void LineBreaks::Close::operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }

LineBreaks::LineBreaks() = default;
LineBreaks::~LineBreaks() = default;

UBreakIterator* LineBreaks::lineIterator() {
  if (!m_linesTried) {
    m_linesTried = true;
    m_lines.reset(opened(UBRK_LINE));
  }
  return m_lines.get();
}

UBreakIterator* LineBreaks::clusterIterator() {
  if (!m_clustersTried) {
    m_clustersTried = true;
    m_clusters.reset(opened(UBRK_CHARACTER));
  }
  return m_clusters.get();
}

std::vector<std::u32string> LineBreaks::paragraphsOf(const std::u32string& text) {
  std::vector<std::u32string> paragraphs;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!mandatoryBreak(text[i])) continue;
    paragraphs.push_back(text.substr(start, i - start));
    if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) paragraphs.push_back(text.substr(start));
  return paragraphs;
}

LineSpan LineBreaks::lineOf(const std::u32string& paragraph, std::size_t start, std::size_t end,
                            bool continued) {
  LineSpan line{start, end, false};
  line.hyphen = end > start && end <= paragraph.size() && paragraph[end - 1] == kSoftHyphen &&
                (end < paragraph.size() || continued);
  return line;
}

std::u32string LineBreaks::drawnText(const std::u32string& paragraph, const LineSpan& line) {
  std::u32string out;
  const std::size_t end = std::min(line.end, paragraph.size());
  for (std::size_t i = line.start; i < end; ++i)
    if (paragraph[i] != kSoftHyphen) out += paragraph[i];
  if (line.hyphen) out += U'-';
  return out;
}

std::vector<LineSpan> LineBreaks::breakLines(const std::u32string& paragraph, double width,
                                             const LineMeasure& measure, std::size_t maxLines, bool continued,
                                             bool* whole) {
  std::vector<LineSpan> lines;
  *whole = true;
  if (paragraph.empty()) {
    if (maxLines > 0)
      lines.push_back({0, 0, false});
    else
      *whole = false;
    return lines;
  }
  const Utf16 text(paragraph);
  const std::vector<std::size_t> ends = opportunities(lineIterator(), paragraph, text);
  auto opportunityAt = [&](std::size_t i) -> std::optional<std::size_t> {
    if (i < ends.size()) return ends[i];
    return std::nullopt;
  };
  std::size_t start = 0;
  while (start < paragraph.size()) {
    if (lines.size() >= maxLines) {
      *whole = false;
      break;
    }
    // Spaces where a line is broken are not drawn, nor measured.
    const auto trimmed = [&](std::size_t end) {
      while (end > start && paragraph[end - 1] == U' ') --end;
      return end;
    };
    // The line broken at `end`.
    const auto lineTo = [&](std::size_t end) {
      LineSpan line = lineOf(paragraph, start, end, continued);
      line.end = trimmed(end);
      return line;
    };
    const auto fits = [&](std::size_t end) { return measure(lineTo(end)) <= width + kTolerance; };
    std::size_t first =
        static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), start) - ends.begin());
    // Spaces that begin a paragraph go with its first word.
    while (first + 1 < ends.size() && trimmed(ends[first]) == start) ++first;
    // The line's first word, cluster by cluster: one far wider than the line costs what the line
    // costs. What does not fit is broken where its clusters end.
    const std::size_t word = trimmed(ends[first]);
    if (word > start) {
      ClusterEnds clusters(clusterIterator(), text, start, word);
      const std::size_t end = *clusters(farthest(clusters, 0, fits));
      if (end < word) {
        lines.push_back(lineTo(end));
        start = end;
        continue;
      }
    }
    const std::size_t next = ends[farthest(opportunityAt, first, fits)];
    lines.push_back(lineTo(next));
    start = next;
  }
  return lines;
}

}  // namespace vesk::text
