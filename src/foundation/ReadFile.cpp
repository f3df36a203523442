#include "foundation/ReadFile.h"

#include <vesk/fileversion.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veskapi::detail {

bool readFully(int fd, unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int openRegularFile(const char* name, unsigned long long* size) {
  if (!name || !*name) return -1;
  // A name the calling thread pinned (PinnedFile.h) opens as the pinned version.
  int fd = -1;
  if (FILE_OpenVersion(name, &fd) == 0) {
    // O_NOCTTY: a terminal named by mistake must not become the process's controlling terminal.
    fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  }
  if (fd < 0) return -1;
  struct stat st;
  int flags = -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || (flags = ::fcntl(fd, F_GETFL)) < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  if (size) *size = static_cast<unsigned long long>(st.st_size);
  return fd;
}

RegularFile::~RegularFile() {
  if (m_fd >= 0) ::close(m_fd);
}

int openRegularFile(const wxString& name, unsigned long long* size) {
  // File names are UTF-8 on the systems this library runs on, whatever the process locale.
  return openRegularFile(name.utf8_str().data(), size);
}

}  // namespace veskapi::detail
