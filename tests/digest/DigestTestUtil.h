#ifndef VESKAPI_TESTS_DIGEST_DIGESTTESTUTIL_H
#define VESKAPI_TESTS_DIGEST_DIGESTTESTUTIL_H

// Helpers of the digest tests: the seven digests by FileHashAlgorithm id, OpenSSL as the oracle,
// and a switch of the SHA path for the lifetime of a scope.

#include <veskapi/IMessageDigest.h>

#include "digest/ShaKernels.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace digesttest {

// Numbered as FileHashAlgorithm.
enum Algo { MD5 = 0, SHA1 = 1, SHA256 = 2, SHA384 = 3, SHA512 = 4, RMD128 = 5, RMD160 = 6 };
constexpr int kAlgoCount = 7;

const char* algoName(int algo);
int digestLength(int algo);
int blockSize(int algo);
std::unique_ptr<IMessageDigest> makeDigest(int algo);

// FinalDigest of the object, sized by the concrete class.
std::string finalDigest(IMessageDigest& d, int algo);
// The digest of `data` fed in chunks of the given sizes (the rest in one last chunk).
std::string digestInChunks(int algo, const std::string& data, const std::vector<size_t>& chunks = {});

// OpenSSL's digest of `data`; none for RIPEMD-128, which OpenSSL does not have.
std::optional<std::string> opensslDigest(int algo, const std::string& data);

std::string hex(const std::string& bytes);
std::string randomBytes(std::mt19937_64& rng, size_t n);

// Runs the SHA digests on the given path while in scope, then restores the previous one.
class ScopedShaPath {
 public:
  explicit ScopedShaPath(veskapi::hash::detail::ShaPath path);
  ~ScopedShaPath();
  ScopedShaPath(const ScopedShaPath&) = delete;
  ScopedShaPath& operator=(const ScopedShaPath&) = delete;

 private:
  veskapi::hash::detail::ShaPath m_saved;
};

// The paths this machine can run, the baseline portable code first.
using veskapi::hash::detail::runnableShaPaths;
using veskapi::hash::detail::shaPathName;

}  // namespace digesttest

#endif
