#include "pdfutil/SequentialPdfWriter.h"

#include "files/FdIo.h"
#include "pdf/DateText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <new>
#include <random>
#include <sstream>

namespace vesk::pdfutil {
namespace {

// Kids of a node of the page tree: ten thousand pages stand three levels deep, a million four.
constexpr size_t kFanOut = 32;
// A cross-reference entry gives an offset in ten digits.
constexpr uint64_t kLargestOffset = 9999999999ull;
// The largest object number that readers commonly take.
constexpr uint32_t kLargestNumber = 8388607;
constexpr size_t kBufferSize = 64 << 10;

// `value` in `width` decimal digits, zeros in front.
void digits(char* out, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

std::string randomId() {
  std::random_device random;
  static const char hex[] = "0123456789ABCDEF";
  std::string id;
  for (int i = 0; i < 4; ++i) {
    const uint32_t word = random();
    for (int b = 0; b < 8; ++b) id += hex[(word >> (28 - 4 * b)) & 0xF];
  }
  return id;
}

}  // namespace

std::string pdfNumber(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(6) << value;
  std::string text = out.str();
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

SequentialPdfWriter::SequentialPdfWriter(int fd) : m_fd(fd), m_buffer(new char[kBufferSize]) {
  // The second line's bytes above 127 tell transfer programs that the file is binary.
  put("%PDF-1.3\n%\xE2\xE3\xCF\xD3\n");
}

SequentialPdfWriter::~SequentialPdfWriter() {
  if (m_zipBits) deflateEnd(&m_zip);
}

uint32_t SequentialPdfWriter::reserve() {
  if (m_offsets.size() > kLargestNumber) throw OutputFailure{};
  m_offsets.push_back(0);
  return static_cast<uint32_t>(m_offsets.size() - 1);
}

void SequentialPdfWriter::beginObject(uint32_t number) {
  const uint64_t at = m_written + m_used;
  if (at > kLargestOffset) throw OutputFailure{};
  m_offsets[number] = at;
  put(std::to_string(number));
  put(" 0 obj\n");
}

void SequentialPdfWriter::endObject() { put("\nendobj\n"); }

void SequentialPdfWriter::put(std::string_view text) { put(text.data(), text.size()); }

void SequentialPdfWriter::put(const void* bytes, size_t size) {
  if (size == 0) return;
  if (m_used + size > kBufferSize) flush();
  if (size >= kBufferSize) {
    if (!writeAll(m_fd, bytes, size)) throw OutputFailure{};
    m_written += size;
    return;
  }
  std::memcpy(m_buffer.get() + m_used, bytes, size);
  m_used += size;
}

void SequentialPdfWriter::flush() {
  if (m_used == 0) return;
  if (!writeAll(m_fd, m_buffer.get(), m_used)) throw OutputFailure{};
  m_written += m_used;
  m_used = 0;
}

uint32_t SequentialPdfWriter::beginStream(std::string_view entries, bool deflate, uint64_t expected) {
  const uint32_t number = reserve();
  m_lengthNumber = reserve();
  if (deflate) {
    // zlib's default: a window of 32 KiB and a table of as many entries, which every reset clears.
    int bits = 15;
    if (expected > 0)
      for (bits = 9; bits < 15 && (uint64_t{1} << bits) < expected;) ++bits;
    int rc = Z_OK;
    if (bits == m_zipBits) {
      rc = deflateReset(&m_zip);
    } else {
      if (m_zipBits) deflateEnd(&m_zip);
      m_zipBits = 0;
      m_zip = z_stream{};
      rc = deflateInit2(&m_zip, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, std::max(1, bits - 7),
                        Z_DEFAULT_STRATEGY);
      if (rc == Z_OK) m_zipBits = bits;
    }
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw OutputFailure{};
  }
  beginObject(number);
  put("<<");
  put(entries);
  if (deflate) put("/Filter/FlateDecode");
  put("/Length " + std::to_string(m_lengthNumber) + " 0 R>>\nstream\n");
  m_streamStart = m_written + m_used;
  m_deflating = deflate;
  m_streamOpen = true;
  return number;
}

void SequentialPdfWriter::deflateInto(int mode) {
  // Straight into the output buffer.
  for (;;) {
    if (m_used == kBufferSize) flush();
    m_zip.next_out = reinterpret_cast<Bytef*>(m_buffer.get() + m_used);
    m_zip.avail_out = static_cast<uInt>(kBufferSize - m_used);
    const int rc = deflate(&m_zip, mode);
    m_used = kBufferSize - m_zip.avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw OutputFailure{};
    if (mode == Z_FINISH ? rc == Z_STREAM_END : m_zip.avail_out != 0) return;
  }
}

void SequentialPdfWriter::streamBytes(const void* bytes, size_t size) {
  if (!m_deflating) {
    put(bytes, size);
    return;
  }
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const size_t piece = std::min<size_t>(size, 1u << 30);
    m_zip.next_in = const_cast<unsigned char*>(at);
    m_zip.avail_in = static_cast<uInt>(piece);
    deflateInto(Z_NO_FLUSH);
    at += piece;
    size -= piece;
  }
}

void SequentialPdfWriter::endStream() {
  if (m_deflating) {
    m_zip.next_in = nullptr;
    m_zip.avail_in = 0;
    deflateInto(Z_FINISH);
  }
  const uint64_t length = m_written + m_used - m_streamStart;
  put("\nendstream\nendobj\n");
  m_streamOpen = m_deflating = false;
  beginObject(m_lengthNumber);
  put(std::to_string(length));
  endObject();
}

uint32_t SequentialPdfWriter::stream(std::string_view entries, std::string_view bytes) {
  const uint32_t number = reserve();
  beginObject(number);
  put("<<");
  put(entries);
  put("/Length " + std::to_string(bytes.size()) + ">>\nstream\n");
  put(bytes);
  put("\nendstream");
  endObject();
  return number;
}

void SequentialPdfWriter::makeRoom(size_t level) {
  // The lowest level from `level` up whose open node has room takes the full nodes below it, each
  // closed into the level above and opened anew, top down, so that every node closed has an open
  // parent with room, and every node opened anew gets a kid at once.
  size_t top = level;
  while (top < m_levels.size() && m_levels[top].kids.size() == kFanOut) ++top;
  if (top == m_levels.size()) {
    m_levels.emplace_back();
    m_levels.back().number = reserve();
    m_levels.back().kids.reserve(kFanOut);
  }
  for (size_t below = top; below-- > level;) {
    closeInto(below);
    Node& fresh = m_levels[below];
    fresh.number = reserve();
    fresh.kids.clear();
    fresh.count = 0;
  }
}

void SequentialPdfWriter::closeInto(size_t level) {
  const Node& node = m_levels[level];
  Node& parent = m_levels[level + 1];
  writeNode(node, parent.number);
  parent.kids.push_back(node.number);
  parent.count += node.count;
}

void SequentialPdfWriter::writeNode(const Node& node, uint32_t parent) {
  beginObject(node.number);
  std::string text = "<</Type/Pages/Kids[";
  for (size_t i = 0; i < node.kids.size(); ++i) {
    if (i) text += ' ';
    text += std::to_string(node.kids[i]);
    text += " 0 R";
  }
  text += "]/Count " + std::to_string(node.count);
  if (parent) text += "/Parent " + std::to_string(parent) + " 0 R";
  text += ">>";
  put(text);
  endObject();
}

void SequentialPdfWriter::page(std::string_view entries) {
  makeRoom(0);
  const uint32_t number = reserve();
  beginObject(number);
  put("<</Type/Page/Parent " + std::to_string(m_levels[0].number) + " 0 R");
  put(entries);
  put(">>");
  endObject();
  m_levels[0].kids.push_back(number);
  ++m_levels[0].count;
  ++m_pages;
}

void SequentialPdfWriter::finish() {
  if (m_streamOpen || m_levels.empty()) throw OutputFailure{};
  // Each open node goes into the one above it, which may have to be closed first to make room
  // (and a new root opened above it).
  for (size_t level = 0; level + 1 < m_levels.size(); ++level) {
    makeRoom(level + 1);
    closeInto(level);
  }
  writeNode(m_levels.back(), 0);
  const uint32_t root = m_levels.back().number;

  const uint32_t info = reserve();
  beginObject(info);
  put("<</CreationDate(" + pdf::localDateText(std::time(nullptr)) + ")>>");
  endObject();
  const uint32_t catalog = reserve();
  beginObject(catalog);
  put("<</Type/Catalog/Pages " + std::to_string(root) + " 0 R>>");
  endObject();

  const uint64_t xref = m_written + m_used;
  put("xref\n0 " + std::to_string(m_offsets.size()) + "\n0000000000 65535 f \n");
  char entry[] = "0000000000 00000 n \n";
  for (size_t number = 1; number < m_offsets.size(); ++number) {
    // Every number reserved has been written by now.
    if (m_offsets[number] == 0) throw OutputFailure{};
    digits(entry, m_offsets[number], 10);
    put(entry, sizeof entry - 1);
  }
  const std::string id = "<" + randomId() + ">";
  put("trailer\n<</Size " + std::to_string(m_offsets.size()) + "/Root " + std::to_string(catalog) +
      " 0 R/Info " + std::to_string(info) + " 0 R/ID[" + id + id + "]>>\nstartxref\n" + std::to_string(xref) +
      "\n%%EOF\n");
  flush();
}

}  // namespace vesk::pdfutil
