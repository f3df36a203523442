// The pins of each thread (files/FileVersions.h), and the C functions of vesk/fileversion.h.
// Built into libveskapi.so.2 alone: a thread has one list of pins, whichever object reads.

#include "files/FileVersions.h"

#include "common/Guard.h"
#include "files/UnpinnedOpen.h"

#include <vesk/fileversion.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vesk {
namespace {

// How often a writer opens the name again because the file it waited for was replaced meanwhile.
// Each time means another writer finished; only a name replaced without end gets this far.
constexpr int kWriterAttempts = 1000;

struct Entry {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Entry& o) const { return device == o.device && inode == o.inode; }
};

struct Pin {
  int id = 0;
  int refs = 1;
  std::string name;
  std::string base;             // the name's last component
  std::optional<Entry> folder;  // the folder holding the name, when it could be examined
  UniqueFd fd;                  // the version; invalid when the name could not be opened
  int openError = 0;
  FileStamp stamp;  // as pinned, or as this call last wrote it
  bool writer = false;
};

// The calling thread's pins. Made by the first pin and freed with the last: every reader of the
// process asks for it, and a thread_local object with a destructor would have glibc register that
// destructor at the first ask, an allocation that ends the process when memory has run out.
using Pins = std::vector<std::unique_ptr<Pin>>;
thread_local Pins* t_pins = nullptr;
std::atomic<int> g_nextId{1};

struct Hook {
  ReadHook call = nullptr;
  void* context = nullptr;
};
std::atomic<bool> g_hooked{false};
std::mutex g_hookMutex;
Hook g_hook;

std::string lastComponent(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::optional<Entry> folderOf(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash == 0 ? 1 : slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return Entry{st.st_dev, st.st_ino};
}

bool comparableBase(const std::string& base) { return !base.empty() && base != "." && base != ".."; }

// Whether two names name the same entry of the same folder: the same text, or the same last
// component in the same folder.
bool sameEntry(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::string base = lastComponent(a);
  if (!comparableBase(base) || base != lastComponent(b)) return false;
  const std::optional<Entry> fa = folderOf(a);
  return fa && fa == folderOf(b);
}

Pin* findPin(const char* path) {
  if (!t_pins || !path) return nullptr;
  for (const auto& pin : *t_pins)
    if (pin->name == path) return pin.get();
  const std::string base = lastComponent(path);
  if (!comparableBase(base)) return nullptr;
  std::optional<std::optional<Entry>> folder;  // examined once, when a pin's base matches
  for (const auto& pin : *t_pins) {
    if (pin->base != base || !pin->folder) continue;
    if (!folder) folder = folderOf(path);
    if (*folder == pin->folder) return pin.get();
  }
  return nullptr;
}

Pin* pinWithId(int id) {
  if (!t_pins) return nullptr;
  for (const auto& pin : *t_pins)
    if (pin->id == id) return pin.get();
  return nullptr;
}

bool lockFile(int fd, int operation) {
  while (::flock(fd, operation) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool namesFile(const std::string& name, int fd) {
  struct stat named {
  }, open{};
  return ::stat(name.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

bool changedSincePinned(const Pin& pin) {
  if (!pin.fd.valid()) return false;
  const std::optional<FileStamp> now = stampOfOpenFile(pin.fd.get());
  return !now || !sameVersion(pin.stamp, *now);
}

// Opens the name for a new pin; for a writer, waits for the file's lock and opens the name again
// while the file it waited for is no longer the one the name leads to.
int openFor(Pin& pin) {
  for (int attempt = 0; attempt < kWriterAttempts; ++attempt) {
    struct stat st {};
    pin.fd = openRegularUnpinned(pin.name.c_str(), O_RDONLY, 0, &st);
    if (!pin.fd.valid()) {
      pin.openError = errno;
      return VESK_OK;
    }
    if (const std::optional<FileStamp> stamp = stampOf(st)) pin.stamp = *stamp;
    if (!pin.writer) return VESK_OK;
    if (!lockFile(pin.fd.get(), LOCK_EX)) return VESK_E_INTERNAL;
    if (namesFile(pin.name, pin.fd.get())) {
      // Taken after the wait: the file may have been written in place meanwhile.
      if (const std::optional<FileStamp> stamp = stampOfOpenFile(pin.fd.get())) pin.stamp = *stamp;
      return VESK_OK;
    }
  }
  pin.fd.reset();
  return VESK_E_CHANGED;
}

// A reader's pin taken for writing: the call read this version, so it may write only while the
// name still leads to it unchanged.
int upgrade(Pin& pin) {
  if (pin.writer || !pin.fd.valid()) {
    pin.writer = true;
    return VESK_OK;
  }
  if (!lockFile(pin.fd.get(), LOCK_EX)) return VESK_E_INTERNAL;
  if (!namesFile(pin.name, pin.fd.get()) || changedSincePinned(pin)) {
    lockFile(pin.fd.get(), LOCK_UN);
    return VESK_E_CHANGED;
  }
  pin.writer = true;
  return VESK_OK;
}

// The pins of the calling thread that hold the entry `name` of `folder`.
template <typename F>
void forEntry(int folder, const char* name, F&& each) {
  if (!t_pins || !name) return;
  struct stat st {};
  if (::fstat(folder, &st) != 0) return;
  const Entry entry{st.st_dev, st.st_ino};
  for (const auto& pin : *t_pins)
    if (pin->base == name && pin->folder == entry) each(*pin);
}

}  // namespace

int pinVersion(const char* path, const char* output) {
  if (!path || !*path) return VESK_E_ARGUMENT;
  const bool writer = output && *output && sameEntry(path, output);
  if (Pin* existing = findPin(path)) {
    if (writer) {
      if (const int code = upgrade(*existing)) return code;
    }
    ++existing->refs;
    return existing->id;
  }
  auto pin = std::make_unique<Pin>();
  pin->id = g_nextId.fetch_add(1, std::memory_order_relaxed);
  pin->name = path;
  pin->base = lastComponent(pin->name);
  if (comparableBase(pin->base)) pin->folder = folderOf(pin->name);
  pin->writer = writer;
  if (const int code = openFor(*pin)) return code;
  const int id = pin->id;
  if (!t_pins) t_pins = new Pins;
  t_pins->push_back(std::move(pin));
  return id;
}

int versionChanged(int id) {
  const Pin* pin = pinWithId(id);
  if (!pin) return VESK_E_ARGUMENT;
  return changedSincePinned(*pin) ? VESK_E_CHANGED : VESK_OK;
}

int releaseVersion(int id) {
  if (!t_pins) return VESK_E_ARGUMENT;
  for (auto it = t_pins->begin(); it != t_pins->end(); ++it) {
    Pin& pin = **it;
    if (pin.id != id) continue;
    const int answer = changedSincePinned(pin) ? VESK_E_CHANGED : VESK_OK;
    if (--pin.refs == 0) t_pins->erase(it);  // closing the file frees it for other writers
    if (t_pins->empty()) {
      delete t_pins;
      t_pins = nullptr;
    }
    return answer;
  }
  return VESK_E_ARGUMENT;
}

void setReadHookForTesting(ReadHook hook, void* context) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_hook = Hook{hook, context};
  g_hooked.store(hook != nullptr);
}

bool openPinnedVersion(const char* path, UniqueFd* fd) {
  if (g_hooked.load(std::memory_order_relaxed) && path) {
    Hook hook;
    {
      std::lock_guard<std::mutex> lock(g_hookMutex);
      hook = g_hook;
    }
    if (hook.call) hook.call(path, hook.context);
  }
  const Pin* pin = findPin(path);
  if (!pin) return false;
  if (!pin->fd.valid()) {
    fd->reset();
    errno = pin->openError;
    return true;
  }
  // A name of its own for each reader (its own offset, its own FILE buffer): the open file's
  // /proc name opens the same file again, also once it has no other name.
  char name[32];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", pin->fd.get());
  UniqueFd again(::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (again.valid() && namesFile(name, pin->fd.get())) {
    *fd = std::move(again);
    return true;
  }
  // No /proc: a duplicate shares the offset, so it starts at the file's beginning.
  again.reset(::fcntl(pin->fd.get(), F_DUPFD_CLOEXEC, 0));
  if (again.valid()) ::lseek(again.get(), 0, SEEK_SET);
  *fd = std::move(again);
  return true;
}

std::optional<PinnedStamp> pinnedStamp(const char* path) {
  const Pin* pin = findPin(path);
  if (!pin || !pin->fd.valid()) return std::nullopt;
  const std::optional<FileStamp> now = stampOfOpenFile(pin->fd.get());
  if (!now) return std::nullopt;
  return PinnedStamp{pin->id, *now};
}

int pinnedFilesChanged() {
  if (!t_pins) return VESK_OK;
  for (const auto& pin : *t_pins)
    if (changedSincePinned(*pin)) return VESK_E_CHANGED;
  return VESK_OK;
}

bool beforeReplacing(int folder, const char* name, int replacement) {
  bool ok = true;
  forEntry(folder, name, [&](Pin& pin) {
    if (!pin.writer || !pin.fd.valid()) return;
    struct stat named {
    }, held{};
    if (::fstatat(folder, name, &named, 0) != 0 || ::fstat(pin.fd.get(), &held) != 0 ||
        named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
      ok = false;
      return;
    }
    // Nobody else knows the new file yet: the lock is had at once.
    if (!lockFile(replacement, LOCK_EX | LOCK_NB)) ok = false;
  });
  if (!ok) errno = ESTALE;
  return ok;
}

void afterReplacing(int folder, const char* name, int replacement) {
  forEntry(folder, name, [&](Pin& pin) {
    // A duplicate shares the new file's lock, which lasts as long as the pin then.
    UniqueFd held(::fcntl(replacement, F_DUPFD_CLOEXEC, 0));
    const std::optional<FileStamp> stamp = held.valid() ? stampOfOpenFile(held.get()) : std::nullopt;
    if (!stamp) return;
    pin.fd = std::move(held);  // the replaced file's lock ends here
    pin.openError = 0;
    pin.stamp = *stamp;
  });
}

void refreshVersion(const char* path) {
  Pin* pin = findPin(path);
  if (!pin || !pin->fd.valid()) return;
  if (const std::optional<FileStamp> stamp = stampOfOpenFile(pin->fd.get())) pin->stamp = *stamp;
}

}  // namespace vesk

extern "C" {

int FILE_PinVersion(const char* path, const char* output) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] { return vesk::pinVersion(path, output); });
}

int FILE_VersionChanged(int pin) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] { return vesk::versionChanged(pin); });
}

int FILE_ReleaseVersion(int pin) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] { return vesk::releaseVersion(pin); });
}

int FILE_OpenVersion(const char* path, int* fd) {
  return vesk::guarded<int>(0, [&]() -> int {
    if (!fd) return 0;
    vesk::UniqueFd opened;
    if (!vesk::openPinnedVersion(path, &opened)) return 0;
    *fd = opened.release();
    return 1;
  });
}

}  // extern "C"
