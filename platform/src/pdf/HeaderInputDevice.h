#ifndef VESK_PDF_HEADERINPUTDEVICE_H
#define VESK_PDF_HEADERINPUTDEVICE_H

// The file from its header on, as PoDoFo reads it: positions count from the header, and the end is
// the size the file had when it was opened. Reads go through a buffer of its own with pread, so
// several documents may read one file at once.
//
// Every byte PoDoFo's tokenizer takes from the file comes through GetChar, and every object it
// parses starts with a Seek to the object's offset. The bytes taken since the last Seek are
// counted for nesting (pdf/NestingLexer.h) as PoDoFo takes them, so no object PoDoFo parses from
// the file goes beyond kMaxNesting, wherever the cross-reference data places it: inside a string,
// a comment or another object's stream body makes no difference. Read (stream data, cross-reference
// entries) is not tokenized.

#include "common/UniqueFd.h"
#include "pdf/NestingLexer.h"
#include "pdf/ParseBounds.h"

#include <podofo/podofo.h>

#include <cstdint>
#include <vector>

namespace vesk::pdf {

class HeaderInputDevice final : public PoDoFo::PdfInputDevice {
 public:
  HeaderInputDevice(UniqueFd fd, int64_t base, int64_t end, ParseBounds& bounds)
      : m_fd(std::move(fd)), m_base(base), m_size(end - base), m_bounds(bounds) {}

  void Close() override { m_fd.reset(); }
  std::streamoff Tell() const override { return static_cast<std::streamoff>(m_pos); }
  int GetChar() const override;
  int Look() const override;
  void Seek(std::streamoff off, std::ios_base::seekdir dir) override;
  std::streamoff Read(char* out, std::streamsize length) override;
  bool Eof() const override { return m_eof; }
  bool Bad() const override { return m_bad; }
  void Clear(std::ios_base::iostate) const override {
    m_eof = false;
    m_bad = false;
  }

 private:
  bool inBuffer() const { return static_cast<uint64_t>(m_pos - m_bufferStart) < m_bufferSize; }
  char atPos() const { return m_buffer[static_cast<size_t>(m_pos - m_bufferStart)]; }
  // Whether the byte at the position is in the buffer, after filling it when needed.
  bool buffered() const;

  UniqueFd m_fd;
  const int64_t m_base;
  const int64_t m_size;
  ParseBounds& m_bounds;
  mutable int64_t m_pos = 0;
  mutable int64_t m_bufferStart = 0;
  mutable std::vector<char> m_buffer;
  // m_buffer.size(), held apart for inBuffer(), which PoDoFo's byte-by-byte reads ask at every
  // byte: one load instead of two and a subtraction (2 instructions a byte of a hex string).
  mutable uint64_t m_bufferSize = 0;
  mutable bool m_eof = false;
  mutable bool m_bad = false;
  mutable NestingLexer m_nesting;
};

}  // namespace vesk::pdf

#endif
