#ifndef VESK_PDF_NESTINGLEXER_H
#define VESK_PDF_NESTINGLEXER_H

// How deep the dictionaries and arrays of PDF bytes nest, told byte by byte as PoDoFo's tokenizer
// takes them. PoDoFo 0.9.8 reads a dictionary inside a dictionary by calling itself, with no bound
// of its own (its guard counts arrays only), and copies everything below a level once per level:
// an object a few hundred levels deep takes seconds, a few thousand overflow the stack. Whatever
// hands bytes to PoDoFo's tokenizer counts them here first, or as PoDoFo reads them.
//
// The lexer reads tokens as PoDoFo's tokenizer reads them (literal strings with escapes and
// balanced parentheses, hex strings, comments, names, numbers, keywords) and counts the
// dictionaries and arrays open at once. Started where PoDoFo starts reading, it never counts fewer
// than PoDoFo's reader has open: a container closes only by its closing delimiter. In a content
// stream, where operators stand between the operands, a keyword that PoDoFo's reader refuses
// inside a container also ends every open one (PoDoFo stops reading there).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::pdf {

// The most dictionaries and arrays that may be open at once inside one object, its own outermost
// one included. Real documents stay below twenty; 100 levels inside an entry of a dictionary
// must still be read. PoDoFo's reader costs grow with the cube of the depth (about 65 ms for
// one object at this depth, half a second at 256).
constexpr int kMaxNesting = 128;

class NestingLexer {
 public:
  enum class Mode { Objects, Content };
  explicit NestingLexer(Mode mode = Mode::Objects) : m_mode(mode) {}

  // Reads one byte; false when it opened a container beyond kMaxNesting. Inside a string or a
  // comment most bytes change nothing, and a signature's /Contents is a hex string of megabytes
  // that PoDoFo takes byte by byte: those bytes take the short way.
  bool feed(unsigned char c) {
    m_completed = 0;
    switch (m_state) {
      case State::Hex:
        if (c != '>') return true;
        break;
      case State::Literal:
        if (!m_escape && c != '(' && c != ')' && c != '\\') return true;
        break;
      case State::Comment:
        if (c != '\r' && c != '\n') return true;
        break;
      default:
        break;
    }
    step(c);
    return !m_over;
  }
  // Starts a new stretch: what follows is read as from the start of an object.
  void reset();
  // Ends the input of one content stream: a token, string or comment stops there, while open
  // containers go on in the next stream of the same content.
  void endStretch();
  int depth() const { return m_depth; }
  bool inImageData() const { return m_state == State::ImageStart || m_state == State::ImageData; }

  // The tokens the last byte completed (at most two: a word and the delimiter that ended it).
  enum class Token { Word, Name, OpenDict, OpenArray, Close, Other };
  int completed() const { return m_completed; }
  Token token(int i) const { return m_done[i]; }

 private:
  enum class State { Code, Word, Comment, Literal, Hex, Less, Greater, ImageStart, ImageData };
  void done(Token t) {
    if (m_completed < 2) m_done[m_completed++] = t;
  }
  void endWord();
  void open(Token t);
  void close();
  void ends();
  void code(unsigned char c);
  void step(unsigned char c);

  Mode m_mode;
  State m_state = State::Code;
  int m_depth = 0;
  bool m_over = false;
  int m_parens = 0;
  bool m_escape = false;
  bool m_name = false;
  char m_word[8] = {};  // the start of a word, enough to tell its kind
  size_t m_wordLength = 0;
  bool m_numeric = false;
  int m_completed = 0;
  Token m_done[2] = {};
  unsigned char m_prev1 = 0, m_prev2 = 0;  // inline image data: the two bytes before
};

// Whether the decoded content streams of a page (one after another, as PoDoFo's content reader
// reads them) or of a form XObject nest no deeper than kMaxNesting.
bool contentWithinNesting(const std::vector<std::string>& streams);

// Whether the decoded bytes of an object stream can be read as PoDoFo reads one, within the
// bounds: its table read as PoDoFo's tokenizer reads it (`count` pairs of object number and
// offset, as /N says), and each object from `first` plus its offset, from a start of its own, up to
// the end of its value. False when an object nests deeper than kMaxNesting, when a number of the
// table is too long to be read alike whatever PoDoFo's token buffer, or when the objects together
// take more than twice the stream's bytes (objects that overlap would make PoDoFo read the same
// bytes again and again).
bool objectStreamWithinBounds(std::string_view data, int64_t count, int64_t first);

// The table of an object stream read as objectStreamWithinBounds reads it: up to `count` pairs of
// object number and offset (counted from /First), ending early where the table does. A number or
// offset beyond 32 bits, which no object of a document can have, is kept as UINT32_MAX.
std::vector<std::pair<uint32_t, uint32_t>> objectStreamTable(std::string_view data, int64_t count);

}  // namespace vesk::pdf

#endif
