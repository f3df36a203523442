#ifndef VESKAPI_FOUNDATION_READFILE_H
#define VESKAPI_FOUNDATION_READFILE_H

// Reading files that a client names: only regular files, opened so that a FIFO or a device named
// by mistake cannot stall the caller.

#include <cstddef>

namespace veskapi::detail {

// Reads exactly `size` bytes from `fd` into `data`, resuming after interrupted reads. False on a
// read error, and when the file ends first (it shrank while it was read).
bool readFully(int fd, unsigned char* data, size_t size);

// Opens `name` (UTF-8) for reading without blocking; -1 when it cannot be opened or is no
// regular file. `size` receives its size. The caller closes the descriptor.
int openRegularFile(const char* name, unsigned long long* size);

}  // namespace veskapi::detail

#endif
