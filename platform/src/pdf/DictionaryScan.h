#ifndef VESK_PDF_DICTIONARYSCAN_H
#define VESK_PDF_DICTIONARYSCAN_H

// What a dictionary's own bytes give a few of its keys (its /Type, whether it has /Annots), read
// without parsing the dictionary into objects. A walk that tells a page tree's leaves apart by
// their type reads hundreds of thousands of page dictionaries; PoDoFo's parse of one makes an
// object for every entry and copies each value twice, where telling its type needs one pass over
// its bytes.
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
};

// Reads the dictionary that starts where `in` stands ("<<") to its end: true and, in out[i], what
// the last entry of its own level with key keys[i] holds; false where the bytes do not read as a
// dictionary.
template <typename Bytes, size_t N>
bool scanEntries(Bytes& in, const char* const (&keys)[N], ScannedEntry (&out)[N]) {
  for (ScannedEntry& e : out) e = ScannedEntry();
  if (in.get() != '<' || in.get() != '<') return false;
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
    if (!detail::passValue(in, 1, &name, &isName)) return false;
    // A value of numbers may be a reference: "N G R" stands for one value.
    passBlanks(in);
    if (!isName && in.peek() >= '0' && in.peek() <= '9') {
      regularRun(in);
      passBlanks(in);
      if (regularRun(in) != "R") return false;
    }
    for (size_t i = 0; i < N; ++i) {
      if (key != keys[i]) continue;
      out[i].present = true;
      out[i].isName = isName;
      out[i].name = isName ? name : std::string();
    }
  }
}

}  // namespace vesk::pdf

#endif
