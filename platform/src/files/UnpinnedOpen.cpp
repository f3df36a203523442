#include "files/UnpinnedOpen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vesk {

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

}  // namespace vesk
