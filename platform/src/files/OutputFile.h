#ifndef VESK_FILES_OUTPUTFILE_H
#define VESK_FILES_OUTPUTFILE_H

// Outputs that appear whole or not at all. The bytes go to a new file in the output's folder;
// commit() gives it its final mode and puts it in the output's place in one step. Until then the
// output, when it exists, is untouched.
//
// Where the file system makes them (O_TMPFILE), the new file has no name until it is committed: a
// process killed while writing leaves nothing behind, and the name of the output may be as long
// as the file system allows. The committed file is linked in under the output's name when there
// is no output yet; when there is one, it is linked in under a short temporary name and renamed
// over the output, so only a kill between those two calls leaves a file behind: the complete
// output, under that temporary name. Where the file system makes no unnamed files, the new file
// gets such a name from the start and a killed process leaves it behind, as far as it was written.
// Every temporary name is ".vesk.partial-" and six random characters (kTemporaryPrefix).
//
// An output that exists must be a regular file (writableOutput). Opening a FIFO for writing waits
// for a reader, and renaming over a device node would put a file where the device was (for a
// process allowed to write the folder, as root is in /dev): neither is an output to replace.

#include "common/UniqueFd.h"

#include <sys/types.h>

#include <optional>
#include <string>

namespace vesk {

// The start of every temporary name in an output's folder: files of that name that no process
// is writing are left over from one that was killed and may be removed.
inline constexpr char kTemporaryPrefix[] = ".vesk.partial-";

// The process's file-creation mask, read from /proc/self/status: setting and restoring the mask to
// read it would briefly give other threads' new files the wrong mode. 022 when it cannot be read.
mode_t fileCreationMask();

// Whether the file a caller names may be written as an output: it does not exist yet, or it is a
// regular file (a symbolic link counts as the file it leads to; one that leads nowhere as a file
// that does not exist). A FIFO, a device, a socket or a folder is no output. The name is examined
// without opening it, so nothing waits.
bool writableOutput(const std::string& target);

// A descriptor for appending to the regular file `path`, which is made with `mode` when it does
// not exist; none when it cannot be opened or is no output (writableOutput), errno EINVAL then.
// For logs, which grow in place rather than being replaced.
UniqueFd openAppendOutput(const char* path, mode_t mode);

class OutputFile {
 public:
  // Who may read the committed output: everyone the file-creation mask allows (mode 0666 less the
  // mask), its owner alone (0600), or whom the mode the caller gives fd() allows (0600 until then).
  enum class Access { Shared, OwnerOnly, AsSet };

  // The new file beside `target`; nothing when the folder does not exist or is not writable, or
  // when `target` is no output (writableOutput).
  static std::optional<OutputFile> create(const std::string& target, Access access = Access::Shared);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

  // The new file's descriptor, open for reading and writing until the file is committed.
  int fd() const { return m_fd.get(); }
  // A name that opens the new file, for writers that open their output by name themselves:
  // "/proc/self/fd/<fd>" for an unnamed file, else its temporary name. Valid until commit.
  const std::string& path() const { return m_path; }
  // Whether the new file has no name until it is committed.
  bool unnamed() const { return m_temp.empty(); }

  // Flushes the file, gives it its mode (see Access) and puts it in the output's place. False when
  // any step fails, or when the output has become no output meanwhile; the output is untouched then.
  bool commit();
  // The same, but never over an existing output: false when the output exists by then.
  bool commitNew();
  // commit() for a writer that read files pinned for its call (files/FileVersions.h): VESK_OK;
  // VESK_E_CHANGED, with nothing written, when one of them changed while it was read or another
  // writer replaced the output this call holds for writing; `failure` when the commit fails
  // otherwise.
  int commitOr(int failure);
  // The same with commitNew().
  int commitNewOr(int failure);
  // Whether the last commit failed because the output this call holds for writing was replaced
  // by another writer (files/FileVersions.h, beforeReplacing).
  bool replacedMeanwhile() const { return m_replacedMeanwhile; }

 private:
  OutputFile(UniqueFd folder, std::string name, std::string temp, std::string path, UniqueFd fd,
             Access access)
      : m_folder(std::move(folder)),
        m_name(std::move(name)),
        m_temp(std::move(temp)),
        m_path(std::move(path)),
        m_fd(std::move(fd)),
        m_access(access) {}
  bool finish(bool replace);
  bool linkUnnamed(bool replace);

  UniqueFd m_folder;   // the output's folder (O_PATH)
  std::string m_name;  // the output's name in it
  std::string m_temp;  // the temporary name in it; empty for an unnamed file
  std::string m_path;
  UniqueFd m_fd;
  Access m_access = Access::Shared;
  bool m_committed = false;
  bool m_replacedMeanwhile = false;  // the entry a pin holds for writing names another file now
};

// Whether two names name the same existing file (same device and inode).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace vesk

#endif
