#include "text/LineShaper.h"

#include "text/FontLibrary.h"

#include <fribidi.h>

#include <algorithm>
#include <memory>
#include <new>

namespace vesk::text {
namespace {

// Characters that show nothing and that HarfBuzz leaves out (Default_Ignorable_Code_Point): never
// missing from a font.
bool defaultIgnorable(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) ||
         (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
         (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool weakScript(hb_script_t s) {
  return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

bool isMark(hb_unicode_general_category_t g) {
  return g == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || g == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
         g == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// Characters that are no text to draw: controls, line and paragraph separators, surrogates.
bool notText(hb_unicode_general_category_t g) {
  return g == HB_UNICODE_GENERAL_CATEGORY_CONTROL || g == HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR ||
         g == HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR || g == HB_UNICODE_GENERAL_CATEGORY_SURROGATE;
}

// The language whose fonts fontconfig should prefer for a script: Chinese, Japanese and Korean
// fonts share characters but not their forms. Fixed, never the host's.
std::string languageOf(hb_script_t s) {
  switch (s) {
    case HB_SCRIPT_HAN:
      return "zh-cn";
    case HB_SCRIPT_BOPOMOFO:
      return "zh-tw";
    case HB_SCRIPT_HIRAGANA:
    case HB_SCRIPT_KATAKANA:
      return "ja";
    case HB_SCRIPT_HANGUL:
      return "ko";
    case HB_SCRIPT_ARABIC:
      return "ar";
    case HB_SCRIPT_HEBREW:
      return "he";
    case HB_SCRIPT_GREEK:
      return "el";
    case HB_SCRIPT_CYRILLIC:
      return "ru";
    case HB_SCRIPT_ARMENIAN:
      return "hy";
    case HB_SCRIPT_GEORGIAN:
      return "ka";
    case HB_SCRIPT_THAI:
      return "th";
    case HB_SCRIPT_DEVANAGARI:
      return "hi";
    case HB_SCRIPT_LATIN:
      return "en";
    default:
      return "und";
  }
}

// Each character's script, a weak one (common, inherited) taking its strong neighbour's: the one
// before it, else the first one after it.
std::vector<hb_script_t> resolvedScripts(const std::u32string& line, hb_unicode_funcs_t* unicode) {
  std::vector<hb_script_t> scripts(line.size(), HB_SCRIPT_COMMON);
  hb_script_t last = HB_SCRIPT_INVALID;
  std::size_t pending = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const hb_script_t s = hb_unicode_script(unicode, line[i]);
    if (weakScript(s)) {
      if (last != HB_SCRIPT_INVALID) scripts[i] = last;
      continue;
    }
    for (; pending < i; ++pending)
      if (last == HB_SCRIPT_INVALID) scripts[pending] = s;
    scripts[i] = last = s;
    pending = i + 1;
  }
  return scripts;
}

std::vector<FriBidiCharType> bidiTypes(const std::u32string& text) {
  std::vector<FriBidiCharType> types(text.size());
  fribidi_get_bidi_types(reinterpret_cast<const FriBidiChar*>(text.data()),
                         static_cast<FriBidiStrIndex>(text.size()), types.data());
  return types;
}

// The embedding level of each character (rules P2 to L1 of the bidirectional algorithm) in a
// paragraph of the base direction `*direction` (FRIBIDI_PAR_ON: the line is its own paragraph, its
// direction found and set); all 0 and left to right when FriBidi fails.
std::vector<FriBidiLevel> embeddingLevels(const std::u32string& line, FriBidiParType* direction) {
  const auto n = static_cast<FriBidiStrIndex>(line.size());
  const auto* chars = reinterpret_cast<const FriBidiChar*>(line.data());
  std::vector<FriBidiCharType> types = bidiTypes(line);
  std::vector<FriBidiBracketType> brackets(line.size());
  std::vector<FriBidiLevel> levels(line.size(), 0);
  fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, direction, levels.data()) ||
      !fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), n, 0, *direction, levels.data(), nullptr,
                            nullptr)) {
    std::fill(levels.begin(), levels.end(), 0);
    *direction = FRIBIDI_PAR_LTR;
  }
  return levels;
}

struct Run {
  std::size_t start = 0, length = 0;
  FriBidiLevel level = 0;
  hb_script_t script = HB_SCRIPT_COMMON;
  std::shared_ptr<const FontFace> face;
};

GlyphRun shapeRun(const std::u32string& line, const std::u32string& shaped, const Run& run) {
  const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(),
                                                                          hb_buffer_destroy);
  hb_buffer_t* b = buffer.get();
  // The whole line goes in as context: letters join across the edges of a run.
  hb_buffer_add_utf32(b, reinterpret_cast<const std::uint32_t*>(shaped.data()),
                      static_cast<int>(shaped.size()), static_cast<unsigned>(run.start),
                      static_cast<int>(run.length));
  const bool rtl = (run.level & 1) != 0;
  hb_buffer_set_direction(b, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(b, run.script);
  // A letter and its marks form one cluster, copied as one text however many glyphs draw it (a
  // reader that meets a stack of marks at one place may take some for overprinting).
  hb_buffer_set_cluster_level(b, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
  // A mark without a letter is drawn alone: the dotted circle HarfBuzz would put under it is a
  // glyph without any character of the text, which readers copy as U+FFFD.
  unsigned flags = HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES | HB_BUFFER_FLAG_DO_NOT_INSERT_DOTTED_CIRCLE;
  if (run.start == 0) flags |= HB_BUFFER_FLAG_BOT;
  if (run.start + run.length == shaped.size()) flags |= HB_BUFFER_FLAG_EOT;
  hb_buffer_set_flags(b, static_cast<hb_buffer_flags_t>(flags));
  hb_shape(run.face->font(), b, nullptr, 0);
  if (!hb_buffer_allocation_successful(b)) throw std::bad_alloc();

  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, nullptr);
  GlyphRun out;
  out.face = run.face;
  out.glyphs.resize(count);
  std::vector<std::size_t> starts;
  for (unsigned i = 0; i < count; ++i) {
    ShapedGlyph& g = out.glyphs[i];
    g.id = info[i].codepoint;
    g.advance = pos[i].x_advance;
    g.xOffset = pos[i].x_offset;
    g.yOffset = pos[i].y_offset;
    starts.push_back(info[i].cluster);
  }
  std::vector<std::size_t> sorted = starts;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const std::size_t end = run.start + run.length;
  // The glyphs of a cluster stand together (the cluster values are monotone); its characters run
  // from its value to the next cluster's.
  for (unsigned i = 0; i < count;) {
    unsigned j = i + 1;
    while (j < count && starts[j] == starts[i]) ++j;
    if (starts[i] >= run.start && starts[i] < end) {
      const auto at = std::upper_bound(sorted.begin(), sorted.end(), starts[i]);
      const std::size_t next = at != sorted.end() ? std::min(*at, end) : end;
      out.glyphs[i].text = line.substr(starts[i], next - starts[i]);
      out.glyphs[i].clusterGlyphs = j - i;
    }
    i = j;
  }
  return out;
}

// Rule L2: from the highest level down to the lowest odd one, every stretch of runs at that level
// or higher is reversed.
void visualOrder(std::vector<Run>& runs) {
  FriBidiLevel highest = 0, lowestOdd = 255;
  for (const Run& r : runs) {
    highest = std::max(highest, r.level);
    if (r.level & 1) lowestOdd = std::min(lowestOdd, r.level);
  }
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    for (std::size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i),
                   runs.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
}

}  // namespace

LineShaper::LineShaper(FontLibrary& library, int family, int style)
    : m_library(library), m_family(family), m_style(style), m_primary(library.primary(family, style)) {}

std::shared_ptr<const FontFace> LineShaper::fontFor(char32_t c, const std::string& lang, bool written) {
  if (m_primary && m_primary->glyph(c)) return m_primary;
  const auto key = std::make_pair(c, lang);
  auto found = m_found.find(key);
  if (found == m_found.end()) {
    Found f;
    f.face = m_library.covering(m_family, m_style, lang, c, &m_failed.fonts, &f.passedOver);
    found = m_found.emplace(key, std::move(f)).first;
  }
  const Found& f = found->second;
  if (written && f.passedOver) {
    if (f.face)
      m_failed.drawnWith[f.face->path()].insert(c);
    else
      m_failed.orphaned.insert(c);
  }
  return f.face;
}

bool LineShaper::rightToLeft(const std::u32string& paragraph) {
  const std::vector<FriBidiCharType> types = bidiTypes(paragraph);
  return fribidi_get_par_direction(types.data(), static_cast<FriBidiStrIndex>(types.size())) ==
         FRIBIDI_PAR_RTL;
}

std::optional<ShapedLine> LineShaper::shape(const std::u32string& line, std::set<char32_t>* undrawn,
                                            std::optional<bool> rightToLeft) {
  ShapedLine out;
  out.rightToLeft = rightToLeft.value_or(false);
  if (line.empty()) return out;
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  const std::vector<hb_script_t> scripts = resolvedScripts(line, unicode);
  std::vector<std::shared_ptr<const FontFace>> faces(line.size());
  std::u32string shaped = line;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char32_t c = line[i];
    const hb_unicode_general_category_t category = hb_unicode_general_category(unicode, c);
    const std::shared_ptr<const FontFace>& before = i > 0 ? faces[i - 1] : nullptr;
    if (notText(category)) {
      // Drawn as the replacement, below.
    } else if (defaultIgnorable(c)) {
      faces[i] = before;
      continue;
    } else if (before && (isMark(category) || weakScript(hb_unicode_script(unicode, c))) &&
               before->glyph(c)) {
      // A mark stays with its letter, a space or a digit with the run it stands in.
      faces[i] = before;
      continue;
    } else {
      faces[i] = fontFor(c, languageOf(scripts[i]));
      if (faces[i]) continue;
    }
    undrawn->insert(c);
    shaped[i] = kReplacement;
    faces[i] = fontFor(kReplacement, "und", false);
    if (!faces[i]) {
      shaped[i] = '?';
      faces[i] = fontFor('?', "en", false);
      m_failed.questionMarks = true;
    }
    if (!faces[i]) return std::nullopt;
  }
  // Ignorable characters ahead of any other take the font of the first that has one.
  const auto first = std::find_if(faces.begin(), faces.end(), [](const auto& f) { return f != nullptr; });
  if (first == faces.end()) return out;
  for (auto it = faces.begin(); it != first; ++it) *it = *first;

  FriBidiParType direction = !rightToLeft ? FRIBIDI_PAR_ON : *rightToLeft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  const std::vector<FriBidiLevel> levels = embeddingLevels(line, &direction);
  out.rightToLeft = FRIBIDI_IS_RTL(direction);
  std::vector<Run> runs;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (runs.empty() || runs.back().level != levels[i] || runs.back().script != scripts[i] ||
        runs.back().face != faces[i])
      runs.push_back(Run{i, 0, levels[i], scripts[i], faces[i]});
    ++runs.back().length;
  }
  visualOrder(runs);
  for (const Run& run : runs) {
    GlyphRun glyphs = shapeRun(line, shaped, run);
    for (const ShapedGlyph& g : glyphs.glyphs)
      out.width += static_cast<double>(g.advance) / run.face->unitsPerEm();
    out.runs.push_back(std::move(glyphs));
  }
  return out;
}

}  // namespace vesk::text
