#include "foundation/ReplaceFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veskapi::detail {

namespace {

constexpr char kTemporaryPrefix[] = ".vesk.partial-";
constexpr int kNameAttempts = 100;

// A name that is most likely not taken in the folder: the prefix and six characters of
// [A-Za-z0-9], as mkstemp makes them.
std::string temporaryName() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<std::uint64_t> counter{0};
  unsigned char random[6];
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // Without entropy the names only need to differ: the clock, the process and a counter.
    std::uint64_t mix =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    for (unsigned char& byte : random) {
      byte = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ull + 1442695040888963407ull;
      mix ^= mix >> 29;
    }
  }
  std::string name = kTemporaryPrefix;
  for (const unsigned char byte : random) name.push_back(kLetters[byte % (sizeof kLetters - 1)]);
  return name;
}

// The rule of writableTarget for `name` in the folder `folder` (or AT_FDCWD).
bool writableAt(int folder, const char* name) {
  struct stat st;
  if (::fstatat(folder, name, &st, 0) == 0) return S_ISREG(st.st_mode);
  return errno == ENOENT;
}

}  // namespace

bool writableTarget(const std::string& target) {
  return !target.empty() && writableAt(AT_FDCWD, target.c_str());
}

bool writableTarget(const wxString& target) {
  // File names are UTF-8 on the systems this library runs on, whatever the process locale.
  const wxScopedCharBuffer name = target.utf8_str();
  return writableTarget(std::string(name.data(), name.length()));
}

std::unique_ptr<PendingFile> PendingFile::create(const std::string& target, mode_t mode) {
  if (target.empty() || target.back() == '/' || !writableTarget(target)) return nullptr;
  const std::string::size_type slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  std::unique_ptr<PendingFile> file(new PendingFile);
  file->m_name = slash == std::string::npos ? target : target.substr(slash + 1);
  file->m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (file->m_folder < 0) return nullptr;

  file->m_fd = ::openat(file->m_folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (file->m_fd >= 0) {
    // Linking it in takes this name (by descriptor alone it takes a capability): it must work.
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", file->m_fd);
    struct stat direct {
    }, named{};
    if (::fstat(file->m_fd, &direct) == 0 && ::stat(proc, &named) == 0 && direct.st_dev == named.st_dev &&
        direct.st_ino == named.st_ino) {
      file->m_proc = proc;
      return file;
    }
    ::close(file->m_fd);
    file->m_fd = -1;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return nullptr;  // not writable, or full: a named file would fail as well
  }

  // No unnamed files here: a named one, made exclusively.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = temporaryName();
    file->m_fd = ::openat(file->m_folder, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (file->m_fd >= 0) {
      file->m_temp = std::move(temp);
      return file;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

PendingFile::~PendingFile() {
  if (m_fd >= 0) ::close(m_fd);
  if (!m_committed && !m_temp.empty()) ::unlinkat(m_folder, m_temp.c_str(), 0);
  if (m_folder >= 0) ::close(m_folder);
}

bool PendingFile::commit() {
  if (m_committed || m_fd < 0 || ::fsync(m_fd) != 0) return false;
  // Examined again: the target's name may have been given to a FIFO or a device since create().
  if (!writableAt(m_folder, m_name.c_str())) return false;
  if (m_temp.empty() ? !linkUnnamed() : ::renameat(m_folder, m_temp.c_str(), m_folder, m_name.c_str()) != 0)
    return false;
  m_committed = true;
  ::close(m_fd);  // flushed already: nothing is left to fail
  m_fd = -1;
  return true;
}

bool PendingFile::linkUnnamed() {
  // A link never replaces a name: a new target appears in one step.
  if (::linkat(AT_FDCWD, m_proc.c_str(), m_folder, m_name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) return false;
  // The target exists: the file takes a temporary name first and is renamed over the target.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string temp = temporaryName();
    if (::linkat(AT_FDCWD, m_proc.c_str(), m_folder, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (::renameat(m_folder, temp.c_str(), m_folder, m_name.c_str()) == 0) return true;
    ::unlinkat(m_folder, temp.c_str(), 0);
    return false;
  }
  return false;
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

  // A shared new file gets 0666 less the umask from its creation; an existing file's permissions
  // are copied once the bytes are in. An owner-only file is never readable by others, not even
  // while it is being written.
  const bool ownerOnly = access == FileAccess::OwnerOnly;
  const std::unique_ptr<PendingFile> out = PendingFile::create(target, ownerOnly || exists ? 0600 : 0666);
  if (!out) return false;
  bool ok = writeFully(out->fd(), data, size);
  if (ok && ownerOnly) ok = ::fchmod(out->fd(), 0600) == 0;  // the umask may have taken more than 0600
  if (ok && !ownerOnly && exists) ok = ::fchmod(out->fd(), existing.st_mode & 0777) == 0;
  return ok && out->commit();
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace veskapi::detail
