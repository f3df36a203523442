#include "foundation/ReplaceFile.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace veskapi::detail {

bool writableTarget(const std::string& target) { return FILE_IsOutput(target.c_str()) == 1; }

bool writableTarget(const wxString& target) {
  // File names are UTF-8 on the systems this library runs on, whatever the process locale.
  const wxScopedCharBuffer name = target.utf8_str();
  return writableTarget(std::string(name.data(), name.length()));
}

std::unique_ptr<PendingFile> PendingFile::create(const std::string& target, Mode mode) {
  vesk_output* output = nullptr;
  int fd = -1;
  if (FILE_CreateOutput(target.c_str(), static_cast<int>(mode), &output, &fd) != VESK_OK) return nullptr;
  return std::unique_ptr<PendingFile>(new PendingFile(output, fd));
}

PendingFile::~PendingFile() { FILE_DiscardOutput(m_output); }

bool PendingFile::commit() {
  if (!m_output) return false;
  vesk_output* const output = m_output;
  m_output = nullptr;
  m_fd = -1;
  return FILE_CommitOutput(output) == VESK_OK;
}

bool writeFully(int fd, const char* data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool replaceFile(const wxString& file, const char* data, size_t size, FileAccess access) {
  // File names are UTF-8 on the systems this library runs on, whatever the process locale.
  const wxScopedCharBuffer name = file.utf8_str();
  if (name.length() == 0) return false;
  std::string target(name.data(), name.length());

  // Write through a symbolic link to the file it names, as truncating the file would.
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  struct stat existing;
  const bool exists = ::stat(target.c_str(), &existing) == 0;

  // A shared new file gets 0666 less the umask, a replaced one the permissions the old file had.
  // Every file is 0600 while it is being written.
  const bool ownerOnly = access == FileAccess::OwnerOnly;
  const bool keepMode = !ownerOnly && exists;
  const std::unique_ptr<PendingFile> out =
      PendingFile::create(target, ownerOnly  ? PendingFile::Mode::OwnerOnly
                                  : keepMode ? PendingFile::Mode::AsSet
                                             : PendingFile::Mode::Shared);
  if (!out) return false;
  bool ok = writeFully(out->fd(), data, size);
  if (ok && keepMode) ok = ::fchmod(out->fd(), existing.st_mode & 0777) == 0;
  return ok && out->commit();
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace veskapi::detail
