#include "pdfutil/PageText.h"

#include "pdf/DecodedStream.h"
#include "pdf/NestingLexer.h"
#include "pdf/ObjectLookup.h"

#include <podofo/podofo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace vesk::pdfutil {
namespace {

using namespace PoDoFo;

// Nesting of form XObjects drawn by forms; deeper ones (and cycles) are not followed.
constexpr int kMaxFormDepth = 12;

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Matrix operator*(const Matrix& m) const {  // this, then m
    return {a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
            c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
  }
  void apply(double x, double y, double* ox, double* oy) const {
    *ox = a * x + c * y + e;
    *oy = b * x + d * y + f;
  }
};

// ---- CMaps (ToUnicode and embedded encodings): a small tokenizer over their PostScript form.

struct CMapToken {
  enum Kind { Hex, Number, Word, Open, Close, End } kind = End;
  std::string bytes;  // Hex: the decoded bytes; Word: the word
  long number = 0;
};

class CMapLexer {
 public:
  explicit CMapLexer(const std::string& s) : m_s(s) {}
  CMapToken next() {
    CMapToken t;
    while (m_i < m_s.size()) {
      const char ch = m_s[m_i];
      if (std::isspace(static_cast<unsigned char>(ch))) {
        ++m_i;
      } else if (ch == '%') {
        while (m_i < m_s.size() && m_s[m_i] != '\n' && m_s[m_i] != '\r') ++m_i;
      } else {
        break;
      }
    }
    if (m_i >= m_s.size()) return t;
    const char ch = m_s[m_i];
    if (ch == '<' && m_i + 1 < m_s.size() && m_s[m_i + 1] == '<') {
      m_i += 2;
      t.kind = CMapToken::Word;
      t.bytes = "<<";
    } else if (ch == '<') {
      ++m_i;
      std::string digits;
      while (m_i < m_s.size() && m_s[m_i] != '>') {
        if (std::isxdigit(static_cast<unsigned char>(m_s[m_i]))) digits += m_s[m_i];
        ++m_i;
      }
      ++m_i;
      if (digits.size() % 2) digits += '0';
      t.kind = CMapToken::Hex;
      for (size_t k = 0; k < digits.size(); k += 2)
        t.bytes += static_cast<char>(std::stoi(digits.substr(k, 2), nullptr, 16));
    } else if (ch == '[') {
      ++m_i;
      t.kind = CMapToken::Open;
    } else if (ch == ']') {
      ++m_i;
      t.kind = CMapToken::Close;
    } else if (ch == '(') {
      // Literal strings only appear in the header of a CMap; skip them with their nesting.
      int depth = 0;
      do {
        if (m_s[m_i] == '\\')
          ++m_i;
        else if (m_s[m_i] == '(')
          ++depth;
        else if (m_s[m_i] == ')')
          --depth;
        ++m_i;
      } while (m_i < m_s.size() && depth > 0);
      t.kind = CMapToken::Word;
    } else {
      const size_t start = m_i;
      while (m_i < m_s.size() && !std::isspace(static_cast<unsigned char>(m_s[m_i])) &&
             !std::strchr("<>[]()%", m_s[m_i]))
        ++m_i;
      if (m_i == start) ++m_i;
      t.bytes = m_s.substr(start, m_i - start);
      char* end = nullptr;
      const long n = std::strtol(t.bytes.c_str(), &end, 10);
      if (!t.bytes.empty() && end && *end == '\0') {
        t.kind = CMapToken::Number;
        t.number = n;
      } else {
        t.kind = CMapToken::Word;
      }
    }
    return t;
  }

 private:
  const std::string& m_s;
  size_t m_i = 0;
};

uint32_t codeOf(const std::string& bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes.size() && i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[i]);
  return v;
}

std::u32string fromUtf16be(const std::string& bytes) {
  std::u32string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t u = static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t lo =
          static_cast<unsigned char>(bytes[i + 2]) << 8 | static_cast<unsigned char>(bytes[i + 3]);
      if (lo >= 0xDC00 && lo < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    out += static_cast<char32_t>(u);
  }
  return out;
}

struct CodeSpace {
  size_t bytes;
  uint32_t lo, hi;
};

struct CMapData {
  std::vector<CodeSpace> spaces;
  std::map<uint32_t, std::u32string> unicode;             // bfchar / bfrange
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> cid;  // range start -> (range end, first CID)
};

// Entries one range may make, and all ranges of one CMap or /W array together: a few bytes of a
// hostile CMap could otherwise ask for billions.
constexpr uint32_t kMaxRangeEntries = 65536;
constexpr size_t kMaxEntries = 1u << 20;

CMapData parseCMap(const std::string& text) {
  CMapData m;
  CMapLexer lex(text);
  std::vector<CMapToken> operands;
  for (CMapToken t = lex.next(); t.kind != CMapToken::End; t = lex.next()) {
    if (t.kind != CMapToken::Word) {
      if (t.kind == CMapToken::Open) {
        // bfrange with an array of destinations: read the array as one operand list
        std::vector<std::string> items;
        for (CMapToken u = lex.next(); u.kind != CMapToken::End && u.kind != CMapToken::Close; u = lex.next())
          if (u.kind == CMapToken::Hex) items.push_back(u.bytes);
        if (operands.size() >= 2 && operands[operands.size() - 2].kind == CMapToken::Hex) {
          const uint32_t lo = codeOf(operands[operands.size() - 2].bytes);
          const uint32_t hi = codeOf(operands.back().bytes);
          for (uint64_t k = 0; k < items.size() && lo + k <= hi && m.unicode.size() < kMaxEntries; ++k)
            m.unicode[static_cast<uint32_t>(lo + k)] = fromUtf16be(items[k]);
          operands.clear();
          continue;
        }
        continue;
      }
      operands.push_back(t);
      continue;
    }
    const std::string& w = t.bytes;
    if (w == "endcodespacerange") {
      for (size_t i = 0; i + 1 < operands.size(); i += 2)
        if (operands[i].kind == CMapToken::Hex && !operands[i].bytes.empty() && operands[i].bytes.size() <= 4)
          m.spaces.push_back(
              {operands[i].bytes.size(), codeOf(operands[i].bytes), codeOf(operands[i + 1].bytes)});
    } else if (w == "endbfchar") {
      for (size_t i = 0; i + 1 < operands.size(); i += 2)
        if (operands[i].kind == CMapToken::Hex && operands[i + 1].kind == CMapToken::Hex)
          m.unicode[codeOf(operands[i].bytes)] = fromUtf16be(operands[i + 1].bytes);
    } else if (w == "endbfrange") {
      for (size_t i = 0; i + 2 < operands.size(); i += 3) {
        if (operands[i + 2].kind != CMapToken::Hex) continue;
        const uint32_t lo = codeOf(operands[i].bytes), hi = codeOf(operands[i + 1].bytes);
        std::u32string dst = fromUtf16be(operands[i + 2].bytes);
        if (dst.empty() || hi < lo) continue;
        for (uint32_t k = 0; k <= hi - lo && k < kMaxRangeEntries && m.unicode.size() < kMaxEntries; ++k) {
          m.unicode[lo + k] = dst;
          ++dst.back();  // the last character counts up through the range
        }
      }
    } else if (w == "endcidrange") {
      for (size_t i = 0; i + 2 < operands.size(); i += 3)
        if (operands[i + 2].kind == CMapToken::Number)
          m.cid[codeOf(operands[i].bytes)] = {codeOf(operands[i + 1].bytes),
                                              static_cast<uint32_t>(operands[i + 2].number)};
    } else if (w == "endcidchar") {
      for (size_t i = 0; i + 1 < operands.size(); i += 2)
        if (operands[i + 1].kind == CMapToken::Number) {
          const uint32_t code = codeOf(operands[i].bytes);
          m.cid[code] = {code, static_cast<uint32_t>(operands[i + 1].number)};
        }
    }
    operands.clear();
  }
  return m;
}

// A stream of the page, or of what it draws, beyond the reader's bounds: the page cannot be read.
struct BeyondBounds {};

std::string streamText(PdfObject* obj) {
  if (!obj || !obj->HasStream()) return std::string();
  std::optional<std::string> decoded = pdf::decodedStream(*obj);
  if (!decoded) throw BeyondBounds();
  return std::move(*decoded);
}

// ---- Fonts

double number(const PdfObject* o, double fallback) {
  if (!o) return fallback;
  if (o->IsReal()) return o->GetReal();
  if (o->IsNumber()) return static_cast<double>(o->GetNumber());
  return fallback;
}

char32_t fromPodofoUnicode(pdf_utf16be v) {
#ifdef PODOFO_IS_LITTLE_ENDIAN
  v = static_cast<pdf_utf16be>((v & 0xFF) << 8 | (v >> 8));
#endif
  return v;
}

struct Font {
  bool composite = false;
  double scale = 0.001;                   // glyph space to text space (Type 3: its FontMatrix)
  double ascent = 0.75, descent = -0.25;  // in text space units per unit font size
  // simple fonts
  double widths[256] = {};
  bool known[256] = {};
  char32_t encoding[256] = {};
  // composite fonts
  bool identity = true;
  CMapData encodingCMap;
  std::map<uint32_t, double> cidWidths;
  double defaultWidth = 1000;
  CMapData toUnicode;
  bool hasToUnicode = false;

  struct Code {
    uint32_t code;
    size_t bytes;
  };

  // The codes of a shown string.
  std::vector<Code> codes(const std::string& s) const {
    std::vector<Code> out;
    if (!composite) {
      for (unsigned char ch : s) out.push_back({ch, 1});
      return out;
    }
    for (size_t i = 0; i < s.size();) {
      size_t len = 0;
      if (!identity && !encodingCMap.spaces.empty()) {
        for (size_t n = 1; n <= 4 && i + n <= s.size() && !len; ++n) {
          const uint32_t c = codeOf(s.substr(i, n));
          for (const CodeSpace& cs : encodingCMap.spaces)
            if (cs.bytes == n && c >= cs.lo && c <= cs.hi) len = n;
        }
      }
      if (!len) len = std::min<size_t>(2, s.size() - i);
      out.push_back({codeOf(s.substr(i, len)), len});
      i += len;
    }
    return out;
  }

  uint32_t cidOf(uint32_t code) const {
    if (identity) return code;
    auto it = encodingCMap.cid.upper_bound(code);
    if (it == encodingCMap.cid.begin()) return 0;
    --it;
    return code <= it->second.first ? it->second.second + (code - it->first) : 0;
  }

  // Advance in text space units per unit font size.
  double width(uint32_t code) const {
    if (!composite) return code < 256 ? widths[code] * scale : 0;
    auto it = cidWidths.find(cidOf(code));
    return (it != cidWidths.end() ? it->second : defaultWidth) * 0.001;
  }

  std::u32string text(uint32_t code) const {
    if (hasToUnicode) {
      auto it = toUnicode.unicode.find(code);
      if (it != toUnicode.unicode.end()) return it->second;
    }
    if (!composite && code < 256 && encoding[code]) return std::u32string(1, encoding[code]);
    return std::u32string();
  }
};

const PdfEncoding* baseEncoding(const std::string& name) {
  if (name == "WinAnsiEncoding") return PdfEncodingFactory::GlobalWinAnsiEncodingInstance();
  if (name == "MacRomanEncoding") return PdfEncodingFactory::GlobalMacRomanEncodingInstance();
  if (name == "StandardEncoding") return PdfEncodingFactory::GlobalStandardEncodingInstance();
  return nullptr;
}

// /W: [c [w1 w2 ...]] and [c1 c2 w] groups.
void readCidWidths(const PdfObject* w, Font* font) {
  if (!w || !w->IsArray()) return;
  const PdfArray& a = w->GetArray();
  for (size_t i = 0; i < a.size();) {
    if (!a[i].IsNumber()) break;
    const uint32_t first = static_cast<uint32_t>(a[i].GetNumber());
    if (i + 1 < a.size() && a[i + 1].IsArray()) {
      const PdfArray& ws = a[i + 1].GetArray();
      for (size_t k = 0; k < ws.size() && font->cidWidths.size() < kMaxEntries; ++k)
        font->cidWidths[first + static_cast<uint32_t>(k)] = number(&ws[k], font->defaultWidth);
      i += 2;
    } else if (i + 2 < a.size() && a[i + 1].IsNumber()) {
      const uint32_t last = static_cast<uint32_t>(a[i + 1].GetNumber());
      const double width = number(&a[i + 2], font->defaultWidth);
      for (uint64_t c = first;
           c <= last && c - first < kMaxRangeEntries && font->cidWidths.size() < kMaxEntries; ++c)
        font->cidWidths[static_cast<uint32_t>(c)] = width;
      i += 3;
    } else {
      break;
    }
  }
}

void readDescriptor(PdfObject* fontDict, Font* font) {
  PdfObject* fd = pdf::indirectKey(*fontDict, "FontDescriptor");
  if (!fd || !fd->IsDictionary()) return;
  const double ascent = number(pdf::indirectKey(*fd, "Ascent"), 0);
  const double descent = number(pdf::indirectKey(*fd, "Descent"), 0);
  // Viewers ignore descriptors whose values make no sense, and so do we.
  if (ascent > 0 && ascent < 1900) font->ascent = ascent / 1000;
  if (descent < 0 && descent > -1000) font->descent = descent / 1000;
}

// The metrics of a standard font, per 1000 units of text space; null for other names. PoDoFo hands
// out its shared tables, so each is copied once (under a lock) and then only read.
const PdfFontMetricsBase14* base14Metrics(const std::string& name) {
  static const char* const kNames[] = {
      "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
      "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
      "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
      "Symbol",      "ZapfDingbats"};
  if (std::find_if(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; }) ==
      std::end(kNames))
    return nullptr;
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<PdfFontMetricsBase14>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(name);
  if (it != cache.end()) return it->second.get();
  PdfVecObjects scratch;
  scratch.SetAutoDelete(true);  // the font's objects go with it
  std::unique_ptr<PdfFont> font(PdfFontFactory::CreateBase14Font(
      name.c_str(), ePdfFont_Normal, PdfEncodingFactory::GlobalWinAnsiEncodingInstance(), &scratch));
  const auto* shared = font ? dynamic_cast<const PdfFontMetricsBase14*>(font->GetFontMetrics()) : nullptr;
  if (!shared) return nullptr;
  auto copy = std::make_unique<PdfFontMetricsBase14>(*shared);
  copy->SetFontSize(1000.0f);
  copy->SetFontScale(100.0f);
  return (cache[name] = std::move(copy)).get();
}

std::unique_ptr<Font> loadFont(PdfObject* dict) {
  auto font = std::make_unique<Font>();
  if (!dict || !dict->IsDictionary()) return font;
  const PdfObject* subtypeObj = pdf::indirectKey(*dict, "Subtype");
  const std::string subtype = subtypeObj && subtypeObj->IsName() ? subtypeObj->GetName().GetName() : "";
  if (PdfObject* tu = pdf::indirectKey(*dict, "ToUnicode")) {
    font->toUnicode = parseCMap(streamText(tu));
    font->hasToUnicode = !font->toUnicode.unicode.empty();
  }
  if (subtype == "Type0") {
    font->composite = true;
    PdfObject* enc = pdf::indirectKey(*dict, "Encoding");
    if (enc && enc->HasStream()) {
      font->identity = false;
      font->encodingCMap = parseCMap(streamText(enc));
    }
    PdfObject* descendants = pdf::indirectKey(*dict, "DescendantFonts");
    if (descendants && descendants->IsArray() && !descendants->GetArray().empty()) {
      PdfObject* cid = const_cast<PdfObject*>(&descendants->GetArray()[0]);
      if (cid->IsReference()) cid = pdf::findObject(*dict->GetOwner(), cid->GetReference());
      if (cid && cid->IsDictionary()) {
        font->defaultWidth = number(pdf::indirectKey(*cid, "DW"), 1000);
        readCidWidths(pdf::indirectKey(*cid, "W"), font.get());
        readDescriptor(cid, font.get());
      }
    }
    return font;
  }

  // Simple fonts: encoding first, then widths.
  const PdfObject* baseFontObj = pdf::indirectKey(*dict, "BaseFont");
  std::string baseFont = baseFontObj && baseFontObj->IsName() ? baseFontObj->GetName().GetName() : "";
  // Subset prefixes ("ABCDEF+Helvetica") name the same font.
  if (baseFont.size() > 7 && baseFont[6] == '+') baseFont = baseFont.substr(7);
  const PdfEncoding* base = subtype == "TrueType" ? PdfEncodingFactory::GlobalWinAnsiEncodingInstance()
                                                  : PdfEncodingFactory::GlobalStandardEncodingInstance();
  PdfObject* enc = pdf::indirectKey(*dict, "Encoding");
  const PdfArray* differences = nullptr;
  if (enc && enc->IsName()) {
    if (const PdfEncoding* e = baseEncoding(enc->GetName().GetName())) base = e;
  } else if (enc && enc->IsDictionary()) {
    const PdfObject* be = pdf::indirectKey(*enc, "BaseEncoding");
    if (be && be->IsName())
      if (const PdfEncoding* e = baseEncoding(be->GetName().GetName())) base = e;
    const PdfObject* diff = pdf::indirectKey(*enc, "Differences");
    if (diff && diff->IsArray()) differences = &diff->GetArray();
  }
  for (int c = 0; c < 256; ++c) font->encoding[c] = fromPodofoUnicode(base->GetCharCode(c));
  if (differences) {
    long code = 0;
    for (const PdfObject& item : *differences) {
      if (item.IsNumber()) {
        code = static_cast<long>(item.GetNumber());
      } else if (item.IsName() && code >= 0 && code < 256) {
        font->encoding[code] = fromPodofoUnicode(PdfDifferenceEncoding::NameToUnicodeID(item.GetName()));
        ++code;
      }
    }
  }

  if (subtype == "Type3") {
    const PdfObject* fm = pdf::indirectKey(*dict, "FontMatrix");
    if (fm && fm->IsArray() && fm->GetArray().size() == 6) font->scale = number(&fm->GetArray()[0], 0.001);
  }
  // Base-14 metrics for what /Widths leaves out (the standard fonts often come without it).
  if (const PdfFontMetricsBase14* metrics = base14Metrics(baseFont)) {
    for (int c = 0; c < 256; ++c) {
      if (!font->encoding[c]) continue;
      font->widths[c] = metrics->UnicodeCharWidth(static_cast<unsigned short>(font->encoding[c]));
      font->known[c] = true;
    }
    // PoDoFo's tables carry a generic 750/-250; the fonts' own ascender and descender are these.
    const char family = baseFont[0];
    font->ascent = family == 'H'   ? 0.718
                   : family == 'T' ? 0.683
                   : family == 'C' ? 0.629
                                   : metrics->GetPdfAscent() / 1000;
    font->descent = family == 'H'   ? -0.207
                    : family == 'T' ? -0.217
                    : family == 'C' ? -0.157
                                    : metrics->GetPdfDescent() / 1000;
  }
  readDescriptor(dict, font.get());
  const PdfObject* fdObj = pdf::indirectKey(*dict, "FontDescriptor");
  const double missing =
      fdObj && fdObj->IsDictionary() ? number(pdf::indirectKey(*fdObj, "MissingWidth"), 0) : 0;
  const PdfObject* widths = pdf::indirectKey(*dict, "Widths");
  if (widths && widths->IsArray()) {
    const long first = static_cast<long>(number(pdf::indirectKey(*dict, "FirstChar"), 0));
    const PdfArray& w = widths->GetArray();
    for (int c = 0; c < 256; ++c) {
      const long k = c - first;
      if (k >= 0 && static_cast<size_t>(k) < w.size()) {
        font->widths[c] = number(&w[static_cast<size_t>(k)], missing);
        font->known[c] = true;
      } else if (!font->known[c]) {
        font->widths[c] = missing;
      }
    }
  } else {
    for (int c = 0; c < 256; ++c)
      if (!font->known[c]) font->widths[c] = missing;
  }
  return font;
}

// ---- The content walk

struct TextState {
  Font* font = nullptr;
  double size = 0, charSpacing = 0, wordSpacing = 0, scale = 1, leading = 0, rise = 0;
};

struct GraphicsState {
  Matrix ctm;
  TextState text;
};

class Walker {
 public:
  void walk(PdfContentsTokenizer& tokens, PdfObject* resources, const Matrix& ctm, int depth) {
    std::vector<GraphicsState> stack;
    GraphicsState gs;
    gs.ctm = ctm;
    Matrix tm, tlm;
    std::vector<PdfVariant> operands;
    EPdfContentsType type;
    const char* keyword = nullptr;
    PdfVariant var;
    try {
      while (tokens.ReadNext(type, keyword, var)) {
        if (type == ePdfContentsType_Variant) {
          if (operands.size() < 64) operands.push_back(var);
          continue;
        }
        if (type != ePdfContentsType_Keyword) {
          operands.clear();
          continue;
        }
        const std::string op = keyword;
        auto num = [&](size_t i) {
          if (i >= operands.size()) return 0.0;
          const PdfVariant& v = operands[i];
          return v.IsReal() ? v.GetReal() : v.IsNumber() ? static_cast<double>(v.GetNumber()) : 0.0;
        };
        if (op == "q") {
          if (stack.size() < 256) stack.push_back(gs);
        } else if (op == "Q") {
          if (!stack.empty()) {
            gs = stack.back();
            stack.pop_back();
          }
        } else if (op == "cm" && operands.size() >= 6) {
          gs.ctm = Matrix{num(0), num(1), num(2), num(3), num(4), num(5)} * gs.ctm;
        } else if (op == "BT") {
          tm = tlm = Matrix();
        } else if (op == "Tf" && operands.size() >= 2) {
          gs.text.font = operands[0].IsName() ? font(resources, operands[0].GetName()) : nullptr;
          gs.text.size = num(1);
        } else if (op == "Tc") {
          gs.text.charSpacing = num(0);
        } else if (op == "Tw") {
          gs.text.wordSpacing = num(0);
        } else if (op == "Tz") {
          gs.text.scale = num(0) / 100;
        } else if (op == "TL") {
          gs.text.leading = num(0);
        } else if (op == "Ts") {
          gs.text.rise = num(0);
        } else if (op == "Td" || op == "TD") {
          if (op == "TD") gs.text.leading = -num(1);
          tlm = Matrix{1, 0, 0, 1, num(0), num(1)} * tlm;
          tm = tlm;
        } else if (op == "Tm" && operands.size() >= 6) {
          tlm = tm = Matrix{num(0), num(1), num(2), num(3), num(4), num(5)};
        } else if (op == "T*") {
          tlm = Matrix{1, 0, 0, 1, 0, -gs.text.leading} * tlm;
          tm = tlm;
        } else if ((op == "Tj" || op == "'" || op == "\"") && !operands.empty()) {
          if (op != "Tj") {
            if (op == "\"" && operands.size() >= 3) {
              gs.text.wordSpacing = num(0);
              gs.text.charSpacing = num(1);
            }
            tlm = Matrix{1, 0, 0, 1, 0, -gs.text.leading} * tlm;
            tm = tlm;
          }
          const PdfVariant& s = operands.back();
          if (s.IsString() || s.IsHexString()) show(s.GetString(), gs, &tm);
        } else if (op == "TJ" && !operands.empty() && operands[0].IsArray()) {
          for (const PdfObject& item : operands[0].GetArray()) {
            if (item.IsString() || item.IsHexString()) {
              show(item.GetString(), gs, &tm);
            } else if (item.IsNumber() || item.IsReal()) {
              const double adjust = item.IsReal() ? item.GetReal() : static_cast<double>(item.GetNumber());
              tm = Matrix{1, 0, 0, 1, -adjust / 1000 * gs.text.size * gs.text.scale, 0} * tm;
            }
          }
        } else if (op == "Do" && !operands.empty() && operands[0].IsName() && depth < kMaxFormDepth) {
          drawForm(resources, operands[0].GetName(), gs.ctm, depth);
        }
        operands.clear();
      }
    } catch (const PdfError&) {
      // damaged content: what was read stands
    }
  }

  std::vector<Glyph> glyphs;

 private:
  Font* font(PdfObject* resources, const PdfName& name) {
    PdfObject* fonts = resources ? pdf::indirectKey(*resources, "Font") : nullptr;
    PdfObject* dict = fonts && fonts->IsDictionary() ? pdf::indirectKey(*fonts, name) : nullptr;
    if (!dict) return nullptr;
    if (pdf::namesObject(dict->Reference())) {
      const pdf::ReferenceKey key = pdf::keyOf(dict->Reference());
      auto it = m_fonts.find(key);
      if (it != m_fonts.end()) return it->second.get();
      return (m_fonts[key] = loadFont(dict)).get();
    }
    m_direct.push_back(loadFont(dict));
    return m_direct.back().get();
  }

  void drawForm(PdfObject* resources, const PdfName& name, const Matrix& ctm, int depth) {
    PdfObject* xobjects = resources ? pdf::indirectKey(*resources, "XObject") : nullptr;
    PdfObject* form = xobjects && xobjects->IsDictionary() ? pdf::indirectKey(*xobjects, name) : nullptr;
    if (!form || !form->HasStream()) return;
    const PdfObject* subtype = pdf::indirectKey(*form, "Subtype");
    if (!subtype || !subtype->IsName() || subtype->GetName() != PdfName("Form")) return;
    if (!m_active.insert(form).second) return;  // a form that draws itself
    Matrix m = ctm;
    const PdfObject* fm = pdf::indirectKey(*form, "Matrix");
    if (fm && fm->IsArray() && fm->GetArray().size() == 6) {
      const PdfArray& a = fm->GetArray();
      m = Matrix{number(&a[0], 1), number(&a[1], 0), number(&a[2], 0),
                 number(&a[3], 1), number(&a[4], 0), number(&a[5], 0)} *
          ctm;
    }
    PdfObject* own = pdf::indirectKey(*form, "Resources");
    const std::string content = streamText(form);
    if (!pdf::contentWithinNesting({content})) throw BeyondBounds();
    PdfContentsTokenizer tokens(content.data(), static_cast<long>(content.size()));
    walk(tokens, own ? own : resources, m, depth + 1);
    m_active.erase(form);
  }

  void show(const PdfString& string, const GraphicsState& gs, Matrix* tm) {
    if (!gs.text.font) return;
    const Font& f = *gs.text.font;
    const std::string bytes(string.GetString(), string.GetLength());
    const double fs = gs.text.size, th = gs.text.scale;
    for (const Font::Code& code : f.codes(bytes)) {
      const double w0 = f.width(code.code);
      const Matrix trm = Matrix{fs * th, 0, 0, fs, 0, gs.text.rise} * *tm * gs.ctm;
      Glyph g;
      g.text = f.text(code.code);
      // The glyph's box in text space units, before the font size: advance by ascent/descent.
      double xs[4], ys[4];
      trm.apply(0, f.descent, &xs[0], &ys[0]);
      trm.apply(w0, f.descent, &xs[1], &ys[1]);
      trm.apply(0, f.ascent, &xs[2], &ys[2]);
      trm.apply(w0, f.ascent, &xs[3], &ys[3]);
      g.x0 = std::min({xs[0], xs[1], xs[2], xs[3]});
      g.x1 = std::max({xs[0], xs[1], xs[2], xs[3]});
      g.y0 = std::min({ys[0], ys[1], ys[2], ys[3]});
      g.y1 = std::max({ys[0], ys[1], ys[2], ys[3]});
      trm.apply(0, 0, &g.originX, &g.originY);
      trm.apply(w0, 0, &g.endX, &g.endY);
      double ux, uy;
      trm.apply(0, 1, &ux, &uy);
      g.fontSize = std::hypot(ux - g.originX, uy - g.originY);
      if (glyphs.size() < kMaxGlyphs) glyphs.push_back(std::move(g));
      const double spacing =
          gs.text.charSpacing + (code.bytes == 1 && code.code == 32 ? gs.text.wordSpacing : 0);
      *tm = Matrix{1, 0, 0, 1, (w0 * fs + spacing) * th, 0} * *tm;
    }
  }

  // A page cannot make the search hold more glyphs than this.
  static constexpr size_t kMaxGlyphs = 1u << 20;

  std::map<pdf::ReferenceKey, std::unique_ptr<Font>> m_fonts;
  std::vector<std::unique_ptr<Font>> m_direct;
  std::set<const PdfObject*> m_active;
};

// The decoded streams of a page's /Contents, one after another with a line end between them, as
// PoDoFo's content reader takes them (a token ends with its stream); its errors are thrown.
std::string pageContent(PdfPage& page) {
  std::string content;
  const auto add = [&](PdfObject* stream) {
    const std::string s = streamText(stream);
    if (s.size() >= pdf::kMaxDecodedStream - content.size()) throw BeyondBounds();
    content += s;
    content += '\n';
  };
  // PoDoFo's page holds the same objects, looked up its own way (see pdf/ObjectLookup.h); a page
  // without /Contents has none.
  PdfObject* contents = pdf::indirectKey(*page.GetObject(), "Contents");
  if (contents && contents->IsArray()) {
    for (const PdfObject& item : contents->GetArray()) {
      PdfObject* stream =
          item.IsReference() ? pdf::findObject(*contents->GetOwner(), item.GetReference()) : nullptr;
      if (!stream) PODOFO_RAISE_ERROR(ePdfError_InvalidDataType);
      add(stream);
    }
  } else if (contents && contents->HasStream()) {
    add(contents);
  }
  return content;
}

// The page's /Resources, or else those of the nearest node above it that has them, as PdfPage
// takes them.
PdfObject* pageResources(PdfPage& page, const std::deque<PdfObject*>& parents) {
  PdfObject* resources = pdf::indirectKey(*page.GetObject(), "Resources");
  for (auto it = parents.rbegin(); !resources && it != parents.rend(); ++it)
    resources = pdf::indirectKey(**it, "Resources");
  return resources;
}

}  // namespace

std::optional<std::vector<Glyph>> pageGlyphs(PdfPage& page, const std::deque<PdfObject*>& parents) {
  Walker walker;
  try {
    const std::string content = pageContent(page);
    if (!pdf::contentWithinNesting({content})) return std::nullopt;
    PdfContentsTokenizer tokens(content.data(), static_cast<long>(content.size()));
    walker.walk(tokens, pageResources(page, parents), Matrix(), 0);
  } catch (const PdfError&) {
  } catch (const BeyondBounds&) {
    return std::nullopt;
  }
  return std::move(walker.glyphs);
}

}  // namespace vesk::pdfutil
