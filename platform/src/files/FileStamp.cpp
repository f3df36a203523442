/*
 * Builds FileStamp values from stat results, compares them, and reads the real-time clock that
 * settledBefore measures them against.
 */
#include "files/FileStamp.h"

#include <sys/stat.h>
#include <time.h>

namespace vesk {

std::optional<FileStamp> stampOf(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return entryStampOf(st);
}

FileStamp entryStampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::int64_t>(st.st_size);
  // A time of 5 s and 250 ns becomes 5000000250 ns.
  stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  stamp.links = static_cast<std::uint64_t>(st.st_nlink);
  return stamp;
}

std::optional<FileStamp> stampOfOpenFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return stampOf(st);
}

bool sameVersion(const FileStamp& before, const FileStamp& now) {
  // When the link counts differ, the change times may differ too: a pinned file whose other name
  // was removed still counts as the same version.
  return before.device == now.device && before.inode == now.inode && before.size == now.size &&
         before.modifiedNs == now.modifiedNs &&
         (before.changedNs == now.changedNs || before.links != now.links);
}

bool operator==(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedNs == b.modifiedNs &&
         a.changedNs == b.changedNs && a.links == b.links;
}

std::int64_t realTimeNs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool settledBefore(const FileStamp& stamp, std::int64_t readStartNs) {
  // Both times must be strictly earlier: with a read starting at 10 s, a file changed at exactly 8
  // s is not settled.
  return stamp.modifiedNs < readStartNs - kSettledNs && stamp.changedNs < readStartNs - kSettledNs;
}

}  // namespace vesk
