#ifndef VESK_PDF_NESTING_H
#define VESK_PDF_NESTING_H

// How deep the dictionaries and arrays of a PDF nest, told by a linear lexical scan before PoDoFo
// parses anything. PoDoFo 0.9.8 reads a dictionary inside a dictionary by calling itself, with
// no bound of its own (its guard counts arrays only), and copies everything below a level once
// per level: an object a few hundred levels deep takes seconds, a few thousand overflow the
// stack. Every place that hands PDF bytes to PoDoFo's tokenizer first asks here.
//
// The scan reads tokens as PoDoFo's tokenizer reads them (literal strings with escapes and
// balanced parentheses, hex strings, comments, names, numbers, keywords) and counts the
// dictionaries and arrays open at once. A keyword other than true, false, null or R ends every
// open container: PoDoFo's reader fails on it, so nothing behind it belongs to the same object.
// In a file, stream bodies are skipped (by /Length when it is a number that leads to
// "endstream", else up to "endstream"); the streams PoDoFo parses as object streams (any stream
// whose dictionary has /N) are decoded as PoDoFo decodes them, decrypted first in an encrypted
// document, and scanned as well, and each object they list must begin where a token may begin.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::pdf {

// The most dictionaries and arrays that may be open at once inside one object, its own outermost
// one included. Real documents stay below twenty; 100 levels inside an entry of a dictionary
// must still be read. PoDoFo's reader costs grow with the cube of the depth (about 65 ms for
// one object at this depth, half a second at 256).
constexpr int kMaxNesting = 128;

// The byte-level reader of PDF tokens that counts nesting; one instance per stretch of bytes that
// a parser reads in one go.
class NestingLexer {
 public:
  enum class Mode { File, Content };
  explicit NestingLexer(Mode mode = Mode::File) : m_mode(mode) {}

  // Reads one byte; false when it opened a container beyond kMaxNesting.
  bool feed(unsigned char c);
  // Starts a new stretch: what follows is read as from the start of an object.
  void reset();
  // Ends the input of one content stream: a token, string or comment stops there, while open
  // containers go on in the next stream of the same content.
  void endStretch();
  int depth() const { return m_depth; }
  // Whether a parse starting at the next byte reads the bytes as this lexer does: not inside a
  // comment or a string, and not between the two characters of "<<" or ">>".
  bool atTokenStart() const { return m_state == State::Code || m_state == State::Word; }
  bool inImageData() const { return m_state == State::ImageStart || m_state == State::ImageData; }

  // The tokens the last byte completed (at most two: a keyword and the delimiter that ended it),
  // for a caller that follows the structure of a file. A word's text (a keyword, a number, or a
  // name without its "/", up to 15 characters) stays readable until the next byte.
  enum class Token { Word, Name, OpenDict, OpenArray, Close, Other };
  int completed() const { return m_completed; }
  Token token(int i) const { return m_done[i]; }
  const char* word() const { return m_word; }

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
  char m_word[16] = {};
  size_t m_wordLength = 0;
  bool m_wordTruncated = false;
  bool m_numeric = false;
  int m_completed = 0;
  Token m_done[2] = {};
  unsigned char m_prev1 = 0, m_prev2 = 0;  // inline image data: the two bytes before
};

// Whether the decoded content streams of a page (one after another, as PoDoFo's content reader
// reads them) or of a form XObject nest no deeper than kMaxNesting.
bool contentWithinNesting(const std::vector<std::string>& streams);

// Scans the bytes [base, end) of the open file `fd`, as PoDoFo will read them.
// VESK_OK; VESK_PDF_E_DAMAGED when an object (also one of an object stream) nests deeper than
// kMaxNesting, or an object stream cannot be read as PoDoFo would read it; VESK_PDF_E_FILE when
// the file cannot be read; VESK_E_MEMORY.
int checkFileNesting(int fd, int64_t base, int64_t end);

}  // namespace vesk::pdf

#endif
