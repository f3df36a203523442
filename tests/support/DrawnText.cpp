/*
 * Reads back the text of a PDF through the command-line tools mutool and pdffonts, run through
 * run(). drawnText feeds drawnLines. drawnCharacters pulls each character's box out of mutool's
 * structured-text XML with a pattern, then decodes its c attribute with xmlText. listedFonts
 * splits each font row of pdffonts into fields, and embeddedSubsetsWithUnicode judges those
 * fields.
 */
#include "support/DrawnText.h"

#include "support/TestUtil.h"

#include <wx/string.h>

#include <regex>
#include <sstream>
#include <utility>

namespace testutil {

namespace {

// An attribute's value as XML writes it: character references and the five entities.
std::string xmlText(const std::string& value) {
  // Scans left to right. Plain bytes are copied, and each reference from '&' to the next ';' is
  // replaced by what it stands for.
  std::string out;
  for (size_t i = 0; i < value.size();) {
    const size_t semicolon = value.find(';', i);
    // A '&' with no ';' anywhere after it is copied as it is.
    if (value[i] != '&' || semicolon == std::string::npos) {
      out += value[i++];
      continue;
    }
    const std::string entity = value.substr(i + 1, semicolon - i - 1);
    i = semicolon + 1;
    static const std::pair<const char*, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool named = false;
    for (const auto& [name, c] : kNamed)
      if (entity == name) {
        out += c;
        named = true;
      }
    // An unknown named entity, or one too short to be a numeric reference, is dropped without
    // output; for example "&foo;" yields nothing.
    if (named || entity.size() < 2 || entity[0] != '#') continue;
    // "&#x41;" reads "41" in base 16 and "&#65;" reads "65" in base 10; both give 65, the letter
    // A.
    const unsigned long c =
        entity[1] == 'x' ? std::stoul(entity.substr(2), nullptr, 16) : std::stoul(entity.substr(1));
    // The code point is written as UTF-8, so a character beyond ASCII adds several bytes.
    out += wxString(wxUniChar(static_cast<wxUint32>(c))).utf8_str().data();
  }
  return out;
}

}  // namespace

std::string drawnText(const std::string& pdf, int page) {
  std::string out;
  run({"mutool", "draw", "-F", "txt", "-o", "-", pdf, std::to_string(page)}, &out);
  return out;
}

std::vector<std::string> drawnLines(const std::string& pdf, int page) {
  std::vector<std::string> lines;
  std::istringstream in(drawnText(pdf, page));
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(" \f") != std::string::npos) lines.push_back(line);
  return lines;
}

std::vector<DrawnCharacter> drawnCharacters(const std::string& pdf, int page) {
  std::string xml;
  run({"mutool", "draw", "-F", "stext", "-o", "-", pdf, std::to_string(page)}, &xml);
  // <char quad="x0 y0 x1 y1 x2 y2 x3 y3" x=".." y=".." color=".." c=".."/>: the quad's corners are
  // upper left, upper right, lower left, lower right; y is the baseline.
  static const std::regex character(
      R"re(<char quad="([-0-9.]+) [-0-9.]+ ([-0-9.]+) [^"]*" x="[-0-9.]+" y="([-0-9.]+)"[^>]* c="([^"]*)")re");
  std::vector<DrawnCharacter> out;
  // Group 1 is x0 (upper left) and group 2 is x1 (upper right), which give left and right. Group 3
  // is the baseline y and group 4 the character.
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), character); it != std::sregex_iterator(); ++it)
    out.push_back({xmlText((*it)[4]), std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])});
  return out;
}

std::vector<ListedFont> listedFonts(const std::string& pdf) {
  std::string out;
  run({"pdffonts", pdf}, &out);
  std::vector<ListedFont> fonts;
  std::istringstream in(out);
  std::string line;
  // A heading, a rule, then one font a line: name, type (one or more words), encoding, emb, sub,
  // uni, object number and generation.
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Rows with fewer than eight words, such as an empty line, are not font rows.
    if (w.size() < 8) continue;
    ListedFont f;
    const size_t n = w.size();
    f.name = w[0];
    // The type is every word between the name and the last six. For "ABCDEF+Foo CID TrueType
    // Identity-H yes yes yes 12 0", n is 9, so the type is "CID TrueType" and the encoding is
    // w[3].
    for (size_t i = 1; i + 6 < n; ++i) f.type += (f.type.empty() ? "" : " ") + w[i];
    f.encoding = w[n - 6];
    f.embedded = w[n - 5] == "yes";
    f.subset = w[n - 4] == "yes";
    f.unicode = w[n - 3] == "yes";
    fonts.push_back(f);
  }
  return fonts;
}

::testing::AssertionResult embeddedSubsetsWithUnicode(const std::string& pdf, int embedded) {
  int count = 0;
  for (const ListedFont& f : listedFonts(pdf)) {
    // Fonts of type "Type 1" are neither checked nor counted.
    if (f.type == "Type 1") continue;
    ++count;
    // A subset's name starts with a six-character tag and '+', as in "ABCDEF+Foo", so '+' must
    // stand at index 6.
    if (!f.embedded || !f.subset || !f.unicode || f.name.size() < 8 || f.name[6] != '+')
      return ::testing::AssertionFailure() << f.name << " (" << f.type << ") emb " << f.embedded << " sub "
                                           << f.subset << " uni " << f.unicode;
  }
  // With embedded at -1 only the per-font checks apply.
  if (embedded >= 0 && count != embedded)
    return ::testing::AssertionFailure() << count << " embedded fonts, not " << embedded;
  return ::testing::AssertionSuccess();
}

}  // namespace testutil
