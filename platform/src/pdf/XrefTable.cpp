#include "pdf/XrefTable.h"

#include "common/UniqueFd.h"
#include "files/FdIo.h"
#include "pdf/DecodedStream.h"
#include "pdf/HeaderInputDevice.h"
#include "pdf/ParseBounds.h"

#include <vesk/pdf.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace vesk::pdf {
namespace {

using PoDoFo::PdfError;

// Where qpdf and poppler look for "startxref".
constexpr size_t kTailWindow = 1024;
constexpr size_t kSearchBlock = 64 * 1024;
// PoDoFo's token buffer.
constexpr size_t kTokenBuffer = 4096;
// An offset or number longer than this many significant digits is beyond any file.
constexpr int kMostDigits = 18;

bool isBlank(int c) { return c == '\0' || (c > 0 && std::strchr(" \t\r\n\f", c) != nullptr); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// A number as the file writes it: leading zeros and a "+" allowed; -1 when there is none or it has
// more than kMostDigits significant digits. `*at` moves behind it.
int64_t numberAt(std::string_view text, size_t* at) {
  size_t p = *at;
  if (p < text.size() && text[p] == '+') ++p;
  const size_t start = p;
  while (p < text.size() && text[p] == '0') ++p;
  int64_t value = 0;
  int digits = 0;
  for (; p < text.size() && isDigit(text[p]); ++p, ++digits) {
    if (digits == kMostDigits) return -1;
    value = value * 10 + (text[p] - '0');
  }
  if (p == start) return -1;
  *at = p;
  return value;
}

struct StartXref {
  int64_t offset = -1;
  int64_t revisionEnd = -1;  // counted from the header
};

// What the last "startxref" of `window` names, `windowStart` being where the window starts in the
// file: nothing without one, an offset of -1 when no number follows it.
// Moves `*at` past blanks and comments, stopping before a "%%EOF" marker.
void skipBlanksAndComments(std::string_view text, size_t* at) {
  size_t p = *at;
  for (;;) {
    while (p < text.size() && isBlank(static_cast<unsigned char>(text[p]))) ++p;
    if (p >= text.size() || text[p] != '%' || text.substr(p, 5) == "%%EOF") break;
    while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
  }
  *at = p;
}

std::optional<StartXref> startXrefIn(std::string_view window, int64_t windowStart) {
  const size_t at = window.rfind("startxref");
  if (at == std::string_view::npos) return std::nullopt;
  size_t p = at + 9;
  skipBlanksAndComments(window, &p);
  StartXref found;
  found.offset = numberAt(window, &p);
  size_t end = p;
  skipBlanksAndComments(window, &p);
  if (window.substr(p, 5) == "%%EOF") end = p + 5;
  found.revisionEnd = windowStart + static_cast<int64_t>(end);
  return found;
}

// The bytes [from, to) of the file; false when they cannot be read.
bool readRange(int fd, int64_t base, int64_t from, int64_t to, std::string* out) {
  out->resize(static_cast<size_t>(to - from));
  return preadAll(fd, out->data(), out->size(), base + from);
}

// Where the last "%%EOF" of the first `size` bytes starts, read backwards in blocks; -1 without one.
int64_t lastEofMarker(int fd, int64_t base, int64_t size, bool* failed) {
  static constexpr std::string_view kMarker = "%%EOF";
  std::string block;
  for (int64_t blockEnd = size; blockEnd > 0;) {
    const int64_t start = std::max<int64_t>(0, blockEnd - static_cast<int64_t>(kSearchBlock));
    // Each block reaches into the next one, so that a marker across their border is found.
    const int64_t stop = std::min<int64_t>(size, blockEnd + static_cast<int64_t>(kMarker.size()) - 1);
    if (!readRange(fd, base, start, stop, &block)) {
      *failed = true;
      return -1;
    }
    const size_t at = std::string_view(block).rfind(kMarker);
    if (at != std::string_view::npos) return start + static_cast<int64_t>(at);
    blockEnd = start;
  }
  return -1;
}

// What the file's last "startxref" names (see XrefTable::read).
StartXref findStartXref(int fd, int64_t base, int64_t size, bool* failed) {
  std::string window;
  const int64_t tail = std::max<int64_t>(0, size - static_cast<int64_t>(kTailWindow));
  if (!readRange(fd, base, tail, size, &window)) {
    *failed = true;
    return {};
  }
  if (const std::optional<StartXref> found = startXrefIn(window, tail)) return *found;
  const int64_t eof = lastEofMarker(fd, base, size, failed);
  if (eof < 0) return {};
  const int64_t from = std::max<int64_t>(0, eof - static_cast<int64_t>(kTailWindow));
  if (!readRange(fd, base, from, std::min<int64_t>(size, eof + 5), &window)) {
    *failed = true;
    return {};
  }
  return startXrefIn(window, from).value_or(StartXref{});
}

// Generations beyond this name no object a reference can name.
constexpr uint64_t kMostGeneration = 0xFFFF;

// An entry of an object in use at `offset` (-1 where no object can stand there).
XrefEntry inUse(uint32_t number, uint64_t offset, uint64_t generation, int64_t fileSize) {
  XrefEntry e;
  e.number = number;
  e.kind = XrefEntry::Kind::InUse;
  e.generation = static_cast<uint16_t>(generation);
  e.where = offset == 0 || offset >= static_cast<uint64_t>(fileSize) ? -1 : static_cast<int64_t>(offset);
  return e;
}

XrefEntry freed(uint32_t number, uint64_t generation) {
  XrefEntry e;
  e.number = number;
  e.generation = static_cast<uint16_t>(std::min(generation, kMostGeneration));
  return e;
}

[[noreturn]] void damaged() { PODOFO_RAISE_ERROR(PoDoFo::ePdfError_InvalidXRef); }

// Reads sections with PoDoFo's tokenizer and parser objects (for trailers and stream objects),
// through a device that bounds nesting, and hands each entry on as it is read. Every failure is
// PoDoFo's error.
class SectionReader : private PoDoFo::PdfTokenizer {
 public:
  SectionReader(const PoDoFo::PdfRefCountedInputDevice& device, int64_t fileSize)
      : PdfTokenizer(device, PoDoFo::PdfRefCountedBuffer(kTokenBuffer)), m_fileSize(fileSize) {}

  // Whether a table starts at `offset` (blanks before "xref" skipped, as qpdf skips them). When it
  // does, its entries in use go to `offer` in the order they stand, its free ones into *freedLater
  // (a hybrid section's hidden stream comes between them), and its trailer into *dict.
  template <typename Offer>
  bool table(int64_t offset, Offer&& offer, std::vector<XrefEntry>* freedLater, PoDoFo::PdfDictionary* dict,
             int64_t* highest) {
    PoDoFo::PdfInputDevice* in = m_device.Device();
    in->Seek(offset);
    skipBlanks();
    if (!word("xref")) return false;
    for (;;) {
      skipBlanks();
      if (in->Look() == 't') {
        if (!word("trailer")) damaged();
        break;
      }
      const uint64_t first = digits();
      skipBlanks();
      const uint64_t count = digits();
      if (count > 0) {
        if (first >= static_cast<uint64_t>(kMaxObjectNumber) ||
            count > static_cast<uint64_t>(kMaxObjectNumber) - first)
          damaged();
        *highest = std::max(*highest, static_cast<int64_t>(first + count - 1));
      }
      for (uint64_t i = 0; i < count; ++i) {
        skipBlanks();
        const uint64_t f1 = digits();
        skipBlanks();
        const uint64_t f2 = digits();
        skipBlanks();
        const int type = in->GetChar();
        if (type != 'n' && type != 'f') damaged();
        const auto number = static_cast<uint32_t>(first + i);
        if (number == 0) continue;
        if (type == 'f')
          freedLater->push_back(freed(number, f2));
        else if (f2 <= kMostGeneration)
          offer(inUse(number, f1, f2, m_fileSize));
      }
    }
    PoDoFo::PdfVariant value;
    GetNextVariant(value, nullptr);
    if (!value.IsDictionary()) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_NoTrailer);
    *dict = value.GetDictionary();
    return true;
  }

  // The cross-reference stream at `offset`: its entries go to `offer` in the order they stand, its
  // dictionary into *dict. Its data is read as it is decoded, and not held.
  template <typename Offer>
  void stream(int64_t offset, Offer&& offer, PoDoFo::PdfDictionary* out, int64_t* highest) {
    PoDoFo::PdfVecObjects objects;
    PoDoFo::PdfParserObject object(&objects, m_device, m_buffer, static_cast<PoDoFo::pdf_long>(offset));
    object.SetLoadOnDemand(false);
    object.ParseFile(nullptr);
    if (!object.IsDictionary()) damaged();
    const PoDoFo::PdfDictionary& dict = object.GetDictionary();
    const PoDoFo::PdfObject* type = dict.GetKey("Type");
    const PoDoFo::PdfObject* w = dict.GetKey("W");
    const PoDoFo::PdfObject* size = dict.GetKey("Size");
    if (!type || !type->IsName() || type->GetName() != PoDoFo::PdfName("XRef") || !w || !w->IsArray() ||
        w->GetArray().size() < 3 || !size || !size->IsNumber() || !object.HasStreamToParse())
      damaged();
    size_t widths[3];
    size_t width = 0;
    for (size_t k = 0; k < 3; ++k) {
      const PoDoFo::PdfObject& field = w->GetArray()[k];
      // Eight bytes hold any offset a file can have.
      if (!field.IsNumber() || field.GetNumber() < 0 || field.GetNumber() > 8) damaged();
      widths[k] = static_cast<size_t>(field.GetNumber());
      width += widths[k];
    }
    std::vector<int64_t> index;
    if (const PoDoFo::PdfObject* pairs = dict.GetKey("Index")) {
      if (!pairs->IsArray() || pairs->GetArray().size() % 2 != 0) damaged();
      for (const PoDoFo::PdfObject& n : pairs->GetArray()) {
        if (!n.IsNumber()) damaged();
        index.push_back(n.GetNumber());
      }
    } else {
      index = {0, size->GetNumber()};
    }
    // Every subsection is checked before the data is read; its entries are then handed on as they
    // are decoded, none of the data kept: a stream whose /Index names the same million numbers
    // eight times decodes to 24 MB, which its entries' records need none of.
    uint64_t listed = 0;
    for (size_t i = 0; i < index.size(); i += 2) {
      const int64_t first = index[i], count = index[i + 1];
      if (first < 0 || count < 0) damaged();
      if (count > 0 && (first >= kMaxObjectNumber || count > kMaxObjectNumber - first)) damaged();
      listed += static_cast<uint64_t>(count);
    }
    const auto* raw = dynamic_cast<const PoDoFo::PdfMemStream*>(object.GetStream());
    if (!raw || width == 0) damaged();

    size_t pair = 0;  // the subsection of the next entry, and its place there
    int64_t k = 0;
    uint64_t read = 0;
    unsigned char split[24];  // an entry the decoder wrote in two pieces
    size_t filled = 0;
    std::exception_ptr failed;
    const auto take = [&](std::string_view piece) {
      const auto* at = reinterpret_cast<const unsigned char*>(piece.data());
      size_t left = piece.size();
      try {
        while (left > 0 && read < listed && !failed) {
          const unsigned char* bytes = at;
          if (filled > 0 || left < width) {
            const size_t n = std::min(width - filled, left);
            std::memcpy(split + filled, at, n);
            filled += n;
            at += n;
            left -= n;
            if (filled < width) break;
            filled = 0;
            bytes = split;
          } else {
            at += width;
            left -= width;
          }
          for (; k == index[pair + 1]; k = 0) pair += 2;
          uint64_t fields[3] = {widths[0] == 0 ? 1u : 0u, 0, 0};
          for (size_t f = 0; f < 3; ++f)
            for (size_t b = 0; b < widths[f]; ++b) fields[f] = (fields[f] << 8) | *bytes++;
          const auto number = static_cast<uint32_t>(index[pair] + k);
          ++k;
          ++read;
          if (number != 0 && (fields[0] != 1 || fields[2] <= kMostGeneration)) offer(entryOf(number, fields));
        }
      } catch (...) {
        failed = std::current_exception();
      }
    };
    const Decoding decoded =
        decodeWithin(object, raw->Get(), static_cast<size_t>(std::max<PoDoFo::pdf_long>(0, raw->GetLength())),
                     kMaxDecodedStream, take, &m_inflater);
    if (failed) std::rethrow_exception(failed);
    // The data must hold every entry /Index names.
    if (decoded != Decoding::Decoded || read < listed) damaged();
    for (size_t i = 0; i < index.size(); i += 2)
      if (index[i + 1] > 0) *highest = std::max(*highest, index[i] + index[i + 1] - 1);
    *out = dict;
  }

 private:
  // A stream entry's meaning; types other than 1 and 2 stand for the null object, and free their
  // number as a free entry does.
  XrefEntry entryOf(uint32_t number, const uint64_t (&fields)[3]) const {
    if (fields[0] == 1) return inUse(number, fields[1], fields[2], m_fileSize);
    if (fields[0] != 2) return freed(number, 0);
    XrefEntry e;
    e.number = number;
    e.kind = XrefEntry::Kind::Compressed;
    // A stream number no object can have leaves the object without a stream to read it from.
    const uint64_t stream = fields[1] >= static_cast<uint64_t>(kMaxObjectNumber) ? 0 : fields[1];
    const uint64_t index = std::min<uint64_t>(fields[2], UINT32_MAX);
    e.where = static_cast<int64_t>(stream << 32 | index);
    return e;
  }

  // Blanks and comments, which the format allows wherever it allows a blank.
  void skipBlanks() {
    PoDoFo::PdfInputDevice* in = m_device.Device();
    for (;;) {
      const int c = in->Look();
      if (isBlank(c)) {
        in->GetChar();
      } else if (c == '%') {
        while (in->Look() != EOF && in->Look() != '\r' && in->Look() != '\n') in->GetChar();
      } else {
        return;
      }
    }
  }

  // Whether the word stands next and a blank or a delimiter follows it; only then is it taken.
  bool word(std::string_view w) {
    PoDoFo::PdfInputDevice* in = m_device.Device();
    const std::streamoff start = in->Tell();
    for (char c : w) {
      if (in->Look() != static_cast<unsigned char>(c)) {
        in->Seek(start);
        return false;
      }
      in->GetChar();
    }
    const int next = in->Look();
    if (next != EOF && !isBlank(next) && !std::strchr("<[(/%", next)) {
      in->Seek(start);
      return false;
    }
    return true;
  }

  // Digits of a table: the value, saturated beyond any file; damaged without a digit.
  uint64_t digits() {
    PoDoFo::PdfInputDevice* in = m_device.Device();
    if (!isDigit(in->Look())) damaged();
    uint64_t value = 0;
    while (isDigit(in->Look())) {
      const int d = in->GetChar() - '0';
      value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + static_cast<uint64_t>(d);
    }
    return value;
  }

  const int64_t m_fileSize;
  Inflater m_inflater;
};

// Whether a /Prev or /XRefStm value can name a section: a place in the file past its first byte.
// Offset 0 is the header, where no section stands; taking it for "none", as some readers do,
// would end the chain early and leave every older revision's objects unread, so that the
// document reads as a part of itself.
bool namesSection(const PoDoFo::PdfObject& o, int64_t size) {
  return o.IsNumber() && o.GetNumber() > 0 && o.GetNumber() < size;
}

// A /Prev or /XRefStm: its offset, 0 for none; damaged when it names no place a section can stand.
int64_t sectionOffset(const PoDoFo::PdfDictionary& dict, const char* key, int64_t size) {
  const PoDoFo::PdfObject* o = dict.GetKey(key);
  if (!o) return 0;
  if (!namesSection(*o, size)) damaged();
  return o->GetNumber();
}

// A stream's /Prev as sectionOffset reads it, or kBadPrev where sectionOffset finds it damaged.
constexpr int64_t kBadPrev = -1;
int64_t prevOf(const PoDoFo::PdfDictionary& dict, int64_t size) {
  const PoDoFo::PdfObject* o = dict.GetKey("Prev");
  if (!o) return 0;
  if (!namesSection(*o, size)) return kBadPrev;
  return o->GetNumber();
}

uint64_t keyOf(uint32_t number, uint16_t generation) { return uint64_t{number} << 16 | generation; }
uint64_t keyOf(const XrefEntry& e) { return keyOf(e.number, e.generation); }

// Numbers per page of records: 4 KiB, so that a document listing a few scattered numbers costs a
// few pages, and one listing millions costs little more than their records.
constexpr unsigned kPageBits = 8;
constexpr uint32_t kPageSize = 1u << kPageBits;

}  // namespace

// Takes the entries of every section in the order they take precedence, newest first: an entry in
// use or compressed is kept unless a newer entry holds its number and generation or a newer free
// entry freed its number; a free entry frees its number unless a newer entry holds its number and
// generation.
class XrefTable::Resolver {
 public:
  explicit Resolver(XrefTable& table) : m_table(table) {}

  void offer(const XrefEntry& e) {
    if (e.kind == XrefEntry::Kind::Free) {
      if (!held(m_table.slot(e.number), e)) markFreed(e.number);
      return;
    }
    if (isFreed(e.number)) return;
    XrefEntry& newest = slotFor(e.number);
    if (newest.kind == XrefEntry::Kind::Free) {
      newest = e;
    } else if (newest.generation == e.generation || !m_olderKeys.insert(keyOf(e)).second) {
      return;
    } else {
      m_table.m_older.push_back(e);
    }
    ++m_table.m_count;
  }

  void finish() {
    std::stable_sort(m_table.m_older.begin(), m_table.m_older.end(),
                     [](const XrefEntry& a, const XrefEntry& b) { return a.number < b.number; });
  }

 private:
  bool held(const XrefEntry* newest, const XrefEntry& e) const {
    if (newest && newest->kind != XrefEntry::Kind::Free && newest->generation == e.generation) return true;
    return !m_olderKeys.empty() && m_olderKeys.count(keyOf(e)) != 0;
  }

  XrefEntry& slotFor(uint32_t number) {
    const size_t page = number >> kPageBits;
    if (m_table.m_pages.size() <= page) m_table.m_pages.resize(page + 1);
    std::unique_ptr<XrefEntry[]>& records = m_table.m_pages[page];
    if (!records) records = std::make_unique<XrefEntry[]>(kPageSize);
    return records[number & (kPageSize - 1)];
  }

  bool isFreed(uint32_t number) const {
    const size_t word = number / 64;
    return word < m_freed.size() && (m_freed[word] >> (number % 64) & 1) != 0;
  }
  void markFreed(uint32_t number) {
    const size_t word = number / 64;
    if (m_freed.size() <= word) m_freed.resize(word + 1);
    m_freed[word] |= uint64_t{1} << (number % 64);
  }

  XrefTable& m_table;
  std::vector<uint64_t> m_freed;             // a bit per number a kept free entry freed
  std::unordered_set<uint64_t> m_olderKeys;  // the keys of m_table.m_older
};

XrefTable::XrefTable() = default;
XrefTable::XrefTable(XrefTable&&) noexcept = default;
XrefTable& XrefTable::operator=(XrefTable&&) noexcept = default;
XrefTable::~XrefTable() = default;

const XrefEntry* XrefTable::slot(uint32_t number) const {
  const size_t page = number >> kPageBits;
  if (page >= m_pages.size() || !m_pages[page]) return nullptr;
  return &m_pages[page][number & (kPageSize - 1)];
}

const XrefEntry* XrefTable::find(uint32_t number, uint16_t generation) const {
  const XrefEntry* newest = slot(number);
  if (!newest || newest->kind == XrefEntry::Kind::Free) return nullptr;
  if (newest->generation == generation) return newest;
  auto it = std::lower_bound(m_older.begin(), m_older.end(), number,
                             [](const XrefEntry& e, uint32_t n) { return e.number < n; });
  for (; it != m_older.end() && it->number == number; ++it)
    if (it->generation == generation) return &*it;
  return nullptr;
}

uint32_t XrefTable::rank(const XrefEntry& entry) const {
  if (slot(entry.number) == &entry) return 0;
  const auto first = std::lower_bound(m_older.begin(), m_older.end(), entry.number,
                                      [](const XrefEntry& e, uint32_t n) { return e.number < n; });
  return static_cast<uint32_t>(&entry - &*first) + 1;
}

void XrefTable::forEach(const std::function<void(const XrefEntry&)>& visit) const {
  auto older = m_older.begin();
  for (size_t page = 0; page < m_pages.size(); ++page) {
    if (!m_pages[page]) continue;
    for (uint32_t i = 0; i < kPageSize; ++i) {
      const XrefEntry& newest = m_pages[page][i];
      if (newest.kind == XrefEntry::Kind::Free) continue;
      visit(newest);
      for (; older != m_older.end() && older->number == newest.number; ++older) visit(*older);
    }
  }
}

int XrefTable::read(int fd, int64_t base, int64_t end, XrefTable* out) {
  const int64_t size = end - base;
  bool failed = false;
  const StartXref newest = findStartXref(fd, base, size, &failed);
  if (failed) return VESK_PDF_E_FILE;
  if (newest.offset < 0 || newest.offset >= size) return VESK_PDF_E_DAMAGED;

  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own.valid()) return VESK_PDF_E_FILE;
  XrefTable table;
  table.m_offset = newest.offset;
  table.m_revisionEnd = newest.revisionEnd;
  Resolver resolver(table);
  const auto offer = [&resolver](const XrefEntry& e) { resolver.offer(e); };
  try {
    ParseBounds bounds;
    PoDoFo::PdfRefCountedInputDevice device(new HeaderInputDevice(std::move(own), base, end, bounds));
    SectionReader reader(device, size);
    std::set<int64_t> chain;
    // The /Prev of each stream read so far: a stream that is both a hybrid section's hidden one and
    // a section of the chain is read once.
    std::map<int64_t, int64_t> streams;
    auto readStream = [&](int64_t at, PoDoFo::PdfDictionary* dict) -> int64_t {
      if (const auto known = streams.find(at); known != streams.end()) return known->second;
      PoDoFo::PdfDictionary own;
      reader.stream(at, offer, dict ? dict : &own, &table.m_highestListed);
      table.m_sectionStreams.insert(at);
      return streams.emplace(at, prevOf(dict ? *dict : own, size)).first->second;
    };
    // A hidden stream's /Prev counts only if the chain comes to the stream.
    const auto follow = [](int64_t prev) {
      if (prev == kBadPrev) damaged();
      return prev;
    };
    int64_t at = newest.offset;
    for (; at > 0 && chain.insert(at).second;) {
      const bool first = at == newest.offset;
      PoDoFo::PdfDictionary dict;
      std::vector<XrefEntry> freedLater;
      const bool isTable =
          !streams.count(at) && reader.table(at, offer, &freedLater, &dict, &table.m_highestListed);
      if (isTable) {
        // A hidden stream that names a section already read (the table itself, say) adds nothing.
        const int64_t hidden = sectionOffset(dict, "XRefStm", size);
        if (hidden > 0 && !chain.count(hidden)) readStream(hidden, nullptr);
        for (const XrefEntry& e : freedLater) resolver.offer(e);
      }
      if (first) {
        table.m_stream = !isTable;
        table.m_trailer = isTable ? std::move(dict) : PoDoFo::PdfDictionary();
      }
      at = isTable ? sectionOffset(first ? table.m_trailer : dict, "Prev", size)
                   : follow(readStream(at, first ? &table.m_trailer : nullptr));
    }
    table.m_looped = at > 0;
    table.m_sections = chain.size();
    for (const auto& [offset, prev] : streams)
      if (!chain.count(offset)) ++table.m_sections;
  } catch (const PdfError& e) {
    return e.GetError() == PoDoFo::ePdfError_OutOfMemory ? VESK_E_MEMORY : VESK_PDF_E_DAMAGED;
  } catch (const std::bad_alloc&) {
    return VESK_E_MEMORY;
  }
  resolver.finish();

  const PoDoFo::PdfObject* count = table.m_trailer.GetKey("Size");
  if (!count || !count->IsNumber() || count->GetNumber() < 1 || count->GetNumber() > kMaxObjectNumber)
    return VESK_PDF_E_DAMAGED;
  table.m_size = count->GetNumber();
  const PoDoFo::PdfObject* root = table.m_trailer.GetKey("Root");
  if (!root || root->IsNull()) return VESK_PDF_E_DAMAGED;
  *out = std::move(table);
  return VESK_OK;
}

bool XrefTable::objectFollows(int fd, int64_t base, int64_t from, int64_t end, bool* failed) {
  // Blocks overlap by as much as an object's header may take, so one across a border is seen.
  constexpr size_t kOverlap = 64;
  std::string block;
  const int64_t size = end - base;
  for (int64_t at = std::max<int64_t>(0, from); at < size;) {
    const int64_t stop = std::min<int64_t>(size, at + static_cast<int64_t>(kSearchBlock));
    if (!readRange(fd, base, at, stop, &block)) {
      *failed = true;
      return false;
    }
    const std::string_view bytes(block);
    for (size_t o = bytes.find("obj"); o != std::string_view::npos; o = bytes.find("obj", o + 1)) {
      // "obj" after a blank, after digits, after a blank, after digits, after a blank or the start.
      size_t p = o;
      const auto blanks = [&] {
        size_t n = 0;
        while (p > 0 && isBlank(static_cast<unsigned char>(bytes[p - 1]))) --p, ++n;
        return n;
      };
      const auto numbers = [&] {
        size_t n = 0;
        while (p > 0 && isDigit(bytes[p - 1])) --p, ++n;
        return n;
      };
      const bool after = o + 3 >= bytes.size() || isBlank(static_cast<unsigned char>(bytes[o + 3])) ||
                         std::strchr("<[(/%", bytes[o + 3]);
      if (after && blanks() && numbers() && blanks() && numbers() &&
          (p == 0 || isBlank(static_cast<unsigned char>(bytes[p - 1])) ||
           std::strchr("<>[]()/%", bytes[p - 1])))
        return true;
    }
    if (stop == size) break;
    at = stop - static_cast<int64_t>(kOverlap);
  }
  return false;
}

}  // namespace vesk::pdf
