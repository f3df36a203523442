/*
 * Converts between UTF-8 bytes and UTF-32 code points. decodeUtf8 first makes the input
 * well-formed, then builds each character from its lead byte's payload bits plus six bits from
 * each continuation byte. encodeUtf8 picks the one- to four-byte form from the range of the code
 * point.
 */
#include "text/Utf32.h"

#include "common/Utf8.h"

namespace vesk::text {

std::u32string decodeUtf8(std::string_view utf8) {
  const std::string clean = isCleanUtf8(utf8) ? std::string(utf8) : repairUtf8(utf8);
  std::u32string out;
  // A character takes at least one byte, so the byte count bounds the output length.
  out.reserve(clean.size());
  for (std::size_t i = 0; i < clean.size();) {
    const auto b = static_cast<unsigned char>(clean[i]);
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // Payload bits of the lead byte, then six per continuation: E2 82 AC gives 0x2, then 0x82,
    // then 0x20AC.
    char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < length && i + k < clean.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
    out += c;
    i += length;
  }
  return out;
}

std::string encodeUtf8(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace vesk::text
