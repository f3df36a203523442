#include <veskapi/IMessageDigest.h>

#include <veskapi/DoubleBuffering.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace {
// The file stream's own buffer. The reader asks for 512 bytes at a time; a buffer larger than the
// stream's default means fewer system calls, which at hardware digest speeds count. It still fits
// the second-level cache, where the reader's copies find it.
constexpr std::size_t kStreamBufferSize = 64 * 1024;
}  // namespace

IMessageDigest::IMessageDigest() : m_bAddData(false) {}

IMessageDigest::~IMessageDigest() {}

void IMessageDigest::DigestFile(const std::string& fileName, char* out) {
  std::unique_ptr<char[]> streamBuffer(new char[kStreamBufferSize]);
  std::ifstream in;
  in.rdbuf()->pubsetbuf(streamBuffer.get(), static_cast<std::streamsize>(kStreamBufferSize));
  in.open(fileName, std::ios::in | std::ios::binary);
  if (in.fail() || in.bad())
    throw std::runtime_error("FileDigest ERROR: in IMessageDigest::DigestFile(): Cannot open File " +
                             fileName + "!");
  Reset();

  char buffer[1024] = {};
  char chunk[384] = {};
  CDoubleBuffering reader(in, buffer, sizeof buffer, sizeof chunk);
  for (int n; (n = reader.GetData(chunk, -1)) >= 1;) AddData(chunk, n);
  in.close();
  FinalDigest(out);
}
