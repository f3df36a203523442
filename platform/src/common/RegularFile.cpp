/*
 * Opens a path for reading only when it names a regular file, and can wrap that descriptor in a
 * binary stdio stream.
 */
#include "common/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vesk {

UniqueFd openRegularFile(const char* path, struct stat* status) {
  // A null or empty path fails with ENOENT, like a missing file.
  if (!path || !*path) {
    errno = ENOENT;
    return UniqueFd();
  }
  // O_NOCTTY: a terminal named by mistake must not become the process's controlling terminal.
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return UniqueFd();
  // Directories, FIFOs and devices are refused with EINVAL.
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return UniqueFd();
  }
  // O_NONBLOCK only keeps open from blocking on a FIFO; once the file is known to be regular,
  // reads block again.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return UniqueFd();
  if (status) *status = st;
  return fd;
}

RegularStream openRegularStream(const char* path, struct stat* status) {
  UniqueFd fd = openRegularFile(path, status);
  if (!fd.valid()) return RegularStream(nullptr, std::fclose);
  FILE* stream = ::fdopen(fd.get(), "rb");
  // The stream now closes the descriptor; if fdopen fails, the UniqueFd still closes it.
  if (stream) fd.release();
  return RegularStream(stream, std::fclose);
}

}  // namespace vesk
