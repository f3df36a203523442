#ifndef VESK_COMMON_OUTPUTFILE_H
#define VESK_COMMON_OUTPUTFILE_H

// Outputs that appear whole or not at all. The bytes go to a new file made exclusively in the
// output's folder; commit() gives it its final mode and renames it over the output. Until then
// the output, when it exists, is untouched, and a file never committed is removed.

#include <sys/types.h>

#include <optional>
#include <string>

namespace vesk {

// The process's file-creation mask, read from /proc/self/status: setting and restoring the mask to
// read it would briefly give other threads' new files the wrong mode. 022 when it cannot be read.
mode_t fileCreationMask();

class OutputFile {
 public:
  // The temporary file beside `target`; nothing when the folder does not exist or is not writable.
  static std::optional<OutputFile> create(const std::string& target);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

  // The temporary file's descriptor (open for reading and writing) and name.
  int fd() const { return m_fd; }
  const std::string& path() const { return m_temp; }
  // Closes the descriptor, for writers that open the file by name themselves.
  void closeDescriptor();

  // Flushes the file, gives it mode 0666 less the file-creation mask and renames it over the
  // output. False when any step fails; the
  // output is untouched then.
  bool commit();
  // The same, but never over an existing output: false when the output exists by then.
  bool commitNew();

 private:
  bool finish(bool replace);
  OutputFile(std::string target, std::string temp, int fd)
      : m_target(std::move(target)), m_temp(std::move(temp)), m_fd(fd) {}
  std::string m_target;
  std::string m_temp;
  int m_fd = -1;
  bool m_committed = false;
};

// Whether two names name the same existing file (same device and inode).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace vesk

#endif
