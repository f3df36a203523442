#include "pdf/PdfText.h"

#include <cstdint>

namespace vesk::pdf {
namespace {

constexpr char kUnmappable = '?';

void appendCodePoint(std::string& out, uint32_t cp) {
  out.push_back(cp <= 0xFF ? static_cast<char>(cp) : kUnmappable);
}

// PDFDocEncoding differs from ISO-8859-1 at 0x18-0x1F, 0x7F-0xA0 and 0xAD.
uint32_t pdfDocToUnicode(unsigned char b) {
  static const uint16_t low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  static const uint16_t high[34] = {0xFFFD, 0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                                    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019,
                                    0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D,
                                    0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};
  if (b >= 0x18 && b <= 0x1F) return low[b - 0x18];
  if (b >= 0x7F && b <= 0xA0) return high[b - 0x7F];
  if (b == 0xAD) return 0xFFFD;
  return b;
}

std::string utf8ToLatin1(const unsigned char* p, size_t n) {
  std::string out;
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    size_t extra = 0;
    uint32_t cp = 0;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, cp = b & 0x07;
    } else {
      out.push_back(kUnmappable);
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k <= extra && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    if (k <= extra) {  // a sequence cut short
      out.push_back(kUnmappable);
      i += k;
      continue;
    }
    appendCodePoint(out, cp);
    i += extra + 1;
  }
  return out;
}

// Well-formed UTF-8 with at least one multi-byte sequence: text that some signers write without
// the byte-order mark. Latin text in PDFDocEncoding almost never has this form by chance.
bool looksLikeUtf8(const unsigned char* p, size_t n) {
  bool multiByte = false;
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    size_t extra = b < 0x80                   ? 0
                   : (b >= 0xC2 && b <= 0xDF) ? 1
                   : (b >= 0xE0 && b <= 0xEF) ? 2
                   : (b >= 0xF0 && b <= 0xF4) ? 3
                                              : 4;
    if (extra == 4 || extra > n - i - 1) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    multiByte = multiByte || extra > 0;
    i += extra + 1;
  }
  return multiByte;
}

}  // namespace

std::string utf16beToLatin1(const unsigned char* p, size_t n) {
  std::string out;
  size_t i = 0;
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) i = 2;
  for (; i + 1 < n; i += 2) {
    const uint32_t unit = (static_cast<uint32_t>(p[i]) << 8) | p[i + 1];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < n) {
      const uint32_t low = (static_cast<uint32_t>(p[i + 2]) << 8) | p[i + 3];
      if (low >= 0xDC00 && low <= 0xDFFF) i += 2;  // a pair: outside ISO-8859-1 either way
      out.push_back(kUnmappable);
      continue;
    }
    appendCodePoint(out, unit);
  }
  if (i < n) out.push_back(kUnmappable);  // an odd byte at the end
  return out;
}

std::string textToLatin1(const unsigned char* p, size_t n) {
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return utf16beToLatin1(p, n);
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return utf8ToLatin1(p + 3, n - 3);
  if (looksLikeUtf8(p, n)) return utf8ToLatin1(p, n);
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) appendCodePoint(out, pdfDocToUnicode(p[i]));
  return out;
}

}  // namespace vesk::pdf
