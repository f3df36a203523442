/*
 * Builds the utility input folder once per process by running make-utility-files.sh over the test
 * PKI, and parses `pdftotext -bbox` output into word boxes measured from the page's lower-left
 * corner.
 */
#include "support/TestUtilityFiles.h"

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <regex>

namespace testutil {

const std::string& utilityDir() {
  // This static local is initialised once, and UTIL_PKI_DIR is set only while the script runs.
  static const std::string dir = [] {
    ScopedEnv pki("UTIL_PKI_DIR", pkiDir().c_str());
    return cachedScriptOutput("make-utility-files.sh", pkiDir());
  }();
  return dir;
}

std::string utilityPath(const std::string& name) { return utilityDir() + "/" + name; }

std::vector<WordBox> pdftotextWords(const std::string& pdf) {
  std::string html;
  run({"pdftotext", "-bbox", pdf, "-"}, &html);
  static const std::regex item(
      R"re(<page width="([0-9.]+)" height="([0-9.]+)">|<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<WordBox> words;
  int page = -1;
  double height = 0;
  for (std::sregex_iterator it(html.begin(), html.end(), item), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      ++page;
      height = std::stod(m[2]);
      continue;
    }
    const double x0 = std::stod(m[3]), top = std::stod(m[4]), x1 = std::stod(m[5]), bottom = std::stod(m[6]);
    // pdftotext measures from the page top. For example, page height 842 with yMin 100 and yMax
    // 112 gives y 730 and height 12.
    words.push_back({page, m[7], x0, height - bottom, x1 - x0, bottom - top});
  }
  return words;
}

}  // namespace testutil
