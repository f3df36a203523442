#include "text/LineBreaks.h"

#include <linebreak.h>
#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace vesk::text {
namespace {

// A line may come out this much wider than its place: rounding of the advances, never a glyph.
constexpr double kTolerance = 1e-6;

// libunibreak's break of each character: LINEBREAK_MUSTBREAK, _ALLOWBREAK or _NOBREAK after it.
std::vector<char> breaksOf(const std::u32string& text) {
  // Indexes the character properties for speed; once, before any thread reads them.
  static std::once_flag indexed;
  std::call_once(indexed, init_linebreak);
  std::vector<char> breaks(text.size());
  static_assert(sizeof(utf32_t) == sizeof(char32_t));
  set_linebreaks_utf32(reinterpret_cast<const utf32_t*>(text.data()), text.size(), nullptr, breaks.data());
  return breaks;
}

// The ends a line of `paragraph` may have, ascending: after each character where a break is
// allowed, and the paragraph's end.
std::vector<std::size_t> opportunities(const std::u32string& paragraph) {
  const std::vector<char> breaks = breaksOf(paragraph);
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i + 1 < paragraph.size(); ++i)
    if (breaks[i] == LINEBREAK_ALLOWBREAK || breaks[i] == LINEBREAK_MUSTBREAK) ends.push_back(i + 1);
  ends.push_back(paragraph.size());
  return ends;
}

// The ends of the grapheme clusters of characters [start, end) of a text (start < end), found as
// far as they are asked for: `(*this)(i)` is the end of the i-th, nothing past the last. Should ICU
// fail, every character is a cluster.
class ClusterEnds {
 public:
  ClusterEnds(const std::u32string& text, std::size_t start, std::size_t end)
      : m_start(start), m_end(end), m_iterator(nullptr, ubrk_close) {
    for (std::size_t i = start; i < end; ++i) {
      const char32_t c = text[i];
      if (c > 0xFFFF) {
        m_units.push_back(static_cast<char16_t>(U16_LEAD(c)));
        m_units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        m_characterOf.insert(m_characterOf.end(), 2, i);
      } else {
        m_units.push_back(static_cast<char16_t>(c));
        m_characterOf.push_back(i);
      }
    }
    UErrorCode status = U_ZERO_ERROR;
    if (m_units.size() <= static_cast<std::size_t>(INT32_MAX))
      m_iterator.reset(
          ubrk_open(UBRK_CHARACTER, "", m_units.data(), static_cast<int32_t>(m_units.size()), &status));
    if (m_iterator && U_FAILURE(status)) m_iterator.reset();
    if (m_iterator) ubrk_first(m_iterator.get());
  }

  std::optional<std::size_t> operator()(std::size_t i) {
    if (!m_iterator) {
      if (i >= m_end - m_start) return std::nullopt;
      return m_start + i + 1;
    }
    while (m_ends.size() <= i && !m_done) {
      const int32_t at = ubrk_next(m_iterator.get());
      if (at == UBRK_DONE)
        m_done = true;
      else
        m_ends.push_back(static_cast<std::size_t>(at) < m_characterOf.size() ? m_characterOf[at] : m_end);
    }
    if (i < m_ends.size()) return m_ends[i];
    return std::nullopt;
  }

 private:
  std::size_t m_start, m_end;
  std::u16string m_units;
  std::vector<std::size_t> m_characterOf;  // of each unit
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> m_iterator;
  std::vector<std::size_t> m_ends;
  bool m_done = false;
};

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

std::vector<std::u32string> paragraphsOf(const std::u32string& text) {
  std::vector<std::u32string> paragraphs;
  if (text.empty()) return paragraphs;
  // The letter after the text is broken from it only when the text ends with a mandatory break.
  const std::vector<char> breaks = breaksOf(text + U'x');
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (breaks[i] != LINEBREAK_MUSTBREAK) continue;
    std::size_t end = i;
    if (text[i] == U'\n' && end > start && text[end - 1] == U'\r') --end;
    paragraphs.push_back(text.substr(start, end - start));
    start = i + 1;
  }
  if (start < text.size()) paragraphs.push_back(text.substr(start));
  return paragraphs;
}

std::vector<LineSpan> breakLines(const std::u32string& paragraph, double width, const LineMeasure& measure,
                                 std::size_t maxLines, bool* whole) {
  std::vector<LineSpan> lines;
  *whole = true;
  if (paragraph.empty()) {
    if (maxLines > 0)
      lines.push_back({0, 0});
    else
      *whole = false;
    return lines;
  }
  const std::vector<std::size_t> ends = opportunities(paragraph);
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
    const auto fits = [&](std::size_t end) { return measure(start, trimmed(end)) <= width + kTolerance; };
    std::size_t first =
        static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), start) - ends.begin());
    // Spaces that begin a paragraph go with its first word.
    while (first + 1 < ends.size() && trimmed(ends[first]) == start) ++first;
    // The line's first word, cluster by cluster: one far wider than the line costs what the line
    // costs. What does not fit is broken where its clusters end.
    const std::size_t word = trimmed(ends[first]);
    if (word > start) {
      ClusterEnds clusters(paragraph, start, word);
      const std::size_t end = *clusters(farthest(clusters, 0, fits));
      if (end < word) {
        lines.push_back({start, end});
        start = end;
        continue;
      }
    }
    const std::size_t next = ends[farthest(opportunityAt, first, fits)];
    lines.push_back({start, trimmed(next)});
    start = next;
  }
  return lines;
}

}  // namespace vesk::text
