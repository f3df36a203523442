#ifndef VESK_TIFF_TIFFFILE_H
#define VESK_TIFF_TIFFFILE_H

// A TIFF file opened for reading: one descriptor, its size taken once, reads at absolute
// offsets. libtiff and the content serialisation both read through it, so they see the same file
// even when the path is replaced meanwhile.

#include "common/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::tiff {

class TiffFile {
 public:
  // Opens `path`; ok() tells whether it is a regular file that could be opened.
  explicit TiffFile(const char* path);
  ~TiffFile();
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  bool ok() const { return m_fd.valid(); }
  const std::string& path() const { return m_path; }
  std::uint64_t size() const { return m_size; }

  // True when [offset, offset + length) lies inside the file (no overflow).
  bool contains(std::uint64_t offset, std::uint64_t length) const {
    return offset <= m_size && length <= m_size - offset;
  }
  // Reads exactly `length` bytes at `offset`; false when the range is outside the file or the
  // read comes up short (the file shrank).
  bool read(std::uint64_t offset, void* out, std::size_t length) const;
  // Bytes read at the current position, for libtiff's stream interface; advances the position.
  std::size_t readAt(std::uint64_t offset, void* out, std::size_t length) const;

 private:
  std::string m_path;
  UniqueFd m_fd;
  std::uint64_t m_size = 0;
};

}  // namespace vesk::tiff

#endif
