#include "pdf/Nesting.h"

#include "common/FdIo.h"

#include <vesk/pdf.h>

#include <podofo/podofo.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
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

// A token that no reader takes for a value inside a container: PoDoFo's reader fails on it, so the
// object ends there and whatever follows is read, if at all, from a new start.
void NestingLexer::ends() { m_depth = 0; }

// A regular token is a value (a number, true, false, null, the R of a reference) or a keyword.
// PoDoFo takes any token that begins with "true", "false" or "null" for that value, and one made
// of digits, signs and points for a number.
void NestingLexer::endWord() {
  m_state = State::Code;
  m_word[std::min(m_wordLength, sizeof m_word - 1)] = '\0';
  if (m_name) {
    done(Token::Name);
    return;
  }
  done(Token::Word);
  if (m_numeric || std::strncmp(m_word, "true", 4) == 0 || std::strncmp(m_word, "false", 5) == 0 ||
      std::strncmp(m_word, "null", 4) == 0 || (std::strcmp(m_word, "R") == 0 && !m_wordTruncated))
    return;
  // Inline image data follows the keyword ID of a content stream, up to "EI" and white space.
  if (m_mode == Mode::Content && m_depth == 0 && std::strcmp(m_word, "ID") == 0 && !m_wordTruncated)
    m_state = State::ImageStart;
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
      m_wordTruncated = false;
      m_numeric = !m_name;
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
      if (m_numeric && !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) m_numeric = false;
      if (m_wordLength < sizeof m_word - 1)
        m_word[m_wordLength++] = static_cast<char>(c);
      else
        m_wordTruncated = true;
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

bool NestingLexer::feed(unsigned char c) {
  m_completed = 0;
  step(c);
  return !m_over;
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

// ---- files

namespace {

using PoDoFo::PdfError;

constexpr size_t kBlock = 64 * 1024;

// The bytes [base, end) of a file, read in blocks; positions count from `base`.
class Reader {
 public:
  Reader(int fd, int64_t base, int64_t end)
      : m_fd(fd), m_base(base), m_size(std::max<int64_t>(0, end - base)) {}

  int64_t size() const { return m_size; }
  bool failed() const { return m_failed; }

  // The byte at `pos`, or -1 at the end (or after a failed read).
  int at(int64_t pos) {
    if (pos < m_start || pos >= m_start + static_cast<int64_t>(m_buffer.size())) {
      if (pos < 0 || pos >= m_size || !fill(pos)) return -1;
    }
    return static_cast<unsigned char>(m_buffer[static_cast<size_t>(pos - m_start)]);
  }

  // Where `needle` next stands at or after `pos`, or -1.
  int64_t find(int64_t pos, const std::string& needle) {
    while (pos < m_size) {
      if (!fill(pos)) return -1;
      const auto hit = std::search(m_buffer.begin(), m_buffer.end(), needle.begin(), needle.end());
      if (hit != m_buffer.end()) return m_start + (hit - m_buffer.begin());
      if (m_start + static_cast<int64_t>(m_buffer.size()) >= m_size) return -1;
      // The next block overlaps this one by the needle's length less one.
      pos = m_start + static_cast<int64_t>(m_buffer.size() - needle.size() + 1);
    }
    return -1;
  }

  bool startsWith(int64_t pos, const char* text) {
    for (size_t i = 0; text[i]; ++i)
      if (at(pos + static_cast<int64_t>(i)) != static_cast<unsigned char>(text[i])) return false;
    return true;
  }

  bool read(int64_t pos, int64_t length, std::string* out) {
    if (pos < 0 || length < 0 || length > m_size - pos) return false;
    out->resize(static_cast<size_t>(length));
    if (preadAll(m_fd, out->data(), out->size(), m_base + pos)) return true;
    m_failed = true;
    return false;
  }

 private:
  bool fill(int64_t pos) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(kBlock, m_size - pos));
    m_buffer.resize(n);
    m_start = pos;
    if (preadAll(m_fd, m_buffer.data(), n, m_base + pos)) return true;
    m_buffer.clear();
    m_failed = true;
    return false;
  }

  int m_fd;
  int64_t m_base, m_size;
  int64_t m_start = 0;
  std::vector<char> m_buffer;
  bool m_failed = false;
};

struct Range {
  int64_t start = -1, end = -1;
};

// A stream whose dictionary has /N: PoDoFo reads it as an object stream when the cross-reference
// data says so, which only the parse tells.
struct ObjectStream {
  uint32_t number = 0;
  uint16_t generation = 0;
  Range dict;
  int64_t body = -1;
  int64_t length = -1;          // /Length when a number
  int64_t lengthObject = -1;    // /Length when a reference
  int64_t untilEndstream = -1;  // the body's length up to "endstream", line end left out
  bool typed = false;           // /Type /ObjStm
};

struct NumberObject {
  uint32_t number;
  int64_t value;
};

struct StandardDict {
  uint32_t number;
  Range dict;
};

// Object numbers and values as the lexer gives them; false for what is no number.
bool wordNumber(const char* word, int64_t* value) {
  if (!*word) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(word, &end, 10);
  if (end == word || *end || errno) return false;
  *value = v;
  return true;
}

// The sequential pass over a file: nesting, and what the object streams need afterwards.
class FileScan {
 public:
  explicit FileScan(Reader& reader) : m_reader(reader) {}

  int run() {
    for (int64_t pos = 0; pos < m_reader.size();) {
      const int c = m_reader.at(pos);
      if (c < 0) break;
      if (!m_lexer.feed(static_cast<unsigned char>(c))) return VESK_PDF_E_DAMAGED;
      int64_t next = pos + 1;
      for (int i = 0; i < m_lexer.completed(); ++i) next = onToken(m_lexer.token(i), pos, next);
      pos = next;
    }
    return m_reader.failed() ? VESK_PDF_E_FILE : VESK_OK;
  }

  const std::vector<ObjectStream>& objectStreams() const { return m_objectStreams; }
  const std::vector<NumberObject>& numbers() const { return m_numbers; }
  const std::vector<StandardDict>& standardDicts() const { return m_standardDicts; }
  Range trailer() const { return m_trailer; }

 private:
  using Token = NestingLexer::Token;

  struct Seen {
    Token token = Token::Other;
    int keyword = 0;  // 1 "obj", 2 "trailer", 3 the end of an object's outermost dictionary
    bool number = false;
    int64_t value = 0;
  };

  // Follows objects ("n g obj ... endobj"), the outermost dictionary of an object or a trailer
  // with the entries the object streams need, and skips stream bodies. `pos` is the byte that
  // completed the token; returns where the pass goes on.
  int64_t onToken(Token t, int64_t pos, int64_t next) {
    const int depth = m_lexer.depth();
    Seen now;
    now.token = t;
    if (t == Token::OpenDict && depth == 1) {
      m_dictOpen = true;
      m_dict = {pos - 1, -1};
      m_inObject = m_prev[0].keyword == 1;
      m_isTrailer = m_prev[0].keyword == 2;
      m_key.clear();
      m_values = 0;
      m_length = m_lengthObject = -1;
      m_hasN = m_typeObjStm = m_typeXRef = m_filterStandard = false;
    } else if (m_dictOpen && depth >= 1) {
      // Tokens inside a value's container do not count; its closing completes the value.
      if (depth == 1) entry(t);
    } else if (m_dictOpen) {
      m_dictOpen = false;
      if (t == Token::Close) {
        finishValue();
        m_dict.end = pos + 1;
        if (m_isTrailer || (m_inObject && m_typeXRef)) m_trailer = m_dict;
        if (m_inObject && m_filterStandard) m_standardDicts.push_back({m_object, m_dict});
        if (m_inObject) now.keyword = 3;
      }
    }

    if (t == Token::Word && depth == 0) {
      const char* w = m_lexer.word();
      now.number = wordNumber(w, &now.value);
      if (std::strcmp(w, "obj") == 0) {
        now.keyword = 1;
        const Seen& g = m_prev[0];
        const Seen& n = m_prev[1];
        if (n.number && g.number && n.value >= 0 && n.value <= UINT32_MAX && g.value >= 0 &&
            g.value <= UINT16_MAX) {
          m_object = static_cast<uint32_t>(n.value);
          m_generation = static_cast<uint16_t>(g.value);
        }
      } else if (std::strcmp(w, "endobj") == 0) {
        if (m_prev[0].number && m_prev[1].keyword == 1) m_numbers.push_back({m_object, m_prev[0].value});
      } else if (std::strcmp(w, "trailer") == 0) {
        now.keyword = 2;
      } else if (std::strcmp(w, "stream") == 0 && m_prev[0].keyword == 3) {
        next = skipStream(pos);
      }
    }
    m_prev[1] = m_prev[0];
    m_prev[0] = now;
    return next;
  }

  // An entry of the outermost dictionary: a name after a complete value is a key.
  void entry(Token t) {
    const char* w = m_lexer.word();
    int64_t value = 0;
    if (t == Token::Name && (m_key.empty() || m_values > 0)) {
      finishValue();
      m_key = w;
      return;
    }
    if (m_key.empty()) return;
    if (t == Token::Name) {
      if (m_key == "Type") {
        m_typeObjStm = std::strcmp(w, "ObjStm") == 0;
        m_typeXRef = std::strcmp(w, "XRef") == 0;
      } else if (m_key == "Filter") {
        m_filterStandard = std::strcmp(w, "Standard") == 0;
      }
    } else if (t == Token::Word && wordNumber(w, &value) && m_values < 2) {
      m_value[m_values++] = value;
      return;
    } else if (t == Token::Word && std::strcmp(w, "R") == 0 && m_values == 2) {
      if (m_key == "Length") m_lengthObject = m_value[0];
    }
    // Any other value (a name, a reference, a string, a container) is complete.
    if (m_key == "N") m_hasN = true;
    m_key.clear();
    m_values = 0;
  }

  void finishValue() {
    if (!m_key.empty() && m_values > 0) {
      if (m_key == "Length" && m_values == 1) m_length = m_value[0];
      if (m_key == "N") m_hasN = true;
    }
    m_key.clear();
    m_values = 0;
  }

  // The keyword "stream" after an object's dictionary, ended by the byte at `pos`. The body starts
  // behind the line end; it ends where /Length says when "endstream" follows there, else at the
  // next "endstream", where the pass goes on.
  int64_t skipStream(int64_t pos) {
    int64_t body = pos + 1;
    if (m_reader.at(pos) == '\r' && m_reader.at(pos + 1) == '\n') body = pos + 2;
    int64_t endstream = -1;
    if (m_length >= 0 && m_length <= m_reader.size() - body) {
      int64_t p = body + m_length;
      while (p < m_reader.size() && isWhite(static_cast<unsigned char>(m_reader.at(p)))) ++p;
      if (m_reader.startsWith(p, "endstream")) endstream = p;
    }
    if (endstream < 0) endstream = m_reader.find(body, "endstream");
    if (m_hasN) {
      ObjectStream s;
      s.number = m_object;
      s.generation = m_generation;
      s.dict = m_dict;
      s.body = body;
      s.length = m_length;
      s.lengthObject = m_lengthObject;
      s.typed = m_typeObjStm;
      if (endstream >= body) {
        int64_t e = endstream;
        if (e > body && m_reader.at(e - 1) == '\n') --e;
        if (e > body && m_reader.at(e - 1) == '\r') --e;
        s.untilEndstream = e - body;
      }
      m_objectStreams.push_back(s);
    }
    return endstream >= 0 ? endstream : m_reader.size();
  }

  Reader& m_reader;
  NestingLexer m_lexer;
  Seen m_prev[2];
  uint32_t m_object = 0;
  uint16_t m_generation = 0;
  // the outermost dictionary of an object or trailer
  bool m_dictOpen = false, m_inObject = false, m_isTrailer = false;
  Range m_dict;
  std::string m_key;
  int m_values = 0;
  int64_t m_value[2] = {};
  int64_t m_length = -1, m_lengthObject = -1;
  bool m_hasN = false, m_typeObjStm = false, m_typeXRef = false, m_filterStandard = false;
  // what the object streams need
  std::vector<ObjectStream> m_objectStreams;
  std::vector<NumberObject> m_numbers;
  std::vector<StandardDict> m_standardDicts;
  Range m_trailer;
};

const NumberObject* numberObject(const std::vector<NumberObject>& numbers, uint32_t number) {
  // The last definition in the file is the one its newest update made.
  for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
    if (it->number == number) return &*it;
  return nullptr;
}

// The dictionary at `range` as PoDoFo reads it; the scan found it within the bound.
std::optional<PoDoFo::PdfVariant> dictionaryAt(Reader& reader, Range range) {
  std::string bytes;
  if (range.start < 0 || range.end <= range.start ||
      !reader.read(range.start, range.end - range.start, &bytes))
    return std::nullopt;
  try {
    PoDoFo::PdfTokenizer tokenizer(bytes.data(), bytes.size());
    PoDoFo::PdfVariant value;
    tokenizer.GetNextVariant(value, nullptr);
    if (value.IsDictionary()) return value;
  } catch (const PdfError& e) {
    if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) throw std::bad_alloc();
  }
  return std::nullopt;
}

// How the object streams of a document are read: as they stand, with the document's key, or not
// at all (the empty password does not open the document, so PoDoFo stops before them).
enum class Crypt { Plain, Keyed, Locked };

Crypt encryptionOf(Reader& reader, const FileScan& scan, std::unique_ptr<PoDoFo::PdfEncrypt>* out) {
  const std::optional<PoDoFo::PdfVariant> trailer = dictionaryAt(reader, scan.trailer());
  if (!trailer) return Crypt::Plain;
  const PoDoFo::PdfObject* entry = trailer->GetDictionary().GetKey("Encrypt");
  if (!entry || entry->IsNull()) return Crypt::Plain;
  std::optional<PoDoFo::PdfVariant> dict;
  if (entry->IsReference()) {
    const auto& dicts = scan.standardDicts();
    for (auto it = dicts.rbegin(); it != dicts.rend() && !dict; ++it)
      if (it->number == entry->GetReference().ObjectNumber()) dict = dictionaryAt(reader, it->dict);
  } else if (entry->IsDictionary()) {
    dict = *entry;
  }
  const PoDoFo::PdfObject* id = trailer->GetDictionary().GetKey("ID");
  // Without either PoDoFo cannot make the key and stops too; an object stream read without the
  // key then fails to decode, below.
  if (!dict || !id || !id->IsArray() || id->GetArray().empty() ||
      !(id->GetArray()[0].IsString() || id->GetArray()[0].IsHexString()))
    return Crypt::Plain;
  try {
    const PoDoFo::PdfObject object(*dict);
    out->reset(PoDoFo::PdfEncrypt::CreatePdfEncrypt(&object));
    if (!*out) return Crypt::Plain;
    return (*out)->Authenticate("", id->GetArray()[0].GetString()) ? Crypt::Keyed : Crypt::Locked;
  } catch (const PdfError& e) {
    if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) throw std::bad_alloc();
    out->reset();
    return Crypt::Plain;
  }
}

// The next token of an object stream's table as PoDoFo's tokenizer reads it, as a number; false
// when it is none (PoDoFo then gives up on the document).
bool nextNumber(const std::string& data, size_t* at, int64_t* out) {
  size_t i = *at;
  for (;;) {
    while (i < data.size() && isWhite(static_cast<unsigned char>(data[i]))) ++i;
    if (i >= data.size() || data[i] != '%') break;
    while (i < data.size() && data[i] != '\r' && data[i] != '\n') ++i;
  }
  if (i >= data.size() || isDelimiter(static_cast<unsigned char>(data[i]))) return false;
  size_t j = i;
  while (j < data.size() && !isWhite(static_cast<unsigned char>(data[j])) &&
         !isDelimiter(static_cast<unsigned char>(data[j])))
    ++j;
  const std::string token = data.substr(i, j - i);
  char* end = nullptr;
  const long long value = std::strtoll(token.c_str(), &end, 10);
  if (end == token.c_str()) return false;
  *out = value;
  *at = j;
  return true;
}

// One stream whose dictionary has /N, read as PoDoFo reads an object stream: its body decrypted
// and decoded, the table of object numbers and offsets from its start, each object parsed
// where /First and its offset point. The decoded bytes must nest within the bound, and each object
// must begin where a token may begin: one that begins inside a string or a comment would be read
// from bytes the scan took for something else. A stream that is not marked /Type /ObjStm and
// cannot be read so is taken for some other stream with /N (an ICC profile).
int checkObjectStream(Reader& reader, const ObjectStream& s, const std::vector<NumberObject>& numbers,
                      PoDoFo::PdfEncrypt* encrypt) {
  const int unreadable = s.typed ? VESK_PDF_E_DAMAGED : VESK_OK;
  const int64_t room = reader.size() - s.body;
  int64_t length = s.length >= 0 && s.length <= room ? s.length : -1;
  if (length < 0 && s.lengthObject >= 0) {
    const NumberObject* n = numberObject(numbers, static_cast<uint32_t>(s.lengthObject));
    if (n && n->value >= 0 && n->value <= room) length = n->value;
  }
  if (length < 0) length = s.untilEndstream;
  std::string raw;
  if (length < 0 || !reader.read(s.body, length, &raw)) return reader.failed() ? VESK_PDF_E_FILE : unreadable;
  const std::optional<PoDoFo::PdfVariant> dict = dictionaryAt(reader, s.dict);
  if (!dict) return unreadable;

  std::string data;
  try {
    PoDoFo::PdfVecObjects scratch;
    scratch.SetAutoDelete(true);
    PoDoFo::PdfObject* object = scratch.CreateObject(*dict);
    PoDoFo::PdfMemoryInputStream in(raw.data(), static_cast<PoDoFo::pdf_long>(raw.size()));
    if (encrypt) {
      encrypt->SetCurrentReference(PoDoFo::PdfReference(s.number, s.generation));
      std::unique_ptr<PoDoFo::PdfInputStream> plain(encrypt->CreateEncryptionInputStream(&in));
      object->GetStream()->SetRawData(plain.get(), static_cast<PoDoFo::pdf_long>(raw.size()));
    } else {
      object->GetStream()->SetRawData(&in, static_cast<PoDoFo::pdf_long>(raw.size()));
    }
    char* buffer = nullptr;
    PoDoFo::pdf_long size = 0;
    object->GetStream()->GetFilteredCopy(&buffer, &size);
    std::unique_ptr<char, void (*)(void*)> owned(buffer, PoDoFo::podofo_free);
    if (buffer && size > 0) data.assign(buffer, static_cast<size_t>(size));
  } catch (const PdfError& e) {
    if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) throw std::bad_alloc();
    return unreadable;
  }

  // /N and /First as PoDoFo reads them, a reference followed to a number object.
  auto entry = [&](const char* key, int64_t* value) {
    *value = 0;
    const PoDoFo::PdfObject* v = dict->GetDictionary().GetKey(key);
    if (v && v->IsNumber()) *value = v->GetNumber();
    if (!v || !v->IsReference()) return true;
    const NumberObject* n = numberObject(numbers, v->GetReference().ObjectNumber());
    if (n) *value = n->value;
    return n != nullptr;
  };
  int64_t count = 0, first = 0;
  const bool knownCount = entry("N", &count);
  const bool knownFirst = entry("First", &first);
  std::vector<size_t> starts;
  size_t at = 0;
  int64_t objectNumber = 0, offset = 0;
  for (int64_t i = 0;
       (!knownCount || i < count) && nextNumber(data, &at, &objectNumber) && nextNumber(data, &at, &offset);
       ++i) {
    if (!knownFirst) return VESK_PDF_E_DAMAGED;
    if (offset < 0 || first < 0 || offset > INT64_MAX - first) continue;
    if (first + offset < static_cast<int64_t>(data.size()))
      starts.push_back(static_cast<size_t>(first + offset));
  }
  if (starts.empty()) return VESK_OK;
  std::sort(starts.begin(), starts.end());

  NestingLexer lexer;
  auto next = starts.begin();
  for (size_t i = 0; i < data.size(); ++i) {
    for (; next != starts.end() && *next == i; ++next)
      if (!lexer.atTokenStart()) return VESK_PDF_E_DAMAGED;
    if (!lexer.feed(static_cast<unsigned char>(data[i]))) return VESK_PDF_E_DAMAGED;
  }
  return VESK_OK;
}

}  // namespace

int checkFileNesting(int fd, int64_t base, int64_t end) {
  try {
    Reader reader(fd, base, end);
    FileScan scan(reader);
    if (const int code = scan.run()) return code;
    if (scan.objectStreams().empty()) return VESK_OK;
    std::unique_ptr<PoDoFo::PdfEncrypt> encrypt;
    if (encryptionOf(reader, scan, &encrypt) == Crypt::Locked) return VESK_OK;
    for (const ObjectStream& s : scan.objectStreams())
      if (const int code = checkObjectStream(reader, s, scan.numbers(), encrypt.get())) return code;
    return VESK_OK;
  } catch (const std::bad_alloc&) {
    return VESK_E_MEMORY;
  }
}

}  // namespace vesk::pdf
