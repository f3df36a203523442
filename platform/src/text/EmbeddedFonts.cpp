/*
 * Collects, per font face, the glyphs one drawing uses and turns them into embedded PDF fonts once
 * drawing ends. Drawing code calls resource() to name a face on a canvas and code() for each
 * glyph; both go through used(), which makes the still-empty Type 0 font object on first sight so
 * content streams can reference it at once. code() gives out two-byte codes, one per distinct
 * glyph, text and width, kept in order in Used. finish() must come after all drawing: complete()
 * fills each font's objects from those codes, and the failures noted meanwhile become the thread's
 * drawing note.
 */
#include "text/EmbeddedFonts.h"

#include "common/LogText.h"
#include "text/DrawingNote.h"
#include "text/PdfNumber.h"
#include "text/TextEngine.h"
#include "text/TextModule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace vesk::text {
namespace {

using namespace PoDoFo;

// A ToUnicode map lists at most 100 entries a block.
constexpr std::size_t kBlock = 100;

// Rounds to the nearest whole number, since the descriptor states integers: 716.6 becomes 717,
// -212.5 becomes -213.
pdf_int64 whole(double v) { return static_cast<pdf_int64>(std::lround(v)); }

// A character above U+FFFF takes a surrogate pair in UTF-16.
std::size_t utf16Units(char32_t c) { return c > 0xFFFF ? 2 : 1; }

std::size_t utf16Units(const std::u32string& text) {
  std::size_t units = 0;
  for (char32_t c : text) units += utf16Units(c);
  return units;
}

// Of a note's list, this many are named; it says how many more there are.
constexpr std::size_t kListed = 16;

// " U+0009 U+E000 ... and 3 more": the first 16 characters of `characters`.
std::string listed(const std::set<char32_t>& characters) {
  std::string out;
  std::size_t count = 0;
  for (char32_t c : characters) {
    // The seventeenth character ends the loop: with 20 characters, 16 are named and " and 4 more"
    // follows.
    if (++count > kListed) {
      out += " and " + std::to_string(characters.size() - kListed) + " more";
      break;
    }
    char text[16];
    // %04X pads to at least four digits; U+10FFFF gives " U+10FFFF", which with its terminator
    // fits the 16-byte buffer.
    std::snprintf(text, sizeof text, " U+%04X", static_cast<unsigned>(c));
    out += text;
  }
  return out;
}

void addPart(std::string& note, const std::string& part) {
  if (!note.empty()) note += "; ";
  note += part;
}

// `text` in UTF-16BE, as hexadecimal digits.
std::string utf16Hex(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    // Surrogate pair, traced for U+1F600: 0x1F600 - 0x10000 = 0xF600; high unit 0xD800 + (0xF600
    // >> 10) = 0xD83D, low unit 0xDC00 + (0xF600 & 0x3FF) = 0xDE00.
    if (c > 0xFFFF) {
      c -= 0x10000;
      appendHex4(out, 0xD800 + (c >> 10));
      appendHex4(out, 0xDC00 + (c & 0x3FF));
    } else {
      appendHex4(out, c);
    }
  }
  return out;
}

std::string toUnicodeMap(const std::vector<std::u32string>& texts) {
  std::vector<std::pair<unsigned, std::string>> entries;
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (!texts[i].empty()) entries.emplace_back(static_cast<unsigned>(i + 1), utf16Hex(texts[i]));
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // Entries are split into blocks of at most kBlock: 250 entries give blocks of 100, 100 and 50.
  for (std::size_t at = 0; at < entries.size(); at += kBlock) {
    const std::size_t n = std::min(kBlock, entries.size() - at);
    map += std::to_string(n) + " beginbfchar\n";
    for (std::size_t k = at; k < at + n; ++k) {
      map += '<';
      appendHex4(map, entries[k].first);
      map += "> <" + entries[k].second + ">\n";
    }
    map += "endbfchar\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return map;
}

// Six capital letters from the glyphs kept: the tag a subset's name carries before "+".
std::string subsetTag(const std::string& name, const std::vector<hb_codepoint_t>& glyphs) {
  // FNV-1a over the name and the kept glyphs, so two different subsets of one font in a document
  // usually get different tags.
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&h](std::uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  for (char c : name) mix(static_cast<unsigned char>(c));
  for (hb_codepoint_t g : glyphs) mix(g);
  std::string tag;
  // The hash's base-26 digits, lowest first, each as a letter A to Z.
  for (int i = 0; i < 6; ++i, h /= 26) tag += static_cast<char>('A' + h % 26);
  return tag;
}

PdfObject* streamObject(PdfDocument& doc, const std::string& bytes) {
  PdfObject* o = doc.GetObjects()->CreateObject();
  o->GetStream()->Set(bytes.data(), static_cast<pdf_long>(bytes.size()));
  return o;
}

}  // namespace

EmbeddedFonts::Used& EmbeddedFonts::used(const std::shared_ptr<const FontFace>& face) {
  // operator[] default-constructs a Used on first sight; its null font marks it as new. The Used
  // keeps the shared_ptr, so the face the pointer key names stays alive.
  Used& u = m_fonts[face.get()];
  if (!u.font) {
    u.face = face;
    u.font = m_doc.GetObjects()->CreateObject("Font");
    // The size counts the new entry: the first font is TF1, the second TF2; entries are not
    // removed here, so names stay distinct.
    u.name = "TF" + std::to_string(m_fonts.size());
  }
  return u;
}

std::string EmbeddedFonts::resource(const std::shared_ptr<const FontFace>& face, PdfCanvas& canvas) {
  Used& u = used(face);
  // Added on every call: each canvas needs its own /Font entry even for a font already made.
  canvas.AddResource(PdfName(u.name), u.font->Reference(), PdfName("Font"));
  return u.name;
}

bool EmbeddedFonts::spanned(const std::u32string& text, std::size_t glyphs) {
  // A ligature of "ffi" as one glyph has 3 units and copies through its entry; one glyph for 9 BMP
  // characters exceeds 8 units and is spanned.
  return glyphs > 1 || utf16Units(text) > kMaxEntryUnits;
}

std::vector<std::u32string> EmbeddedFonts::glyphTexts(const std::u32string& text, std::size_t glyphs) {
  std::vector<std::u32string> out(glyphs);
  std::size_t at = 0;
  for (std::size_t i = 0; i < glyphs && at < text.size(); ++i) {
    // An even share of what is left, rounded up.
    std::size_t share = (text.size() - at + glyphs - i - 1) / (glyphs - i);
    std::size_t units = 0;
    // Stops early when the next character would pass kMaxEntryUnits; what is not placed is carried
    // by the span only.
    for (; share > 0 && at < text.size() && units + utf16Units(text[at]) <= kMaxEntryUnits; --share) {
      units += utf16Units(text[at]);
      out[i] += text[at++];
    }
  }
  return out;
}

std::string EmbeddedFonts::textString(const std::u32string& text) { return "<FEFF" + utf16Hex(text) + ">"; }

std::uint16_t EmbeddedFonts::code(const std::shared_ptr<const FontFace>& face, hb_codepoint_t glyph,
                                  const std::u32string& text, int width) {
  Used& u = used(face);
  const Code key{glyph, text, width};
  const auto at = u.byGlyph.lower_bound(key);
  // lower_bound plus "not less" means an equal key already has a code, so a repeated glyph reuses
  // it; otherwise the position serves as the insertion hint.
  if (at != u.byGlyph.end() && !(key < at->first)) return at->second;
  // 65,535 codes at most, so each fits in two bytes with 0 kept for .notdef.
  if (u.codes.size() >= 0xFFFF) {
    // Every code is given out: the glyph is drawn as .notdef, and its characters are noted.
    m_notdef.insert(text.begin(), text.end());
    return 0;
  }
  u.codes.push_back(key);
  // The code is the new size, so the first code is 1 and codes[code - 1] holds its key.
  const auto code = static_cast<std::uint16_t>(u.codes.size());
  u.byGlyph.emplace_hint(at, key, code);
  return code;
}

bool EmbeddedFonts::complete(Used& u) {
  const FontFace& face = *u.face;
  // Glyph 0 is always kept: code 0 maps to it, and cut() expects .notdef first in a sorted,
  // duplicate-free list.
  std::vector<hb_codepoint_t> glyphs{0};
  for (const Code& c : u.codes) glyphs.push_back(c.glyph);
  std::sort(glyphs.begin(), glyphs.end());
  glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
  std::string file;
  std::vector<hb_codepoint_t> newIds;
  const TextEngine& engine = textEngine();
  // On failure, nothing beyond the empty Type 0 object has been made for this font yet.
  if (!engine.cut(face, glyphs, &file, &newIds)) return false;
  // newIds lists new ids in the order of `glyphs`, so a glyph's position in the sorted list
  // indexes its new id.
  auto newId = [&](hb_codepoint_t g) {
    return newIds[static_cast<std::size_t>(std::lower_bound(glyphs.begin(), glyphs.end(), g) -
                                           glyphs.begin())];
  };

  const std::string baseName = subsetTag(face.postScriptName(), glyphs) + "+" + face.postScriptName();
  const FontFace::Metrics& m = face.metrics();

  PdfObject* fontFile = streamObject(m_doc, file);
  // Length1 states the length of the font file before any stream filter.
  fontFile->GetDictionary().AddKey("Length1", PdfObject(static_cast<pdf_int64>(file.size())));

  PdfObject* descriptor = m_doc.GetObjects()->CreateObject("FontDescriptor");
  PdfDictionary& d = descriptor->GetDictionary();
  d.AddKey("FontName", PdfName(baseName));
  // Symbolic (4): the glyphs are reached through the codes, not a standard character set.
  d.AddKey("Flags", PdfObject(static_cast<pdf_int64>(4 | (m.fixedPitch ? 1 : 0) | (m.serif ? 2 : 0) |
                                                     (m.italic ? 64 : 0))));
  PdfArray bbox;
  for (double v : m.bbox) bbox.push_back(PdfObject(whole(v)));
  d.AddKey("FontBBox", bbox);
  d.AddKey("ItalicAngle", PdfObject(whole(m.italicAngle)));
  d.AddKey("Ascent", PdfObject(whole(m.ascent)));
  d.AddKey("Descent", PdfObject(whole(m.descent)));
  d.AddKey("CapHeight", PdfObject(whole(m.capHeight)));
  // No font file states the stems; viewers use it only to imitate a font they do not have.
  d.AddKey("StemV", PdfObject(static_cast<pdf_int64>(80)));
  d.AddKey("FontFile2", fontFile->Reference());

  // Two bytes per CID, big-endian, for CIDs 0 to n; CID 0 stays zero, .notdef's place in the
  // subset. Three codes make 8 bytes.
  std::string map(2 * (u.codes.size() + 1), '\0');
  // Code 0 draws .notdef once the codes are given out; its width keeps the glyphs after it in place.
  PdfArray widths;
  widths.push_back(PdfObject(static_cast<pdf_int64>(engine.pdfWidth(face, 0))));
  for (std::size_t i = 0; i < u.codes.size(); ++i) {
    const hb_codepoint_t to = newId(u.codes[i].glyph);
    map[2 * (i + 1)] = static_cast<char>(to >> 8);
    map[2 * (i + 1) + 1] = static_cast<char>(to & 0xFF);
    widths.push_back(PdfObject(static_cast<pdf_int64>(u.codes[i].width)));
  }
  PdfArray w;
  // The [0 [w0 w1 ...]] form gives consecutive widths from CID 0, so every code has its own width.
  w.push_back(PdfObject(static_cast<pdf_int64>(0)));
  w.push_back(widths);

  PdfObject* cidFont = m_doc.GetObjects()->CreateObject("Font");
  PdfDictionary& c = cidFont->GetDictionary();
  c.AddKey("Subtype", PdfName("CIDFontType2"));
  c.AddKey("BaseFont", PdfName(baseName));
  PdfDictionary info;
  info.AddKey("Registry", PdfString("Adobe"));
  info.AddKey("Ordering", PdfString("Identity"));
  info.AddKey("Supplement", PdfObject(static_cast<pdf_int64>(0)));
  c.AddKey("CIDSystemInfo", info);
  c.AddKey("FontDescriptor", descriptor->Reference());
  c.AddKey("DW", PdfObject(static_cast<pdf_int64>(1000)));
  c.AddKey("W", w);
  c.AddKey("CIDToGIDMap", streamObject(m_doc, map)->Reference());

  PdfDictionary& t = u.font->GetDictionary();
  t.AddKey("Subtype", PdfName("Type0"));
  t.AddKey("BaseFont", PdfName(baseName));
  // Identity-H makes each two-byte code its own CID, which the CIDToGIDMap then turns into a
  // subset glyph.
  t.AddKey("Encoding", PdfName("Identity-H"));
  PdfArray descendants;
  descendants.push_back(cidFont->Reference());
  t.AddKey("DescendantFonts", descendants);
  std::vector<std::u32string> texts;
  // Code order, so that toUnicodeMap's index + 1 is each code.
  for (const Code& c : u.codes) texts.push_back(c.text);
  t.AddKey("ToUnicode", streamObject(m_doc, toUnicodeMap(texts))->Reference());
  return true;
}

bool EmbeddedFonts::finish() {
  // Cleared first so that a note from an earlier drawing on this thread does not outlast this one.
  beginDrawingNote();
  std::string uncut;
  // Every font is tried even after one fails, so a single pass drops all fonts that cannot be cut.
  for (auto& [face, u] : m_fonts)
    if (!complete(u)) {
      // Logged once by the library, as every font it drops.
      textEngine().drop(*u.face, "hb-subset could not cut it");
      addPart(uncut, "hb-subset could not cut the font " + withoutControls(u.face->path()));
    }
  if (!uncut.empty()) {
    // Not logged again: drop() has logged each font already.
    setDrawingNote(uncut, false);
    return false;
  }
  std::string note;
  if (!m_failures.fonts.empty()) {
    std::string fonts;
    for (const std::string& f : m_failures.fonts) fonts += (fonts.empty() ? "" : ", ") + f;
    addPart(note, "fonts that failed are passed over: " + fonts);
    for (const auto& [file, characters] : m_failures.drawnWith)
      addPart(note, "drawn with " + withoutControls(file) + " in their place:" + listed(characters));
  }
  if (m_noFont)
    addPart(note, std::string(m_failures.fonts.empty() ? "no installed font was found (fontconfig)"
                                                       : "no other installed font can be used") +
                      ": texts are drawn in WinAnsi, \"?\" for every other character");
  std::set<char32_t> orphaned, undrawn;
  // Splits the replaced characters by whether a failed font would have drawn them, which changes
  // the note's wording.
  for (char32_t c : m_undrawn) (m_failures.orphaned.count(c) ? orphaned : undrawn).insert(c);
  const std::string replaced =
      std::string("characters drawn as ") + (m_failures.questionMarks ? "\"?\"" : "U+FFFD");
  if (!orphaned.empty()) addPart(note, replaced + " (only fonts that failed draw them):" + listed(orphaned));
  if (!undrawn.empty())
    addPart(note, replaced + " (no installed font draws them, or they are controls):" + listed(undrawn));
  if (!m_notdef.empty())
    addPart(note, "characters drawn as .notdef (a font gave out all its 65,535 codes):" + listed(m_notdef));
  if (m_illFormed) addPart(note, "ill-formed UTF-8 is drawn as U+FFFD");
  if (m_cutCharacter) addPart(note, "a character cut short at the end of a text is left out");
  // m_cut holds the bound last noted; 0 means no line was cut.
  if (m_cut) addPart(note, "a line of more than " + std::to_string(m_cut) + " bytes is drawn up to there");
  // At most kListed unshown elements are named; the rest are counted.
  for (std::size_t i = 0; i < m_unshown.size() && i < kListed; ++i) addPart(note, m_unshown[i]);
  if (m_unshown.size() > kListed)
    addPart(note, "and " + std::to_string(m_unshown.size() - kListed) +
                      " more elements whose box does not show all of their text");
  // Left empty, as cleared above, when nothing went wrong; otherwise set and logged.
  if (!note.empty()) setDrawingNote(note);
  return true;
}

}  // namespace vesk::text
