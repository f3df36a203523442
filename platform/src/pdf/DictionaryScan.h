#ifndef VESK_PDF_DICTIONARYSCAN_H
#define VESK_PDF_DICTIONARYSCAN_H

// What a dictionary's own bytes give a few of its keys (its /Type, whether it has /Annots, a
// field's /FT and the bytes of its /T), read without parsing the dictionary into objects. A walk
// that tells a page tree's leaves apart by their type reads hundreds of thousands of page
// dictionaries, and a walk of a form as many fields; PoDoFo's parse of one makes an object for
// every entry and copies each value twice, where telling its type needs one pass over its bytes.
//
// The bytes are read as a tokenizer reads them (names with "#xx" escapes, literal strings with
// escapes and balanced parentheses, hex strings, comments, references "N G R"), each key of the
// dictionary's own level followed by one value; where they do not read so (a key that is no name,
// a value missing, a dictionary that does not end, nesting beyond kMaxNesting) the scan tells
// nothing, and the object is to be parsed as any other.

#include "pdf/FileBytes.h"
#include "pdf/NestingLexer.h"

#include <cstddef>
#include <string>

namespace vesk::pdf {

namespace detail {

// Bytes read through, kept as they are taken.
template <typename Bytes>
class Recording {
 public:
  Recording(Bytes& in, std::string& kept) : m_in(in), m_kept(kept) {}
  int peek() { return m_in.peek(); }
  int get() {
    const int c = m_in.get();
    if (c != EOF) m_kept.push_back(static_cast<char>(c));
    return c;
  }

 private:
  Bytes& m_in;
  std::string& m_kept;
};

// Passes over a literal string whose "(" was taken.
template <typename Bytes>
bool passLiteral(Bytes& in) {
  for (int open = 1; open > 0;) {
    const int c = in.get();
    if (c == EOF) return false;
    if (c == '\\') {
      if (in.get() == EOF) return false;
    } else if (c == '(') {
      ++open;
    } else if (c == ')') {
      --open;
    }
  }
  return true;
}

// Passes over one value whose first byte stands next; *name its name when it is one. `depth`: the
// containers open around it.
template <typename Bytes>
bool passValue(Bytes& in, int depth, std::string* name, bool* isName) {
  *isName = false;
  const int c = in.get();
  switch (c) {
    case EOF:
      return false;
    case '/':
      *name = unescapedName(regularRun(in));
      *isName = true;
      return true;
    case '(':
      return passLiteral(in);
    case '<':
      if (in.peek() != '<') {
        for (int h = in.get(); h != '>'; h = in.get())
          if (h == EOF) return false;
        return true;
      }
      in.get();
      [[fallthrough]];
    case '[': {
      // A container: everything up to its end, containers inside it counted.
      std::string ignored;
      bool named = false;
      if (depth + 1 > kMaxNesting) return false;
      const char close = c == '[' ? ']' : '>';
      for (;;) {
        passBlanks(in);
        const int next = in.peek();
        if (next == EOF) return false;
        if (next == close) {
          in.get();
          if (close == '>' && in.get() != '>') return false;
          return true;
        }
        if (next == ']' || next == '>' || next == ')') return false;
        if (!passValue(in, depth + 1, &ignored, &named)) return false;
      }
    }
    default:
      if (isPdfBlank(c) || isPdfDelimiter(c)) return false;
      regularRun(in);  // a number, a reference's parts one by one, true, false, null
      return true;
  }
}

}  // namespace detail

// What the last entry of a key on a dictionary's own level holds, as far as a scan tells it.
struct ScannedEntry {
  bool present = false;
  bool isName = false;  // a name written in the dictionary itself
  std::string name;
  // With ScanText::Keep: the value's bytes as they stand, from its first byte to its last (of a
  // reference only its object number, of a name its "/" on), to be parsed apart.
  std::string text;
};

enum class ScanText { Drop, Keep };

// Reads the dictionary that starts where `in` stands ("<<") to its end: true and, in out[i], what
// the last entry of its own level with key keys[i] holds; false where the bytes do not read as a
// dictionary.
template <typename Bytes, size_t N>
bool scanEntries(Bytes& in, const char* const (&keys)[N], ScannedEntry (&out)[N],
                 ScanText keepText = ScanText::Drop) {
  for (ScannedEntry& e : out) e = ScannedEntry();
  if (in.get() != '<' || in.get() != '<') return false;
  std::string text;
  for (;;) {
    passBlanks(in);
    const int c = in.peek();
    if (c == '>') {
      in.get();
      return in.get() == '>';
    }
    if (c != '/') return false;
    in.get();
    const std::string key = unescapedName(regularRun(in));
    passBlanks(in);
    std::string name;
    bool isName = false;
    size_t asked = N;
    for (size_t i = 0; i < N && asked == N; ++i)
      if (key == keys[i]) asked = i;
    if (asked < N && keepText == ScanText::Keep) {
      text.clear();
      detail::Recording<Bytes> recorded(in, text);
      if (!detail::passValue(recorded, 1, &name, &isName)) return false;
    } else if (!detail::passValue(in, 1, &name, &isName)) {
      return false;
    }
    // A value of numbers may be a reference: "N G R" stands for one value.
    passBlanks(in);
    if (!isName && in.peek() >= '0' && in.peek() <= '9') {
      regularRun(in);
      passBlanks(in);
      if (regularRun(in) != "R") return false;
    }
    if (asked == N) continue;
    for (size_t i = asked; i < N; ++i) {
      if (key != keys[i]) continue;
      out[i].present = true;
      out[i].isName = isName;
      out[i].name = isName ? name : std::string();
      if (keepText == ScanText::Keep) out[i].text = text;
    }
  }
}

}  // namespace vesk::pdf

#endif
