/*
 * Checks, repairs, decodes and encodes UTF-8 text. sequenceLength is the single rule for
 * well-formed input: it returns the byte length of one valid sequence, or 0 for a NUL or a bad
 * sequence. isCleanUtf8 and repairUtf8 both walk the text with it. decodeUtf8 repairs the text
 * first, so its simple decoder can trust each lead byte. wholeCharacterBytes cuts a byte limit
 * back to the start of a character.
 */
#include "common/Utf8.h"

namespace vesk {
namespace {

// Length of the well-formed sequence starting at s[i], or 0 when it is ill-formed or a NUL.
size_t sequenceLength(std::string_view s, size_t i) noexcept {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 == 0) return 0;
  if (b0 < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is ill-formed; for example, E2 82 at the end has 2
  // bytes left but needs 3.
  if (s.size() - i < len) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return len;
}

}  // namespace

bool isCleanUtf8(std::string_view s) noexcept {
  for (size_t i = 0; i < s.size();) {
    const size_t n = sequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string repairUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = sequenceLength(s, i);
    // Only one byte is replaced and skipped, so a valid byte inside a broken sequence is read
    // again: E2 41 becomes U+FFFD then 'A'.
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::u32string decodeUtf8(std::string_view s) {
  const std::string clean = isCleanUtf8(s) ? std::string(s) : repairUtf8(s);
  std::u32string out;
  out.reserve(clean.size());
  for (size_t i = 0; i < clean.size();) {
    const auto b = static_cast<unsigned char>(clean[i]);
    const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // For example, C3 A9 gives 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < length && i + k < clean.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
    out += c;
    i += length;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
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

std::string encodeUtf8(const std::u32string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) appendUtf8(out, c);
  return out;
}

size_t wholeCharacterBytes(std::string_view s, size_t limit) noexcept {
  const size_t n = limit < s.size() ? limit : s.size();
  // Back to the first byte of the last character that begins before n.
  size_t lead = n;
  while (lead > 0 && (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80) --lead;
  // Every byte before n is a continuation byte, or n is 0, so no lead byte is found and n comes
  // back unchanged.
  if (lead == 0) return n;
  const auto b = static_cast<unsigned char>(s[lead - 1]);
  const size_t length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // For "a" E2 82 AC with limit 3, lead stops at 2 and the lead byte E2 needs 3 bytes; 1 + 3 > 3,
  // so the result is 1.
  return lead - 1 + length > n ? lead - 1 : n;
}

}  // namespace vesk
