/*
 * Loops over write, pwrite, pread and read until the whole count is moved, calling again on EINTR;
 * a transfer that fails or moves nothing stops the loop.
 */
#include "files/FdIo.h"

#include <unistd.h>

#include <cerrno>

namespace vesk {

bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that moves no bytes counts as failure, so the loop cannot spin.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool pwriteAll(int fd, const void* data, std::size_t size, std::int64_t offset) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t done = 0; done < size;) {
    // The offset advances by done, so a partial pwrite continues where it stopped.
    const ssize_t n =
        ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t preadUpTo(int fd, void* data, std::size_t size, std::int64_t offset) {
  auto* bytes = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    // End of file and an error both end the loop; the caller sees only the shorter count.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

ssize_t readSome(int fd, void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace vesk
