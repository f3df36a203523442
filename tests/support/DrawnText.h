#ifndef VESKAPI_TESTS_SUPPORT_DRAWNTEXT_H
#define VESKAPI_TESTS_SUPPORT_DRAWNTEXT_H

// What a reader sees of the text a PDF draws, told by independent tools: mutool (MuPDF), which
// reads every glyph drawn on a page, annotation appearances included, through each font's
// /ToUnicode map; pdffonts (poppler), which lists each font of a document.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testutil {

// `mutool draw -F txt` of page `page` (from 1): the text of the glyphs drawn, line by line, each
// line's characters in the order their glyphs stand on the page, from left to right.
std::string drawnText(const std::string& pdf, int page);

// The lines of drawnText, without blank ones.
std::vector<std::string> drawnLines(const std::string& pdf, int page);

// One character of mutool's structured text of page `page` (`mutool draw -F stext`), in the order
// mutool lists them: its text, the left and right of its box and its baseline, in points from the
// page's top left. mutool leaves out what lies outside the page, but not what a clipping path cuts.
struct DrawnCharacter {
  std::string text;
  double left = 0, right = 0, baseline = 0;
};
std::vector<DrawnCharacter> drawnCharacters(const std::string& pdf, int page);

struct ListedFont {
  std::string name, type, encoding;
  bool embedded = false, subset = false, unicode = false;
};
// The fonts pdffonts lists for the whole document.
std::vector<ListedFont> listedFonts(const std::string& pdf);

// Every font that pdffonts lists as other than Type 1 is embedded, a subset and has a Unicode
// map; and `embedded` such fonts are listed (any number when -1).
::testing::AssertionResult embeddedSubsetsWithUnicode(const std::string& pdf, int embedded = -1);

}  // namespace testutil

#endif
