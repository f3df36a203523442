// Differential fuzzing of the digests: every code path the processor runs (SHA extensions, the
// SHA-384/512 schedule in AVX-512 or AVX2 registers, the portable code built for BMI2, the
// baseline build) and every way of cutting the input into chunks must give the same digest as the
// baseline code fed in one call.
//
// Input: one byte that seeds the chunk lengths, then the message.

#include <veskapi/IMessageDigest.h>
#include <veskapi/hash/MD5.h>
#include <veskapi/hash/RIPEMD.h>
#include <veskapi/hash/SHA.h>

#include "digest/ShaKernels.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using veskapi::hash::detail::ShaPath;

std::unique_ptr<IMessageDigest> makeDigest(int algo, int& len) {
  switch (algo) {
    case 0: {
      auto d = std::make_unique<veskapi::hash::CMD5>();
      len = d->DigestLength();
      return d;
    }
    case 5:
    case 6: {
      auto d = std::make_unique<veskapi::hash::CRIPEMD>(algo - 5);
      len = d->DigestLength();
      return d;
    }
    default: {
      auto d = std::make_unique<veskapi::hash::CSHA>(algo - 1);
      len = d->DigestLength();
      return d;
    }
  }
}

// Writes the digest to `out` and returns its length.
int digest(int algo, const char* data, size_t size, std::uint32_t seed, char* out) {
  int len = 0;
  auto d = makeDigest(algo, len);
  if (seed == 0) {
    d->AddData(data, static_cast<int>(size));
  } else {
    for (size_t pos = 0; pos < size;) {
      seed = seed * 1103515245u + 12345u;
      // Up to five SHA-384/512 blocks in one call, so the vector paths' groups of four and their
      // remainders are cut at every place.
      const size_t n = std::min<size_t>(size - pos, (seed >> 16) % 700);
      d->AddData(data + pos, static_cast<int>(n));
      pos += n;
    }
    d->AddData(data, 0);
  }
  d->FinalDigest(out);
  return len;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::uint32_t seed = data[0] + 1u;
  const char* msg = reinterpret_cast<const char*>(data + 1);
  const size_t len = size - 1;
  static const std::vector<ShaPath> available = veskapi::hash::detail::runnableShaPaths();

  for (int algo = 0; algo < 7; ++algo) {
    char want[64], got[64];
    veskapi::hash::detail::selectShaPath(ShaPath::Portable);
    const int n = digest(algo, msg, len, 0, want);
    for (ShaPath path : available) {
      veskapi::hash::detail::selectShaPath(path);
      for (std::uint32_t s : {0u, seed}) {
        digest(algo, msg, len, s, got);
        if (std::memcmp(want, got, static_cast<size_t>(n)) != 0) {
          std::fprintf(stderr, "digest %d differs on path %s (%s)\n", algo,
                       veskapi::hash::detail::shaPathName(path), s == 0 ? "one call" : "in chunks");
          std::abort();
        }
      }
    }
  }
  return 0;
}
