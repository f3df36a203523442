#include "digest/ShaKernels.h"

#include <atomic>

namespace veskapi::hash::detail {

namespace {

// -1 until the first use decides; then a ShaPath value. Constant-initialized, so digest objects
// built by other static initializers already find it.
std::atomic<int> g_path{-1};

bool runs(ShaPath path) {
  switch (path) {
    case ShaPath::Portable:
      return true;
    case ShaPath::Bmi2:
      return bmi2Supported();
    case ShaPath::Avx2:
      return avx2Supported();
    case ShaPath::Avx512:
      return avx512Supported();
    default:
      return shaExtensionsSupported();
  }
}

// The best path at or below `wanted` that the processor runs.
ShaPath runnable(ShaPath wanted) {
  for (int p = static_cast<int>(wanted); p > 0; --p)
    if (runs(static_cast<ShaPath>(p))) return static_cast<ShaPath>(p);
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

std::vector<ShaPath> runnableShaPaths() {
  std::vector<ShaPath> paths;
  for (ShaPath p : {ShaPath::Portable, ShaPath::Bmi2, ShaPath::Avx2, ShaPath::Avx512, ShaPath::ShaExtensions})
    if (runs(p)) paths.push_back(p);
  return paths;
}

ShaPath activeShaPath() { return currentPath(); }

ShaPath selectShaPath(ShaPath wanted) {
  const ShaPath path = runnable(wanted);
  g_path.store(static_cast<int>(path), std::memory_order_relaxed);
  return path;
}

const char* shaPathName(ShaPath path) {
  switch (path) {
    case ShaPath::Portable:
      return "Portable";
    case ShaPath::Bmi2:
      return "Bmi2";
    case ShaPath::Avx2:
      return "Avx2";
    case ShaPath::Avx512:
      return "Avx512";
    default:
      return "ShaExtensions";
  }
}

Sha32Compress sha1Kernel() {
  switch (currentPath()) {
    case ShaPath::ShaExtensions:
      return sha1ShaNi;
    case ShaPath::Portable:
      return sha1Portable;
    default:
      return sha1Bmi2;
  }
}

Sha32Compress sha256Kernel() {
  switch (currentPath()) {
    case ShaPath::ShaExtensions:
      return sha256ShaNi;
    case ShaPath::Portable:
      return sha256Portable;
    default:
      return sha256Bmi2;
  }
}

Sha64Compress sha512Kernel() {
  // Under ShaExtensions the processor may lack any of the others (some small cores have the
  // extensions and neither AVX2 nor BMI2).
  static const ShaPath best = runnable(ShaPath::Avx512);
  const ShaPath path = currentPath();
  switch (path == ShaPath::ShaExtensions ? best : path) {
    case ShaPath::Avx512:
      return sha512Avx512;
    case ShaPath::Avx2:
      return sha512Avx2;
    case ShaPath::Bmi2:
      return sha512Bmi2;
    default:
      return sha512Portable;
  }
}

}  // namespace veskapi::hash::detail
