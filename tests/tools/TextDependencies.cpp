// The calls the platform's text engine makes of HarfBuzz, FriBidi and fontconfig, made directly on
// texts, so that no library's own assertion may hide behind what the engine leaves out: whatever
// the characters, none of them may end the process. In a program of its own, because the test
// programs load none of these libraries themselves.
//
//   vesk_text_dependencies FILE
//
// FILE holds texts of UTF-8, each ended by a NUL byte. For each text: HarfBuzz reads its
// characters (each ill-formed sequence as U+FFFD) and tells each one's script and general
// category, and shapes it in runs of one script, the whole text as context, with the flags the
// engine sets, in the first font of fontconfig's order for Liberation Sans; FriBidi gives its
// types, brackets, embedding levels and its reordering as one paragraph; fontconfig sorts its
// fonts for Liberation Sans in one of the languages the engine asks for, in turn, and tells the
// first that holds each character. Prints "texts T characters C glyphs G covered V unordered U"
// (U: the texts FriBidi could not order) and exits 0; 2 when the file or the font cannot be read.

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <hb.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

template <typename T, void (*Free)(T*)>
struct Freed {
  void operator()(T* p) const { Free(p); }
};
using Buffer = std::unique_ptr<hb_buffer_t, Freed<hb_buffer_t, hb_buffer_destroy>>;
using Font = std::unique_ptr<hb_font_t, Freed<hb_font_t, hb_font_destroy>>;
using Pattern = std::unique_ptr<FcPattern, Freed<FcPattern, FcPatternDestroy>>;
using FontSet = std::unique_ptr<FcFontSet, Freed<FcFontSet, FcFontSetDestroy>>;

bool weak(hb_script_t s) {
  return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

// The characters of `text` as HarfBuzz reads UTF-8.
std::vector<std::uint32_t> charactersOf(const std::string& text) {
  const Buffer buffer(hb_buffer_create());
  hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()), 0, -1);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
  std::vector<std::uint32_t> out;
  for (unsigned i = 0; i < count; ++i) out.push_back(info[i].codepoint);
  return out;
}

// Shapes `chars` in runs of one script, as the engine shapes a line: its glyphs.
std::size_t shaped(hb_font_t* font, const std::vector<std::uint32_t>& chars) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<hb_script_t> scripts(chars.size(), HB_SCRIPT_COMMON);
  hb_script_t last = HB_SCRIPT_COMMON;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const hb_script_t s = hb_unicode_script(unicode, chars[i]);
    hb_unicode_general_category(unicode, chars[i]);
    if (!weak(s)) last = s;
    scripts[i] = last;
  }
  std::size_t glyphs = 0;
  for (std::size_t start = 0; start < chars.size();) {
    std::size_t end = start + 1;
    while (end < chars.size() && scripts[end] == scripts[start]) ++end;
    const Buffer buffer(hb_buffer_create());
    hb_buffer_add_utf32(buffer.get(), chars.data(), static_cast<int>(chars.size()),
                        static_cast<unsigned>(start), static_cast<int>(end - start));
    const hb_direction_t direction = hb_script_get_horizontal_direction(scripts[start]);
    hb_buffer_set_direction(buffer.get(), direction == HB_DIRECTION_INVALID ? HB_DIRECTION_LTR : direction);
    hb_buffer_set_script(buffer.get(), scripts[start]);
    hb_buffer_set_cluster_level(buffer.get(), HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    unsigned flags = HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES | HB_BUFFER_FLAG_DO_NOT_INSERT_DOTTED_CIRCLE;
    if (start == 0) flags |= HB_BUFFER_FLAG_BOT;
    if (end == chars.size()) flags |= HB_BUFFER_FLAG_EOT;
    hb_buffer_set_flags(buffer.get(), static_cast<hb_buffer_flags_t>(flags));
    hb_shape(font, buffer.get(), nullptr, 0);
    glyphs += hb_buffer_get_length(buffer.get());
    start = end;
  }
  return glyphs;
}

// The text as one paragraph through FriBidi, as the engine lays out a line: whether FriBidi
// ordered it.
bool ordered(const std::vector<std::uint32_t>& chars) {
  const auto n = static_cast<FriBidiStrIndex>(chars.size());
  const auto* text = reinterpret_cast<const FriBidiChar*>(chars.data());
  std::vector<FriBidiCharType> types(chars.size());
  std::vector<FriBidiBracketType> brackets(chars.size());
  std::vector<FriBidiLevel> levels(chars.size());
  fribidi_get_bidi_types(text, n, types.data());
  fribidi_get_par_direction(types.data(), n);
  fribidi_get_bracket_types(text, n, types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;
  return chars.empty() ||
         (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()) &&
          fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), n, 0, direction, levels.data(), nullptr,
                               nullptr));
}

// fontconfig's order of fonts for Liberation Sans in `lang`, trimmed as the engine asks for it.
FontSet sorted(FcConfig* config, const char* lang) {
  const Pattern pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("Liberation Sans"));
  FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  return FontSet(FcFontSort(config, pattern.get(), FcTrue, nullptr, &result));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return 2;
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return 2;
  const FontSet any = sorted(config, "und");
  FcChar8* file = nullptr;
  if (!any || any->nfont == 0 || FcPatternGetString(any->fonts[0], FC_FILE, 0, &file) != FcResultMatch)
    return 2;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(reinterpret_cast<const char*>(file));
  if (!blob) return 2;
  hb_face_t* face = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  const Font font(hb_font_create(face));
  hb_face_destroy(face);

  static const char* const kLanguages[] = {"und", "en", "zh-cn", "zh-tw", "ja", "ko",
                                           "ar",  "he", "ru",    "th",    "hi"};
  std::size_t texts = 0, characters = 0, glyphs = 0, covered = 0, unordered = 0;
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    const std::vector<std::uint32_t> chars = charactersOf(all.substr(at, end - at));
    glyphs += shaped(font.get(), chars);
    unordered += !ordered(chars);
    const FontSet fonts = sorted(config, kLanguages[texts % std::size(kLanguages)]);
    for (std::uint32_t c : chars)
      for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch &&
            FcCharSetHasChar(charset, c)) {
          ++covered;
          break;
        }
      }
    characters += chars.size();
    ++texts;
    at = end + 1;
  }
  FcConfigDestroy(config);
  std::printf("texts %zu characters %zu glyphs %zu covered %zu unordered %zu\n", texts, characters, glyphs,
              covered, unordered);
  return 0;
}
