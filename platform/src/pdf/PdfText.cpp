#include "pdf/PdfText.h"

#include "common/Utf8.h"

#include <cstdint>

namespace vesk::pdf {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// PDFDocEncoding differs from ISO-8859-1 at 0x18-0x1F, 0x7F-0xA0 and 0xAD.
uint32_t pdfDocToUnicode(unsigned char b) {
  static const uint16_t low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  static const uint16_t high[34] = {0xFFFD, 0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                                    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019,
                                    0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D,
                                    0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};
  if (b >= 0x18 && b <= 0x1F) return low[b - 0x18];
  if (b >= 0x7F && b <= 0xA0) return high[b - 0x7F];
  if (b == 0xAD) return kReplacement;
  return b;
}

// The length of the well-formed UTF-8 sequence at p[i] (no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0; `*valid` is how many of its bytes are well-formed so far, the
// part a reader replaces as one.
size_t utf8Sequence(const unsigned char* p, size_t n, size_t i, size_t* valid) {
  const unsigned char b = p[i];
  *valid = 1;
  if (b < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= n) return 0;
    const unsigned char c = p[i + k];
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0;
    *valid = k + 1;
  }
  return len;
}

bool looksLikeUtf8(const unsigned char* p, size_t n) {
  bool multiByte = false;
  for (size_t i = 0; i < n;) {
    size_t valid = 0;
    const size_t len = utf8Sequence(p, n, i, &valid);
    if (len == 0) return false;
    multiByte = multiByte || len > 1;
    i += len;
  }
  return multiByte;
}

template <typename Emit>
void decodeUtf8(const unsigned char* p, size_t n, Emit&& emit) {
  for (size_t i = 0; i < n;) {
    size_t valid = 0;
    const size_t len = utf8Sequence(p, n, i, &valid);
    if (len == 0) {
      emit(kReplacement);
      i += valid;
      continue;
    }
    uint32_t cp = len == 1 ? p[i] : len == 2 ? (p[i] & 0x1Fu) : len == 3 ? (p[i] & 0x0Fu) : (p[i] & 0x07u);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3Fu);
    emit(cp);
    i += len;
  }
}

template <typename Emit>
void decodeUtf16(const unsigned char* p, size_t n, bool bigEndian, Emit&& emit) {
  const auto unitAt = [&](size_t i) -> uint32_t {
    return bigEndian ? (static_cast<uint32_t>(p[i]) << 8) | p[i + 1]
                     : (static_cast<uint32_t>(p[i + 1]) << 8) | p[i];
  };
  size_t i = 2;  // past the mark
  for (; i + 1 < n; i += 2) {
    const uint32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < n) {
      const uint32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        emit(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    emit(unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
  }
  if (i < n) emit(kReplacement);  // an odd byte at the end
}

// Every character of the text, in order, as code points; U+FFFD for what does not decode.
template <typename Emit>
void decodeText(const unsigned char* p, size_t n, bool readsLittleEndian, Emit&& emit) {
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return decodeUtf16(p, n, true, emit);
  if (readsLittleEndian && n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return decodeUtf16(p, n, false, emit);
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return decodeUtf8(p + 3, n - 3, emit);
  if (looksLikeUtf8(p, n)) return decodeUtf8(p, n, emit);
  for (size_t i = 0; i < n; ++i) emit(pdfDocToUnicode(p[i]));
}

}  // namespace

std::string textToUtf8(const unsigned char* p, size_t n) {
  std::string out;
  out.reserve(n + n / 2);
  decodeText(p, n, true, [&out](uint32_t cp) { appendUtf8(out, cp); });
  return out;
}

std::string textToLatin1(const unsigned char* p, size_t n) {
  std::string out;
  out.reserve(n);
  decodeText(p, n, false, [&out](uint32_t cp) { out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?'); });
  return out;
}

}  // namespace vesk::pdf
