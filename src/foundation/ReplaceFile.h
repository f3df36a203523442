#ifndef VESKAPI_FOUNDATION_REPLACEFILE_H
#define VESKAPI_FOUNDATION_REPLACEFILE_H

// Files that the library writes on a client's request appear whole or not at all: the bytes go to
// a new file beside the target, which replaces the target only once complete.

#include <wx/string.h>

#include <cstddef>
#include <string>

namespace veskapi::detail {

// Who may read the written file.
enum class FileAccess {
  // A new file gets 0666 less the umask; a replaced file keeps its permissions.
  Shared,
  // 0600 from the first byte on, also when the replaced file allowed more (decrypted data).
  OwnerOnly,
};

// Writes `size` bytes to `file` (a UTF-8 name). A symbolic link is written through to the file
// it names; a device or a pipe is written straight. Otherwise the bytes go to a temporary file
// in the target's folder, are flushed to disk and the temporary file is renamed over the target.
// False on any failure, with the target as it was and no temporary file left behind.
bool replaceFile(const wxString& file, const char* data, size_t size, FileAccess access);

// Whether two names (UTF-8) name the same existing file (same device and inode).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace veskapi::detail

#endif
