#include "digest/ShaKernels.h"

#include <atomic>

namespace veskapi::hash::detail {

namespace {

// -1 until the first use decides; then a ShaPath value. Constant-initialized, so digest objects
// built by other static initializers already find it.
std::atomic<int> g_path{-1};

// The best path at or below `wanted` that the processor runs.
ShaPath runnable(ShaPath wanted) {
  if (wanted == ShaPath::ShaExtensions && shaExtensionsSupported()) return ShaPath::ShaExtensions;
  if (wanted != ShaPath::Portable && bmi2Supported()) return ShaPath::Bmi2;
  return ShaPath::Portable;
}

ShaPath currentPath() {
  int path = g_path.load(std::memory_order_relaxed);
  if (path < 0) {
    path = static_cast<int>(runnable(ShaPath::ShaExtensions));
    int expected = -1;
    if (!g_path.compare_exchange_strong(expected, path, std::memory_order_relaxed)) path = expected;
  }
  return static_cast<ShaPath>(path);
}

}  // namespace

ShaPath activeShaPath() { return currentPath(); }

ShaPath selectShaPath(ShaPath wanted) {
  const ShaPath path = runnable(wanted);
  g_path.store(static_cast<int>(path), std::memory_order_relaxed);
  return path;
}

Sha32Compress sha1Kernel() {
  switch (currentPath()) {
    case ShaPath::ShaExtensions:
      return sha1ShaNi;
    case ShaPath::Bmi2:
      return sha1Bmi2;
    default:
      return sha1Portable;
  }
}

Sha32Compress sha256Kernel() {
  switch (currentPath()) {
    case ShaPath::ShaExtensions:
      return sha256ShaNi;
    case ShaPath::Bmi2:
      return sha256Bmi2;
    default:
      return sha256Portable;
  }
}

Sha64Compress sha512Kernel() {
  // Under ShaExtensions the processor may still lack BMI2 (some small cores have the one and not
  // the other).
  return currentPath() != ShaPath::Portable && bmi2Supported() ? sha512Bmi2 : sha512Portable;
}

}  // namespace veskapi::hash::detail
