#ifndef VESKAPI_SIGDATA_BYTERANGES_H
#define VESKAPI_SIGDATA_BYTERANGES_H

// The two byte ranges a PDF signature covers: read from their text, digested from the file
// block by block, so that a large document is never held whole, and the gap they leave.

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>

class IMessageDigest;

namespace veskapi::core {

// "[a b c d]" with four non-negative integers, blanks around them allowed.
bool parseByteRange(const wxString& text, int64_t (&v)[4]);

// Feeds the ranges [v0, v0+v1) and [v2, v2+v3) of the file at `path` (UTF-8) to `digest`. False,
// with the digest left fed partly, when the file cannot be read or a range leaves the file.
bool digestByteRanges(const char* path, const int64_t (&v)[4], IMessageDigest& digest);

// Whether the bytes of the file at `path` (UTF-8) between the ranges, [v0+v1, v2), are exactly
// "<", the hexadecimal digits `digits` followed by `zeros` digits "0", and ">", letter case
// ignored. Only those bytes are read. False when the file no longer has `fileSize` bytes or cannot
// be read.
bool gapHoldsHexString(const char* path, const int64_t (&v)[4], int64_t fileSize, const std::string& digits,
                       size_t zeros);

}  // namespace veskapi::core

#endif
