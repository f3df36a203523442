/*
 * Opens named regular files for reading. A name the calling thread has pinned yields its pinned
 * version; any other name goes to openRegularUnpinned.
 */
#include "files/RegularFile.h"

#include "files/FileVersions.h"

#include <fcntl.h>

namespace vesk {

UniqueFd openRegular(const char* path, int flags, mode_t mode, struct stat* status) {
  // Only a plain read takes the pinned version; a write, create or truncate reaches the file the
  // name leads to now.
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

UniqueFd openRegularFile(const char* path, struct stat* status) {
  return openRegular(path, O_RDONLY, 0, status);
}

RegularStream openRegularStream(const char* path, struct stat* status) {
  UniqueFd fd = openRegularFile(path, status);
  if (!fd.valid()) return RegularStream(nullptr, std::fclose);
  FILE* stream = ::fdopen(fd.get(), "rb");
  // The stream now owns the descriptor; if fdopen fails, fd still closes it.
  if (stream) fd.release();
  return RegularStream(stream, std::fclose);
}

}  // namespace vesk
