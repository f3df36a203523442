// The byte ranges of a PDF signature: their text, their digest read from the file, and their gap.

#include "sigdata/ByteRanges.h"

#include "foundation/ReadFile.h"

#include <veskapi/IMessageDigest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

namespace veskapi::core {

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
// A signature's /Contents is some kilobytes; its gap is read in pieces of this size at most.
constexpr size_t kGapBlock = 1 << 16;

bool digestRange(int fd, int64_t offset, int64_t length, unsigned char* block, IMessageDigest& digest) {
  while (length > 0) {
    const size_t want = length > static_cast<int64_t>(kBlock) ? kBlock : static_cast<size_t>(length);
    const ssize_t got = ::pread(fd, block, want, static_cast<off_t>(offset));
    if (got <= 0) return false;
    digest.AddData(reinterpret_cast<const char*>(block), static_cast<int>(got));
    offset += got;
    length -= got;
  }
  return true;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The byte expected at `at` of a gap of `length` bytes holding "<" digits zeros ">".
char expectedInGap(uint64_t at, uint64_t length, const std::string& digits) {
  if (at == 0) return '<';
  if (at == length - 1) return '>';
  return at - 1 < digits.size() ? lowerAscii(digits[at - 1]) : '0';
}

}  // namespace

bool digestByteRanges(const char* path, const int64_t (&v)[4], IMessageDigest& digest) {
  const detail::RegularFile file(path);
  if (!file.ok()) return false;
  const auto size = static_cast<int64_t>(file.size());
  for (int i = 0; i < 4; i += 2)
    if (v[i] < 0 || v[i + 1] < 0 || v[i] > size || v[i + 1] > size - v[i]) return false;
  const std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);
  return digestRange(file.fd(), v[0], v[1], block.get(), digest) &&
         digestRange(file.fd(), v[2], v[3], block.get(), digest);
}

bool gapHoldsHexString(const char* path, const int64_t (&v)[4], int64_t fileSize, const std::string& digits,
                       size_t zeros) {
  if (v[0] < 0 || v[1] < 0 || v[0] > INT64_MAX - v[1] || v[0] + v[1] > v[2] || v[2] > fileSize) return false;
  const int64_t start = v[0] + v[1];
  const auto length = static_cast<uint64_t>(v[2] - start);
  if (length < 2 || digits.size() > length - 2 || zeros != length - 2 - digits.size()) return false;
  const detail::RegularFile file(path);
  if (!file.ok() || static_cast<int64_t>(file.size()) != fileSize) return false;
  const std::unique_ptr<char[]> block(new char[static_cast<size_t>(std::min<uint64_t>(length, kGapBlock))]);
  for (uint64_t done = 0; done < length;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length - done, kGapBlock));
    const ssize_t got =
        ::pread(file.fd(), block.get(), want, static_cast<off_t>(start + static_cast<int64_t>(done)));
    if (got <= 0) return false;
    for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
      const uint64_t at = done + i;
      const char c = block[i];
      const bool delimiter = at == 0 || at == length - 1;
      if ((!delimiter && !isHexDigit(c)) || lowerAscii(c) != expectedInGap(at, length, digits)) return false;
    }
    done += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace veskapi::core
