#ifndef VESK_TEXT_PDFNUMBER_H
#define VESK_TEXT_PDFNUMBER_H

// Numbers for content streams and font maps, written the same under every locale of the host.

#include <charconv>
#include <cmath>
#include <string>

namespace vesk::text {

// `value` with at most three decimals and no trailing zeros ("12", "-0.5", "3.142").
inline std::string pdfNumber(double value) {
  if (!std::isfinite(value)) value = 0;
  const double rounded = std::round(value * 1000) / 1000;
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded == 0 ? 0.0 : rounded,
                                    std::chars_format::fixed, 3);
  std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text.empty() ? "0" : text;
}

// The four upper-case hexadecimal digits of a two-byte code (a glyph's code in a content stream,
// a UTF-16 unit of a ToUnicode map), appended to `out`.
inline void appendHex4(std::string& out, unsigned code) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(code >> shift) & 0xF];
}

}  // namespace vesk::text

#endif
