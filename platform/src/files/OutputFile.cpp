#include "files/OutputFile.h"

#include "files/FileVersions.h"
#include "files/RegularFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>

namespace vesk {
namespace {

constexpr int kNameAttempts = 100;

// A name that is not yet taken in the folder, most likely: the prefix and six characters of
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

// The rule of writableOutput for `name` in the folder `folder` (or AT_FDCWD).
bool writableAt(int folder, const char* name) {
  struct stat st {};
  if (::fstatat(folder, name, &st, 0) == 0) return S_ISREG(st.st_mode);
  return errno == ENOENT;
}

bool sameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "/proc/self/fd/<fd>" when that name opens the file of `fd` (procfs mounted and readable).
std::optional<std::string> procName(int fd) {
  char name[32];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
  struct stat direct {
  }, named{};
  if (::fstat(fd, &direct) != 0 || ::stat(name, &named) != 0 || !sameInode(direct, named))
    return std::nullopt;
  return std::string(name);
}

}  // namespace

mode_t fileCreationMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    const std::string value = line.substr(6);
    char* end = nullptr;
    const unsigned long mask = std::strtoul(value.c_str(), &end, 8);
    if (end != value.c_str() && mask <= 0777) return static_cast<mode_t>(mask);
    break;
  }
  return 022;
}

bool writableOutput(const std::string& target) {
  return !target.empty() && writableAt(AT_FDCWD, target.c_str());
}

UniqueFd openAppendOutput(const char* path, mode_t mode) {
  if (path && *path && !writableOutput(path)) {
    errno = EINVAL;
    return UniqueFd();
  }
  // The name may have become a FIFO since it was examined: opened without blocking, that open
  // fails (no reader) or returns at once, and the descriptor is examined again.
  return openRegular(path, O_WRONLY | O_CREAT | O_APPEND, mode);
}

std::optional<OutputFile> OutputFile::create(const std::string& target, Access access) {
  if (target.empty() || target.back() == '/') return std::nullopt;
  if (!writableOutput(target)) return std::nullopt;
  const size_t slash = target.rfind('/');
  const std::string folderName = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  UniqueFd folder(::open(folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::nullopt;

  // Mode 0600 until commit: nobody else can open the file meanwhile, by any name.
  UniqueFd unnamed(::openat(folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (unnamed.valid()) {
    if (std::optional<std::string> path = procName(unnamed.get()))
      return OutputFile(std::move(folder), std::move(name), std::string(), std::move(*path),
                        std::move(unnamed), access);
    unnamed.reset();  // linking it in later needs that name: a named file instead
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    // The folder is not writable, or the file system is full: a named file would fail as well.
    return std::nullopt;
  }

  // No unnamed files here (or the kernel does not know the flag): a named one, made exclusively.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = temporaryName();
    UniqueFd fd(::openat(folder.get(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.valid()) {
      std::string path = folderName + "/" + temp;
      return OutputFile(std::move(folder), std::move(name), std::move(temp), std::move(path), std::move(fd),
                        access);
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : m_folder(std::move(other.m_folder)),
      m_name(std::move(other.m_name)),
      m_temp(std::move(other.m_temp)),
      m_path(std::move(other.m_path)),
      m_fd(std::move(other.m_fd)),
      m_access(other.m_access),
      m_committed(other.m_committed),
      m_replacedMeanwhile(other.m_replacedMeanwhile) {
  other.m_committed = true;  // the moved-from object removes nothing
}

OutputFile::~OutputFile() {
  m_fd.reset();
  if (!m_committed && !m_temp.empty() && m_folder.valid()) ::unlinkat(m_folder.get(), m_temp.c_str(), 0);
}

bool OutputFile::commit() { return finish(true); }
bool OutputFile::commitNew() { return finish(false); }

int OutputFile::commitOr(int failure) {
  if (const int code = inputsChanged()) return code;
  if (commit()) return VESK_OK;
  return m_replacedMeanwhile ? VESK_E_CHANGED : failure;
}

int OutputFile::commitNewOr(int failure) {
  if (const int code = inputsChanged()) return code;
  if (commitNew()) return VESK_OK;
  return m_replacedMeanwhile ? VESK_E_CHANGED : failure;
}

bool OutputFile::finish(bool replace) {
  if (m_committed || !m_fd.valid()) return false;
  if (m_access != Access::AsSet) {
    const mode_t mode = m_access == Access::OwnerOnly ? 0600 : 0666 & ~fileCreationMask();
    if (::fchmod(m_fd.get(), mode) != 0) return false;
  }
  if (::fsync(m_fd.get()) != 0) return false;
  // Examined again: the output's name may have been given to a FIFO or a device since create().
  if (!writableAt(m_folder.get(), m_name.c_str())) return false;
  // A call that writes over the file it read holds that file for writing (files/FileVersions.h):
  // its output replaces only the file it holds, and takes the hold over.
  if (pinsAvailable() && !beforeReplacing(m_folder.get(), m_name.c_str(), m_fd.get())) {
    m_replacedMeanwhile = true;
    return false;
  }
  if (m_temp.empty()) {
    if (!linkUnnamed(replace)) return false;
  } else if (replace ? ::renameat(m_folder.get(), m_temp.c_str(), m_folder.get(), m_name.c_str()) != 0
                     : ::renameat2(m_folder.get(), m_temp.c_str(), m_folder.get(), m_name.c_str(),
                                   RENAME_NOREPLACE) != 0) {
    return false;
  }
  if (pinsAvailable()) afterReplacing(m_folder.get(), m_name.c_str(), m_fd.get());
  m_fd.reset();
  m_committed = true;
  return true;
}

bool OutputFile::linkUnnamed(bool replace) {
  // Linking an unnamed file by its descriptor (AT_EMPTY_PATH) takes a capability; through its
  // /proc name it does not. A link never replaces a name: a new output appears in one step.
  if (::linkat(AT_FDCWD, m_path.c_str(), m_folder.get(), m_name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST || !replace) return false;
  // The output exists: the file takes a temporary name first and is renamed over the output.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string temp = temporaryName();
    if (::linkat(AT_FDCWD, m_path.c_str(), m_folder.get(), temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (::renameat(m_folder.get(), temp.c_str(), m_folder.get(), m_name.c_str()) == 0) return true;
    const int error = errno;
    ::unlinkat(m_folder.get(), temp.c_str(), 0);
    errno = error;
    return false;
  }
  return false;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace vesk
