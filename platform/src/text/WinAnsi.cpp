/*
 * Limits text to what WinAnsiEncoding can show. inWinAnsi accepts printable ASCII, U+00A0 to
 * U+00FF and the listed extra code points. winAnsiOnly decodes the text, replaces every other
 * character and encodes it again.
 */
#include "text/WinAnsi.h"

#include "common/Utf8.h"

#include <algorithm>
#include <iterator>

namespace vesk::text {
namespace {

// The code points of WinAnsiEncoding's 0x80 to 0x9F row that are not in Latin-1.
constexpr char32_t kWinAnsiExtra[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                      0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};

}  // namespace

bool inWinAnsi(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return true;
  return std::find(std::begin(kWinAnsiExtra), std::end(kWinAnsiExtra), c) != std::end(kWinAnsiExtra);
}

std::string winAnsiOnly(const std::string& utf8) {
  std::u32string text = decodeUtf8(utf8);
  for (char32_t& c : text)
    if (!inWinAnsi(c)) c = '?';
  return encodeUtf8(text);
}

}  // namespace vesk::text
