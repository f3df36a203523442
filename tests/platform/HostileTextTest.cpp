// Every character a signer may type, and every byte that is no UTF-8, through the two roads that
// draw text in one process: every code point from U+0001 to U+10FFFF (U+0000 ends the records' and
// the title's texts) after the one before it and after a letter, through the title pages of
// collections (each title one paragraph that the line breaker reads whole) and through the
// elements of a visible signature (shaped whole; the planes where each character is drawn as its
// neighbours are, by a sample), each ill-formed byte and sequence of UTF-8, runs of regional
// indicators odd and even, ZWJ sequences, variation selectors, tags and noncharacters. Each call
// must draw and write its document, never end the process, whatever ICU, FriBidi, HarfBuzz or
// fontconfig make of the text, and every character also goes through the calls the engine makes
// of HarfBuzz, FriBidi and fontconfig directly (tests/tools/TextDependencies.cpp), so that none of
// their assertions hides behind what the engine leaves out. pdfsig judges each signature valid;
// the drawing note names only characters that no installed font has or that are controls (fc-list's
// character sets and Python's Unicode database tell), and at least as many as the private-use
// characters drawn that no font has.

#include <vesk/pdfutil.h>
#include <vesk/signing.h>

#include "support/PdfCheck.h"
#include "support/PdfSigner.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A text field of an element record holds this many bytes; the platform draws a title of up to
// 65,536 bytes.
constexpr size_t kFieldBytes = 256, kTitleBytes = 65536;

// The bytes of `c` as UTF-8 writes them, a surrogate too (three bytes that are no UTF-8: a
// careless encoder's output).
std::string bytesOf(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// `pieces` in order, in texts of at most `capacity` bytes, each piece whole in one text.
std::vector<std::string> packed(const std::vector<std::string>& pieces, size_t capacity) {
  std::vector<std::string> texts(1);
  for (const std::string& piece : pieces) {
    if (texts.back().size() + piece.size() > capacity) texts.emplace_back();
    texts.back() += piece;
  }
  if (texts.back().empty()) texts.pop_back();
  return texts;
}

// The mandatory line breaks, which end a title's paragraph: a title of all the others is one
// paragraph, broken into lines as a whole.
bool breaksLine(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Texts of the characters `first` to `last` (each `step`-th and the first and last 512: all, with a
// step of 1): each after the one before it, and each after a letter; the titles without line
// breaks.
std::vector<std::string> rangeTexts(char32_t first, char32_t last, char32_t step, size_t capacity,
                                    bool title) {
  std::vector<std::string> runs, pairs;
  for (char32_t c = first; c <= last; ++c) {
    if (c == 0 || (title && breaksLine(c))) continue;
    if (c - first >= 512 && last - c >= 512 && (c - first) % step != 0) continue;
    runs.push_back(bytesOf(c));
    pairs.push_back("a" + bytesOf(c));
  }
  std::vector<std::string> texts = packed(runs, capacity);
  for (std::string& t : packed(pairs, capacity)) texts.push_back(std::move(t));
  return texts;
}

// Regional indicators (runs of one to nine, and the sentence of a contract's title), ZWJ
// sequences whole and broken, skin tones, keycaps, tag sequences, variation selectors after
// letters, emoji and nothing, noncharacters of every plane, marks without letters, and every line
// break between letters.
std::vector<std::string> sequenceTexts() {
  std::vector<std::string> pieces;
  for (int run = 1; run <= 9; ++run) {
    std::string indicators;
    for (int i = 0; i < run; ++i) indicators += bytesOf(0x1F1E6 + static_cast<char32_t>((i * 7) % 26));
    pieces.push_back("x" + indicators + "y ");
  }
  pieces.push_back("Umowa \U0001F1E9\U0001F1EA ");
  pieces.push_back("\U0001F1FF\U0001F1FF\U0001F1FF ");
  pieces.push_back("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 ");
  pieces.push_back("\u200D\U0001F469\u200D\u200D\U0001F4BB\u200D ");
  pieces.push_back("\U0001F469\U0001F3FD\u200D\U0001F4BB\U0001F3FF\U0001F3FB ");
  pieces.push_back("1\uFE0F\u20E3#\u20E3 ");
  pieces.push_back(
      "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F \U000E007F\U000E0020 ");
  pieces.push_back("\uFE0F\uFE0E a\uFE0F\u2764\uFE0E\u2764\uFE0F\U000E0100\U000E01EF ");
  pieces.push_back("\u0301\u0302 \u05B8 \u0E31 \u1100\u1161\u11A8 ");
  std::vector<char32_t> nonCharacters;
  for (char32_t c = 0xFDD0; c <= 0xFDEF; ++c) nonCharacters.push_back(c);
  for (char32_t plane = 0; plane <= 0x10; ++plane) {
    nonCharacters.push_back((plane << 16) | 0xFFFE);
    nonCharacters.push_back((plane << 16) | 0xFFFF);
  }
  for (char32_t c : nonCharacters) pieces.push_back("a" + bytesOf(c) + bytesOf(c) + " ");
  for (char32_t c : {0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0x2028, 0x2029}) pieces.push_back("a" + bytesOf(c) + "b");
  pieces.push_back("a\r\n\r\n\rb\n\n");
  return packed(pieces, kFieldBytes - 1);
}

// Every byte that cannot begin a character, each lead byte without what must follow it, overlong
// forms, surrogates, what lies beyond U+10FFFF, and a character cut short at the end.
std::vector<std::string> illFormedTexts() {
  std::vector<std::string> pieces;
  for (int b = 0x80; b <= 0xFF; ++b) pieces.push_back(std::string("a") + static_cast<char>(b) + "b");
  for (const char* s :
       {"\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",
        "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\xA0\xBD\xED\xB1\xA8", "\xF4\x90\x80\x80", "\xF7\xBF\xBF\xBF",
        "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80", "\xE2\x82", "\xF0\x9F\x87", "\xF0\x9F",
        "\x80\x80\x80\x80", "\xFE\xFF", "\xEF\xBB\xBF"})
    pieces.push_back(std::string("a") + s + "b ");
  std::vector<std::string> texts = packed(pieces, kFieldBytes - 1);
  texts.push_back("Erika \xF0\x9F\x87\xA9\xF0\x9F\x87");
  return texts;
}

enum class Texts { Range, Sequences, IllFormed };

struct HostileRow {
  const char* name;
  Texts texts;
  // A range of code points: its titles hold each of them, its elements each `step`-th and its
  // first and last 512.
  char32_t first = 0, last = 0;
  unsigned step = 1;
  const char* noted = nullptr;  // a part the note must hold
};

void PrintTo(const HostileRow& r, std::ostream* out) { *out << r.name; }

// The planes of characters of many kinds (0, 1, the tags and variation selectors of 14) are drawn
// whole in elements too; in the planes of ideographs (2, 3), the unassigned ones (4 to 13, most of
// 14) and those of private use (15, 16), where one character is drawn as its neighbours are, the
// elements draw a sample: shaping a million characters one element of 64 at a time would take
// minutes under the sanitizers.
const HostileRow kRows[] = {
    {"latin_to_cjk", Texts::Range, 0x0001, 0x4DFF},
    {"cjk_to_surrogates", Texts::Range, 0x4E00, 0xD7FF},
    {"surrogates_to_specials", Texts::Range, 0xD800, 0xFFFF, 1, "ill-formed UTF-8 is drawn as U+FFFD"},
    {"plane_1", Texts::Range, 0x10000, 0x1FFFF},
    {"plane_2", Texts::Range, 0x20000, 0x2FFFF, 61},
    {"plane_3", Texts::Range, 0x30000, 0x3FFFF, 61},
    {"planes_4_to_13", Texts::Range, 0x40000, 0xDFFFF, 251},
    {"tags_and_variation_selectors", Texts::Range, 0xE0000, 0xE0FFF},
    {"plane_14", Texts::Range, 0xE1000, 0xEFFFF, 251},
    {"plane_15", Texts::Range, 0xF0000, 0xFFFFF, 251},
    {"plane_16", Texts::Range, 0x100000, 0x10FFFF, 251},
    {"sequences", Texts::Sequences},
    {"ill_formed_utf8", Texts::IllFormed, 0, 0, 1, "ill-formed UTF-8 is drawn as U+FFFD"},
};

// Where a row's texts go: the elements of a signature (a sample of the range where the row has a
// step, each text one field), the titles of collections (without line breaks) or the libraries the
// engine calls (every character).
enum class Road { Elements, Titles, Libraries };

std::vector<std::string> textsOf(const HostileRow& row, Road road) {
  const size_t capacity = road == Road::Elements ? kFieldBytes : kTitleBytes;
  switch (row.texts) {
    case Texts::Range:
      return rangeTexts(row.first, row.last, road == Road::Elements ? row.step : 1, capacity,
                        road == Road::Titles);
    case Texts::Sequences:
      return sequenceTexts();
    case Texts::IllFormed:
      return illFormedTexts();
  }
  return {};
}

// Element records of `texts`, one each, all 300 points wide in the box's top left, high enough for
// a line at each of their bytes, 8 points high, in the three font numbers and four styles in turn.
std::vector<unsigned char> hostileRecords(const std::vector<std::string>& texts) {
  std::vector<unsigned char> out(texts.size() * VESK_ELEMENT_RECORD_SIZE, 0);
  for (size_t i = 0; i < texts.size(); ++i) {
    unsigned char* r = out.data() + i * VESK_ELEMENT_RECORD_SIZE;
    std::memcpy(r + 260, texts[i].data(), std::min(texts[i].size(), kFieldBytes));
    const auto n = static_cast<int32_t>(i);
    const int32_t ints[] = {0, 1, 0, 0, 300, 3000, n % 3, 8, n % 3, (n / 3) % 4, 0};
    std::memcpy(r + 516, ints, sizeof ints);
  }
  return out;
}

std::string appearanceNote() {
  const char* text = GetAppearanceNote();
  return text ? text : "";
}

// The code points the note lists as drawn as U+FFFD, and how many it counts in all.
std::vector<char32_t> listedUndrawn(const std::string& note, size_t* count) {
  std::vector<char32_t> listed;
  *count = 0;
  const std::string head = "characters drawn as U+FFFD (no installed font draws them, or they are controls):";
  const size_t at = note.find(head);
  if (at == std::string::npos) return listed;
  const std::string part = note.substr(at + head.size(), note.find(';', at) - at - head.size());
  static const std::regex code(R"( U\+([0-9A-F]{4,6}))");
  for (auto it = std::sregex_iterator(part.begin(), part.end(), code); it != std::sregex_iterator(); ++it)
    listed.push_back(static_cast<char32_t>(std::stoul((*it)[1], nullptr, 16)));
  std::smatch more;
  static const std::regex moreCount(R"( and (\d+) more)");
  *count = listed.size() + (std::regex_search(part, more, moreCount) ? std::stoul(more[1]) : 0);
  return listed;
}

class HostileText : public ::testing::TestWithParam<HostileRow> {
 protected:
  testutil::TempDir m_dir;
  std::string m_in = testutil::onePagePdf(m_dir.path());
};

TEST_P(HostileText, IsDrawnOrNamedNeverTheEndOfTheProcess) {
  const HostileRow& row = GetParam();
  const std::vector<std::string> elements = textsOf(row, Road::Elements);
  ASSERT_FALSE(elements.empty());
  const std::vector<unsigned char> records = hostileRecords(elements);
  testutil::PdfSigner signer;
  const std::string signedPdf = m_dir.file("signed.pdf");
  unsigned char token[VESK_TOKEN_CAPACITY];
  uint32_t tokenLength = 0;
  ASSERT_EQ(SignPDFDocumentVisible2008(m_in.c_str(), signedPdf.c_str(), 0, 1, 100, 100, 320, 40, 0, 0,
                                       "Grund", "Berlin", "Erika", "D:20260101120000Z", signer.session(), 0,
                                       0, nullptr, records.data(), static_cast<int>(elements.size()), 1,
                                       signer.chain(), signer.chainSize(), token, &tokenLength, 0, 0),
            VESK_OK);
  const std::string note = appearanceNote();
  if (row.noted) {
    EXPECT_NE(note.find(row.noted), std::string::npos) << note.substr(0, 600);
  }
  EXPECT_EQ(testutil::occurrences(testutil::pdfsigReport(signedPdf), "Signature is Valid."), 1);

  size_t undrawn = 0;
  const std::vector<char32_t> listed = listedUndrawn(note, &undrawn);
  std::vector<std::string> args{"/usr/bin/python3",
                                std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/undrawable.py"};
  char hex[16];
  for (char32_t c : {row.first, row.last}) {
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(c));
    args.push_back(hex);
  }
  args.push_back(std::to_string(row.step));
  for (char32_t c : listed) {
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(c));
    args.push_back(hex);
  }
  std::string judged;
  ASSERT_EQ(testutil::run(args, &judged), 0);
  std::istringstream lines(judged);
  size_t privateUndrawable = 0;
  lines >> privateUndrawable;
  for (char32_t c : listed) {
    int undrawable = 0;
    lines >> undrawable;
    EXPECT_EQ(undrawable, 1) << "U+" << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_GE(undrawn, privateUndrawable) << note.substr(0, 600);

  // The same characters, every one of them, through HarfBuzz, FriBidi and fontconfig directly. That
  // program runs none of our code, so the sanitizer build leaves it to the normal one.
  if (!testutil::kAddressSanitizer) {
    const std::string texts = m_dir.file("texts");
    {
      std::string all;
      for (const std::string& t : textsOf(row, Road::Libraries)) all += t + '\0';
      testutil::writeFile(texts, all);
    }
    std::string counted;
    ASSERT_EQ(testutil::run({VESKAPI_TEXT_DEPENDENCIES, texts}, &counted), 0) << counted;
    EXPECT_NE(counted.find("texts "), std::string::npos) << counted;
  }

  for (const std::string& title : textsOf(row, Road::Titles)) {
    const std::string collection = m_dir.file("collection.pdf");
    ASSERT_EQ(CreatePdfCollection(collection.c_str(), nullptr, m_in.c_str(), title.c_str(), "", "", nullptr,
                                  nullptr, 0, 1),
              VESK_OK)
        << appearanceNote().substr(0, 600);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCharacter, HostileText, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
