#ifndef VESK_TEXT_FONTLIBRARY_H
#define VESK_TEXT_FONTLIBRARY_H

// The fonts of the process, found through fontconfig: a configuration of its own, made on first
// use (the host's, if it uses fontconfig, stays as it is), each font file read and loaded once and
// kept until the process ends, shared by every thread behind one lock. A font that fails (its file
// cannot be read or loaded, hb-subset cannot cut it) is dropped for the process, with one line in
// the platform's log: the fonts after it in fontconfig's order draw its characters, a twin of it
// that holds nothing the fonts before it lack (DejaVu Sans Condensed behind DejaVu Sans) included.

#include "text/FontFace.h"

#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk::text {

class FontLibrary {
 public:
  // A font file is read only up to this size; a larger one is not used.
  static constexpr std::uint64_t kMaxFontFile = std::uint64_t{64} << 20;
  // Fonts loaded beyond this many bytes in all are not used.
  static constexpr std::uint64_t kMaxLoaded = std::uint64_t{256} << 20;

  static FontLibrary& shared();

  // The font of an element's font number (0 Helvetica, 1 Times, 2 Courier; others as 0) and style
  // bits (bit 0 bold, bit 1 italic): Liberation Sans, Serif or Mono of that style, else the font
  // fontconfig gives for that name. Null when fontconfig gives no font with TrueType outlines.
  std::shared_ptr<const FontFace> primary(int family, int style);

  // The first font with TrueType outlines of fontconfig's order for the same family and style and
  // the language `lang` (an RFC 3066 tag such as "ar" or "zh-cn") whose character map holds `c`;
  // null when none does. Each dropped font passed over that would have drawn `c` is added to
  // `failed` as its file and what failed ("/usr/share/fonts/x.ttf (hb-subset could not cut it)"),
  // and sets `*passedOver`.
  std::shared_ptr<const FontFace> covering(int family, int style, const std::string& lang, char32_t c,
                                           std::set<std::string>* failed, bool* passedOver);

  // Drops `face` for the rest of the process, `what` saying what failed ("hb-subset could not cut
  // it"): no later call gives it out. The first drop of a face is logged.
  void drop(const FontFace& face, const std::string& what);

 private:
  // A font of fontconfig's order, read from the set of the order, which is kept for the process.
  struct Candidate {
    const char* file = nullptr;
    int index = 0;
    FcCharSet* charset = nullptr;
  };
  // Every font with TrueType outlines of fontconfig's order, untrimmed, and of those the ones that
  // hold a character that none before them holds: the first font of the order with a character is
  // among these, so a character is looked for there, and in the rest of the order only past a font
  // that failed. (fontconfig's own trimming would weigh fonts that a PDF cannot embed: a Chinese
  // font with CFF outlines would hide every TrueType font behind it that draws Chinese.)
  struct Sorted {
    FcFontSet* set = nullptr;
    std::vector<Candidate> fonts;
    std::vector<std::size_t> first;  // of `fonts`
  };
  using SortKey = std::tuple<int, int, std::string>;

  FontLibrary() = default;
  bool configured();
  FcPattern* pattern(int family, int style, const std::string& lang);
  const Sorted& sorted(int family, int style, const std::string& lang);
  std::shared_ptr<const FontFace> faceOf(const std::string& file, int index);
  void fail(const std::pair<std::string, int>& key, const std::string& what);

  std::mutex m_mutex;
  bool m_configTried = false;
  FcConfig* m_config = nullptr;
  std::uint64_t m_loaded = 0;
  std::map<std::pair<std::string, int>, std::shared_ptr<const FontFace>> m_faces;
  // The dropped fonts, by file and face index: what failed.
  std::map<std::pair<std::string, int>, std::string> m_failed;
  std::map<int, std::shared_ptr<const FontFace>> m_primaries;
  std::map<SortKey, Sorted> m_sorted;
};

}  // namespace vesk::text

#endif
