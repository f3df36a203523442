/*
 * Holds one descriptor of a regular file opened by path, with its size taken at open. read()
 * succeeds only for a whole range inside that size. readAt() returns however many bytes it got.
 */
#include "tiff/TiffFile.h"

#include "files/FdIo.h"
#include "files/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::tiff {

TiffFile::TiffFile(const char* path) : m_path(path ? path : "") {
  if (m_path.empty()) return;
  struct stat st {};
  UniqueFd fd = openRegularFile(m_path, &st);
  // A failed open or a negative size leaves ok() false and the size 0, so any nonempty read fails.
  if (!fd.valid() || st.st_size < 0) return;
  m_fd = std::move(fd);
  m_size = static_cast<std::uint64_t>(st.st_size);
}

TiffFile::~TiffFile() = default;

std::size_t TiffFile::readAt(std::uint64_t offset, void* out, std::size_t length) const {
  if (!m_fd.valid() || offset >= m_size) return 0;
  // Example: with size 100, offset 90 and length 20, only 10 bytes are asked for.
  if (length > m_size - offset) length = static_cast<std::size_t>(m_size - offset);
  return preadUpTo(m_fd.get(), out, length, static_cast<std::int64_t>(offset));
}

bool TiffFile::read(std::uint64_t offset, void* out, std::size_t length) const {
  if (!contains(offset, length)) return false;
  return readAt(offset, out, length) == length;
}

}  // namespace vesk::tiff
