#ifndef VESK_PDF_FILEBYTES_H
#define VESK_PDF_FILEBYTES_H

// Bytes of a PDF read one at a time by the platform's own scans (a signature's dictionary, an
// object's type), from the file in blocks or from memory already held (a decoded object stream),
// behind one small interface: peek(), get() (EOF at the end), position().

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::pdf {

// The file from a place on, read in blocks of 64 KiB with pread; positions count from `base` (the
// header).
class FileBytes {
 public:
  FileBytes(int fd, int64_t base, int64_t size, int64_t from)
      : m_fd(fd), m_base(base), m_size(size), m_pos(from) {}

  int peek() {
    return inBlock() || fill() ? static_cast<unsigned char>(m_block[static_cast<size_t>(m_pos - m_start)])
                               : EOF;
  }
  int get() {
    const int c = peek();
    if (c != EOF) ++m_pos;
    return c;
  }
  int64_t position() const { return m_pos; }
  // A place within the block read last costs no read.
  void seek(int64_t to) { m_pos = to; }
  // Passes over the bytes up to the next `c` and `c` itself; where `c` stood, or -1 without one.
  int64_t passTo(char c);
  bool failed() const { return m_failed; }

 private:
  bool inBlock() const { return m_pos >= m_start && m_pos < m_start + static_cast<int64_t>(m_length); }
  bool fill();

  int m_fd;
  int64_t m_base, m_size, m_pos;
  std::vector<char> m_block;
  int64_t m_start = 0;  // where the block starts
  size_t m_length = 0;
  bool m_failed = false;
};

// Bytes held in memory; they must outlive the reader.
class ViewBytes {
 public:
  explicit ViewBytes(std::string_view bytes) : m_bytes(bytes) {}
  int peek() const { return m_pos < m_bytes.size() ? static_cast<unsigned char>(m_bytes[m_pos]) : EOF; }
  int get() {
    const int c = peek();
    if (c != EOF) ++m_pos;
    return c;
  }
  int64_t position() const { return static_cast<int64_t>(m_pos); }
  bool failed() const { return false; }

 private:
  std::string_view m_bytes;
  size_t m_pos = 0;
};

// What the tokenizers of PDF readers take for white space and for delimiters.
inline bool isPdfBlank(int c) {
  return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}
inline bool isPdfDelimiter(int c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

// Passes over blanks and comments.
template <typename Bytes>
void passBlanks(Bytes& in) {
  for (;;) {
    const int c = in.peek();
    if (isPdfBlank(c)) {
      in.get();
    } else if (c == '%') {
      while (in.peek() != EOF && in.peek() != '\r' && in.peek() != '\n') in.get();
    } else {
      return;
    }
  }
}

// A run of regular characters (a number, a keyword, a name without its slash).
template <typename Bytes>
std::string regularRun(Bytes& in) {
  std::string w;
  while (in.peek() != EOF && !isPdfBlank(in.peek()) && !isPdfDelimiter(in.peek()))
    w.push_back(static_cast<char>(in.get()));
  return w;
}

// A name's characters as readers take them: "#xx" stands for the byte xx.
std::string unescapedName(std::string_view raw);

// Whether an object's "N G obj" stands next, for that number and generation; the reader stands
// behind it, and behind the blanks that follow, when it does.
template <typename Bytes>
bool objectHeader(Bytes& in, uint32_t number, uint16_t generation) {
  passBlanks(in);
  const std::string n = regularRun(in);
  passBlanks(in);
  const std::string g = regularRun(in);
  passBlanks(in);
  if (n != std::to_string(number) || g != std::to_string(generation) || regularRun(in) != "obj") return false;
  passBlanks(in);
  return true;
}

}  // namespace vesk::pdf

#endif
