#ifndef VESKAPI_SIGDATA_BYTERANGES_H
#define VESKAPI_SIGDATA_BYTERANGES_H

// The two byte ranges a PDF signature covers: read from their text and digested from the file
// block by block, so that a large document is never held whole. Whether they frame the
// signature's value is the platform's to say (CheckSignatureByteRange of vesk/pdf.h).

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

}  // namespace veskapi::core

#endif
