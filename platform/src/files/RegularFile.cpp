#include "files/RegularFile.h"

#include "files/FileVersions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vesk {

UniqueFd openRegular(const char* path, int flags, mode_t mode, struct stat* status) {
  if ((flags & O_ACCMODE) == O_RDONLY && !(flags & (O_CREAT | O_TRUNC)) && pinsAvailable()) {
    UniqueFd pinned;
    if (openPinnedVersion(path, &pinned)) {
      struct stat st {};
      if (pinned.valid() && ::fstat(pinned.get(), &st) != 0) return UniqueFd();
      if (pinned.valid() && status) *status = st;
      return pinned;
    }
  }
  return openRegularUnpinned(path, flags, mode, status);
}

UniqueFd openRegularUnpinned(const char* path, int flags, mode_t mode, struct stat* status) {
  if (!path || !*path) {
    errno = ENOENT;
    return UniqueFd();
  }
  // O_NOCTTY: a terminal named by mistake must not become the process's controlling terminal.
  UniqueFd fd(::open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode));
  if (!fd.valid()) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return UniqueFd();
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return UniqueFd();
  }
  const int current = ::fcntl(fd.get(), F_GETFL);
  if (current < 0 || ::fcntl(fd.get(), F_SETFL, current & ~O_NONBLOCK) != 0) return UniqueFd();
  if (status) *status = st;
  return fd;
}

UniqueFd openRegularFile(const char* path, struct stat* status) {
  return openRegular(path, O_RDONLY, 0, status);
}

RegularStream openRegularStream(const char* path, struct stat* status) {
  UniqueFd fd = openRegularFile(path, status);
  if (!fd.valid()) return RegularStream(nullptr, std::fclose);
  FILE* stream = ::fdopen(fd.get(), "rb");
  if (stream) fd.release();
  return RegularStream(stream, std::fclose);
}

}  // namespace vesk
