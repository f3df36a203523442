/*
 * Re-points a TIFF file's header at a new first IFD that carries a replacement signature tag
 * value, leaving every other byte of the file where it was. appendFirstIfd reads the header and
 * the old first IFD's raw entries, then builds one tail block: padding to an even offset, the
 * value when it is too long to sit inside the entry, more padding, the new entry count, the
 * entries and the old next-IFD offset. It appends that block after file.size() and only then
 * overwrites the header's first-IFD offset. decode and encode read and write unsigned fields of 2,
 * 4 or 8 bytes in either byte order.
 */
#include "signing/TiffIfdWriter.h"

#include "files/FdIo.h"
#include "tiff/TiffContent.h"

#include <unistd.h>

#include <cstdint>
#include <string>

namespace vesk::tiff {

namespace {

constexpr std::uint64_t kMaxEntries = 65535;
constexpr std::uint16_t kUndefined = 7;

// Big-endian takes bytes in order and little-endian from the last one, so bytes 01 02 of size 2
// give 0x0102 big-endian and 0x0201 little-endian.
std::uint64_t decode(const unsigned char* p, unsigned size, bool bigEndian) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) v = (v << 8) | (bigEndian ? p[i] : p[size - 1 - i]);
  return v;
}

// The inverse of decode: writes the low `size` bytes of v, most significant first when bigEndian.
void encode(std::string* out, std::uint64_t v, unsigned size, bool bigEndian) {
  for (unsigned i = 0; i < size; ++i) {
    const unsigned shift = 8 * (bigEndian ? size - 1 - i : i);
    out->push_back(static_cast<char>((v >> shift) & 0xff));
  }
}

}  // namespace

IfdWriteStatus appendFirstIfd(const TiffFile& file, int fd, const std::vector<unsigned char>& value) {
  TiffHeader header;
  if (readTiffHeader(file, &header) != ContentStatus::Ok || header.firstIfd == 0)
    return IfdWriteStatus::Damaged;
  const bool be = header.bigEndian;
  // Classic TIFF has a 2-byte count, 4-byte offsets and 12-byte entries; BigTIFF has an 8-byte
  // count, 8-byte offsets and 20-byte entries.
  const unsigned countSize = header.bigTiff ? 8 : 2, offsetSize = header.bigTiff ? 8 : 4;
  const unsigned entrySize = 4 + 2 * offsetSize;

  unsigned char countBytes[8];
  if (!file.read(header.firstIfd, countBytes, countSize)) return IfdWriteStatus::Damaged;
  const std::uint64_t n = decode(countBytes, countSize, be);
  // Bounds the count before it sizes the buffer; 65535 is also the most a classic 16-bit count
  // holds.
  if (n > kMaxEntries) return IfdWriteStatus::Damaged;
  // The n entries plus the next-IFD offset that follows them: 10 classic entries read 10*12+4 =
  // 124 bytes.
  std::string old(static_cast<std::size_t>(n) * entrySize + offsetSize, '\0');
  if (!file.read(header.firstIfd + countSize, old.data(), old.size())) return IfdWriteStatus::Damaged;

  // The tail: padding to an even offset, the value (when it does not fit the entry), padding, the IFD.
  std::string tail;
  std::uint64_t end = file.size();
  // TIFF wants offsets on word boundaries, so a 1001-byte file gets one zero byte before anything
  // is appended.
  if (end % 2) tail.push_back('\0');
  std::string sigEntry;
  encode(&sigEntry, kSignatureTag, 2, be);
  encode(&sigEntry, kUndefined, 2, be);
  encode(&sigEntry, value.size(), offsetSize, be);
  // A value of at most 4 bytes (8 in BigTIFF) sits left-justified in the value field, zero-filled:
  // 3 bytes in a classic file leave 1 zero byte.
  if (value.size() <= offsetSize) {
    sigEntry.append(reinterpret_cast<const char*>(value.data()), value.size());
    sigEntry.append(offsetSize - value.size(), '\0');
  } else {
    // The value goes right after the padding, at the offset the tail will give it once written at
    // `end`.
    encode(&sigEntry, end + tail.size(), offsetSize, be);
    tail.append(reinterpret_cast<const char*>(value.data()), value.size());
    if ((end + tail.size()) % 2) tail.push_back('\0');
  }
  const std::uint64_t ifdAt = end + tail.size();

  // Entries in their old order, the old signature tag left out and the new one before the first
  // higher tag number, so a file sorted as TIFF asks stays sorted.
  std::string entries;
  std::uint64_t written = 0;
  bool placed = false;
  for (std::uint64_t i = 0; i < n; ++i) {
    const char* p = old.data() + i * entrySize;
    const std::uint64_t tag = decode(reinterpret_cast<const unsigned char*>(p), 2, be);
    // Every old signature entry is dropped; sigEntry replaces it.
    if (tag == kSignatureTag) continue;
    if (!placed && tag > kSignatureTag) {
      entries += sigEntry;
      placed = true;
      ++written;
    }
    entries.append(p, entrySize);
    ++written;
  }
  // No tag above the signature tag: the new entry goes last.
  if (!placed) {
    entries += sigEntry;
    ++written;
  }
  // Only reachable when nothing was dropped: 65535 old entries plus the new one make 65536.
  if (written > kMaxEntries) return IfdWriteStatus::Damaged;
  encode(&tail, written, countSize, be);
  tail += entries;
  // The old IFD's next-IFD offset, so any later IFDs stay linked.
  tail.append(old, static_cast<std::size_t>(n) * entrySize, offsetSize);  // the next IFD, unchanged

  // Checks the end of the whole tail, so the value offset and the IFD offset both fit in 32 bits.
  if (!header.bigTiff && end + tail.size() > 0xffffffffu) return IfdWriteStatus::TooLarge;
  std::string pointer;
  encode(&pointer, ifdAt, offsetSize, be);
  // The tail is written before the header's pointer (offset 4, or 8 in BigTIFF), so the header
  // never points at an IFD not yet written; a failed tail write leaves the header on the old IFD.
  if (!pwriteAll(fd, tail.data(), tail.size(), static_cast<std::int64_t>(end)) ||
      !pwriteAll(fd, pointer.data(), pointer.size(), header.bigTiff ? 8 : 4))
    return IfdWriteStatus::Write;
  return IfdWriteStatus::Ok;
}

}  // namespace vesk::tiff
