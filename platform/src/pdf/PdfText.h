#ifndef VESK_PDFSIGNATURES_PDFTEXT_H
#define VESK_PDFSIGNATURES_PDFTEXT_H

// PDF text strings decoded as a PDF reader decodes them. The string's first bytes name its
// encoding: FE FF UTF-16BE, EF BB BF UTF-8, and (for textToUtf8 alone) FF FE UTF-16LE, which no
// writer should use but readers accept. A string without a mark is PDFDocEncoding, unless it is
// well-formed UTF-8 with at least one multi-byte sequence, as some signers write it: Latin text in
// PDFDocEncoding almost never has that form by chance.

#include <cstddef>
#include <string>

namespace vesk::pdf {

// The text as well-formed UTF-8. Malformed sequences, unpaired surrogates, an odd byte at the end
// of UTF-16 and the codes PDFDocEncoding leaves undefined become U+FFFD; NUL characters stay.
std::string textToUtf8(const unsigned char* bytes, size_t size);

// The text as ISO-8859-1, one byte per character: what ISO-8859-1 lacks, and what textToUtf8 turns
// into U+FFFD, becomes '?'. A string that begins with FF FE is read as PDFDocEncoding, as this form
// has always read it.
std::string textToLatin1(const unsigned char* bytes, size_t size);

}  // namespace vesk::pdf

#endif
