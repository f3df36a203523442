// The PDF signature readers of vesk/pdf.h, until the PDF family is built on its PDF library: no
// document can be read, and every caller sees an unreadable signature.

#include <vesk/pdf.h>

extern "C" {

int GetSignaturePKCS7(const char*, int, unsigned char*, int64_t*) { return VESK_E_INTERNAL; }

int GetSignaturePKCS1(const char*, int, unsigned char*, int64_t*) { return VESK_E_INTERNAL; }

int GetSignaturePKCS1Cert(const char*, int, int, unsigned char*, int64_t*) { return VESK_E_INTERNAL; }

}  // extern "C"
