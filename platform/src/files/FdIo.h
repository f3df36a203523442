#ifndef VESK_FILES_FDIO_H
#define VESK_FILES_FDIO_H

// Whole reads and writes on a descriptor. A call that a signal interrupts is made again; a call
// that fails or makes no progress ends the transfer.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace vesk {

// Writes all `size` bytes at the descriptor's position.
bool writeAll(int fd, const void* data, std::size_t size);

// Writes all `size` bytes at `offset`; the descriptor's position does not move.
bool pwriteAll(int fd, const void* data, std::size_t size, std::int64_t offset);

// Reads from `offset` until `size` bytes, the end of the file or an error: the count read.
std::size_t preadUpTo(int fd, void* data, std::size_t size, std::int64_t offset);

// Reads exactly `size` bytes from `offset`; false when the file ends before them or a read fails.
inline bool preadAll(int fd, void* data, std::size_t size, std::int64_t offset) {
  return preadUpTo(fd, data, size, offset) == size;
}

// One read at the descriptor's position: the count (0 at the end of the file) or -1.
ssize_t readSome(int fd, void* data, std::size_t size);

}  // namespace vesk

#endif
