// Pins of vesk/fileversion.h: a pinned name reads as the file open at the pin, whatever the name
// leads to meanwhile; pins nest and belong to their thread; a pin for writing over the file waits
// for another such pin of the same file and follows the file its holder wrote.

#include <vesk/fileversion.h>
#include <vesk/platform.h>

#include "files/OutputFile.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace pinnedversions_test {

using testutil::readFile;
using testutil::writeFile;

// What a read of `path` through the pins gives: the bytes, or "<unpinned>" / "<failed>".
std::string pinnedBytes(const std::string& path) {
  int fd = -1;
  if (FILE_OpenVersion(path.c_str(), &fd) == 0) return "<unpinned>";
  if (fd < 0) return "<failed>";
  std::string bytes(4096, '\0');
  const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
  ::close(fd);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

void replace(const std::string& path, const std::string& bytes) {
  writeFile(path + ".new", bytes);
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}

TEST(PinnedVersions, ANameReadsAsTheFileOpenAtThePin) {
  const testutil::TempDir dir;
  const std::string path = dir.file("doc");
  writeFile(path, "first");
  EXPECT_EQ(pinnedBytes(path), "<unpinned>");

  const int pin = FILE_PinVersion(path.c_str(), nullptr);
  ASSERT_GT(pin, 0);
  replace(path, "second");
  EXPECT_EQ(pinnedBytes(path), "first");
  // Another spelling of the same entry is the same pin.
  const std::string relative = dir.path() + "/./doc";
  EXPECT_EQ(pinnedBytes(relative), "first");
  EXPECT_EQ(FILE_VersionChanged(pin), 0) << "a version replaced by rename is no change of it";
  // Another thread has no pin: it reads what the name holds.
  std::string elsewhere;
  std::thread([&] { elsewhere = pinnedBytes(path); }).join();
  EXPECT_EQ(elsewhere, "<unpinned>");

  // Nested pins join: the file stays pinned until the last release.
  const int inner = FILE_PinVersion(relative.c_str(), nullptr);
  EXPECT_EQ(inner, pin);
  EXPECT_EQ(FILE_ReleaseVersion(inner), 0);
  EXPECT_EQ(pinnedBytes(path), "first");
  EXPECT_EQ(FILE_ReleaseVersion(pin), 0);
  EXPECT_EQ(pinnedBytes(path), "<unpinned>");
  EXPECT_EQ(FILE_ReleaseVersion(pin), VESK_E_ARGUMENT);
}

TEST(PinnedVersions, ARewriteInPlaceIsAChange) {
  const testutil::TempDir dir;
  const std::string path = dir.file("doc");
  writeFile(path, "first");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const int pin = FILE_PinVersion(path.c_str(), nullptr);
  ASSERT_GT(pin, 0);
  // Same size, the modification time set back: the change time still tells.
  testutil::waitPastTimesOf(path);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "FIRST", 5, 0), 5);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
  EXPECT_EQ(FILE_VersionChanged(pin), VESK_E_CHANGED);
  EXPECT_EQ(FILE_ReleaseVersion(pin), VESK_E_CHANGED);
}

TEST(PinnedVersions, AMissingNameStaysMissing) {
  const testutil::TempDir dir;
  const std::string path = dir.file("absent");
  const int pin = FILE_PinVersion(path.c_str(), nullptr);
  ASSERT_GT(pin, 0);
  writeFile(path, "late");
  EXPECT_EQ(pinnedBytes(path), "<failed>");
  EXPECT_EQ(FILE_ReleaseVersion(pin), 0);
  EXPECT_EQ(FILE_PinVersion(nullptr, nullptr), VESK_E_ARGUMENT);
  EXPECT_EQ(FILE_PinVersion("", nullptr), VESK_E_ARGUMENT);
}

// A writer's pin waits for the writer before it, and then holds what that one wrote.
TEST(PinnedVersions, WritersOfOneFileTakeTurns) {
  const testutil::TempDir dir;
  const std::string path = dir.file("doc");
  writeFile(path, "v1");
  const int first = FILE_PinVersion(path.c_str(), path.c_str());
  ASSERT_GT(first, 0);

  std::atomic<bool> pinned{false};
  std::string seen;
  std::thread second([&] {
    const int pin = FILE_PinVersion(path.c_str(), path.c_str());
    pinned = true;
    seen = pinnedBytes(path);
    FILE_ReleaseVersion(pin);
  });
  // However long the first holds the file, the second does not get it meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(pinned);
  std::optional<vesk::OutputFile> out = vesk::OutputFile::create(path);
  ASSERT_TRUE(out);
  ASSERT_EQ(::write(out->fd(), "v2", 2), 2);
  ASSERT_EQ(out->commitOr(VESK_E_INTERNAL), VESK_OK);
  // The pin follows the call's own output.
  EXPECT_EQ(pinnedBytes(path), "v2");
  EXPECT_FALSE(pinned);
  EXPECT_EQ(FILE_ReleaseVersion(first), 0);
  second.join();
  EXPECT_EQ(seen, "v2");
}

// A writer that read a version another process replaced meanwhile writes nothing over it.
TEST(PinnedVersions, AWriterDoesNotReplaceAFileItDidNotRead) {
  const testutil::TempDir dir;
  const std::string path = dir.file("doc");
  writeFile(path, "v1");
  const int reading = FILE_PinVersion(path.c_str(), nullptr);
  ASSERT_GT(reading, 0);
  replace(path, "foreign");
  EXPECT_EQ(FILE_PinVersion(path.c_str(), path.c_str()), VESK_E_CHANGED);
  EXPECT_EQ(FILE_ReleaseVersion(reading), 0);

  const int writing = FILE_PinVersion(path.c_str(), path.c_str());
  ASSERT_GT(writing, 0);
  replace(path, "another");  // by a writer that keeps no lock
  std::optional<vesk::OutputFile> out = vesk::OutputFile::create(path);
  ASSERT_TRUE(out);
  ASSERT_EQ(::write(out->fd(), "mine", 4), 4);
  EXPECT_EQ(out->commitOr(VESK_E_INTERNAL), VESK_E_CHANGED);
  EXPECT_EQ(readFile(path), "another");
  FILE_ReleaseVersion(writing);
}

}  // namespace pinnedversions_test
