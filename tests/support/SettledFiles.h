#ifndef VESKAPI_TESTS_SUPPORT_SETTLEDFILES_H
#define VESKAPI_TESTS_SUPPORT_SETTLEDFILES_H

// For the test programs that link the platform's shared code: waiting until what a case just wrote
// may be kept by the platform's stores and caches beyond the call that reads it
// (files/FileStamp.h, settledBefore).

#include "files/FileStamp.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

// Waits until `path` and, when it is a folder, every entry in it (links followed) have settled:
// their modification and change times lie more than vesk::kSettledNs in the past.
inline void waitUntilSettled(const std::string& path) {
  std::vector<vesk::FileStamp> stamps;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  stamps.push_back(vesk::entryStampOf(st));
  if (DIR* dir = S_ISDIR(st.st_mode) ? ::opendir(path.c_str()) : nullptr) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && ::fstatat(::dirfd(dir), name.c_str(), &st, 0) == 0)
        stamps.push_back(vesk::entryStampOf(st));
    }
    ::closedir(dir);
  }
  const auto settled = [&] {
    const std::int64_t now = vesk::realTimeNs();
    return std::all_of(stamps.begin(), stamps.end(),
                       [&](const vesk::FileStamp& s) { return vesk::settledBefore(s, now); });
  };
  while (!settled()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace testutil

#endif
