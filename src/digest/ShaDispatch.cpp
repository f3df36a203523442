#include "digest/ShaKernels.h"

#include <atomic>

namespace veskapi::hash::detail {

namespace {

// -1 until the first use decides; then a ShaPath value. Constant-initialized, so digest objects
// built by other static initializers already find it.
std::atomic<int> g_path{-1};

ShaPath currentPath() {
  int path = g_path.load(std::memory_order_relaxed);
  if (path < 0) {
    path = static_cast<int>(shaExtensionsSupported() ? ShaPath::ShaExtensions : ShaPath::Portable);
    int expected = -1;
    if (!g_path.compare_exchange_strong(expected, path, std::memory_order_relaxed)) path = expected;
  }
  return static_cast<ShaPath>(path);
}

}  // namespace

ShaPath activeShaPath() { return currentPath(); }

ShaPath selectShaPath(ShaPath wanted) {
  const ShaPath path = wanted == ShaPath::ShaExtensions && shaExtensionsSupported() ? ShaPath::ShaExtensions
                                                                                    : ShaPath::Portable;
  g_path.store(static_cast<int>(path), std::memory_order_relaxed);
  return path;
}

Sha32Compress sha1Kernel() { return currentPath() == ShaPath::ShaExtensions ? sha1ShaNi : sha1Portable; }

Sha32Compress sha256Kernel() {
  return currentPath() == ShaPath::ShaExtensions ? sha256ShaNi : sha256Portable;
}

}  // namespace veskapi::hash::detail
