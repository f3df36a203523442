#ifndef VESK_FILES_UNPINNEDOPEN_H
#define VESK_FILES_UNPINNEDOPEN_H

// The open beneath every reader of a named file (files/RegularFile.h) and beneath the pins
// themselves (files/FileVersions.h), which must see the name as it is now.

#include "common/UniqueFd.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace vesk {

// A descriptor of the regular file the name `path` leads to now, pinned or not, opened with
// `flags` (O_RDONLY, or O_WRONLY with O_CREAT and `mode`, ...), with its status in *status when
// given; none when the name is empty, the file cannot be opened, or is a FIFO, a device, a socket
// or a folder (errno is EINVAL for those). The open does not block and the descriptor is set back
// to blocking once examined.
UniqueFd openRegularUnpinned(const char* path, int flags, mode_t mode = 0, struct stat* status = nullptr);

}  // namespace vesk

#endif
