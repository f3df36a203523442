#include "support/DrawnText.h"

#include "support/TestUtil.h"

#include <sstream>

namespace testutil {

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
    if (w.size() < 8) continue;
    ListedFont f;
    const size_t n = w.size();
    f.name = w[0];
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
    if (f.type == "Type 1") continue;
    ++count;
    if (!f.embedded || !f.subset || !f.unicode || f.name.size() < 8 || f.name[6] != '+')
      return ::testing::AssertionFailure() << f.name << " (" << f.type << ") emb " << f.embedded << " sub "
                                           << f.subset << " uni " << f.unicode;
  }
  if (embedded >= 0 && count != embedded)
    return ::testing::AssertionFailure() << count << " embedded fonts, not " << embedded;
  return ::testing::AssertionSuccess();
}

}  // namespace testutil
