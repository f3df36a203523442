/*
 * Finds, loads and caches the process's fonts through fontconfig, behind one mutex. primary and
 * covering take the lock and fill caches keyed by family and style bits, and for covering also by
 * language. Both reach fonts through faceOf, which reads each file once within a byte budget. fail
 * records a font's first failure and logs it; drop also nulls its cached face and any primary
 * holding it, so later lookups pass it over. covering reports each dropped font it skips, which
 * LineShaper gathers into FontFailures.
 */
#include "text/FontLibrary.h"

#include "common/LogText.h"
#include "files/RegularFile.h"
#include "smartcard/CardSettings.h"

#include <algorithm>
#include <cstring>

namespace vesk::text {
namespace {

const char* const kFamilies[] = {"Liberation Sans", "Liberation Serif", "Liberation Mono"};

// Out-of-range numbers fall back to 0, e.g. 5 gives Liberation Sans, so kFamilies is never indexed
// outside 0..2.
int familyIndex(int family) { return family >= 0 && family <= 2 ? family : 0; }

// The file (as long as `p` lives) and face index of a font pattern that a PDF can embed as
// FontFile2: TrueType outlines, and no named instance of a variable font (its default instance is
// listed apart).
bool embeddable(FcPattern* p, const char** file, int* index) {
  FcChar8* path = nullptr;
  FcChar8* format = nullptr;
  int i = 0;
  if (FcPatternGetString(p, FC_FILE, 0, &path) != FcResultMatch || !path) return false;
  if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) != FcResultMatch || !format ||
      std::strcmp(reinterpret_cast<const char*>(format), "TrueType") != 0)
    return false;
  if (FcPatternGetInteger(p, FC_INDEX, 0, &i) != FcResultMatch) i = 0;
  // fontconfig puts a named instance's number above the low 16 bits of the index, so any index
  // beyond 0xFFFF is refused here.
  if (i < 0 || i > 0xFFFF) return false;
  *file = reinterpret_cast<const char*>(path);
  *index = i;
  return true;
}

}  // namespace

FontLibrary& FontLibrary::shared() {
  // Kept to the end of the process: threads may still draw while static objects are destroyed.
  static FontLibrary* library = new FontLibrary;
  return *library;
}

// Tried once: a failed load stays null, and every later call returns false without retrying. Runs
// under m_mutex.
bool FontLibrary::configured() {
  if (!m_configTried) {
    m_configTried = true;
    m_config = FcInitLoadConfigAndFonts();
  }
  return m_config != nullptr;
}

FcPattern* FontLibrary::pattern(int family, int style, const std::string& lang) {
  FcPattern* p = FcPatternCreate();
  if (!p) return nullptr;
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(kFamilies[familyIndex(family)]));
  // Bit 0 picks the weight and bit 1 the slant, e.g. style 3 asks for bold italic.
  FcPatternAddInteger(p, FC_WEIGHT, (style & 1) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p, FC_SLANT, (style & 2) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(p, FC_OUTLINE, FcTrue);
  // Set here, fontconfig would take the language from the environment: the fonts chosen would
  // follow the host's locale.
  FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(lang.c_str()));
  // The configuration's substitutions come first, then the defaults; matching and sorting expect a
  // pattern filled in this way.
  FcConfigSubstitute(m_config, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  return p;
}

// Runs under m_mutex. A null result is cached as well, so a file that failed or did not fit the
// budget is not read again.
std::shared_ptr<const FontFace> FontLibrary::faceOf(const std::string& file, int index) {
  const auto key = std::make_pair(file, index);
  const auto found = m_faces.find(key);
  if (found != m_faces.end()) return found->second;
  std::shared_ptr<const FontFace> face;
  // Past the budget a font is not loaded, which is no fault of the font.
  if (m_loaded < kMaxLoaded) {
    std::optional<std::string> bytes = readRegularFile<std::string>(file, kMaxFontFile);
    if (!bytes) {
      fail(key, "its file could not be read");
    } else if (bytes->size() <= kMaxLoaded - m_loaded) {
      m_loaded += bytes->size();
      face = FontFace::load(std::move(*bytes), static_cast<unsigned>(index), file);
      // Its cache entry, which fontconfig answers from, may be older than the file: a package
      // upgrade writes fonts anew.
      if (!face) fail(key, "its file is damaged or cut short");
    }
  }
  m_faces[key] = face;
  return face;
}

void FontLibrary::fail(const std::pair<std::string, int>& key, const std::string& what) {
  // emplace keeps the first reason for a key, so a later failure of the same font is neither
  // stored nor logged.
  if (!m_failed.emplace(key, what).second) return;
  card::log(1,
            "drawing text: the font " + withoutControls(key.first) + " is passed over from now on: " + what);
}

void FontLibrary::drop(const FontFace& face, const std::string& what) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto key = std::make_pair(face.path(), static_cast<int>(face.index()));
  fail(key, what);
  // With the entry null, faceOf gives out nothing for this font from now on.
  m_faces[key] = nullptr;
  for (auto& [style, primary] : m_primaries)
    if (primary.get() == &face) primary = nullptr;
}

std::shared_ptr<const FontFace> FontLibrary::primary(int family, int style) {
  // Distinct for each of the 12 combinations, e.g. family 1 with italic (2) gives 6.
  const int key = familyIndex(family) * 4 + (style & 3);
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_primaries.find(key);
  if (found != m_primaries.end()) return found->second;
  std::shared_ptr<const FontFace> face;
  if (configured()) {
    // The language is fixed so that the primary font never follows the host's locale.
    if (FcPattern* p = pattern(family, style, "en")) {
      FcResult result = FcResultNoMatch;
      if (FcPattern* match = FcFontMatch(m_config, p, &result)) {
        const char* file = nullptr;
        int index = 0;
        if (embeddable(match, &file, &index)) face = faceOf(file, index);
        FcPatternDestroy(match);
      }
      FcPatternDestroy(p);
    }
  }
  m_primaries[key] = face;
  return face;
}

const FontLibrary::Sorted& FontLibrary::sorted(int family, int style, const std::string& lang) {
  const SortKey key(familyIndex(family), style & 3, lang);
  const auto found = m_sorted.find(key);
  if (found != m_sorted.end()) return found->second;
  // The entry is made before any work, so an unconfigured or failed sort stays cached as empty.
  Sorted& sorted = m_sorted[key];
  if (!configured()) return sorted;
  FcPattern* p = pattern(family, style, lang);
  if (!p) return sorted;
  FcResult result = FcResultNoMatch;
  FcCharSet* held = FcCharSetCreate();
  // Untrimmed, the whole order comes back. The Candidates' file and charset pointers point into
  // this set, which stays in m_sorted for the process.
  sorted.set = held ? FcFontSort(m_config, p, FcFalse, nullptr, &result) : nullptr;
  for (int i = 0; sorted.set && i < sorted.set->nfont; ++i) {
    Candidate c;
    FcBool adds = FcFalse;
    if (!embeddable(sorted.set->fonts[i], &c.file, &c.index) ||
        FcPatternGetCharSet(sorted.set->fonts[i], FC_CHARSET, 0, &c.charset) != FcResultMatch || !c.charset)
      continue;
    // adds is set when the font holds a character the earlier ones lack, e.g. for A {a,b}, B {b},
    // C {c}, `first` gets 0 and 2.
    if (!FcCharSetMerge(held, c.charset, &adds)) {
      // Without memory for the union every font is looked at: the order stays right.
      adds = FcTrue;
    }
    if (adds) sorted.first.push_back(sorted.fonts.size());
    sorted.fonts.push_back(c);
  }
  if (held) FcCharSetDestroy(held);
  FcPatternDestroy(p);
  return sorted;
}

std::shared_ptr<const FontFace> FontLibrary::covering(int family, int style, const std::string& lang,
                                                      char32_t c, std::set<std::string>* failed,
                                                      bool* passedOver) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Sorted& sorted = this->sorted(family, style, lang);
  // The first font of the order holding c is always among the `first` ones, so only those are
  // searched for where to begin.
  const auto first = std::find_if(sorted.first.begin(), sorted.first.end(), [&](std::size_t k) {
    return FcCharSetHasChar(sorted.fonts[k].charset, c);
  });
  if (first == sorted.first.end()) return nullptr;
  // From there every font holding c is tried in order, twins included, in case those before it
  // were dropped.
  for (std::size_t k = *first; k < sorted.fonts.size(); ++k) {
    const Candidate& candidate = sorted.fonts[k];
    if (!FcCharSetHasChar(candidate.charset, c)) continue;
    std::shared_ptr<const FontFace> face = faceOf(candidate.file, candidate.index);
    if (face && face->glyph(c)) return face;
    // Only fonts in m_failed count as passed over. One skipped for the budget, or whose face lacks
    // a glyph, is not reported.
    const auto dropped = m_failed.find(std::make_pair(std::string(candidate.file), candidate.index));
    if (dropped != m_failed.end()) {
      failed->insert(withoutControls(candidate.file) + " (" + dropped->second + ")");
      *passedOver = true;
    }
  }
  return nullptr;
}

}  // namespace vesk::text
