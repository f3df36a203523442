#ifndef VESK_TEXT_FONTLIBRARY_H
#define VESK_TEXT_FONTLIBRARY_H

// The fonts of the process, found through fontconfig: a configuration of its own, made on first
// use (the host's, if it uses fontconfig, stays as it is), each font file read and loaded once and
// kept until the process ends, shared by every thread behind one lock.

#include "text/FontFace.h"

#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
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
  // Of fontconfig's order for a family, style and language, this many fonts are looked at.
  static constexpr std::size_t kMaxCandidates = 256;

  static FontLibrary& shared();

  // The font of an element's font number (0 Helvetica, 1 Times, 2 Courier; others as 0) and style
  // bits (bit 0 bold, bit 1 italic): Liberation Sans, Serif or Mono of that style, else the font
  // fontconfig gives for that name. Null when fontconfig gives no font with TrueType outlines.
  std::shared_ptr<const FontFace> primary(int family, int style);

  // The first font of fontconfig's order for the same family and style and the language `lang`
  // (an RFC 3066 tag such as "ar" or "zh-cn") whose character map holds `c`; null when none does.
  std::shared_ptr<const FontFace> covering(int family, int style, const std::string& lang, char32_t c);

 private:
  struct Candidate {
    std::string file;
    int index = 0;
    FcCharSet* charset = nullptr;  // a reference of its own, kept for the process
  };
  using SortKey = std::tuple<int, int, std::string>;

  FontLibrary() = default;
  bool configured();
  FcPattern* pattern(int family, int style, const std::string& lang);
  const std::vector<Candidate>& candidates(int family, int style, const std::string& lang);
  std::shared_ptr<const FontFace> faceOf(const std::string& file, int index);

  std::mutex m_mutex;
  bool m_configTried = false;
  FcConfig* m_config = nullptr;
  std::uint64_t m_loaded = 0;
  std::map<std::pair<std::string, int>, std::shared_ptr<const FontFace>> m_faces;
  std::map<int, std::shared_ptr<const FontFace>> m_primaries;
  std::map<SortKey, std::vector<Candidate>> m_sorted;
};

}  // namespace vesk::text

#endif
