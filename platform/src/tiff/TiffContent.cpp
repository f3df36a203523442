/*
 * Defines the byte sequence that TIFF signatures cover. readTiffHeader finds the byte order, the
 * form and the first IFD. ContentPlanner walks the IFD chain and the nested IFDs once. It records
 * the magic and each IFD's sorted entries as big-endian fixed bytes, and the values and the strip
 * or tile data as ranges of the file. ContentPlan::write then sends the fixed bytes and reads the
 * ranges in 64 KiB chunks, byte-swapping little-endian values. A Failure thrown anywhere in the
 * walk becomes the plan's status and empties the plan.
 */
#include "tiff/TiffContent.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace vesk::tiff {

namespace {

constexpr char kMagic[] = "VESKTIFFCONTENT1";
constexpr std::size_t kMagicLength = 16;

// These caps bound the work and memory of planning whatever the file claims: the IFDs visited, the
// entries per IFD and in all, the strip or tile offsets in all, and how deeply IFDs nest.
constexpr std::size_t kMaxIfds = 4096;
constexpr std::uint64_t kMaxEntriesPerIfd = 65535;
constexpr std::uint64_t kMaxEntries = 1u << 20;
constexpr std::uint64_t kMaxStrips = 1u << 20;
constexpr int kMaxDepth = 4;
constexpr std::size_t kChunk = 64 * 1024;  // a multiple of every element size

// Tags whose values are handled specially: image data offsets, which are paired with their byte
// counts, and pointers to further IFDs.
enum : std::uint16_t {
  kStripOffsets = 273,
  kStripByteCounts = 279,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kSubIfds = 330,
  kExifIfd = 34665,
  kGpsIfd = 34853,
  kInteropIfd = 40965,
};

// The unsigned integer types that numbers() accepts for offsets, byte counts and IFD pointers.
enum : std::uint16_t {
  kShort = 3,
  kLong = 4,
  kIfd = 13,
  kLong8 = 16,
  kIfd8 = 18,
};

// Bytes per value of a field type; 0 for a type whose size is unknown.
unsigned elementSize(std::uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;  // BYTE ASCII SBYTE UNDEFINED
    case 3:
    case 8:
      return 2;  // SHORT SSHORT
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;  // LONG SLONG FLOAT IFD
    case 5:
    case 10:
      return 4;  // RATIONAL SRATIONAL: two LONGs each, swapped apart
    case 12:
    case 16:
    case 17:
    case 18:
      return 8;  // DOUBLE LONG8 SLONG8 IFD8
    default:
      return 0;
  }
}

// RATIONAL and SRATIONAL hold two 4-byte numbers per value, so 3 RATIONALs take 3 × 4 × 2 = 24
// bytes.
unsigned valueCount(std::uint16_t type) { return type == 5 || type == 10 ? 2 : 1; }

// A known pointer tag counts whatever its type, and an IFD or IFD8 entry counts whatever its tag.
// numbers() then rejects a pointer that is not of an integer type.
bool isIfdPointer(std::uint16_t tag, std::uint16_t type) {
  return tag == kSubIfds || tag == kExifIfd || tag == kGpsIfd || tag == kInteropIfd || type == kIfd ||
         type == kIfd8;
}

struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint64_t count;
  std::uint64_t valueOffset;  // where the values lie in the file (inside the entry when they fit)
  std::uint64_t byteLength;
};

struct Failure {
  ContentStatus status;
};

// Caught only in ContentPlan's constructor, which turns it into the plan's status.
[[noreturn]] void fail(ContentStatus status = ContentStatus::Damaged) { throw Failure{status}; }

// Example: bytes 01 02 read as 0x0102 when big-endian and as 0x0201 when little-endian.
std::uint64_t decode(const unsigned char* p, unsigned size, bool bigEndian) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) {
    const unsigned char b = bigEndian ? p[i] : p[size - 1 - i];
    v = (v << 8) | b;
  }
  return v;
}

}  // namespace

ContentStatus readTiffHeader(const TiffFile& file, TiffHeader* header) {
  unsigned char h[16];
  if (!file.read(0, h, 8)) return ContentStatus::NotTiff;
  if (h[0] == 'I' && h[1] == 'I') {
    header->bigEndian = false;
  } else if (h[0] == 'M' && h[1] == 'M') {
    header->bigEndian = true;
  } else {
    return ContentStatus::NotTiff;
  }
  const std::uint64_t version = decode(h + 2, 2, header->bigEndian);
  if (version == 42) {
    header->bigTiff = false;
    header->firstIfd = decode(h + 4, 4, header->bigEndian);
    return ContentStatus::Ok;
  }
  // BigTIFF: offset size 8, a zero, then the 8-byte offset of the first IFD.
  if (version != 43 || decode(h + 4, 2, header->bigEndian) != 8 || decode(h + 6, 2, header->bigEndian) != 0 ||
      !file.read(8, h + 8, 8)) {
    return ContentStatus::NotTiff;
  }
  header->bigTiff = true;
  header->firstIfd = decode(h + 8, 8, header->bigEndian);
  return ContentStatus::Ok;
}

// Walks the directories once and fills a plan. Every IFD is visited at most once, so the work is
// bounded by the limits whatever the offsets say.
class ContentPlanner {
 public:
  // Classic TIFF uses a 2-byte entry count, 12-byte entries and 4-byte offsets. BigTIFF uses 8, 20
  // and 8.
  ContentPlanner(ContentPlan& plan, const TiffHeader& header)
      : m_plan(plan),
        m_file(plan.m_file),
        m_big(header.bigEndian),
        m_countSize(header.bigTiff ? 8 : 2),
        m_entrySize(header.bigTiff ? 20 : 12),
        m_offsetSize(header.bigTiff ? 8 : 4),
        m_first(header.firstIfd) {}

  void run() {
    // Every serialisation starts with the 16 magic bytes, before any IFD.
    fixed(reinterpret_cast<const unsigned char*>(kMagic), kMagicLength);
    // A first offset of 0 means there is no IFD at all. That is Damaged, not an empty
    // serialisation.
    if (m_first == 0) fail();
    std::uint64_t next = m_first;
    bool first = true;
    // Only the top-level chain is followed here. Nested IFDs are reached through value(), which
    // ignores their next offsets.
    while (next != 0) {
      next = block(next, 0, first);
      first = false;
    }
  }

 private:
  // The ifd-block of the IFD at `offset`; returns the IFD's next offset.
  std::uint64_t block(std::uint64_t offset, int depth, bool first) {
    // The visited set turns a loop, or an IFD reached twice, into Damaged, and it is also the
    // count checked against kMaxIfds.
    if (offset == 0 || !m_visited.insert(offset).second || m_visited.size() > kMaxIfds) fail();
    unsigned char countBytes[8];
    if (!m_file.read(offset, countBytes, m_countSize)) fail();
    const std::uint64_t n = decode(countBytes, m_countSize, m_big);
    if (n > kMaxEntriesPerIfd) fail();
    m_entries += n;
    if (m_entries > kMaxEntries) fail();
    const std::uint64_t entriesAt = offset + m_countSize;
    // One read covers the entries and the next-IFD offset after them. For example, classic TIFF
    // with 10 entries reads 10 × 12 + 4 = 124 bytes.
    std::vector<unsigned char> raw(static_cast<std::size_t>(n) * m_entrySize + m_offsetSize);
    if (!m_file.read(entriesAt, raw.data(), raw.size())) fail();

    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(n));
    int signatureTags = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char* p = raw.data() + i * m_entrySize;
      Entry e{};
      e.tag = static_cast<std::uint16_t>(decode(p, 2, m_big));
      e.type = static_cast<std::uint16_t>(decode(p + 2, 2, m_big));
      // The count field has the width of an offset: 4 bytes in classic TIFF, 8 in BigTIFF.
      e.count = decode(p + 4, m_offsetSize, m_big);
      // The entry is skipped before its type is checked, so it never reaches the entries or the
      // serialisation.
      if (e.tag == kSignatureTag) {
        // The signatures live in the first IFD and nowhere else, once.
        if (!first || ++signatureTags > 1) fail();
        continue;
      }
      const unsigned size = elementSize(e.type);
      // A count above the file size is rejected before the byte length is computed.
      if (size == 0 || e.count > m_file.size()) fail();
      e.byteLength = e.count * size * valueCount(e.type);
      const std::size_t field = 4 + m_offsetSize;
      // Values that fit the offset field lie inline after tag, type and count. For example, two
      // SHORTs (4 bytes) in classic TIFF sit at entry + 8. Otherwise the field holds their offset.
      e.valueOffset = e.byteLength <= m_offsetSize ? entriesAt + i * m_entrySize + field
                                                   : decode(p + field, m_offsetSize, m_big);
      if (!m_file.contains(e.valueOffset, e.byteLength)) fail();
      entries.push_back(e);
    }
    const std::uint64_t next = decode(raw.data() + n * m_entrySize, m_offsetSize, m_big);

    // Sorting fixes the output order whatever the entry order in the file, and it puts duplicate
    // tags side by side for the check below.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    for (std::size_t i = 1; i < entries.size(); ++i) {
      if (entries[i].tag == entries[i - 1].tag) fail();
    }

    // Per IFD the output is the entry count, then for each entry its tag, type, count and an
    // 8-byte length slot, followed by the bytes of its value.
    fixedNumber(entries.size(), 8);
    for (const Entry& e : entries) {
      fixedNumber(e.tag, 2);
      fixedNumber(e.type, 2);
      fixedNumber(e.count, 8);
      // The slot is written as 0 and patched once value() has planned the value. It holds how much
      // m_length grew, nested IFDs included.
      const std::size_t lengthAt = m_plan.m_fixed.size();
      fixedNumber(0, 8);
      const std::uint64_t before = m_plan.m_length;
      value(e, entries, depth);
      patchNumber(lengthAt, m_plan.m_length - before);
    }
    return next;
  }

  void value(const Entry& e, const std::vector<Entry>& entries, int depth) {
    if (e.tag == kStripOffsets || e.tag == kTileOffsets) {
      // The data takes the place of the offsets themselves, so the output does not depend on where
      // the strips lie in the file.
      imageData(e, find(entries, e.tag == kStripOffsets ? kStripByteCounts : kTileByteCounts));
    } else if (isIfdPointer(e.tag, e.type)) {
      if (depth + 1 > kMaxDepth) fail();
      for (std::uint64_t offset : numbers(e, {kLong, kIfd, kLong8, kIfd8})) block(offset, depth + 1, false);
    } else {
      range(e.valueOffset, e.byteLength, static_cast<std::uint8_t>(elementSize(e.type)));
    }
  }

  void imageData(const Entry& offsets, const Entry* counts) {
    // There must be one byte count for each offset.
    if (!counts || counts->count != offsets.count) fail();
    m_strips += offsets.count;
    if (m_strips > kMaxStrips) fail();
    const std::vector<std::uint64_t> at = numbers(offsets, {kShort, kLong, kLong8});
    const std::vector<std::uint64_t> length = numbers(*counts, {kShort, kLong, kLong8});
    for (std::size_t k = 0; k < at.size(); ++k) {
      if (!m_file.contains(at[k], length[k])) fail();
      // Each strip or tile is written as its 8-byte length and then its bytes. Element 1 means
      // these bytes are never swapped.
      fixedNumber(length[k], 8);
      range(at[k], length[k], 1);
    }
  }

  static const Entry* find(const std::vector<Entry>& entries, std::uint16_t tag) {
    for (const Entry& e : entries) {
      if (e.tag == tag) return &e;
    }
    return nullptr;
  }

  // The values of an entry of one of the unsigned integer types `allowed`.
  std::vector<std::uint64_t> numbers(const Entry& e, std::initializer_list<std::uint16_t> allowed) {
    if (std::find(allowed.begin(), allowed.end(), e.type) == allowed.end()) fail();
    // This bounds the vector allocated below.
    if (e.count > kMaxStrips) fail();
    const unsigned size = elementSize(e.type);
    std::vector<unsigned char> raw(static_cast<std::size_t>(e.byteLength));
    if (!m_file.read(e.valueOffset, raw.data(), raw.size())) fail();
    std::vector<std::uint64_t> values(static_cast<std::size_t>(e.count));
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = decode(raw.data() + i * size, size, m_big);
    return values;
  }

  void grow(std::uint64_t length) {
    // The check is written as a subtraction so it cannot overflow. m_length stays at or below
    // kMaxContentLength.
    if (length > kMaxContentLength - m_plan.m_length) fail(ContentStatus::TooLarge);
    m_plan.m_length += length;
  }

  void fixed(const unsigned char* bytes, std::size_t length) {
    grow(length);
    auto& pieces = m_plan.m_pieces;
    // Consecutive fixed bytes share one piece. A file range in between starts a new piece at the
    // current end of m_fixed.
    if (pieces.empty() || pieces.back().element != 0) {
      pieces.push_back({m_plan.m_fixed.size(), 0, 0});
    }
    m_plan.m_fixed.append(reinterpret_cast<const char*>(bytes), length);
    pieces.back().length += length;
  }

  void fixedNumber(std::uint64_t v, unsigned size) {
    unsigned char b[8];
    for (unsigned i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(v >> (8 * (size - 1 - i)));
    fixed(b, size);
  }

  void patchNumber(std::size_t at, std::uint64_t v) {
    // Rewrites an 8-byte slot written earlier, most significant byte first, as fixedNumber does.
    for (unsigned i = 0; i < 8; ++i) m_plan.m_fixed[at + i] = static_cast<char>(v >> (8 * (7 - i)));
  }

  void range(std::uint64_t offset, std::uint64_t length, std::uint8_t element) {
    grow(length);
    // An empty range adds nothing.
    if (length > 0) m_plan.m_pieces.push_back({offset, length, element});
  }

  ContentPlan& m_plan;
  const TiffFile& m_file;
  const bool m_big;
  const unsigned m_countSize;
  const unsigned m_entrySize;
  const unsigned m_offsetSize;
  const std::uint64_t m_first;
  std::set<std::uint64_t> m_visited;
  std::uint64_t m_entries = 0;
  std::uint64_t m_strips = 0;
};

ContentPlan::ContentPlan(const TiffFile& file) : m_file(file) {
  TiffHeader header;
  // A file that could not be opened is reported as FileChanged before its header is read.
  m_status = file.ok() ? readTiffHeader(file, &header) : ContentStatus::FileChanged;
  if (m_status != ContentStatus::Ok) return;
  m_swap = !header.bigEndian;
  try {
    ContentPlanner(*this, header).run();
  } catch (const Failure& f) {
    m_status = f.status;
  }
  // After a failure length() is 0 and write() returns the status without sending anything.
  if (m_status != ContentStatus::Ok) {
    m_length = 0;
    m_fixed.clear();
    m_pieces.clear();
  }
}

ContentStatus ContentPlan::write(ContentSink& sink) const {
  if (m_status != ContentStatus::Ok) return m_status;
  std::vector<unsigned char> chunk;
  for (const Piece& piece : m_pieces) {
    if (piece.element == 0) {
      if (!sink.put(reinterpret_cast<const unsigned char*>(m_fixed.data()) + piece.offset,
                    static_cast<std::size_t>(piece.length))) {
        return ContentStatus::Stopped;
      }
      continue;
    }
    // The buffer is allocated only when a file range is written.
    if (chunk.empty()) chunk.resize(kChunk);
    for (std::uint64_t done = 0; done < piece.length;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, piece.length - done));
      // A read that comes up short means the file changed since it was planned.
      if (!m_file.read(piece.offset + done, chunk.data(), n)) return ContentStatus::FileChanged;
      if (m_swap && piece.element > 1) {
        // kChunk is a multiple of every element size, and each range is a whole number of
        // elements, so no value is split between chunks.
        for (std::size_t i = 0; i + piece.element <= n; i += piece.element) {
          std::reverse(chunk.begin() + i, chunk.begin() + i + piece.element);
        }
      }
      if (!sink.put(chunk.data(), n)) return ContentStatus::Stopped;
      done += n;
    }
  }
  return ContentStatus::Ok;
}

ContentStatus ContentPlan::writeTo(unsigned char* out) const {
  struct Into : ContentSink {
    unsigned char* at;
    bool put(const unsigned char* data, std::size_t length) override {
      std::memcpy(at, data, length);
      at += length;
      return true;
    }
  } into;
  into.at = out;
  return write(into);
}

}  // namespace vesk::tiff
