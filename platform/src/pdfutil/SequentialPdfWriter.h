#ifndef VESK_PDFUTIL_SEQUENTIALPDFWRITER_H
#define VESK_PDFUTIL_SEQUENTIALPDFWRITER_H

// A new PDF written front to back in one pass, for documents whose pages come one after another
// (images converted to pages). Every object goes to the file as soon as it is complete and is not
// kept; what stays in memory is the file offset of each object (8 bytes) and the open nodes of
// the page tree, so time and memory grow with the pages linearly however many there are.
//
// The page tree is balanced and built as the pages come. Each level of the tree has one open node,
// whose object number is reserved when it opens, so that what goes under it can name it as
// /Parent before it is written. A page goes into the open leaf; a node that is full is written
// when its next sibling is needed, as a kid of the open node one level up, and a new node opens
// in its place; at the end the open nodes are written bottom up. Every page stands at the same
// depth, no node has more than 32 kids, and the top level's node is the root.
//
// The output is a PDF 1.3 file with a classic cross-reference table, a catalog, an information
// dictionary holding /CreationDate, and a random /ID.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::pdfutil {

// Thrown when the output cannot be written: a write fails, or the document outgrows what a
// cross-reference table holds (offsets of ten digits) or readers take (object numbers up to
// 8,388,607).
struct OutputFailure {};

class SequentialPdfWriter {
 public:
  // Writes to `fd` from its current position, which must be the start of the file; the caller
  // keeps the descriptor open until the writer is finished or destroyed.
  explicit SequentialPdfWriter(int fd);
  ~SequentialPdfWriter();
  SequentialPdfWriter(const SequentialPdfWriter&) = delete;
  SequentialPdfWriter& operator=(const SequentialPdfWriter&) = delete;

  // A stream of unknown length: its dictionary's entries (without /Length, and without /Filter
  // when `deflate`, which adds /FlateDecode), then its bytes in any number of pieces, then the
  // end, which writes its /Length as an object of its own. One stream is open at a time; nothing
  // else may be written meanwhile. begin returns the stream's object number. `expected`, when not
  // 0, is how many bytes will come: a stream of a few KiB is deflated with a window and a table
  // of its own size, which compress it as well and cost a fraction of zlib's default ones to
  // set up.
  uint32_t beginStream(std::string_view entries, bool deflate, uint64_t expected = 0);
  void streamBytes(const void* bytes, size_t size);
  void endStream();

  // A short stream written whole, its bytes as they are; returns its object number.
  uint32_t stream(std::string_view entries, std::string_view bytes);

  // A page: its dictionary's entries other than /Type and /Parent, which the writer adds.
  void page(std::string_view entries);

  // The rest of the page tree, the catalog, the information dictionary, the cross-reference
  // table and the trailer; all bytes handed to the descriptor. At least one page must have been
  // written.
  void finish();

  // How many pages have been written.
  uint64_t pages() const { return m_pages; }

 private:
  // An open node of the page tree: its reserved number, its kids so far, the pages under them.
  struct Node {
    uint32_t number = 0;
    std::vector<uint32_t> kids;
    uint64_t count = 0;
  };

  uint32_t reserve();
  void beginObject(uint32_t number);
  void endObject();
  void put(std::string_view text);
  void put(const void* bytes, size_t size);
  void flush();
  // Makes room for one more kid in the open node of `level`, opening a level above the top when
  // every node from `level` up is full.
  void makeRoom(size_t level);
  // Writes the open node of `level` under the open node above it, which takes it as a kid.
  void closeInto(size_t level);
  // Writes `node` with `parent` as its /Parent (0: none, the root).
  void writeNode(const Node& node, uint32_t parent);
  void deflateInto(int flush);

  int m_fd;
  std::unique_ptr<char[]> m_buffer;  // bytes not yet handed to the descriptor, m_used of them
  size_t m_used = 0;
  uint64_t m_written = 0;  // bytes handed to the descriptor
  // By object number, 0 for a number not yet written; in blocks, so that growing never holds two
  // copies at once.
  std::deque<uint64_t> m_offsets{0};
  std::vector<Node> m_levels;  // the open node of each level, leaves first
  uint64_t m_pages = 0;

  // The open stream, and the compressor, kept from stream to stream while its window fits.
  z_stream m_zip{};
  int m_zipBits = 0;  // the compressor's window (log2), 0 before the first
  bool m_deflating = false;
  bool m_streamOpen = false;
  uint64_t m_streamStart = 0;
  uint32_t m_lengthNumber = 0;
};

// A number as PDF writes it in a dictionary: fixed notation, six decimals at most, trailing zeros
// dropped, whatever the locale.
std::string pdfNumber(double value);

}  // namespace vesk::pdfutil

#endif
