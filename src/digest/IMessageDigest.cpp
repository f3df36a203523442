#include <veskapi/IMessageDigest.h>

#include "foundation/ReadFile.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace {
// Blocks of this size mean few system calls, which at hardware digest speeds count, and still
// fit the second-level cache.
constexpr std::size_t kBlockSize = 64 * 1024;
}  // namespace

IMessageDigest::IMessageDigest() : m_bAddData(false) {}

IMessageDigest::~IMessageDigest() {}

void IMessageDigest::DigestFile(const std::string& fileName, char* out) {
  // Only a regular file is digested: a FIFO or a device would block or never end.
  const veskapi::detail::RegularFile file(fileName.c_str());
  if (!file.ok())
    throw std::runtime_error("FileDigest ERROR: in IMessageDigest::DigestFile(): Cannot open File " +
                             fileName + "!");
  Reset();
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  for (;;) {
    const ssize_t n = ::read(file.fd(), block.get(), kBlockSize);
    if (n < 0 && errno == EINTR) continue;
    // A read error must not pass for the end of the file: the caller would take the digest of a
    // truncated file for the file's digest.
    if (n < 0)
      throw std::runtime_error("FileDigest ERROR: in IMessageDigest::DigestFile(): Cannot read File " +
                               fileName + "!");
    if (n == 0) break;
    AddData(block.get(), static_cast<int>(n));
  }
  FinalDigest(out);
}
