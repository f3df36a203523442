#include "foundation/ReplaceFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veskapi::detail {

namespace {

bool writeAll(int fd, const char* data, size_t len) {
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

}  // namespace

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
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device or a pipe (/dev/stdout, a FIFO) holds no document to keep: write straight into it.
    const int out = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) return false;
    bool written = writeAll(out, data, size);
    if (::close(out) != 0) written = false;
    return written;
  }

  const std::string::size_type slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  // Short enough that the temporary name stays within the file system's name limit.
  const std::string base = (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 64);

  // A shared new file gets 0666 less the umask from open(); an existing file's permissions are
  // copied once the bytes are in. An owner-only file is never readable by others, not even while
  // it is being written.
  const bool ownerOnly = access == FileAccess::OwnerOnly;
  const mode_t createMode = ownerOnly || exists ? 0600 : 0666;
  static std::atomic<std::uint64_t> counter{0};
  std::mt19937_64 rng(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(::getpid()) << 40) ^ counter.fetch_add(1));
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                  static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
    temp = dir + "." + base + suffix;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  bool ok = writeAll(fd, data, size);
  if (ok && ownerOnly) ok = ::fchmod(fd, 0600) == 0;  // the umask may have taken more than 0600
  if (ok && !ownerOnly && exists) ok = ::fchmod(fd, existing.st_mode & 0777) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace veskapi::detail
