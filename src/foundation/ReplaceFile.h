#ifndef VESKAPI_FOUNDATION_REPLACEFILE_H
#define VESKAPI_FOUNDATION_REPLACEFILE_H

// Files that the library writes on a client's request appear whole or not at all: the bytes go to
// a new file in the target's folder, which takes the target's place only once complete. The
// platform's writer does it (vesk/outputfile.h), the one that writes the platform's own outputs:
// an unnamed file (O_TMPFILE) linked in under the target's name, or renamed over the target from a
// short temporary name (".vesk.partial-" and six characters), so that a process killed while
// writing leaves nothing behind but for the instant between that link and rename, and a target's
// name may be as long as the file system allows. Where the file system makes no unnamed files,
// the new file has the temporary name from the start.
//
// A target that exists must be a regular file (writableTarget): opening a FIFO for writing waits
// for a reader, and renaming over a device node would put a file where the device was (for a
// process allowed to write the folder, as root is in /dev).

#include <vesk/outputfile.h>

#include <wx/string.h>

#include <cstddef>
#include <memory>
#include <string>

namespace veskapi::detail {

// Whether the file a client names (UTF-8) may be written: it does not exist yet, or it is a
// regular file (a symbolic link counts as the file it leads to; one that leads nowhere as a file
// that does not exist). A FIFO, a device, a socket or a folder is a file that cannot be written.
// The name is examined without opening it, so nothing waits.
bool writableTarget(const std::string& target);
bool writableTarget(const wxString& target);

// Who may read the written file.
enum class FileAccess {
  // A new file gets 0666 less the umask; a replaced file keeps its permissions.
  Shared,
  // 0600 from the first byte on, also when the replaced file allowed more (decrypted data).
  OwnerOnly,
};

// A new file in the folder of `target` (a UTF-8 name) that takes the target's place on commit.
// It is removed, or never named, when it is not committed.
class PendingFile {
 public:
  // The mode the committed file gets: 0666 less the umask, 0600, or the one the caller gives fd()
  // with fchmod (0600 until then). The file is 0600 while it is written.
  enum class Mode {
    Shared = VESK_OUTPUT_SHARED,
    OwnerOnly = VESK_OUTPUT_OWNER_ONLY,
    AsSet = VESK_OUTPUT_MODE_SET
  };

  // The new file; null when the folder does not exist or is not writable, or when `target` cannot
  // be written (writableTarget).
  static std::unique_ptr<PendingFile> create(const std::string& target, Mode mode);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Open for writing (and reading) until the commit.
  int fd() const { return m_fd; }
  // Flushes the file and puts it in the target's place; false when any step fails, or when the
  // target has become a file that cannot be written meanwhile, with the target untouched.
  bool commit();

 private:
  PendingFile(vesk_output* output, int fd) : m_output(output), m_fd(fd) {}

  vesk_output* m_output;  // the platform's; null once committed
  int m_fd;
};

// Writes all `size` bytes to `fd`, resuming after interrupted writes; false on a write error.
bool writeFully(int fd, const char* data, size_t size);

// Writes `size` bytes to `file` (a UTF-8 name). A symbolic link is written through to the file
// it names. The bytes go to a PendingFile beside the target, are flushed to disk and take the
// target's place. False on any failure, and at once for a target that cannot be written
// (writableTarget), with the target as it was and no temporary file left behind.
bool replaceFile(const wxString& file, const char* data, size_t size, FileAccess access);

// Whether two names (UTF-8) name the same existing file (same device and inode).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace veskapi::detail

#endif
