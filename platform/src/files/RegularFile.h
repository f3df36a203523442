#ifndef VESK_FILES_REGULARFILE_H
#define VESK_FILES_REGULARFILE_H

// Files that a caller names are read only when they are regular files. The name is opened without
// blocking (open() of a FIFO without a writer waits for one, and so does the first read of some
// devices), the descriptor is examined (a name examined before the open could be swapped for a
// FIFO meanwhile), and only a regular file is kept, set back to blocking reads. Every family reads
// documents, signatures, messages, certificates and key files through these functions, and so do
// the folder readers for each file they list.

#include "common/UniqueFd.h"
#include "files/FdIo.h"
#include "files/UnpinnedOpen.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace vesk {

// A descriptor of the regular file at `path` opened with `flags` (O_RDONLY, or O_WRONLY with
// O_CREAT and `mode`, ...), with its status in *status when given; none when the name is empty,
// the file cannot be opened, or is a FIFO, a device, a socket or a folder (errno is EINVAL for
// those). The open does not block and the descriptor is set back to blocking once examined.
// A name the calling thread has pinned (files/FileVersions.h) opens for reading as the pinned
// version, whatever file the name leads to now.
UniqueFd openRegular(const char* path, int flags, mode_t mode = 0, struct stat* status = nullptr);

// A descriptor for reading the regular file at `path`, with its status in *status when given;
// none when the name is empty, the file cannot be opened, or is a FIFO, a device, a socket or a
// folder (errno is EINVAL for those).
UniqueFd openRegularFile(const char* path, struct stat* status = nullptr);
inline UniqueFd openRegularFile(const std::string& path, struct stat* status = nullptr) {
  return openRegularFile(path.c_str(), status);
}

using RegularStream = std::unique_ptr<FILE, int (*)(FILE*)>;
// The same file as a stream for reading, for readers that take a FILE.
RegularStream openRegularStream(const char* path, struct stat* status = nullptr);

// The whole of a regular file of at most `limit` bytes (a std::string or a byte vector), with its
// status in *status when given; nothing otherwise. A file that grows while it is read is taken at
// the size it had when it was opened.
template <typename Bytes>
std::optional<Bytes> readRegularFile(const std::string& path, std::uint64_t limit,
                                     struct stat* status = nullptr) {
  struct stat st {};
  const UniqueFd fd = openRegularFile(path, &st);
  if (!fd.valid() || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return std::nullopt;
  Bytes bytes(static_cast<std::size_t>(st.st_size), 0);
  if (!preadAll(fd.get(), bytes.data(), bytes.size(), 0)) return std::nullopt;
  if (status) *status = st;
  return bytes;
}

}  // namespace vesk

#endif
