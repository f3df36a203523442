#ifndef VESK_TEXT_FONTFAILURES_H
#define VESK_TEXT_FONTFAILURES_H

// What the fonts that failed (FontLibrary::drop) changed of the lines shaped for a drawing, for its
// note: which fonts were passed over, which font drew their characters in their place, and which
// characters no other font draws; and whether a character no font draws was drawn as "?", no font
// having U+FFFD.

#include <map>
#include <set>
#include <string>

namespace vesk::text {

struct FontFailures {
  // The dropped fonts passed over for some character, each as its file and what failed.
  std::set<std::string> fonts;
  // The characters that a font passed over would have drawn, by the file of the font that drew them.
  std::map<std::string, std::set<char32_t>> drawnWith;
  // The characters that only fonts passed over draw.
  std::set<char32_t> orphaned;
  bool questionMarks = false;

  void add(const FontFailures& other) {
    fonts.insert(other.fonts.begin(), other.fonts.end());
    for (const auto& [file, characters] : other.drawnWith)
      drawnWith[file].insert(characters.begin(), characters.end());
    orphaned.insert(other.orphaned.begin(), other.orphaned.end());
    questionMarks = questionMarks || other.questionMarks;
  }
};

}  // namespace vesk::text

#endif
