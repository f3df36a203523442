#ifndef VESK_PDF_CONTENTSWALK_H
#define VESK_PDF_CONTENTSWALK_H

// The bytes of a dictionary that may be, or hold, a signature's value, walked as a parser reads
// them: where the dictionary and the one its /V entry holds stand, where each holds a /Contents
// string, and a copy of the bytes with those strings left out. A signature's /Contents is never
// encrypted (ISO 32000-1, 7.6.1) and is often megabytes of hex digits: whoever hands such a
// dictionary to PoDoFo hands it the copy (pdf/SignatureValue.h, and the objects an encrypted
// document's walks look at, pdf/ResolvedDocument.h), and reads the string from the file itself.

#include "pdf/FileBytes.h"
#include "pdf/NestingLexer.h"

#include <cstdint>
#include <string>
#include <utility>

namespace vesk::pdf {

// Where a dictionary stands and the /Contents string it holds directly, counted from the header.
struct DictionarySpan {
  int64_t dictionaryStart = -1, dictionaryEnd = -1;
  int64_t stringStart = -1, stringEnd = -1;
  bool hex = false;
};

// What a walk of an object's dictionary found: of the dictionary itself, and of the dictionary
// its /V entry holds (a field's value written inside it).
struct ContentsSpans {
  DictionarySpan own, inField;
};

// Walks the dictionary whose "<<" the reader has just taken, from `open` (where it stood) to its
// end, and tells where it and the dictionary of its /V entry stand and their /Contents strings (of
// a repeated key the last, which a parser keeps). With `text`, the bytes are copied there, those
// /Contents strings written as null. False where the dictionary does not end or nests beyond
// kMaxNesting. `Bytes` reads as pdf/FileBytes.h's readers read, and can also seek() back to a place
// it passed and passTo() a byte.
//
// Keys are told from values as a parser tells them, on both levels: a name where a key is due is
// the key, and the next token its value; other tokens where a key is due (the generation and "R"
// of a reference) are passed over.
template <typename Bytes>
class ContentsWalk {
 public:
  ContentsWalk(Bytes& in, std::string* text) : m_in(in), m_text(text) {}

  bool run(int64_t open, ContentsSpans* walked) {
    m_walked = walked;
    *walked = ContentsSpans{};
    walked->own.dictionaryStart = open;
    put("<<");
    m_depth = 1;
    for (;;) {
      const int c = m_in.get();
      if (c == EOF) return false;
      if (isPdfBlank(c)) {
        put(static_cast<char>(c));
        continue;
      }
      switch (c) {
        case '%':
          while (m_in.peek() != EOF && m_in.peek() != '\r' && m_in.peek() != '\n') m_in.get();
          put('\n');
          break;
        case '/': {
          const std::string raw = regularRun(m_in);
          token(Kind::Name, unescapedName(raw));
          put('/');
          put(raw);
          break;
        }
        case '(':
          if (!string(false)) return false;
          break;
        case '<':
          if (m_in.peek() == '<') {
            m_in.get();
            const std::string of = token(Kind::Container, {});
            if (m_depth == 1 && of == "V") {
              // A later /V's dictionary takes the place of an earlier one's, as a parser keeps it.
              m_walked->inField = DictionarySpan{};
              m_walked->inField.dictionaryStart = m_in.position() - 2;
              m_value = Level{};
              m_valueOpen = true;
            }
            put("<<");
            if (++m_depth > kMaxNesting) return false;
          } else if (!string(true)) {
            return false;
          }
          break;
        case '>':
          if (m_in.peek() == '>') {
            m_in.get();
            put(">>");
            if (m_valueOpen && m_depth == 2) {
              m_walked->inField.dictionaryEnd = m_in.position();
              m_valueOpen = false;
            }
            if (--m_depth == 0) {
              m_walked->own.dictionaryEnd = m_in.position();
              return true;
            }
          } else {
            put('>');
          }
          break;
        case '[':
          token(Kind::Container, {});
          put('[');
          if (++m_depth > kMaxNesting) return false;
          break;
        case ']':
          put(']');
          if (m_depth > 1) --m_depth;
          break;
        default: {
          const std::string word = static_cast<char>(c) + regularRun(m_in);
          token(Kind::Other, {});
          put(word);
          break;
        }
      }
    }
  }

 private:
  enum class Kind { Name, String, Container, Other };
  struct Level {
    bool keyDue = true;
    std::string key;  // the key whose value comes next
  };

  // The level a token stands on, where keys are followed, and what it finds there.
  Level* level() {
    if (m_depth == 1) return &m_own;
    if (m_valueOpen && m_depth == 2) return &m_value;
    return nullptr;
  }
  DictionarySpan* found() { return m_depth == 1 ? &m_walked->own : &m_walked->inField; }

  // Takes a token of the current level: the key it is the value of; "" for a key, or for a token
  // of a level no key is followed on.
  std::string token(Kind kind, std::string name) {
    Level* l = level();
    if (!l) return {};
    if (l->keyDue) {
      if (kind == Kind::Name) {
        l->keyDue = false;
        l->key = std::move(name);
      }
      return {};
    }
    l->keyDue = true;
    return std::move(l->key);
  }

  // A string whose opening delimiter the reader has just taken.
  bool string(bool hex) {
    const int64_t start = m_in.position() - 1;
    const bool contents = token(Kind::String, {}) == "Contents";
    std::string copy(1, hex ? '<' : '(');
    if (hex) {
      if (m_in.passTo('>') < 0) return false;
      if (!contents && m_text) {
        // Only /Contents is left out; other hex strings are few and short.
        const int64_t end = m_in.position();
        m_in.seek(start + 1);
        while (m_in.position() < end) copy.push_back(static_cast<char>(m_in.get()));
      }
    } else {
      for (int open = 1; open > 0;) {
        const int s = m_in.get();
        if (s == EOF) return false;
        if (!contents) copy.push_back(static_cast<char>(s));
        if (s == '\\') {
          const int escaped = m_in.get();
          if (escaped == EOF) return false;
          if (!contents) copy.push_back(static_cast<char>(escaped));
        } else if (s == '(') {
          ++open;
        } else if (s == ')') {
          --open;
        }
      }
    }
    if (contents) {
      DictionarySpan* f = found();
      f->stringStart = start;
      f->stringEnd = m_in.position();
      f->hex = hex;
      put(" null ");
    } else {
      put(copy);
    }
    return true;
  }

  void put(char c) {
    if (m_text) m_text->push_back(c);
  }
  void put(const std::string& s) {
    if (m_text) *m_text += s;
  }

  Bytes& m_in;
  std::string* const m_text;
  ContentsSpans* m_walked = nullptr;
  int m_depth = 0;
  bool m_valueOpen = false;
  Level m_own, m_value;
};

}  // namespace vesk::pdf

#endif
