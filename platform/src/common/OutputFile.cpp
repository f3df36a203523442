/*
 * Implements OutputFile. create makes a hidden temporary file beside the target, writers fill it,
 * and finish sets the mode, syncs, closes and renames it onto the target. The destructor removes
 * any temporary file that was never committed.
 */
#include "common/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <vector>

namespace vesk {

mode_t fileCreationMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // A position of 0 in rfind means the line starts with "Umask:".
    if (line.rfind("Umask:", 0) != 0) continue;
    const std::string value = line.substr(6);
    char* end = nullptr;
    // strtoul skips the tab, so a line "Umask:\t0022" yields 022.
    const unsigned long mask = std::strtoul(value.c_str(), &end, 8);
    if (end != value.c_str() && mask <= 0777) return static_cast<mode_t>(mask);
    break;
  }
  return 022;
}

std::optional<OutputFile> OutputFile::create(const std::string& target) {
  // A trailing slash names a folder, not a file.
  if (target.empty() || target.back() == '/') return std::nullopt;
  const size_t slash = target.rfind('/');
  // "/out.pdf" gives folder "/", "a/b.pdf" gives "a", and "b.pdf" gives ".", so "a/b.pdf" uses the
  // pattern "a/.b.pdf.XXXXXX".
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = folder + "/." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp opens with O_EXCL and mode 0600: nobody else can have or read the file meanwhile.
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return OutputFile(target, std::string(name.data()), fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : m_target(std::move(other.m_target)),
      m_temp(std::move(other.m_temp)),
      m_fd(other.m_fd),
      m_committed(other.m_committed) {
  other.m_fd = -1;
  other.m_committed = true;  // the moved-from object removes nothing
}

OutputFile::~OutputFile() {
  closeDescriptor();
  if (!m_committed) ::unlink(m_temp.c_str());
}

void OutputFile::closeDescriptor() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool OutputFile::commit() { return finish(true); }
bool OutputFile::commitNew() { return finish(false); }

bool OutputFile::finish(bool replace) {
  // A second commit returns false.
  if (m_committed) return false;
  // With umask 022 the mode is 0644.
  const mode_t mode = 0666 & ~fileCreationMask();
  // The file is reopened by name when a writer has already closed the descriptor.
  const int fd = m_fd >= 0 ? m_fd : ::open(m_temp.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  if (fd != m_fd) ::close(fd);
  if (!ok) return false;
  closeDescriptor();
  // RENAME_NOREPLACE fails when the target exists. On any failure m_committed stays false, so the
  // destructor removes the temporary file.
  if (replace ? ::rename(m_temp.c_str(), m_target.c_str()) != 0
              : ::renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE) != 0)
    return false;
  m_committed = true;
  return true;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace vesk
