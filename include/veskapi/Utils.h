#ifndef VESKAPI_UTILS_H
#define VESKAPI_UTILS_H

#include <veskapi/Export.h>

// Byte-string helpers for UTF-8 (the six-byte form of RFC 2279) and ISO-8859-1.
class VESKAPI_EXPORT CUtils {
 public:
  // Whether `s` is well-formed UTF-8 by structure. Overlong forms, surrogates and values above
  // U+10FFFF pass; a null pointer does not.
  static bool is_utf8_byte_stream(const char* s);

  // The next character at *p, advancing *p. -1 at the NUL; 128 for a malformed sequence, with *p
  // left on the byte that broke it so that it is read again as the start of the next character.
  static int utf8_getc(unsigned char** p);

  // Writes the UTF-8 bytes of `c` (bit 31 cleared) at *p and advances *p; no terminator. The
  // caller provides room for six bytes. Returns the code point written.
  static int utf8_putc(int c, unsigned char** p);

  // Writes `src` as ISO-8859-1 into `dst` and returns how many characters became a blank. Input
  // that is not UTF-8 is copied unchanged. `dst` must hold strlen(src) + 1 bytes.
  static int ConvertUTF8ToISO88591(const char* src, char* dst);
};

#endif
