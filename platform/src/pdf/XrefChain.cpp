#include "pdf/XrefChain.h"

#include "common/FdIo.h"
#include "common/UniqueFd.h"
#include "pdf/DecodedStream.h"
#include "pdf/HeaderInputDevice.h"
#include "pdf/ParseBounds.h"

#include <vesk/pdf.h>

#include <fcntl.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace vesk::pdf {
namespace {

using PoDoFo::PdfError;

// Where qpdf and poppler look for "startxref".
constexpr size_t kTailWindow = 1024;
constexpr size_t kSearchBlock = 64 * 1024;
// One entry of a cross-reference table, as PoDoFo reads it.
constexpr size_t kEntry = 20;
// PoDoFo's token buffer.
constexpr size_t kTokenBuffer = 4096;
// PoDoFo reads no more than 128 revisions (two sections each, with /XRefStm); a longer chain is
// damaged to it whatever this walk would make of it.
constexpr size_t kMaxSections = 512;
// The blanks that open the device's tail: more than the 512 bytes PoDoFo searches before "%%EOF",
// so that its searches read nothing of the file.
constexpr size_t kTailPadding = 600;

bool isBlank(char c) { return c == '\0' || std::strchr(" \t\r\n\f", c) != nullptr; }

// What the last "startxref" of `window` names: nothing without one, -1 when no number follows it.
std::optional<int64_t> startXrefIn(std::string_view window) {
  const size_t at = window.rfind("startxref");
  if (at == std::string_view::npos) return std::nullopt;
  size_t p = at + 9;
  while (p < window.size() && isBlank(window[p])) ++p;
  int64_t value = 0;
  size_t digits = 0;
  for (; p < window.size() && window[p] >= '0' && window[p] <= '9' && digits < 18; ++p, ++digits)
    value = value * 10 + (window[p] - '0');
  return digits ? value : -1;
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

// The offset the file's last "startxref" names (see XrefChain::read), or -1.
int64_t findStartXref(int fd, int64_t base, int64_t size, bool* failed) {
  std::string window;
  const int64_t tail = std::max<int64_t>(0, size - static_cast<int64_t>(kTailWindow));
  if (!readRange(fd, base, tail, size, &window)) {
    *failed = true;
    return -1;
  }
  if (const std::optional<int64_t> found = startXrefIn(window)) return *found;
  const int64_t eof = lastEofMarker(fd, base, size, failed);
  if (eof < 0) return -1;
  if (!readRange(fd, base, std::max<int64_t>(0, eof - static_cast<int64_t>(kTailWindow)), eof, &window)) {
    *failed = true;
    return -1;
  }
  return startXrefIn(window).value_or(-1);
}

// PoDoFo's test of the two bytes that end a table entry.
bool entryEnds(char e1, char e2) {
  return (e1 == '\r' && e2 == '\n') || (e1 == '\n' && e2 == '\r') ||
         (e1 == ' ' && (e2 == '\r' || e2 == '\n'));
}

bool isDigits(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// Whether PoDoFo reads the 20 bytes as an entry: the usual layout at once, anything else as
// PoDoFo's own scan of it.
bool entryReads(char* entry) {
  if (isDigits(entry, 10) && entry[10] == ' ' && isDigits(entry + 11, 5) && entry[16] == ' ' &&
      (entry[17] == 'n' || entry[17] == 'f') && entryEnds(entry[18], entry[19]))
    return true;
  long long offset = 0, generation = 0;
  char used = 0, e1 = 0, e2 = 0;
  entry[kEntry] = '\0';
  return std::sscanf(entry, "%10lld %5lld %c%c%c", &offset, &generation, &used, &e1, &e2) == 5 &&
         entryEnds(e1, e2);
}

// The section at an offset, read with PoDoFo's tokenizer and parser objects as PoDoFo's load reads
// it. Every failure is PoDoFo's error.
class SectionReader : private PoDoFo::PdfTokenizer {
 public:
  explicit SectionReader(const PoDoFo::PdfRefCountedInputDevice& device)
      : PdfTokenizer(device, PoDoFo::PdfRefCountedBuffer(kTokenBuffer)) {}

  // Whether a table starts at `offset`; its trailer in *trailer when it does, and the highest
  // object number it lists in *highest (-1 for none).
  bool table(int64_t offset, PoDoFo::PdfDictionary* trailer, int64_t* highest) {
    m_device.Device()->Seek(offset);
    if (!IsNextToken("xref")) return false;
    // The subsections up to the word "trailer", as PoDoFo reads them: where it would stop early,
    // it would also miss the trailer, and the document is damaged.
    for (int subsection = 0;; ++subsection) {
      if (subsection > 0) {
        const char* token = nullptr;
        PoDoFo::EPdfTokenType type;
        if (!GetNextToken(token, &type)) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_NoTrailer);
        if (std::strcmp(token, "trailer") == 0) break;
        QuequeToken(token, type);
      }
      const int64_t first = GetNextNumber();
      const int64_t count = GetNextNumber();
      if (first < 0 || count < 0 || count > kMaxObjectNumber || first > kMaxObjectNumber - count)
        PODOFO_RAISE_ERROR(PoDoFo::ePdfError_InvalidXRef);
      if (count > 0) *highest = std::max(*highest, first + count - 1);
      PoDoFo::PdfInputDevice* in = m_device.Device();
      while (IsWhitespace(static_cast<unsigned char>(in->Look()))) in->GetChar();
      char entry[kEntry + 1];
      for (int64_t i = 0; i < count; ++i)
        if (in->Read(entry, kEntry) != static_cast<std::streamoff>(kEntry) || !entryReads(entry))
          PODOFO_RAISE_ERROR(PoDoFo::ePdfError_InvalidXRef);
    }
    PoDoFo::PdfVariant value;
    GetNextVariant(value, nullptr);
    if (!value.IsDictionary()) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_NoTrailer);
    *trailer = value.GetDictionary();
    return true;
  }

  // The dictionary of the cross-reference stream at `offset`, checked as PoDoFo checks it, and the
  // highest object number its /Index (or /Size) lists in *highest.
  PoDoFo::PdfDictionary stream(int64_t offset, int64_t* highest) {
    PoDoFo::PdfVecObjects objects;
    PoDoFo::PdfParserObject object(&objects, m_device, m_buffer, static_cast<PoDoFo::pdf_long>(offset));
    object.SetLoadOnDemand(false);
    object.ParseFile(nullptr);
    if (!object.IsDictionary()) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_NoXRef);
    const PoDoFo::PdfDictionary& dict = object.GetDictionary();
    const PoDoFo::PdfObject* type = dict.GetKey("Type");
    if (!type || !type->IsName() || type->GetName() != PoDoFo::PdfName("XRef") || !dict.HasKey("W") ||
        !dict.HasKey("Size") || !object.HasStreamToParse())
      PODOFO_RAISE_ERROR(PoDoFo::ePdfError_NoXRef);
    // The entries its data holds, decoded within the limit PoDoFo's load keeps to: PoDoFo reads as
    // many as /Index names and fails where the data ends before them.
    uint64_t width = 0;
    const PoDoFo::PdfObject* w = dict.GetKey("W");
    if (!w->IsArray() || w->GetArray().size() != 3) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_NoXRef);
    for (const PoDoFo::PdfObject& field : w->GetArray()) {
      if (!field.IsNumber() || field.GetNumber() < 0 || field.GetNumber() > 8)
        PODOFO_RAISE_ERROR(PoDoFo::ePdfError_NoXRef);
      width += static_cast<uint64_t>(field.GetNumber());
    }
    const auto* data = dynamic_cast<const PoDoFo::PdfMemStream*>(object.GetStream());
    size_t decoded = 0;
    if (!data || width == 0 ||
        decodeWithin(object, data->Get(),
                     static_cast<size_t>(std::max<PoDoFo::pdf_long>(0, data->GetLength())), kMaxDecodedStream,
                     nullptr, &decoded) != Decoding::Decoded)
      PODOFO_RAISE_ERROR(PoDoFo::ePdfError_NoXRef);
    uint64_t entries = decoded / width;
    std::vector<int64_t> index;
    if (const PoDoFo::PdfObject* pairs = dict.GetKey("Index")) {
      if (!pairs->IsArray()) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_NoXRef);
      for (const PoDoFo::PdfObject& n : pairs->GetArray()) index.push_back(n.GetNumber());
    } else {
      index = {0, dict.GetKey("Size")->GetNumber()};
    }
    if (index.size() % 2 != 0) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_NoXRef);
    for (size_t i = 0; i < index.size(); i += 2) {
      const int64_t first = index[i], count = index[i + 1];
      // A number beyond PoDoFo's bound is one no update could number above.
      if (first < 0 || count < 0 || static_cast<uint64_t>(count) > entries ||
          first > kMaxObjectNumber - count)
        PODOFO_RAISE_ERROR(PoDoFo::ePdfError_NoXRef);
      entries -= static_cast<uint64_t>(count);
      if (count > 0) *highest = std::max(*highest, first + count - 1);
    }
    return dict;
  }
};

}  // namespace

int XrefChain::read(int fd, int64_t base, int64_t end, XrefChain* out) {
  const int64_t size = end - base;
  bool failed = false;
  const int64_t newest = findStartXref(fd, base, size, &failed);
  if (failed) return VESK_PDF_E_FILE;
  if (newest < 0 || newest >= size) return VESK_PDF_E_DAMAGED;

  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own.valid()) return VESK_PDF_E_FILE;
  XrefChain chain;
  chain.m_offset = newest;
  try {
    ParseBounds bounds;
    PoDoFo::PdfRefCountedInputDevice device(new HeaderInputDevice(std::move(own), base, end, bounds));
    SectionReader reader(device);
    // Every section of every revision, newest first; PoDoFo follows /XRefStm and /Prev alike.
    std::set<int64_t> seen;
    std::vector<int64_t> pending{newest};
    while (!pending.empty()) {
      const int64_t at = pending.back();
      pending.pop_back();
      if (!seen.insert(at).second) continue;
      if (seen.size() > kMaxSections) return VESK_PDF_E_DAMAGED;
      PoDoFo::PdfDictionary dict;
      const bool table = reader.table(at, &dict, &chain.m_highestListed);
      if (!table) dict = reader.stream(at, &chain.m_highestListed);
      if (at == newest) {
        chain.m_stream = !table;
        chain.m_dictionary = dict;
      }
      // Where a section names another outside the file, PoDoFo would search the end of what it
      // reads for one, and qpdf rebuilds the table: the document is damaged. /Prev 0 names none.
      for (const char* key : {"Prev", "XRefStm"}) {
        const PoDoFo::PdfObject* next = dict.GetKey(key);
        if (!next || (!table && std::strcmp(key, "XRefStm") == 0)) continue;
        if (!next->IsNumber() || next->GetNumber() < 0 || next->GetNumber() >= size)
          return VESK_PDF_E_DAMAGED;
        if (next->GetNumber() > 0) pending.push_back(next->GetNumber());
      }
    }
  } catch (const PdfError& e) {
    return e.GetError() == PoDoFo::ePdfError_OutOfMemory ? VESK_E_MEMORY : VESK_PDF_E_DAMAGED;
  }

  const PoDoFo::PdfObject* count = chain.m_dictionary.GetKey("Size");
  if (!count || !count->IsNumber() || count->GetNumber() < 1 || count->GetNumber() > kMaxObjectNumber)
    return VESK_PDF_E_DAMAGED;
  chain.m_size = count->GetNumber();
  const PoDoFo::PdfObject* root = chain.m_dictionary.GetKey("Root");
  if (!root || root->IsNull()) return VESK_PDF_E_DAMAGED;
  *out = std::move(chain);
  return VESK_OK;
}

std::string XrefChain::deviceTail() const {
  std::string tail = "\n";
  tail.append(kTailPadding, ' ');
  tail += "\ntrailer\n<< /Size " + std::to_string(tailSize());
  if (!m_dictionary.HasKey("Encrypt")) tail += " /Encrypt null";
  if (!m_dictionary.HasKey("ID")) tail += " /ID null";
  if (!m_dictionary.HasKey("Info")) tail += " /Info 0 0 R";
  tail += " >>\nstartxref\n" + std::to_string(m_offset) + "\n%%EOF";
  return tail;
}

}  // namespace vesk::pdf
