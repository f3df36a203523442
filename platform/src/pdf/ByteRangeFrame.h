#ifndef VESK_PDF_BYTERANGEFRAME_H
#define VESK_PDF_BYTERANGEFRAME_H

// Whether a signature's byte ranges frame its own value: the one rule every road that judges a
// PDF signature's integrity keeps (vesk/pdf.h, CheckSignatureByteRange; the library's signature
// items; the completion of a remote signature).
//
// A CMS signature vouches for the bytes its ranges name, not for what a reader makes of the file.
// Ranges that leave out more than the signature's own /Contents leave room for objects no signer
// saw: a wrapping attack moves the signed bytes behind /Contents to the end of the file, names
// them there, and fills the gap with a new page and the cross-reference section the moved
// "startxref" points to, while the CMS still verifies. Ranges elsewhere in the file ([0 10 20 30])
// sign bytes any document shares. So the ranges must be two, the first starting at the file's first
// byte, the gap between them exactly the hex string of /Contents of the signature's own
// dictionary (its delimiters included, or its digits alone, as a few writers leave them), hex
// digits and white space alone inside it, the second range ending inside the file, and the
// dictionary within the signed bytes. Where the second range ends before the end of the file, the
// signature is one over an earlier revision, which later updates may follow.

#include "pdf/SignatureScan.h"

#include <array>
#include <cstdint>

namespace vesk::pdf {

// Whether the ranges [a, a+b) and [c, c+d) are four non-negative integers naming bytes inside a
// file of `fileSize` bytes (64-bit arithmetic, no overflow).
bool rangesInFile(const std::array<int64_t, 4>& r, int64_t fileSize);

// VESK_OK when the byte ranges of `signature`, read from a file of `fileSize` bytes, frame its own
// value; else how they fail: VESK_PDF_E_BYTE_RANGE (no four integers, or bytes outside the file),
// VESK_PDF_E_RANGE_START, VESK_PDF_E_RANGE_VALUE, VESK_PDF_E_RANGE_GAP, VESK_PDF_E_RANGE_DICTIONARY
// (vesk/pdf.h), in that order.
int byteRangeFrame(const SignatureRecord& signature, int64_t fileSize);

}  // namespace vesk::pdf

#endif
