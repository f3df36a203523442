// The byte ranges of a PDF signature: their text and their digest read from the file.

#include "sigdata/ByteRanges.h"

#include "foundation/ReadFile.h"

#include <veskapi/IMessageDigest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

namespace veskapi::core {

// Reads the text as Latin-1 bytes and walks it once: "[0 100 200 800]" fills v with 0, 100, 200,
// 800, while a sign, a fifth number or any trailing character other than a blank gives false.
bool parseByteRange(const wxString& text, int64_t (&v)[4]) {
  const std::string s(text.mb_str(wxConvISO8859_1));
  size_t pos = 0;
  const auto blanks = [&] {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r' || s[pos] == '\n')) ++pos;
  };
  blanks();
  if (pos >= s.size() || s[pos++] != '[') return false;
  for (auto& value : v) {
    blanks();
    if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return false;
    value = 0;
    for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos) {
      // Stops before value * 10 + 9 could pass INT64_MAX, so no digit string overflows.
      if (value > (INT64_MAX - 9) / 10) return false;
      value = value * 10 + (s[pos] - '0');
    }
  }
  blanks();
  if (pos >= s.size() || s[pos++] != ']') return false;
  blanks();
  return pos == s.size();
}

namespace {

constexpr size_t kBlock = 1 << 20;

bool digestRange(int fd, int64_t offset, int64_t length, unsigned char* block, IMessageDigest& digest) {
  while (length > 0) {
    const size_t want = length > static_cast<int64_t>(kBlock) ? kBlock : static_cast<size_t>(length);
    // pread reads at an explicit offset, so the loop tracks the position itself, and a short read
    // simply continues.
    const ssize_t got = ::pread(fd, block, want, static_cast<off_t>(offset));
    // Zero means the file ended before the range did.
    if (got <= 0) return false;
    digest.AddData(reinterpret_cast<const char*>(block), static_cast<int>(got));
    offset += got;
    length -= got;
  }
  return true;
}

}  // namespace

bool digestByteRanges(const char* path, const int64_t (&v)[4], IMessageDigest& digest) {
  const detail::RegularFile file(path);
  if (!file.ok()) return false;
  const auto size = static_cast<int64_t>(file.size());
  for (int i = 0; i < 4; i += 2)
    if (v[i] < 0 || v[i + 1] < 0 || v[i] > size || v[i + 1] > size - v[i]) return false;
  // One buffer serves both ranges, which are read in the order they are given.
  const std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);
  return digestRange(file.fd(), v[0], v[1], block.get(), digest) &&
         digestRange(file.fd(), v[2], v[3], block.get(), digest);
}

}  // namespace veskapi::core
