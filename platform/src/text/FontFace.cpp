#include "text/FontFace.h"

#include <hb-ot.h>
#include <hb-subset.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace vesk::text {
namespace {

// A table of the face, read whole; empty when the font has none.
class Table {
 public:
  Table(hb_face_t* face, const char* tag)
      : m_blob(hb_face_reference_table(face, hb_tag_from_string(tag, 4))) {
    unsigned length = 0;
    m_data = reinterpret_cast<const unsigned char*>(hb_blob_get_data(m_blob, &length));
    m_length = m_data ? length : 0;
  }
  ~Table() { hb_blob_destroy(m_blob); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  unsigned length() const { return m_length; }
  std::uint16_t u16(unsigned at) const {
    return at + 2 <= m_length ? static_cast<std::uint16_t>(m_data[at] << 8 | m_data[at + 1]) : 0;
  }
  std::int16_t s16(unsigned at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint8_t u8(unsigned at) const { return at < m_length ? m_data[at] : 0; }

 private:
  hb_blob_t* m_blob;
  const unsigned char* m_data = nullptr;
  unsigned m_length = 0;
};

// The characters a PDF name holds without escapes, and a length no viewer minds.
std::string plainName(const char* text, unsigned length) {
  std::string out;
  for (unsigned i = 0; i < length && out.size() < 63; ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      out += c;
  }
  return out.empty() ? "Font" : out;
}

// Tables that a PDF viewer never reads of an embedded TrueType font drawn through a CIDToGIDMap:
// character maps, layout (the glyphs are shaped already), vertical metrics (lines are
// horizontal), and signatures of the whole file that a subset no longer matches.
const char* const kLeftOut[] = {"cmap", "GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "morx",
                                "mort", "kerx", "kern", "DSIG", "vhea", "vmtx", "VORG"};

// The tables of the face in `data` but those left out.
hb_blob_t* embeddedTable(hb_face_t*, hb_tag_t tag, void* data) {
  if (tag == HB_TAG_NONE) return hb_blob_get_empty();
  for (const char* name : kLeftOut)
    if (tag == hb_tag_from_string(name, 4)) return hb_blob_get_empty();
  return hb_face_reference_table(static_cast<hb_face_t*>(data), tag);
}

// True when every table that the directory of face `index` lists lies inside `bytes`. HarfBuzz
// reads a table that runs past the end of a file cut short (a package upgrade writing the file
// anew while fontconfig's cache still lists it) as far as it goes: its missing glyphs would be
// drawn empty.
bool wholeFile(const std::string& bytes, unsigned index) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::uint64_t size = bytes.size();
  auto u32 = [&](std::uint64_t at) -> std::uint64_t {
    return std::uint64_t{data[at]} << 24 | std::uint64_t{data[at + 1]} << 16 |
           std::uint64_t{data[at + 2]} << 8 | data[at + 3];
  };
  std::uint64_t directory = 0;
  if (size >= 12 && bytes.compare(0, 4, "ttcf") == 0) {
    if (index >= u32(8) || 12 + 4 * std::uint64_t{index} + 4 > size) return false;
    directory = u32(12 + 4 * std::uint64_t{index});
  }
  if (directory + 12 > size) return false;
  const std::uint64_t tables = u32(directory + 4) >> 16;
  if (directory + 12 + 16 * tables > size) return false;
  for (std::uint64_t i = 0; i < tables; ++i) {
    const std::uint64_t record = directory + 12 + 16 * i;
    if (u32(record + 8) + u32(record + 12) > size) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<FontFace> FontFace::load(std::string bytes, unsigned index, const std::string& path) {
  std::unique_ptr<FontFace> f(new FontFace);
  f->m_bytes = std::move(bytes);
  f->m_path = path;
  f->m_index = index;
  if (f->m_bytes.size() > UINT32_MAX || !wholeFile(f->m_bytes, index)) return nullptr;
  // HarfBuzz reads the bytes in place; they live as long as the face.
  f->m_blob = hb_blob_create_or_fail(f->m_bytes.data(), static_cast<unsigned>(f->m_bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  if (!f->m_blob) return nullptr;
  f->m_face = hb_face_create(f->m_blob, index);
  if (!f->m_face || hb_face_get_glyph_count(f->m_face) == 0) return nullptr;
  if (Table(f->m_face, "glyf").length() == 0 || Table(f->m_face, "loca").length() == 0) return nullptr;
  const Table head(f->m_face, "head");
  if (head.length() < 54) return nullptr;
  f->m_upem = hb_face_get_upem(f->m_face);
  if (f->m_upem < 16 || f->m_upem > 16384) return nullptr;
  f->m_font = hb_font_create(f->m_face);
  if (!f->m_font) return nullptr;
  hb_font_make_immutable(f->m_font);
  hb_face_make_immutable(f->m_face);
  // The tables come from the face itself, as they are asked for: nothing is copied.
  f->m_subsetSource = hb_face_create_for_tables(embeddedTable, f->m_face, nullptr);
  if (!f->m_subsetSource) return nullptr;
  hb_face_set_index(f->m_subsetSource, index);
  hb_face_set_upem(f->m_subsetSource, f->m_upem);
  hb_face_set_glyph_count(f->m_subsetSource, hb_face_get_glyph_count(f->m_face));
  hb_face_make_immutable(f->m_subsetSource);

  char name[128];
  unsigned length = sizeof name;
  hb_ot_name_get_utf8(f->m_face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length, name);
  f->m_psName = plainName(name, length);

  Metrics& m = f->m_metrics;
  const double scale = 1000.0 / f->m_upem;
  hb_position_t value = 0;
  if (hb_ot_metrics_get_position(f->m_font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &value))
    m.ascent = value * scale;
  if (hb_ot_metrics_get_position(f->m_font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &value))
    m.descent = value * scale;
  m.capHeight =
      hb_ot_metrics_get_position(f->m_font, HB_OT_METRICS_TAG_CAP_HEIGHT, &value) ? value * scale : m.ascent;
  const float slant = hb_style_get_value(f->m_font, HB_STYLE_TAG_SLANT_ANGLE);
  m.italicAngle = std::isfinite(slant) ? slant : 0;
  for (int i = 0; i < 4; ++i) m.bbox[i] = head.s16(36 + 2 * i) * scale;
  // macStyle bit 1: italic.
  m.italic = (head.u16(44) & 2) != 0;
  const Table post(f->m_face, "post");
  m.fixedPitch = post.length() >= 16 && (post.u16(12) != 0 || post.u16(14) != 0);
  // PANOSE family type 2 (Latin text), serif styles 2 to 10: the serifs a viewer that substitutes
  // the font should keep.
  const Table os2(f->m_face, "OS/2");
  m.serif = os2.u8(32) == 2 && os2.u8(33) >= 2 && os2.u8(33) <= 10;
  return f;
}

FontFace::~FontFace() {
  hb_face_destroy(m_subsetSource);
  hb_font_destroy(m_font);
  hb_face_destroy(m_face);
  hb_blob_destroy(m_blob);
}

std::optional<hb_codepoint_t> FontFace::glyph(char32_t c) const {
  hb_codepoint_t g = 0;
  if (!hb_font_get_nominal_glyph(m_font, c, &g) || g == 0) return std::nullopt;
  return g;
}

int FontFace::pdfWidth(hb_codepoint_t glyph) const {
  return static_cast<int>(std::lround(hb_font_get_glyph_h_advance(m_font, glyph) * 1000.0 / m_upem));
}

bool FontFace::cut(const std::vector<hb_codepoint_t>& glyphs, std::string* file,
                   std::vector<hb_codepoint_t>* newIds) const {
  const std::unique_ptr<hb_subset_input_t, decltype(&hb_subset_input_destroy)> input(
      hb_subset_input_create_or_fail(), hb_subset_input_destroy);
  if (!input) return false;
  hb_set_t* keep = hb_subset_input_glyph_set(input.get());
  for (hb_codepoint_t g : glyphs) hb_set_add(keep, g);
  // Hinting is for screens at small sizes, which viewers of a PDF seldom use; it would be most of
  // the subset.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING);
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(m_subsetSource, input.get());
  if (!plan) return false;
  const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan);
  bool ok = mapping != nullptr;
  for (hb_codepoint_t g : glyphs) {
    if (!ok) break;
    const hb_codepoint_t to = hb_map_get(mapping, g);
    ok = to != HB_MAP_VALUE_INVALID && to <= 0xFFFF;
    newIds->push_back(to);
  }
  hb_face_t* subset = ok ? hb_subset_plan_execute_or_fail(plan) : nullptr;
  hb_subset_plan_destroy(plan);
  if (!subset) return false;
  hb_blob_t* blob = hb_face_reference_blob(subset);
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  if (data && length > 0) file->assign(data, length);
  hb_blob_destroy(blob);
  hb_face_destroy(subset);
  return !file->empty();
}

}  // namespace vesk::text
