#ifndef VESK_PDFSIGNATURES_PDFTEXT_H
#define VESK_PDFSIGNATURES_PDFTEXT_H

// PDF text strings (PDFDocEncoding, UTF-16BE or UTF-8 behind their byte-order marks) turned into
// ISO-8859-1, the form in which the library reads signature dictionary texts.

#include <cstddef>
#include <string>

namespace vesk::pdf {

// The bytes of a PDF text string, in whichever of the three encodings its beginning names, as
// ISO-8859-1 (well-formed UTF-8 without its mark, as some signers write it, is read as UTF-8); characters
// that ISO-8859-1 lacks, and malformed sequences, become '?'.
std::string textToLatin1(const unsigned char* bytes, size_t size);

// UTF-16BE code units (no byte-order mark expected, but one is skipped) as ISO-8859-1.
std::string utf16beToLatin1(const unsigned char* bytes, size_t size);

}  // namespace vesk::pdf

#endif
