#ifndef VESK_FILES_FILESTAMP_H
#define VESK_FILES_FILESTAMP_H

// What tells one version of a file from another without reading it: the file (device, inode),
// its size, its modification time and its change time. Tools that restore times (touch -r,
// cp -p, rsync -t) can set the modification time back, never the change time, which the kernel
// sets on every write and every change of the inode.

#include <sys/types.h>

#include <cstdint>
#include <optional>

struct stat;

namespace vesk {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // st_mtim
  std::int64_t changedNs = 0;   // st_ctim
  std::uint64_t links = 0;      // st_nlink
};

// The stamp of a file stat() or fstat() examined; nothing when it is not a regular file.
std::optional<FileStamp> stampOf(const struct stat& st);
// The same of any entry, a folder included.
FileStamp entryStampOf(const struct stat& st);
// The stamp of an open file; nothing when it is not a regular file or cannot be examined.
std::optional<FileStamp> stampOfOpenFile(int fd);

// Whether `now`, taken of an open file, shows the bytes `before` was taken of: the same file,
// size, modification time and change time. Removing a name of the file, or renaming another file
// over it, changes its change time and its link count but not its bytes: where the link count
// differs, the change time is not compared, so that a version replaced by rename() while a call
// reads it stays that version.
bool sameVersion(const FileStamp& before, const FileStamp& now);

// Whether two stamps taken of a name, at two looks, show the entry unchanged: every field equal.
// A store that looks at its files by name compares them so: a file renamed over the name is
// another inode, and any change of the inode moves its change time, which nothing sets back.
bool operator==(const FileStamp& a, const FileStamp& b);
inline bool operator!=(const FileStamp& a, const FileStamp& b) { return !(a == b); }

// The real-time clock, in nanoseconds since 1970, as file times count.
std::int64_t realTimeNs();

// Whether what was read of a file from `readStartNs` on may be remembered beyond the call that
// read it; every store and cache of files keeps this one rule (the scanned PDFs, the trusted
// stores, the CRL folders). A file's times are not the instant of a write but a clock read in
// steps: the kernel's tick (a few milliseconds) on ext4, xfs or tmpfs, a whole second on ext3 and
// on many network shares, two seconds for FAT's modification time; and a file server stamps with
// its own clock, which may lag ours. A file written in the step in which the read began can look
// the same afterwards as before, though the read saw it half written. So a read is remembered
// only when the file's modification and change times lie more than kSettledNs before the read
// began (git's "racily clean" rule). 2 s is the coarsest of those steps: a store cannot ask which
// file system it reads, and the times do not tell (a time of whole seconds may be exact, one with
// nanoseconds may come from a clock of 4 ms steps). A newer file is read again by the next call:
// a change costs its readers more reads in the two seconds after it, and no half-written read is kept.
constexpr std::int64_t kSettledNs = 2'000'000'000;
bool settledBefore(const FileStamp& stamp, std::int64_t readStartNs);

}  // namespace vesk

#endif
