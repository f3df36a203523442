#include "pdf/NestingLexer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::pdf {
namespace {

// PoDoFo's white space and delimiters.
bool isWhite(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool isDelimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

}  // namespace

// ---- NestingLexer

void NestingLexer::reset() {
  m_state = State::Code;
  m_depth = 0;
  m_over = false;
  m_completed = 0;
}

void NestingLexer::open(Token t) {
  done(t);
  if (++m_depth > kMaxNesting) m_over = true;
}

void NestingLexer::close() {
  done(Token::Close);
  if (m_depth > 0) --m_depth;
}

// A token that PoDoFo's reader refuses inside a container in a content stream: the reader stops
// there, and the content goes on from a new start. Objects read from a file or an object stream
// are read from a start of their own, so nothing is ended there: counting on stays on the safe side.
void NestingLexer::ends() {
  if (m_mode == Mode::Content) m_depth = 0;
}

// A regular token is a value or a keyword. PoDoFo takes any token that begins with "true",
// "false" or "null" for that value, and reads a number with strtol: a token such as "5abc" right
// after a number is taken for the generation of a reference ("1 5abc R"), so every token that
// begins like a number counts as a value.
void NestingLexer::endWord() {
  m_state = State::Code;
  const size_t n = std::min(m_wordLength, sizeof m_word);
  const std::string_view w(m_word, n);
  if (m_name) {
    done(Token::Name);
    return;
  }
  done(Token::Word);
  const auto startsWith = [&](std::string_view p) { return w.substr(0, p.size()) == p; };
  if (m_numeric || startsWith("true") || startsWith("false") || startsWith("null") ||
      (m_wordLength == 1 && w == "R"))
    return;
  // Inline image data follows the keyword ID of a content stream, up to "EI" and white space.
  if (m_mode == Mode::Content && m_depth == 0 && m_wordLength == 2 && w == "ID") m_state = State::ImageStart;
  ends();
}

void NestingLexer::code(unsigned char c) {
  if (isWhite(c)) return;
  switch (c) {
    case '%':
      m_state = State::Comment;
      return;
    case '(':
      m_state = State::Literal;
      m_parens = 1;
      m_escape = false;
      return;
    case '<':
      m_state = State::Less;
      return;
    case '>':
      m_state = State::Greater;
      return;
    case '[':
      open(Token::OpenArray);
      return;
    case ']':
      close();
      return;
    case '{':
    case '}':
    case ')':
      done(Token::Other);
      ends();
      return;
    default:
      m_state = State::Word;
      m_name = c == '/';
      m_wordLength = 0;
      m_numeric = false;
      if (!m_name) {
        m_word[m_wordLength++] = static_cast<char>(c);
        m_numeric = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
      }
      return;
  }
}

void NestingLexer::step(unsigned char c) {
  switch (m_state) {
    case State::Code:
      code(c);
      return;
    case State::Word:
      if (isWhite(c) || isDelimiter(c)) {
        endWord();
        if (m_state == State::ImageStart) {
          // The byte that ended the keyword ID is the one white-space byte before the data.
          m_state = State::ImageData;
          m_prev1 = m_prev2 = 0;
          if (!isWhite(c)) step(c);
          return;
        }
        code(c);
        return;
      }
      if (m_wordLength < sizeof m_word) m_word[m_wordLength] = static_cast<char>(c);
      if (m_wordLength < SIZE_MAX) ++m_wordLength;
      return;
    case State::Comment:
      if (c == '\r' || c == '\n') m_state = State::Code;
      return;
    case State::Literal:
      if (m_escape) {
        m_escape = false;
      } else if (c == '\\') {
        m_escape = true;
      } else if (c == '(') {
        ++m_parens;
      } else if (c == ')' && --m_parens == 0) {
        m_state = State::Code;
        done(Token::Other);
      }
      return;
    case State::Hex:
      if (c == '>') {
        m_state = State::Code;
        done(Token::Other);
      }
      return;
    case State::Less:
      if (c == '<') {
        m_state = State::Code;
        open(Token::OpenDict);
      } else {
        m_state = State::Hex;
        step(c);
      }
      return;
    case State::Greater:
      m_state = State::Code;
      if (c == '>') {
        close();
      } else {
        done(Token::Other);  // a lone ">"
        ends();
        code(c);
      }
      return;
    case State::ImageStart:
      m_state = State::ImageData;
      m_prev1 = m_prev2 = 0;
      if (!isWhite(c)) step(c);
      return;
    case State::ImageData:
      if (m_prev2 == 'E' && m_prev1 == 'I' && isWhite(c)) {
        m_state = State::Code;  // "EI", the keyword that follows the data
      } else {
        m_prev2 = m_prev1;
        m_prev1 = c;
      }
      return;
  }
}

void NestingLexer::endStretch() {
  m_completed = 0;
  if (m_state == State::Word) endWord();
  if (!inImageData()) m_state = State::Code;
}

// ---- content streams

bool contentWithinNesting(const std::vector<std::string>& streams) {
  NestingLexer lexer(NestingLexer::Mode::Content);
  for (const std::string& s : streams) {
    for (unsigned char c : s)
      if (!lexer.feed(c)) return false;
    lexer.endStretch();
    // PoDoFo's content reader stops at inline image data that runs to the end of a stream.
    if (lexer.inImageData()) return true;
  }
  return true;
}

// ---- object streams

namespace {

// PoDoFo's tokenizer splits a token at the end of its buffer: 4096 bytes as a document is read,
// 512 after it looked for a damaged "startxref". A longer number in a table might be read as two,
// so where the two splits could differ nothing is guessed.
constexpr size_t kLongestTableToken = 512;

// The table at the start of an object stream, read number by number as PoDoFo's tokenizer reads
// it (comments skipped, a number being what strtol takes from the start of a token).
class TableReader {
 public:
  explicit TableReader(std::string_view data) : m_data(data) {}

  enum class Next { Number, End, TooLong };
  Next number(int64_t* out) {
    size_t i = m_at;
    for (;;) {
      while (i < m_data.size() && isWhite(static_cast<unsigned char>(m_data[i]))) ++i;
      if (i >= m_data.size() || m_data[i] != '%') break;
      while (i < m_data.size() && m_data[i] != '\r' && m_data[i] != '\n') ++i;
    }
    if (i >= m_data.size() || isDelimiter(static_cast<unsigned char>(m_data[i]))) return Next::End;
    size_t j = i;
    while (j < m_data.size() && !isWhite(static_cast<unsigned char>(m_data[j])) &&
           !isDelimiter(static_cast<unsigned char>(m_data[j])))
      ++j;
    if (j - i >= kLongestTableToken) return Next::TooLong;
    const std::string token(m_data.substr(i, j - i));
    char* end = nullptr;
    const long value = std::strtol(token.c_str(), &end, 10);
    if (end == token.c_str()) return Next::End;
    *out = value;
    m_at = j;
    return Next::Number;
  }

 private:
  std::string_view m_data;
  size_t m_at = 0;
};

}  // namespace

bool objectStreamWithinBounds(std::string_view data, int64_t count, int64_t first) {
  const uint64_t budget = 2 * static_cast<uint64_t>(data.size()) + 64 * 1024;
  uint64_t read = 0;
  TableReader table(data);
  for (int64_t i = 0; i < count; ++i) {
    int64_t number = 0, offset = 0;
    TableReader::Next next = table.number(&number);
    if (next == TableReader::Next::Number) next = table.number(&offset);
    if (next == TableReader::Next::TooLong) return false;
    // PoDoFo stops reading the stream where its table does, and at an offset it cannot seek to.
    if (next != TableReader::Next::Number || offset < 0 || first > INT64_MAX - offset) return true;
    const int64_t start = first + offset;
    if (start < 0 || start >= static_cast<int64_t>(data.size())) return true;

    NestingLexer lexer;
    bool container = false, complete = false;
    for (size_t at = static_cast<size_t>(start); at < data.size() && !complete; ++at) {
      if (!lexer.feed(static_cast<unsigned char>(data[at])) || ++read > budget) return false;
      for (int t = 0; t < lexer.completed() && !complete; ++t) {
        const NestingLexer::Token token = lexer.token(t);
        if (container)
          complete = token == NestingLexer::Token::Close && lexer.depth() == 0;
        else if (token == NestingLexer::Token::OpenDict || token == NestingLexer::Token::OpenArray)
          container = true;
        else
          complete = true;  // a value without containers (a number reads two tokens ahead at most)
      }
    }
  }
  return true;
}

std::vector<std::pair<uint32_t, uint32_t>> objectStreamTable(std::string_view data, int64_t count) {
  const auto narrow = [](int64_t v) {
    return v < 0 || v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
  };
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  TableReader table(data);
  for (int64_t i = 0; i < count; ++i) {
    int64_t number = 0, offset = 0;
    if (table.number(&number) != TableReader::Next::Number ||
        table.number(&offset) != TableReader::Next::Number)
      break;
    pairs.emplace_back(narrow(number), narrow(offset));
  }
  return pairs;
}

}  // namespace vesk::pdf
