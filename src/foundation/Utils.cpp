#include <veskapi/Utils.h>

#include <wx/strconv.h>

#include <cstring>

namespace {

// wx points each of its predefined converters at its object the first time code asks for it, in
// inline code and unguarded, so threads that ask first at the same time write that pointer
// together. The library asks once, while it is loaded, before any host thread can call it.
[[maybe_unused]] const bool kConvertersSet = [] {
  static_cast<void>(wxConvLibc);
  static_cast<void>(wxConvISO8859_1);
  static_cast<void>(wxConvUTF8);
  static_cast<void>(wxConvUTF7);
  static_cast<void>(wxConvWhateverWorks);
  return true;
}();

// Number of leading 1-bits of a byte (0 to 8).
int leadingOnes(unsigned char b) {
  int n = 0;
  while (n < 8 && (b & (0x80u >> n))) ++n;
  return n;
}

}  // namespace

bool CUtils::is_utf8_byte_stream(const char* s) {
  if (!s) return false;
  int expected = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p < 0x80) {
      if (expected) return false;
      continue;
    }
    const int ones = leadingOnes(*p);
    if (expected) {
      if (ones != 1) return false;
      --expected;
    } else {
      if (ones == 1) return false;
      expected = ones - 1;
    }
  }
  return expected == 0;
}

int CUtils::utf8_getc(unsigned char** p) {
  unsigned char* s = *p;
  if (*s == 0) return -1;
  const unsigned char lead = *s++;
  *p = s;
  if (lead < 0x80) return lead;

  int value;
  int continuation;
  if ((lead & 0xE0) == 0xC0) {
    value = lead & 0x1F;
    continuation = 1;
  } else if ((lead & 0xF0) == 0xE0) {
    value = lead & 0x0F;
    continuation = 2;
  } else if ((lead & 0xF8) == 0xF0) {
    value = lead & 0x07;
    continuation = 3;
  } else if ((lead & 0xFC) == 0xF8) {
    value = lead & 0x03;
    continuation = 4;
  } else if ((lead & 0xFE) == 0xFC) {
    value = lead & 0x01;
    continuation = 5;
  } else {
    return 128;  // a continuation byte in lead position, or 0xFE / 0xFF
  }

  while (continuation-- > 0) {
    const unsigned char c = *s;
    if (c == 0) {
      *p = s;
      return -1;
    }
    if ((c & 0xC0) != 0x80) {
      *p = s;
      return 128;
    }
    // Six continuation bits per byte; 31 bits at most, so the shift never overflows.
    value = static_cast<int>((static_cast<unsigned int>(value) << 6) | (c & 0x3F));
    *p = ++s;
  }
  return value;
}

int CUtils::utf8_putc(int c, unsigned char** p) {
  const unsigned int v = static_cast<unsigned int>(c) & 0x7FFFFFFFu;
  unsigned char* s = *p;
  int extra;
  unsigned char lead;
  if (v < 0x80) {
    *s++ = static_cast<unsigned char>(v);
    *p = s;
    return static_cast<int>(v);
  } else if (v < 0x800) {
    extra = 1;
    lead = 0xC0;
  } else if (v < 0x10000) {
    extra = 2;
    lead = 0xE0;
  } else if (v < 0x200000) {
    extra = 3;
    lead = 0xF0;
  } else if (v < 0x4000000) {
    extra = 4;
    lead = 0xF8;
  } else {
    extra = 5;
    lead = 0xFC;
  }
  *s++ = static_cast<unsigned char>(lead | (v >> (6 * extra)));
  for (int i = extra - 1; i >= 0; --i) {
    *s++ = static_cast<unsigned char>(0x80 | ((v >> (6 * i)) & 0x3F));
  }
  *p = s;
  return static_cast<int>(v);
}

int CUtils::ConvertUTF8ToISO88591(const char* src, char* dst) {
  if (!is_utf8_byte_stream(src)) {
    std::strcpy(dst, src);
    return 0;
  }
  int replaced = 0;
  unsigned char* in = reinterpret_cast<unsigned char*>(const_cast<char*>(src));
  char* out = dst;
  for (int c; (c = utf8_getc(&in)) != -1;) {
    if (c >= 0 && c <= 0xFF) {
      *out++ = static_cast<char>(c);
    } else {
      *out++ = ' ';
      ++replaced;
    }
  }
  *out = '\0';
  return replaced;
}
