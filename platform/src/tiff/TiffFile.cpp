#include "tiff/TiffFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vesk::tiff {

TiffFile::TiffFile(const char* path) : m_path(path ? path : "") {
  if (m_path.empty()) return;
  UniqueFd fd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return;
  m_fd = std::move(fd);
  m_size = static_cast<std::uint64_t>(st.st_size);
}

TiffFile::~TiffFile() = default;

std::size_t TiffFile::readAt(std::uint64_t offset, void* out, std::size_t length) const {
  if (!m_fd.valid() || offset >= m_size) return 0;
  if (length > m_size - offset) length = static_cast<std::size_t>(m_size - offset);
  std::size_t done = 0;
  auto* bytes = static_cast<unsigned char*>(out);
  while (done < length) {
    const ssize_t got = ::pread(m_fd.get(), bytes + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool TiffFile::read(std::uint64_t offset, void* out, std::size_t length) const {
  if (!contains(offset, length)) return false;
  return readAt(offset, out, length) == length;
}

}  // namespace vesk::tiff
