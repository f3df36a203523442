#ifndef VESK_SIGNING_TIFFIFDWRITER_H
#define VESK_SIGNING_TIFFIFDWRITER_H

// Writes a TIFF file's first IFD anew with another signature tag value, without libtiff: libtiff
// writes a directory back from what it understood of it (it may retype or drop entries), which
// would change the signed content. Here every other entry is copied as it stands.

#include "tiff/TiffFile.h"

#include <vector>

namespace vesk::tiff {

enum class IfdWriteStatus {
  Ok,
  Damaged,   // no TIFF header, or a first IFD outside the file or with too many entries
  TooLarge,  // the new IFD would lie past what a classic file's 32-bit offsets reach
  Write,     // writing to the descriptor failed
};

// `fd` holds a byte-for-byte copy of `file`. Appends to it, after file.size(), the signature tag
// value `value` and a first IFD made of the old first IFD's entries copied raw (tag, type, count and
// value field unchanged, so out-of-line values and image data keep their places) with the signature
// tag set to `value`, in the file's byte order and form; then points the header at the new IFD. The
// old first IFD stays behind unreferenced.
IfdWriteStatus appendFirstIfd(const TiffFile& file, int fd, const std::vector<unsigned char>& value);

}  // namespace vesk::tiff

#endif
