// The texts of visible signatures as the signing family draws them, judged by independent tools:
// WinAnsi texts keep their Base-14 drawing (qpdf shows the content stream, python's cp1252 codec
// the bytes it must show), Arabic is joined (its rendering, by pdftoppm, is that of the same words
// written in their presentation forms, which no shaping touches), alignment is measured on the
// shaped glyphs (mutool's boxes of the lines), a character no installed font draws is drawn as a
// replacement and noted, a process without fonts draws WinAnsi with "?" and says so, the first
// drawing of a process may run on a small stack, many threads draw at once, a full element field
// is cut before a half letter, a line wider than its element keeps its beginning in reading order
// (mutool's character boxes, pdftoppm's pixels of what is cut), and a collection's title page
// draws every script in lines broken as the script breaks them, inside the page (mutool,
// pdftotext, pdffonts). Clusters of several glyphs or of long text copy out as written in mupdf
// and in poppler (pdftotext, over the appearances flattened into the page by qpdf); a font that
// fails (its file cut short behind a valid fontconfig cache, or one hb-subset cannot cut) is
// passed over for the next that has its characters, a twin that adds nothing to the fonts before it
// included, logged once and noted; a font that a PDF cannot embed hides none behind it (pdffonts);
// ill-formed UTF-8 and a font whose 65,535 codes run out are noted, .notdef keeping the glyphs after
// it in place.

#include <vesk/pdfutil.h>
#include <vesk/signing.h>
#include <vesk/smartcard.h>

#include "support/DrawnText.h"
#include "support/PdfSigner.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <wx/string.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using testutil::drawnLines;
using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

namespace {

struct Text {
  std::string content;  // the field's bytes: up to 256, NUL-terminated when shorter
  int y = 0;
  int position = 0, size = 10, font = 0, style = 0;
  int x = 0, width = 300, height = 20;
};

std::vector<unsigned char> records(const std::vector<Text>& texts) {
  std::vector<unsigned char> out(texts.size() * VESK_ELEMENT_RECORD_SIZE, 0);
  for (size_t i = 0; i < texts.size(); ++i) {
    unsigned char* r = out.data() + i * VESK_ELEMENT_RECORD_SIZE;
    const Text& t = texts[i];
    std::memcpy(r + 260, t.content.data(), std::min<size_t>(t.content.size(), 256));
    const int32_t ints[] = {0, 1, t.x, t.y, t.width, t.height, t.position, t.size, t.font, t.style, 0};
    std::memcpy(r + 516, ints, sizeof ints);
  }
  return out;
}

// The box: 100 points from the page's left and top, `height` high; its texts placed from its top.
constexpr int kBoxLeft = 100, kBoxTop = 100, kBoxWidth = 320;

int signBox(const testutil::PdfSigner& signer, const std::string& in, const std::string& out,
            const std::vector<Text>& texts, int height) {
  const std::vector<unsigned char> r = records(texts);
  unsigned char token[VESK_TOKEN_CAPACITY];
  uint32_t tokenLen = 0;
  return SignPDFDocumentVisible2008(in.c_str(), out.c_str(), 0, 1, kBoxLeft, kBoxTop, kBoxWidth, height, 0, 0,
                                    "Grund", "Berlin", "Erika", "D:20260101120000Z", signer.session(), 0, 0,
                                    nullptr, r.data(), static_cast<int>(texts.size()), 1, signer.chain(),
                                    signer.chainSize(), token, &tokenLen, 0, 0);
}

std::string note() {
  const char* text = GetAppearanceNote();
  return text ? text : "";
}

bool holdsLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class AppearanceText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  TempDir m_dir;
  std::string m_in = testutil::onePagePdf(m_dir.path());
  std::string m_out = m_dir.file("out.pdf");
};

// ---------------------------------------------------------------- WinAnsi texts as before

struct Latin1Case {
  const char* name;
  Text text;
  const char* base14;
};

void PrintTo(const Latin1Case& c, std::ostream* out) { *out << c.name; }

class Latin1Texts : public AppearanceText, public ::testing::WithParamInterface<Latin1Case> {};

// What the Base-14 road writes for a line, the text in WinAnsi as hexadecimal: python's cp1252
// codec gives the bytes.
TEST_P(Latin1Texts, KeepTheirBase14Drawing) {
  const Latin1Case& c = GetParam();
  testutil::PdfSigner signer;
  ASSERT_EQ(signBox(signer, m_in, m_out, {c.text}, 40), VESK_OK);
  EXPECT_EQ(note(), "");
  const std::vector<testutil::ListedFont> fonts = testutil::listedFonts(m_out);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].name, c.base14);
  EXPECT_EQ(fonts[0].type, "Type 1");
  EXPECT_EQ(fonts[0].encoding, "WinAnsi");
  EXPECT_FALSE(fonts[0].embedded);
  std::string hex;
  run({"/usr/bin/python3", "-c", "import sys; print(sys.argv[1].encode('cp1252').hex().upper(), end='')",
       c.text.content},
      &hex);
  const std::string qdf = m_dir.file("out.qdf");
  run({"qpdf", "--qdf", "--object-streams=disable", m_out, qdf});
  const std::regex drawn("0\\.000 0\\.000 0\\.000 rg\nBT\n/\\w+ " + std::to_string(c.text.size) +
                         "\\.000 Tf\n100\\.000 Tz\n0\\.000 Tc\n[0-9.]+\n[0-9.]+\nTd <" + hex + "> Tj\nET\n");
  EXPECT_TRUE(std::regex_search(readFile(qdf), drawn)) << hex;
  EXPECT_TRUE(holdsLine(drawnLines(m_out, 1), c.text.content));
}

INSTANTIATE_TEST_SUITE_P(
    Base14, Latin1Texts,
    ::testing::Values(
        Latin1Case{"helvetica", {"Signiert von Erika M\xc3\xbcsterfrau", 2, 0, 10, 0, 0}, "Helvetica"},
        Latin1Case{"times_bold_centred",
                   {"Gr\xc3\xbc\xc3\x9f"
                    "e aus K\xc3\xb6ln \xe2\x82\xac 12,50",
                    2, 1, 9, 1, 1},
                   "Times-Bold"},
        Latin1Case{"courier_oblique_right",
                   {"Fran\xc3\xa7ois \xc3\x86sir \xe2\x80\x94 \xe2\x80\x9equoted\xe2\x80\x9c", 2, 2, 8, 2, 2},
                   "Courier-Oblique"},
        Latin1Case{"unknown_font_number_bold_italic",
                   {"Zo\xc3\xab \xc5\x92uvre", 2, 0, 7, 5, 3},
                   "Helvetica-BoldOblique"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every line break begins a new line: LF (drawn as "?" once, with the rest on one line), CR LF
// and U+2028 (each drawn as U+FFFD once), and the text stays on the Base-14 road. The element is
// high enough for its four lines.
TEST_F(AppearanceText, LineBreaksBeginLines) {
  testutil::PdfSigner signer;
  ASSERT_EQ(
      signBox(signer, m_in, m_out,
              {{"Erika\nM\xc3\xbcsterfrau\r\nBerlin\xe2\x80\xa8Mitte", 2, 0, 10, 0, 0, 0, 300, 50}}, 60),
      VESK_OK);
  EXPECT_EQ(drawnLines(m_out, 1),
            (std::vector<std::string>{"Erika", "M\xc3\xbcsterfrau", "Berlin", "Mitte"}));
  EXPECT_TRUE(testutil::embeddedSubsetsWithUnicode(m_out, 0));
  EXPECT_EQ(note(), "");
}

// ---------------------------------------------------------------- shaping and layout

// The gray pixels of a part of page 1 (points from the top left) at 144 dots per inch, as pdftoppm
// renders it.
std::string pixels(const std::string& pdf, int x, int y, int width, int height, const TempDir& dir) {
  const std::string base = dir.file("crop" + std::to_string(y));
  run({"pdftoppm", "-gray", "-r", "144", "-f", "1", "-l", "1", "-x", std::to_string(2 * x), "-y",
       std::to_string(2 * y), "-W", std::to_string(2 * width), "-H", std::to_string(2 * height),
       "-singlefile", pdf, base});
  const std::string pgm = readFile(base + ".pgm");
  // After the header "P5\n<w> <h>\n255\n".
  size_t at = 0;
  for (int fields = 0; fields < 4 && at < pgm.size(); ++fields) {
    while (at < pgm.size() && std::isspace(static_cast<unsigned char>(pgm[at]))) ++at;
    while (at < pgm.size() && !std::isspace(static_cast<unsigned char>(pgm[at]))) ++at;
  }
  return pgm.substr(at + 1);
}

// The same words written with each letter's contextual form (U+FExx), which fonts map to those
// glyphs directly: a joined drawing of the plain letters looks the same; with a zero-width
// non-joiner between the letters they stand alone and look otherwise.
TEST_F(AppearanceText, ArabicLettersAreJoined) {
  testutil::PdfSigner signer;
  const std::string joined = "\xd8\xb9\xd9\x82\xd8\xaf \xd8\xb1\xd9\x82\xd9\x85";  // عقد رقم
  // ﻋﻘﺪ ﺭﻗﻢ: ain initial, qaf medial, dal final; ra isolated, qaf initial, meem final.
  const std::string forms = "\xef\xbb\x8b\xef\xbb\x98\xef\xba\xaa \xef\xba\xad\xef\xbb\x97\xef\xbb\xa2";
  const std::string zwnj = "\xe2\x80\x8c";
  const std::string apart =
      "\xd8\xb9" + zwnj + "\xd9\x82" + zwnj + "\xd8\xaf \xd8\xb1" + zwnj + "\xd9\x82" + zwnj + "\xd9\x85";
  ASSERT_EQ(signBox(signer, m_in, m_out, {{joined, 0, 0, 20}, {forms, 30, 0, 20}, {apart, 60, 0, 20}}, 90),
            VESK_OK);
  const std::string a = pixels(m_out, kBoxLeft, kBoxTop, 200, 30, m_dir);
  const std::string b = pixels(m_out, kBoxLeft, kBoxTop + 30, 200, 30, m_dir);
  const std::string c = pixels(m_out, kBoxLeft, kBoxTop + 60, 200, 30, m_dir);
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a.find_first_not_of('\xff'), std::string::npos);  // something is drawn
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

struct LineBox {
  double left = 0, right = 0;
};

// The horizontal extent of each line mutool finds on page 1, from its structured text.
std::vector<LineBox> lineBoxes(const std::string& pdf) {
  std::string xml;
  run({"mutool", "draw", "-F", "stext", "-o", "-", pdf, "1"}, &xml);
  std::vector<LineBox> boxes;
  static const std::regex line(R"(<line bbox="([-0-9.]+) [-0-9.]+ ([-0-9.]+) )");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), line); it != std::sregex_iterator(); ++it)
    boxes.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
  return boxes;
}

// Left, centred and right, a line one point inside its element's box: measured on the shaped
// glyphs of a right-to-left line with Latin words and digits, and a Chinese one.
TEST_F(AppearanceText, AlignmentIsMeasuredOnTheShapedLine) {
  testutil::PdfSigner signer;
  const std::string arabic = "\xd8\xb9\xd9\x82\xd8\xaf \xd8\xb1\xd9\x82\xd9\x85 42 ACME";  // عقد رقم 42 ACME
  const std::string chinese = "\xe5\x90\x88\xe5\x90\x8c\xe5\xae\xa1\xe6\x89\xb9";          // 合同审批
  std::vector<Text> texts;
  for (int position = 0; position < 3; ++position) {
    texts.push_back({arabic, 40 * position, position, 12});
    texts.push_back({chinese, 40 * position + 20, position, 12});
  }
  ASSERT_EQ(signBox(signer, m_in, m_out, texts, 120), VESK_OK);
  const std::vector<LineBox> boxes = lineBoxes(m_out);
  ASSERT_EQ(boxes.size(), 6u);
  for (size_t i = 0; i < boxes.size(); ++i) {
    const int position = static_cast<int>(i / 2);
    const LineBox& b = boxes[i];
    if (position == 0) EXPECT_NEAR(b.left, kBoxLeft + 1, 0.05) << i;
    if (position == 1) EXPECT_NEAR((b.left + b.right) / 2, kBoxLeft + 150, 0.05) << i;
    if (position == 2) EXPECT_NEAR(b.right, kBoxLeft + 300 - 1, 0.05) << i;
  }
}

// ---------------------------------------------------------------- soft hyphens

// Inside a line a soft hyphen is not drawn, on the Base-14 road as on the embedded one: such a
// line renders as the same words written without it (pdftoppm) and copies so (mutool). A line that
// ends at one, with a line break after it, ends with a hyphen.
TEST_F(AppearanceText, SoftHyphensShowOnlyWhereALineEndsAtThem) {
  const std::string shy = "\u00AD", lodz = "\u0141\u00F3d\u017A";
  const std::pair<std::string, std::string> kInside[] = {
      {"Unter" + shy + "schrift", "Unterschrift"},
      {"Unter" + shy + "schrift " + lodz, "Unterschrift " + lodz},
      {shy + "Er" + shy + shy + "ika" + shy, "Erika"},
  };
  std::vector<Text> texts;
  for (const auto& [with, without] : kInside) {
    texts.push_back({with, static_cast<int>(texts.size()) * 20, 0, 10});
    texts.push_back({without, static_cast<int>(texts.size()) * 20, 0, 10});
  }
  const int broken = static_cast<int>(texts.size()) * 20;
  texts.push_back({"Unter" + shy + "\nschrift", broken, 0, 10, 0, 0, 0, 300, 30});
  texts.push_back({lodz + shy + "\r\nschrift", broken + 30, 0, 10, 0, 0, 0, 300, 30});
  testutil::PdfSigner signer;
  ASSERT_EQ(signBox(signer, m_in, m_out, texts, broken + 60), VESK_OK);
  EXPECT_EQ(note(), "");
  for (size_t i = 0; i < std::size(kInside); ++i) {
    const int y = kBoxTop + static_cast<int>(i) * 40;
    const std::string with = pixels(m_out, kBoxLeft, y, 200, 20, m_dir);
    ASSERT_NE(with.find_first_not_of('\xff'), std::string::npos) << i;
    EXPECT_EQ(with, pixels(m_out, kBoxLeft, y + 20, 200, 20, m_dir)) << i;
  }
  const std::vector<std::string> lines = drawnLines(m_out, 1);
  for (const auto& [with, without] : kInside)
    EXPECT_EQ(std::count(lines.begin(), lines.end(), without), 2) << without;
  EXPECT_TRUE(holdsLine(lines, "Unter-"));
  EXPECT_TRUE(holdsLine(lines, lodz + "-"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "schrift"), 2);
}

// ---------------------------------------------------------------- lines wider than their element

// One row of a box: a line in an element of its own.
struct OverlongCase {
  const char* name;
  std::string text;
  int position;      // 0 left, 1 centred, 2 right
  bool rightToLeft;  // right-to-left letters and spaces alone: mutool reads the line reversed
  bool wider;        // than its element
};

void PrintTo(const OverlongCase& c, std::ostream* out) { *out << c.name; }

std::string repeated(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

const std::string kAlefsAndBets = repeated("א", 5) + repeated("ב", 80);
// Words without lam-alef, which a font joins into one glyph that mutool reads in written order.
const std::string kArabicName =
    "شركة الخليج العربي للتجارة والبناء والتطوير العقاري والخدمات الهندسية والنقل البحري المحدودة";
const std::string kLatinName =
    "Erika Mustermann, Geschäftsführerin der Musterfirma Handelsgesellschaft mbH, Berlin";

const OverlongCase kOverlong[] = {
    {"hebrew_left", kAlefsAndBets, 0, true, true},
    {"hebrew_centred", kAlefsAndBets, 1, true, true},
    {"hebrew_right", kAlefsAndBets, 2, true, true},
    {"arabic_name_left", kArabicName, 0, true, true},
    {"arabic_name_centred", kArabicName, 1, true, true},
    {"latin_left", kLatinName, 0, false, true},
    {"latin_centred", kLatinName, 1, false, true},
    {"hebrew_that_fits_left", "דוד כהן", 0, true, false},
    {"hebrew_that_fits_centred", "דוד כהן", 1, true, false},
    {"latin_that_fits_right", "Erika Mustermann", 2, false, false},
};

// Each case is a row of one box: its element 10 points into the box and 200 wide, the rows 20
// points apart, the text 6 points high, so that a line wider than its element stays on the page,
// where mutool reads it whole.
constexpr int kRowX = 10, kRowWidth = 200, kRowHeight = 20, kRowSize = 6;

// The box of every case, signed with what mutool reads of it.
struct OverlongBox {
  OverlongBox() {
    std::vector<Text> rows;
    for (const OverlongCase& c : kOverlong)
      rows.push_back({c.text, static_cast<int>(rows.size()) * kRowHeight, c.position, kRowSize, 0, 0, kRowX,
                      kRowWidth, kRowHeight});
    testutil::PdfSigner signer;
    EXPECT_EQ(signBox(signer, testutil::onePagePdf(dir.path()), pdf, rows,
                      static_cast<int>(rows.size()) * kRowHeight),
              VESK_OK);
    characters = testutil::drawnCharacters(pdf, 1);
    lines = drawnLines(pdf, 1);
  }

  TempDir dir;
  std::string pdf = dir.file("rows.pdf");
  std::vector<testutil::DrawnCharacter> characters;
  std::vector<std::string> lines;
};

// Made once for the suite, by its first case.
const OverlongBox& overlongBox() {
  static const OverlongBox box;
  return box;
}

// The characters of `text` from its end to its beginning.
std::string reversed(const std::string& text) {
  const wxString wide = wxString::FromUTF8(text.data(), text.size());
  wxString out;
  for (auto it = wide.rbegin(); it != wide.rend(); ++it) out += *it;
  return std::string(out.utf8_str().data());
}

std::string firstCharacter(const std::string& text) {
  const wxString wide = wxString::FromUTF8(text.data(), text.size());
  return std::string(wxString(wide[0]).utf8_str().data());
}

class OverlongLines : public ::testing::TestWithParam<OverlongCase> {};

// The line's first character in reading order stands inside its element, one point from the
// edge where the line begins when the line is wider than the element (and the line runs out at
// the other edge), where its alignment puts it when it fits. mutool reads every character once,
// and the part of the box beyond the edge a line is cut at renders blank.
TEST_P(OverlongLines, KeepTheirBeginningInReadingOrder) {
  const OverlongCase& c = GetParam();
  const OverlongBox& box = overlongBox();
  const auto row =
      static_cast<int>(std::find_if(std::begin(kOverlong), std::end(kOverlong),
                                    [&](const auto& o) { return std::string(o.name) == c.name; }) -
                       std::begin(kOverlong));
  const double left = kBoxLeft + kRowX, right = left + kRowWidth;
  const double top = kBoxTop + row * kRowHeight;
  std::vector<testutil::DrawnCharacter> line;
  for (const testutil::DrawnCharacter& d : box.characters)
    if (std::fabs(d.baseline - (top + kRowSize)) < 0.5) line.push_back(d);
  ASSERT_FALSE(line.empty());
  std::sort(line.begin(), line.end(), [](const auto& a, const auto& b) { return a.left < b.left; });
  const testutil::DrawnCharacter& first = c.rightToLeft ? line.back() : line.front();
  EXPECT_EQ(first.text, firstCharacter(c.text));
  EXPECT_GE(first.left, left);
  EXPECT_LE(first.right, right);
  if (c.wider && c.rightToLeft) {
    EXPECT_NEAR(first.right, right - 1, 0.1);
    EXPECT_LT(line.front().left, left);
  } else if (c.wider) {
    EXPECT_NEAR(first.left, left + 1, 0.1);
    EXPECT_GT(line.back().right, right);
  } else if (c.position == 0) {
    EXPECT_NEAR(line.front().left, left + 1, 0.1);
  } else if (c.position == 1) {
    EXPECT_NEAR((line.front().left + line.back().right) / 2, (left + right) / 2, 0.1);
  } else {
    EXPECT_NEAR(line.back().right, right - 1, 0.1);
  }
  EXPECT_TRUE(holdsLine(box.lines, c.rightToLeft ? reversed(c.text) : c.text));
  if (!c.wider) return;
  // The box's strip beside the element where the line is cut, a point clear of the edge.
  TempDir dir;
  const std::string strip = c.rightToLeft
                                ? pixels(box.pdf, kBoxLeft, static_cast<int>(top), kRowX - 1, kRowHeight, dir)
                                : pixels(box.pdf, static_cast<int>(right) + 1, static_cast<int>(top),
                                         kBoxLeft + kBoxWidth - static_cast<int>(right) - 1, kRowHeight, dir);
  ASSERT_FALSE(strip.empty());
  EXPECT_EQ(strip.find_first_not_of('\xff'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rows, OverlongLines, ::testing::ValuesIn(kOverlong),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- lines below their element

// An element 10 points into the box from its left and top, its text 10 points high, its lines 12
// apart; a second element 60 points below the box's top.
struct DeepCase {
  const char* name;
  std::string text;
  int width, height, position;
  const char* note;              // of the first element; empty: none
  const char* unread = nullptr;  // a line that lies wholly below the element, and is not drawn
};

void PrintTo(const DeepCase& c, std::ostream* out) { *out << c.name; }

constexpr int kSecondTop = 60;

const DeepCase kDeep[] = {
    {"latin1_lines_below", "Zeile eins\nZeile zwei\nZeile drei", 200, 20, 0,
     "element 1: lines 2 to 3 do not fit its height", "Zeile drei"},
    {"embedded_lines_below", "Zeile eins \u0141\nZeile zwei\rZeile drei\u0085Zeile vier\u2028Zeile f\u00fcnf",
     200, 30, 1, "element 1: lines 3 to 5 do not fit its height", "Zeile vier"},
    {"a_line_higher_than_its_element", "Erika", 200, 8, 2, "element 1: line 1 does not fit its height"},
    {"lines_that_fit", "Zeile eins\nZeile zwei", 200, 24, 0, ""},
    {"empty_lines_below", "Zeile eins\n\n\n", 200, 12, 0, ""},
    {"no_width_right_aligned", "Erika", 0, 20, 2, "element 1: its box has no width, its text is not drawn"},
    {"negative_width", "Erika \u0141", -40, 20, 0, "element 1: its box has no width, its text is not drawn"},
    {"no_height", "Erika", 200, 0, 0, "element 1: its box has no height, its text is not drawn"},
    {"no_width_and_no_height", "Erika", -5, -5, 1,
     "element 1: its box has no width and no height, its text is not drawn"},
};

class DeepText : public AppearanceText, public ::testing::WithParamInterface<DeepCase> {};

// What the element's box holds is drawn, nothing of it below its bottom edge (pdftoppm renders the
// box's strip between the two elements blank), and the note names the lines it leaves out; the
// next element is drawn whole.
TEST_P(DeepText, StaysInsideItsElementAndIsNoted) {
  const DeepCase& c = GetParam();
  testutil::PdfSigner signer;
  ASSERT_EQ(signBox(signer, m_in, m_out,
                    {{c.text, 0, c.position, 10, 0, 0, 10, c.width, c.height},
                     {"Zweites Element", kSecondTop, 0, 10, 0, 0, 10, 200, 20}},
                    90),
            VESK_OK);
  EXPECT_EQ(note(), c.note);
  const bool shown = c.width > 0 && c.height > 0;
  const int bottom = shown ? c.height : 0;
  const std::string below = pixels(m_out, kBoxLeft, kBoxTop + bottom, kBoxWidth, kSecondTop - bottom, m_dir);
  ASSERT_FALSE(below.empty());
  EXPECT_EQ(below.find_first_not_of('\xff'), std::string::npos);
  if (shown) {
    const std::string inside = pixels(m_out, kBoxLeft + 10, kBoxTop, c.width, c.height, m_dir);
    EXPECT_NE(inside.find_first_not_of('\xff'), std::string::npos);
  }
  const std::vector<std::string> lines = drawnLines(m_out, 1);
  EXPECT_TRUE(holdsLine(lines, "Zweites Element"));
  if (c.unread) {
    EXPECT_FALSE(holdsLine(lines, c.unread));
  }
  EXPECT_EQ(holdsLine(lines, "Erika") || holdsLine(lines, "Erika \u0141"),
            shown && c.text.rfind("Erika", 0) == 0);
}

INSTANTIATE_TEST_SUITE_P(Heights, DeepText, ::testing::ValuesIn(kDeep),
                         [](const auto& info) { return std::string(info.param.name); });

// The note names sixteen elements whose box does not show all of their text, by the number of
// their record, and counts the others.
TEST_F(AppearanceText, ElementsThatDoNotFitAreNamedAndCounted) {
  std::vector<Text> texts;
  for (int i = 0; i < 18; ++i) texts.push_back({"eins\nzwei", i * 5, 0, 4, 0, 0, 10 * (i % 2), 10, 5});
  testutil::PdfSigner signer;
  ASSERT_EQ(signBox(signer, m_in, m_out, texts, 100), VESK_OK);
  std::string expected;
  for (int i = 1; i <= 16; ++i)
    expected += "element " + std::to_string(i) + ": line 2 does not fit its height; ";
  EXPECT_EQ(note(), expected + "and 2 more elements whose box does not show all of their text");
}

// ---------------------------------------------------------------- every character copies out

struct CopiedCase {
  const char* name;
  const char* text;
  const char* mutool = nullptr;   // what mutool prints of the line; null: the text
  const char* poppler = nullptr;  // what pdftotext prints; null: the text
};

void PrintTo(const CopiedCase& c, std::ostream* out) { *out << c.name; }

// Clusters that HarfBuzz draws with several glyphs (a conjunct and a vowel sign drawn before its
// consonant; lam, fatha and alef as a ligature and a mark; Hebrew points), with more text than one
// glyph's entry holds (Z with 50 marks), a mark without a letter, decomposed Vietnamese, Latin
// ligatures.
const CopiedCase kCopied[] = {
    {"indic_clusters", "कि क्षत्रिय नमस्ते"},
    {"z_and_fifty_marks",
     "Z\u0300\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\u0309\u030a\u030b\u030c\u030d\u030e\u030f"
     "\u0310\u0311\u0312\u0313\u0314\u0315\u0316\u0317\u0318\u0319\u031a\u031b\u031c\u031d\u031e\u031f"
     "\u0320\u0321\u0322\u0323\u0324\u0325\u0326\u0327\u0328\u0329\u032a\u032b\u032c\u032d\u032e\u032f"
     "\u0330\u0331"},
    {"mark_without_a_letter", "\u0301a"},
    {"decomposed_vietnamese", "Vie\u0323\u0302t Nam, Tie\u0302\u0301ng Vie\u0323\u0302t"},
    {"latin_ligatures", "office affluent fjord"},
    // Marks with no precomposed letter, placed over theirs. Each has the width that brings the pen
    // back to the next letter; mupdf measures with the font's own advance of a mark (none) and
    // takes the move to the next letter for a space.
    {"marks_over_their_letters", "aq\u0303b n\u0308o", "aq\u0303 b n\u0308 o"},
    // One glyph or span copies as its characters from left to right in poppler, which then turns
    // the right-to-left word about: the cluster comes out reversed, alef, fatha, lam.
    {"lam_fatha_alef", "ب لَا ب", nullptr, "ب اَل ب"},
    // Shin with its dot and qamats, vav with holam: mutool prints the line in visual order, each
    // cluster as written; poppler in written order, each cluster of several characters reversed.
    {"hebrew_points", "\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd",
     "\u05dd\u05d5\u05b9\u05dc\u05e9\u05b8\u05c1", "\u05c1\u05b8\u05e9\u05dc\u05b9\u05d5\u05dd"},
};

// The lines a tool printed, without blank ones and without the marks poppler puts around a
// right-to-left line (U+202B, U+202C).
std::vector<std::string> readerLines(std::string text) {
  for (const char* mark : {"\u202b", "\u202c"})
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, std::strlen(mark));
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(" \f") != std::string::npos) lines.push_back(line);
  return lines;
}

std::string indented(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out;
}

// Every case is a line of one signature's box: the signature is made and each tool run once.
class CopiedText : public ::testing::TestWithParam<CopiedCase> {
 protected:
  static void SetUpTestSuite() {
    s_dir = std::make_unique<TempDir>();
    const std::string in = testutil::onePagePdf(s_dir->path()), out = s_dir->file("out.pdf");
    std::vector<Text> texts;
    int y = 2;
    for (const CopiedCase& c : kCopied) {
      texts.push_back({c.text, y, 0, 12});
      y += 30;
    }
    testutil::PdfSigner signer;
    s_code = signBox(signer, in, out, texts, y);
    s_mutool = readerLines(testutil::drawnText(out, 1));
    // pdftotext reads the page's content alone.
    const std::string flat = s_dir->file("flat.pdf");
    run({"qpdf", "--flatten-annotations=all", out, flat});
    std::string text;
    run({"pdftotext", flat, "-"}, &text);
    s_poppler = readerLines(text);
    s_fonts = testutil::embeddedSubsetsWithUnicode(out);
  }
  static void TearDownTestSuite() { s_dir.reset(); }

  static inline std::unique_ptr<TempDir> s_dir;
  static inline int s_code = -1;
  static inline std::vector<std::string> s_mutool, s_poppler;
  static inline ::testing::AssertionResult s_fonts = ::testing::AssertionFailure();
};

TEST_P(CopiedText, AsWrittenOnceInMupdfAndPoppler) {
  const CopiedCase& c = GetParam();
  ASSERT_EQ(s_code, VESK_OK);
  const std::string mutool = c.mutool ? c.mutool : c.text, poppler = c.poppler ? c.poppler : c.text;
  EXPECT_TRUE(holdsLine(s_mutool, mutool)) << mutool << "\nmutool:" << indented(s_mutool);
  EXPECT_TRUE(holdsLine(s_poppler, poppler)) << poppler << "\npdftotext:" << indented(s_poppler);
  EXPECT_TRUE(s_fonts);
}

INSTANTIATE_TEST_SUITE_P(Clusters, CopiedText, ::testing::ValuesIn(kCopied),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- what cannot be drawn

TEST_F(AppearanceText, UndrawnCharactersAreReplacedNotedAndCopyAsThemselves) {
  testutil::PdfSigner signer;
  const std::string text = "Name \xF4\x8F\xBF\xBD";  // U+10FFFD, a private use character
  ASSERT_EQ(signBox(signer, m_in, m_out, {{text, 2}, {"tab\there", 16}}, 30), VESK_OK);
  const std::string said = note();
  EXPECT_NE(said.find("U+10FFFD"), std::string::npos) << said;
  EXPECT_NE(said.find("U+0009"), std::string::npos) << said;
  EXPECT_TRUE(holdsLine(drawnLines(m_out, 1), text));
  EXPECT_TRUE(testutil::embeddedSubsetsWithUnicode(m_out));
  // The next drawing starts with no note.
  ASSERT_EQ(signBox(signer, m_in, m_dir.file("latin.pdf"), {{"Erika", 2}}, 30), VESK_OK);
  EXPECT_EQ(note(), "");
}

// The field of a record filled to its end, its last letter there only in part: the letters
// before it are drawn, nothing for the half letter.
TEST_F(AppearanceText, FullFieldIsCutBeforeAHalfLetter) {
  testutil::PdfSigner signer;
  std::string whole = "x";
  for (int i = 0; i < 127; ++i) whole += "\xc5\x82";  // ł
  ASSERT_EQ(signBox(signer, m_in, m_out, {{whole + "\xc5", 2, 0, 6}}, 30), VESK_OK);
  EXPECT_TRUE(holdsLine(drawnLines(m_out, 1), whole));
  EXPECT_EQ(note(), "a character cut short at the end of a text is left out");
}

// Bytes that are no UTF-8 are drawn as U+FFFD, which copies as itself, and noted.
TEST_F(AppearanceText, IllFormedBytesAreReplacedAndNoted) {
  testutil::PdfSigner signer;
  ASSERT_EQ(signBox(signer, m_in, m_out, {{"Name \xc3\x28x \xff!", 2}}, 30), VESK_OK);
  EXPECT_EQ(note(), "ill-formed UTF-8 is drawn as U+FFFD");
  EXPECT_TRUE(holdsLine(drawnLines(m_out, 1), "Name \xef\xbf\xbd(x \xef\xbf\xbd!"));
}

// The x of each character `c` mutool finds on page 1, in drawing order.
std::vector<double> charPlaces(const std::string& pdf, const std::string& c) {
  std::string xml;
  run({"mutool", "draw", "-F", "stext", "-o", "-", pdf, "1"}, &xml);
  std::vector<double> places;
  const std::string tail = "c=\"" + c + "\"/>";
  for (size_t at = 0; (at = xml.find(tail, at)) != std::string::npos; at += tail.size()) {
    const size_t x = xml.rfind(" x=\"", at);
    if (x != std::string::npos) places.push_back(std::stod(xml.substr(x + 4)));
  }
  return places;
}

// A font has 65,535 codes in one update, one for each glyph and text: 65,535 private-use
// characters that no font draws, each its own text on the replacement glyph, leave none for the
// last line's private-use character. It is drawn as .notdef, named so in the note, and "C" and "D"
// after it stand where they stand when the codes last ("ABCD" before, so that they have codes).
TEST_F(AppearanceText, NotdefAfterTheCodesRunOutKeepsTheGlyphsAfterItInPlace) {
  testutil::PdfSigner signer;
  std::vector<Text> texts{{"ABCD", 2}};
  std::string line;
  for (char32_t c = 0xF0000, made = 0; made < 65535; ++c) {
    if ((c & 0xFFFE) == 0xFFFE) continue;  // noncharacters
    line += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
             static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    if (++made % 63 == 0 || made == 65535) {
      texts.push_back({line, 2});
      line.clear();
    }
  }
  const Text last{
      "AB\xf4\x8f\xbf\xbd"
      "CD",
      40};  // U+10FFFD
  texts.push_back(last);
  ASSERT_EQ(signBox(signer, m_in, m_out, texts, 60), VESK_OK);
  const std::string said = note();
  EXPECT_NE(said.find("characters drawn as .notdef (a font gave out all its 65,535 codes): U+10FFFD"),
            std::string::npos)
      << said.substr(0, 400);
  const std::string few = m_dir.file("few.pdf");
  ASSERT_EQ(signBox(signer, m_in, few, {texts.front(), last}, 60), VESK_OK);
  for (const char* c : {"C", "D"}) {
    const std::vector<double> all = charPlaces(m_out, c), alone = charPlaces(few, c);
    ASSERT_EQ(all.size(), 2u) << c;
    ASSERT_EQ(alone.size(), 2u) << c;
    for (size_t i = 0; i < 2; ++i) EXPECT_NEAR(all[i], alone[i], 0.01) << c << i;
  }
}

// In a process of its own, with `fontconfig` as the fontconfig file: signs a Polish and a Korean
// name (two fonts found and loaded), prints the note and what mutool reads, and exits.
[[noreturn]] void drawInFreshProcess(const std::string& fontconfig, bool smallStack) {
  if (!fontconfig.empty()) ::setenv("FONTCONFIG_FILE", fontconfig.c_str(), 1);
  TempDir dir;
  const std::string in = testutil::onePagePdf(dir.path()), out = dir.file("out.pdf");
  testutil::PdfSigner signer;
  auto sign = [&] {
    return static_cast<long>(signBox(
        signer, in, out,
        {{"\xc5\x81ukasz \xc5\xbb\xc3\xb3\xc5\x82\xc4\x87 \xea\xb9\x80\xeb\xaf\xbc\xec\xa4\x80", 2}}, 30));
  };
  const long code = smallStack ? testutil::onSmallStack(sign) : sign();
  std::fprintf(stderr, "code=%ld note=[%s]\n", code, note().c_str());
  for (const std::string& line : drawnLines(out, 1)) std::fprintf(stderr, "drawn=[%s]\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(0);
}

TEST_F(AppearanceText, WithoutAnyFontTextsAreDrawnInWinAnsiAndNoted) {
  const std::string empty = m_dir.file("empty.conf");
  writeFile(
      empty,
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig></fontconfig>\n");
  EXPECT_EXIT(drawInFreshProcess(empty, false), ::testing::ExitedWithCode(0),
              "code=0 note=\\[no installed font was found.*drawn=\\[\\?ukasz \\?\xc3\xb3\\?\\? \\?\\?\\?\\]");
}

TEST_F(AppearanceText, FirstDrawingOfAProcessMayRunOnASmallStack) {
  EXPECT_EXIT(drawInFreshProcess("", true), ::testing::ExitedWithCode(0),
              "code=0 note=\\[\\].*drawn=\\[\xc5\x81ukasz \xc5\xbb\xc3\xb3\xc5\x82\xc4\x87 "
              "\xea\xb9\x80\xeb\xaf\xbc\xec\xa4\x80\\]");
}

// ---------------------------------------------------------------- fonts that fail

enum class Damage { CutShort, PastItsGlyphs };

const char* const kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDejaVuSansCondensed = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf";
const char* const kDroidSansFallback = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

struct FailingCase {
  const char* name;
  std::vector<const char*> fonts;  // the private configuration's fonts; the first is damaged
  Damage damage;
  const char* text;
  std::string note;      // after "code=0 note=[", a pattern; FONTS stands for the fonts' folder
  const char* drawn;     // what mutool reads, a pattern
  const char* embedded;  // the fonts embedded, as pdffonts names them without their subset tags
};

void PrintTo(const FailingCase& c, std::ostream* out) { *out << c.name; }

// In a process of its own, with the fontconfig file `fontconfig` and the platform's log in `log`:
// signs `text` twice, printing each call's code and note, what mutool reads of the second
// signature, the fonts that pdffonts finds embedded in it and how many lines of the log say that a
// font is passed over.
[[noreturn]] void drawWithPrivateFonts(const std::string& fontconfig, const std::string& log,
                                       const std::string& text) {
  ::setenv("FONTCONFIG_FILE", fontconfig.c_str(), 1);
  SC_InitLogging(log.c_str(), 1);
  TempDir dir;
  const std::string in = testutil::onePagePdf(dir.path()), out = dir.file("out.pdf");
  testutil::PdfSigner signer;
  for (int i = 0; i < 2; ++i) {
    const int code = signBox(signer, in, out, {{text, 2}}, 30);
    std::fprintf(stderr, "code=%d note=[%s]\n", code, note().c_str());
  }
  for (const std::string& line : drawnLines(out, 1)) std::fprintf(stderr, "drawn=[%s]\n", line.c_str());
  std::string embedded;
  for (const testutil::ListedFont& f : testutil::listedFonts(out))
    if (f.embedded) embedded += (embedded.empty() ? "" : ",") + f.name.substr(f.name.find('+') + 1);
  std::fprintf(stderr, "embedded=[%s]\n", embedded.c_str());
  int logged = 0;
  std::istringstream lines(readFile(log));
  for (std::string line; std::getline(lines, line);)
    logged += line.find("is passed over from now on") != std::string::npos;
  std::fprintf(stderr, "logged=%d\n", logged);
  std::fflush(stderr);
  std::_Exit(0);
}

// A fontconfig configuration of `fonts` alone (copies in `dir`'s "fonts" folder) and the `rules`
// given, listed by fc-cache into a cache of its own; its file, empty when fc-cache failed.
std::string privateFontConfig(const TempDir& dir, const std::vector<std::string>& fonts,
                              const std::string& rules = "") {
  const std::string folder = dir.file("fonts"), conf = dir.file("fonts.conf");
  std::filesystem::create_directory(folder);
  for (const std::string& font : fonts)
    std::filesystem::copy_file(font, folder + "/" + std::filesystem::path(font).filename().string());
  writeFile(conf, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><dir>" +
                      folder + "</dir><cachedir>" + dir.file("cache") + "</cachedir>" + rules +
                      "</fontconfig>\n");
  const testutil::ScopedEnv env("FONTCONFIG_FILE", conf.c_str());
  return run({"fc-cache", folder}) == 0 ? conf : "";
}

class PrivateFonts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A font that a PDF cannot embed as FontFile2 (CFF outlines, as Noto Sans CJK has; here a copy of
// Droid Sans Fallback that fontconfig is told to list so) hides no TrueType font behind it in
// fontconfig's order, though that font holds nothing the fonts before it lack: Chinese is drawn
// with Droid Sans Fallback, and nothing is noted.
TEST_F(PrivateFonts, AFontThatCannotBeEmbeddedHidesNoneBehindIt) {
  TempDir dir;
  const std::string outlined = dir.file("fonts/Outlined.ttf");
  std::filesystem::create_directory(dir.file("fonts"));
  std::filesystem::copy_file(kDroidSansFallback, outlined);
  const std::string conf = privateFontConfig(
      dir, {kLiberationSans, kDroidSansFallback},
      "<match target=\"scan\"><test name=\"file\"><string>" + outlined +
          "</string></test><edit name=\"fontformat\" mode=\"assign\"><string>CFF</string></edit><edit "
          "name=\"family\" mode=\"assign\" binding=\"same\"><string>Outlined Fallback</string></edit></match>"
          "<alias><family>Liberation Sans</family><accept><family>Outlined "
          "Fallback</family></accept></alias>");
  ASSERT_FALSE(conf.empty());
  // fontconfig's own trimmed order for Chinese leaves Droid Sans Fallback out.
  std::string order;
  {
    const testutil::ScopedEnv env("FONTCONFIG_FILE", conf.c_str());
    ASSERT_EQ(
        run({"fc-match", "-s", "Liberation Sans:lang=zh-cn:outline=true", "family", "fontformat"}, &order),
        0);
  }
  ASSERT_EQ(order, "Liberation Sans:fontformat=TrueType\nOutlined Fallback:fontformat=CFF\n");
  EXPECT_EXIT(drawWithPrivateFonts(conf, dir.file("card.log"), "\xe5\xb1\xb1\xe7\x94\xb0"),  // 山田
              ::testing::ExitedWithCode(0),
              "code=0 note=\\[\\]\ncode=0 note=\\[\\]\n.*drawn=\\[\xe5\xb1\xb1\xe7\x94\xb0\\]\n"
              "embedded=\\[DroidSansFallback\\]\nlogged=0\n");
}

class FailingFonts : public PrivateFonts, public ::testing::WithParamInterface<FailingCase> {};

// A private fontconfig configuration of the case's fonts; the first is damaged after fc-cache has
// listed it, so that the cache still holds it. Its characters are drawn with the next font that
// has them (a twin that adds nothing to the fonts before it included), the call succeeds, the font
// stays dropped and is logged once, and the note names the font that failed, what drew its
// characters in its place, and what only it draws.
TEST_P(FailingFonts, AreDroppedForTheNextFontLoggedOnceAndNoted) {
  const FailingCase& c = GetParam();
  TempDir dir;
  const std::string conf = privateFontConfig(dir, std::vector<std::string>(c.fonts.begin(), c.fonts.end()));
  ASSERT_FALSE(conf.empty());
  const std::string damaged = dir.file("fonts/") + std::filesystem::path(c.fonts.front()).filename().string();
  if (c.damage == Damage::CutShort) {
    std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) / 2);
  } else {
    ASSERT_EQ(run({"/usr/bin/python3", std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/font-past-its-glyphs.py",
                   damaged}),
              0);
  }
  // The test's body runs again in the process of its own, with folders of its own.
  const std::string noted = "code=0 note=\\[" +
                            std::regex_replace(c.note, std::regex("FONTS"), std::string("/[^ ]*/fonts")) +
                            "\\]\n";
  EXPECT_EXIT(drawWithPrivateFonts(conf, dir.file("card.log"), c.text), ::testing::ExitedWithCode(0),
              noted + noted + ".*drawn=\\[" + c.drawn + "\\]\nembedded=\\[" + c.embedded + "\\]\nlogged=1\n");
}

constexpr const char* kPolish = "\xc5\x81ukasz \xc5\xbb\xc3\xb3\xc5\x82\xc4\x87";     // Łukasz Żółć
constexpr const char* kArabic = "\xd8\xb9\xd9\x82\xd8\xaf \xd8\xb1\xd9\x82\xd9\x85";  // عقد رقم
// What mutool reads of it: from its left end, where its last word ends.
constexpr const char* kArabicRead = "\xd9\x85\xd9\x82\xd8\xb1 \xd8\xaf\xd9\x82\xd8\xb9";
const std::string kFailed = "fonts that failed are passed over: FONTS/";
constexpr const char* kPolishLetters =
    " U\\+0061 U\\+006B U\\+0073 U\\+0075 U\\+007A U\\+00F3 U\\+0107 U\\+0141 U\\+0142 U\\+017B";
constexpr const char* kArabicLetters = " U\\+062F U\\+0631 U\\+0639 U\\+0642 U\\+0645";

INSTANTIATE_TEST_SUITE_P(
    Damaged, FailingFonts,
    ::testing::Values(
        FailingCase{"cut_short",
                    {kLiberationSans, kDejaVuSans},
                    Damage::CutShort,
                    kPolish,
                    kFailed +
                        "LiberationSans-Regular\\.ttf \\(its file is damaged or cut short\\); drawn with "
                        "FONTS/DejaVuSans\\.ttf in their place:" +
                        kPolishLetters,
                    kPolish,
                    "DejaVuSans"},
        // Alone, the font leaves the texts to WinAnsi, and the note says why.
        FailingCase{"cut_short_alone",
                    {kLiberationSans},
                    Damage::CutShort,
                    kPolish,
                    kFailed +
                        "LiberationSans-Regular\\.ttf \\(its file is damaged or cut short\\); no other "
                        "installed font can be used: texts are drawn in WinAnsi, \"\\?\" for every other "
                        "character",
                    "\\?ukasz \\?\xc3\xb3\\?\\?",
                    ""},
        FailingCase{"past_its_glyphs",
                    {kLiberationSans, kDejaVuSans},
                    Damage::PastItsGlyphs,
                    kPolish,
                    kFailed +
                        "LiberationSans-Regular\\.ttf \\(hb-subset could not cut it\\); drawn with "
                        "FONTS/DejaVuSans\\.ttf in their place:" +
                        kPolishLetters,
                    kPolish,
                    "DejaVuSans"},
        // DejaVu Sans Condensed draws no character that DejaVu Sans lacks: it is the next font for
        // Arabic only once DejaVu Sans fails.
        FailingCase{"twin_draws_arabic",
                    {kDejaVuSans, kLiberationSans, kDejaVuSansCondensed},
                    Damage::CutShort,
                    kArabic,
                    kFailed +
                        "DejaVuSans\\.ttf \\(its file is damaged or cut short\\); drawn with "
                        "FONTS/DejaVuSansCondensed\\.ttf in their place:" +
                        kArabicLetters,
                    kArabicRead,
                    "DejaVuSansCondensed"},
        // Without the twin no font but the one that failed draws Arabic: the note says so, not that
        // no installed font draws it. The replacement is Liberation Sans's "?".
        FailingCase{"arabic_without_twin",
                    {kDejaVuSans, kLiberationSans},
                    Damage::CutShort,
                    kArabic,
                    kFailed +
                        "DejaVuSans\\.ttf \\(its file is damaged or cut short\\); characters drawn as "
                        "\"\\?\" \\(only fonts that failed draw them\\):" +
                        kArabicLetters,
                    kArabicRead,
                    "LiberationSans"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- threads and other roads

// Eight signatures at once, each in a script of its own, share the process's fonts.
TEST_F(AppearanceText, ThreadsDrawAtOnce) {
  testutil::PdfSigner signer;
  const char* const lines[] = {
      "\xce\x93\xce\xb5\xcf\x8e\xcf\x81\xce\xb3\xce\xb9\xce\xbf\xcf\x82",  // Γεώργιος
      "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd",                                  // Иван
      "\xe5\xb1\xb1\xe7\x94\xb0",                                          // 山田
      "\xea\xb9\x80\xeb\xaf\xbc\xec\xa4\x80",                              // 김민준
      "\xd8\xb9\xd9\x82\xd8\xaf",                                          // عقد
      "\xc5\x81\xc3\xb3\x64\xc5\xba",                                      // Łódź
      "\xc3\x87\x61\xc4\x9f\x72\xc4\xb1",                                  // Çağrı
      "\xc5\x98\x65\x6b\x61"};                                             // Řeka
  std::vector<std::function<void()>> calls;
  std::vector<int> codes(8, -999);
  for (int i = 0; i < 8; ++i)
    calls.push_back([&, i] {
      codes[i] = signBox(signer, m_in, m_dir.file("t" + std::to_string(i) + ".pdf"), {{lines[i], 2}}, 30);
    });
  testutil::runTogether(calls);
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(codes[i], VESK_OK) << i;
    const std::string out = m_dir.file("t" + std::to_string(i) + ".pdf");
    // عقد is drawn right to left: mutool reads it from its left end, دقع.
    const std::string shown = i == 4 ? "\xd8\xaf\xd9\x82\xd8\xb9" : lines[i];
    EXPECT_TRUE(holdsLine(drawnLines(out, 1), shown)) << i;
    EXPECT_TRUE(testutil::embeddedSubsetsWithUnicode(out));
  }
}

TEST_F(AppearanceText, CollectionTitlePageDrawsEveryScript) {
  const std::string file = m_dir.file("a.txt"), out = m_dir.file("collection.pdf");
  writeFile(file, "x");
  const std::string title =
      "Umowa \xe2\x80\x94 \xc5\x81\xc3\xb3\x64\xc5\xba, \xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1, "
      "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0";  // Umowa — Łódź, Ελλάδα, Москва
  ASSERT_EQ(
      CreatePdfCollection(out.c_str(), nullptr, file.c_str(), title.c_str(), "", "", nullptr, nullptr, 0, 1),
      VESK_OK);
  EXPECT_TRUE(holdsLine(drawnLines(out, 1), title));
  EXPECT_TRUE(testutil::embeddedSubsetsWithUnicode(out, 1));
  EXPECT_TRUE(testutil::qpdfCheck(out));
}

// ---------------------------------------------------------------- a title's lines

struct TitleCase {
  const char* name;
  std::string title;
  std::vector<std::string> lines;  // as mutool and pdftotext read them, right-to-left words reversed
  int embedded;                    // subsets pdffonts lists
  const char* note;                // in the drawing note; empty: no note
  bool rightToLeft = false;        // a right-to-left paragraph: its lines flush with the right margin
};

void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.name; }

std::string numberedLines(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += "Zeile " + std::to_string(i) + "\n";
  return out;
}

std::vector<std::string> numbered(int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back("Zeile " + std::to_string(i));
  return out;
}

// The page holds 22 lines of 24 points, 30 apart, between 120 points below its top and 72 above
// its bottom; a line holds 451 points (72 from either edge of A4): 18 Japanese characters of a
// full em, 33 Helvetica "a".
const TitleCase kTitles[] = {
    // The break falls before the nineteenth character, a comma, which no line may begin with: the
    // line breaks one character earlier.
    {"japanese_28_characters",
     "電子署名付きの契約書と添付書類の一覧、及び検証結果報告書",
     {"電子署名付きの契約書と添付書類の一", "覧、及び検証結果報告書"},
     1,
     ""},
    {"german_compound_wider_than_a_line",
     "Vertrag Donaudampfschifffahrtselektrizitätenhauptbetriebswerkbauunterbeamtengesellschaft",
     {"Vertrag", "Donaudampfschifffahrtselektrizitätenhaupt", "betriebswerkbauunterbeamtengesellschaft"},
     0,
     ""},
    // Every line of a paragraph keeps its direction: the last, which begins with Latin letters,
    // reads from the right as the Hebrew paragraph does.
    {"hebrew_paragraph_wider_than_a_line",
     "שלום Donaudampfschifffahrtselektrizitätenhauptbetriebswerk ברלין",
     {"םולש", "Donaudampfschifffahrtselektrizitätenhaupt", "ןילרב betriebswerk"},
     1,
     "",
     true},
    {"line_breaks",
     "Vertrag Nr. 7\nAnlage 2\r\nPrüfbericht\n",
     {"Vertrag Nr. 7", "Anlage 2", "Prüfbericht"},
     0,
     ""},
    {"line_break_in_japanese", "契約書\n東京都、日本", {"契約書", "東京都、日本"}, 1, ""},
    // A soft hyphen where a line ends shows as a hyphen; inside a line it does not show.
    {"soft_hyphens",
     "Donaudampfschifffahrts\u00ADelektrizitäten\u00ADhauptbetriebswerk\u00ADbauunterbeamten\u00ADgesellschaf"
     "t",
     {"Donaudampfschifffahrtselektrizitäten-", "hauptbetriebswerkbauunterbeamten-", "gesellschaft"},
     0,
     ""},
    {"soft_hyphens_in_cyrillic",
     "Государственное\u00ADбюджетное\u00ADучреждение здравоохранения Москвы "
     "«Городская\u00ADклиническая\u00ADбольница»",
     {"Государственноебюджетноеучреждение", "здравоохранения Москвы «Городская-", "клиническаябольница»"},
     1,
     ""},
    {"more_lines_than_the_page_holds", numberedLines(30), numbered(22), 0,
     "the title does not fit on its page: it is drawn up to its line 22, the rest is left out"},
    {"a_title_of_128_kib_without_a_break", std::string(1 << 17, 'a'),
     std::vector<std::string>(22, std::string(33, 'a')), 0,
     "the title does not fit on its page: it is drawn up to its line 22, the rest is left out"},
};

// The characters of a line, sorted, without bidirectional embedding marks and spaces.
std::u32string sortedCharacters(const std::string& line) {
  const wxString wide = wxString::FromUTF8(line.data(), line.size());
  std::u32string out;
  for (const wxUniChar c : wide)
    if (c != ' ' && (c.GetValue() < 0x202A || c.GetValue() > 0x202E))
      out += static_cast<char32_t>(c.GetValue());
  std::sort(out.begin(), out.end());
  return out;
}

class TitleLines : public AppearanceText, public ::testing::WithParamInterface<TitleCase> {};

// The lines, as mutool and pdftotext read them; every character inside the page's margins, each
// line beginning at the margin where its paragraph begins; pdffonts lists the subsets; the note
// says what is left out.
TEST_P(TitleLines, AreBrokenAsTheScriptBreaksThemInsideThePage) {
  const TitleCase& c = GetParam();
  const std::string file = m_dir.file("a.txt"), out = m_dir.file("collection.pdf");
  writeFile(file, "x");
  ASSERT_EQ(CreatePdfCollection(out.c_str(), nullptr, file.c_str(), c.title.c_str(), "", "", nullptr, nullptr,
                                0, 1),
            VESK_OK);
  const std::string said = note();
  if (*c.note)
    EXPECT_NE(said.find(c.note), std::string::npos) << said;
  else
    EXPECT_EQ(said, "");
  EXPECT_EQ(drawnLines(out, 1), c.lines);
  // pdftotext writes a right-to-left run in the order it is written, between embedding marks: each
  // of its lines holds the same characters. Laid out as on the page, where it does not join a word
  // broken at a hyphen into one line.
  std::string text;
  run({"pdftotext", "-layout", out, "-"}, &text);
  std::vector<std::string> read;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(" \f") != std::string::npos) read.push_back(line);
  ASSERT_EQ(read.size(), c.lines.size());
  for (size_t i = 0; i < read.size(); ++i)
    EXPECT_EQ(sortedCharacters(read[i]), sortedCharacters(c.lines[i])) << i;
  const double width = 595, height = 842;             // A4 as PoDoFo makes it
  std::map<long, std::pair<double, double>> extents;  // by baseline: the line's left and right ends
  for (const testutil::DrawnCharacter& d : testutil::drawnCharacters(out, 1)) {
    EXPECT_GE(d.left, 72 - 0.01) << d.text;
    EXPECT_LE(d.right, width - 72 + 0.01) << d.text;
    EXPECT_GE(d.baseline, 120 - 0.01) << d.text;
    EXPECT_LE(d.baseline, height - 72) << d.text;
    auto [at, fresh] = extents.try_emplace(std::lround(d.baseline), d.left, d.right);
    if (!fresh) at->second = {std::min(at->second.first, d.left), std::max(at->second.second, d.right)};
  }
  EXPECT_EQ(extents.size(), c.lines.size());
  for (const auto& [baseline, ends] : extents) {
    if (c.rightToLeft)
      EXPECT_NEAR(ends.second, width - 72, 0.05) << baseline;
    else
      EXPECT_NEAR(ends.first, 72, 0.05) << baseline;
  }
  EXPECT_TRUE(testutil::embeddedSubsetsWithUnicode(out, c.embedded));
}

INSTANTIATE_TEST_SUITE_P(Titles, TitleLines, ::testing::ValuesIn(kTitles),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- where a title's lines begin

// A title of units that no line may begin inside, each written `times` times in turn, without
// spaces: wider than a line of the page, so that it is broken.
struct UnitsCase {
  const char* name;
  std::vector<std::string> units;
  int times;
};

void PrintTo(const UnitsCase& c, std::ostream* out) { *out << c.name; }

const std::string kGermany = "\U0001F1E9\U0001F1EA", kFrance = "\U0001F1EB\U0001F1F7",
                  kPoland = "\U0001F1F5\U0001F1F1";
// Man, woman, girl and boy joined by zero-width joiners; a woman of medium skin tone with a
// laptop; a red heart in emoji style.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466",
                  kTechnologist = "\U0001F469\U0001F3FD\u200D\U0001F4BB", kHeart = "\u2764\uFE0F";

const UnitsCase kUnitTitles[] = {
    {"flags", {kGermany, kFrance, kPoland}, 20},
    // Indicators pair from the first of a run: the odd one out at its end stands alone.
    {"odd_number_of_regional_indicators", {kGermany, kGermany, kGermany, kGermany, "\U0001F1E9", "A"}, 10},
    {"zwj_families", {kFamily}, 40},
    {"families_and_flags", {kFamily, kGermany, kTechnologist, kHeart, kPoland}, 12},
};

class TitleUnits : public AppearanceText, public ::testing::WithParamInterface<UnitsCase> {};

// pdftotext reads the title whole, in several lines, each beginning where a unit begins. (mutool
// 1.21 copies a ToUnicode entry of several characters unit by unit, each half of a surrogate
// pair as a character of its own.)
TEST_P(TitleUnits, BeginLinesOnlyBetweenThem) {
  const UnitsCase& c = GetParam();
  std::string title;
  std::set<size_t> starts;  // bytes of the title where a unit begins
  for (int i = 0; i < c.times; ++i)
    for (const std::string& unit : c.units) {
      starts.insert(title.size());
      title += unit;
    }
  const std::string file = m_dir.file("a.txt"), out = m_dir.file("collection.pdf");
  writeFile(file, "x");
  ASSERT_EQ(
      CreatePdfCollection(out.c_str(), nullptr, file.c_str(), title.c_str(), "", "", nullptr, nullptr, 0, 1),
      VESK_OK);
  std::string text;
  run({"pdftotext", out, "-"}, &text);
  const std::vector<std::string> lines = readerLines(text);
  ASSERT_GT(lines.size(), 1u) << note();
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_EQ(starts.count(joined.size()), 1u) << "line " << joined.size() << ": " << line;
    joined += line;
  }
  EXPECT_EQ(joined, title);
  EXPECT_TRUE(testutil::qpdfCheck(out));
}

INSTANTIATE_TEST_SUITE_P(Emoji, TitleUnits, ::testing::ValuesIn(kUnitTitles),
                         [](const auto& info) { return std::string(info.param.name); });

// Eight titles broken into lines on eight threads at once, each drawing with break iterators of
// its own, come out line for line as each does drawn alone.
TEST_F(AppearanceText, TitlesBrokenOnThreadsAtOnceAreBrokenAsAlone) {
  std::string flags, families;
  for (int i = 0; i < 30; ++i) flags += kGermany + kPoland + kFrance;
  for (int i = 0; i < 30; ++i) families += kFamily + kTechnologist;
  const std::vector<std::string> titles = {
      flags,
      families,
      "電子署名付きの契約書と添付書類の一覧、及び検証結果報告書（第五版）「東京都」",
      "Donaudampfschifffahrts\u00ADelektrizitäten\u00ADhauptbetriebswerk\u00ADbauunterbeamten\u00ADgesellscha"
      "ft",
      "שלום Donaudampfschifffahrtselektrizitätenhauptbetriebswerk ברלין",
      "Государственное бюджетное учреждение здравоохранения Москвы «Городская клиническая больница»",
      "계약 승인 제7호 서울특별시 대한민국 전자 서명 계약 승인 제7호 서울특별시 대한민국 전자 서명 계약",
      "Umowa \U0001F1E9\U0001F1EA\nLine two\r\nLine three\u2028Line four"};
  const std::string file = m_dir.file("a.txt");
  writeFile(file, "x");
  auto draw = [&](size_t i, const std::string& out, int* code) {
    *code = CreatePdfCollection(out.c_str(), nullptr, file.c_str(), titles[i].c_str(), "", "", nullptr,
                                nullptr, 0, 1);
  };
  auto text = [](const std::string& pdf) {
    std::string out;
    EXPECT_EQ(run({"pdftotext", "-layout", pdf, "-"}, &out), 0);
    return out;
  };
  std::vector<std::string> alone;
  for (size_t i = 0; i < titles.size(); ++i) {
    const std::string out = m_dir.file("alone" + std::to_string(i) + ".pdf");
    int code = -999;
    draw(i, out, &code);
    ASSERT_EQ(code, VESK_OK) << i;
    alone.push_back(text(out));
    EXPECT_GT(readerLines(alone.back()).size(), 1u) << i;
  }
  std::vector<int> codes(titles.size(), -999);
  std::vector<std::function<void()>> calls;
  for (size_t i = 0; i < titles.size(); ++i)
    calls.push_back([&, i] { draw(i, m_dir.file("together" + std::to_string(i) + ".pdf"), &codes[i]); });
  testutil::runTogether(calls);
  for (size_t i = 0; i < titles.size(); ++i) {
    ASSERT_EQ(codes[i], VESK_OK) << i;
    EXPECT_EQ(text(m_dir.file("together" + std::to_string(i) + ".pdf")), alone[i]) << i;
  }
}

}  // namespace
