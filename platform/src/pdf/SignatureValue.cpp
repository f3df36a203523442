#include "pdf/SignatureValue.h"

#include "common/FdIo.h"
#include "pdf/FileObject.h"
#include "pdf/NestingLexer.h"
#include "pdf/ObjectLookup.h"
#include "pdf/PdfSource.h"
#include "pdf/ViewInputDevice.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vesk::pdf {
namespace {

constexpr size_t kBlock = 64 * 1024;

bool isBlank(int c) { return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool isDelimiter(int c) { return c != EOF && std::strchr("()<>[]{}/%", c) != nullptr; }
int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file from a place on, read in blocks.
class FileBytes {
 public:
  FileBytes(int fd, int64_t base, int64_t size, int64_t from)
      : m_fd(fd), m_base(base), m_size(size), m_pos(from) {}

  int peek() { return m_at < m_end || fill() ? static_cast<unsigned char>(m_block[m_at]) : EOF; }
  int get() {
    const int c = peek();
    if (c != EOF) ++m_at, ++m_pos;
    return c;
  }
  // Where the next byte stands, counted from the header.
  int64_t position() const { return m_pos; }
  void seek(int64_t to) {
    m_pos = to;
    m_at = m_end = 0;
  }
  // Passes over the bytes up to the next `c` and `c` itself; where `c` stood, or -1 without one.
  int64_t passTo(char c) {
    while (m_at < m_end || fill()) {
      const void* found = std::memchr(&m_block[m_at], c, m_end - m_at);
      if (found) {
        const size_t n = static_cast<const char*>(found) - &m_block[m_at];
        const int64_t at = m_pos + static_cast<int64_t>(n);
        m_at += n + 1;
        m_pos = at + 1;
        return at;
      }
      m_pos += static_cast<int64_t>(m_end - m_at);
      m_at = m_end;
    }
    return -1;
  }
  bool failed() const { return m_failed; }

 private:
  bool fill() {
    if (m_failed || m_pos >= m_size) return false;
    const size_t n = static_cast<size_t>(std::min<int64_t>(kBlock, m_size - m_pos));
    m_block.resize(kBlock);
    if (!preadAll(m_fd, m_block.data(), n, m_base + m_pos)) {
      m_failed = true;
      return false;
    }
    m_at = 0;
    m_end = n;
    return true;
  }

  int m_fd;
  int64_t m_base, m_size, m_pos;
  std::vector<char> m_block;
  size_t m_at = 0, m_end = 0;
  bool m_failed = false;
};

// A dictionary read apart from any document's list, whose references resolve among `owner`'s
// objects.
class ApartObject final : public PoDoFo::PdfObject {
 public:
  ApartObject(PoDoFo::PdfVecObjects& owner, const PoDoFo::PdfReference& ref, const PoDoFo::PdfVariant& value)
      : PdfObject(ref, value) {
    m_pOwner = &owner;
  }
};

void passBlanks(FileBytes& in) {
  for (;;) {
    const int c = in.peek();
    if (isBlank(c)) {
      in.get();
    } else if (c == '%') {
      while (in.peek() != EOF && in.peek() != '\r' && in.peek() != '\n') in.get();
    } else {
      return;
    }
  }
}

// A run of regular characters (a number, a keyword, a name without its slash).
std::string word(FileBytes& in) {
  std::string w;
  while (in.peek() != EOF && !isBlank(in.peek()) && !isDelimiter(in.peek()))
    w.push_back(static_cast<char>(in.get()));
  return w;
}

// A name as PoDoFo takes it: "#xx" stands for the byte xx.
std::string unescapedName(const std::string& raw) {
  std::string name;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '#' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
      name.push_back(static_cast<char>(hexValue(raw[i + 1]) << 4 | hexValue(raw[i + 2])));
      i += 2;
    } else {
      name.push_back(raw[i]);
    }
  }
  return name;
}

// Copies the dictionary that starts at the reader (its "<<" taken already) into *text, up to its
// end, with the hex string of its own /Contents written as "<>"; the hex string's place in *hex
// (the '<' and the '>'). False where it does not end or nests beyond kMaxNesting.
bool copyDictionary(FileBytes& in, std::string* text, std::pair<int64_t, int64_t>* hex) {
  *text = "<<";
  int depth = 1;
  bool contentsKey = false;  // the last token of the dictionary's own level was the name /Contents
  for (;;) {
    const int c = in.get();
    if (c == EOF) return false;
    if (isBlank(c)) {
      text->push_back(static_cast<char>(c));
      continue;
    }
    const bool wasContentsKey = contentsKey;
    contentsKey = false;
    switch (c) {
      case '%':
        while (in.peek() != EOF && in.peek() != '\r' && in.peek() != '\n') in.get();
        text->push_back('\n');
        contentsKey = wasContentsKey;
        break;
      case '/': {
        const std::string raw = word(in);
        *text += '/' + raw;
        contentsKey = depth == 1 && unescapedName(raw) == "Contents";
        break;
      }
      case '(': {
        text->push_back('(');
        for (int open = 1; open > 0;) {
          const int s = in.get();
          if (s == EOF) return false;
          text->push_back(static_cast<char>(s));
          if (s == '\\') {
            const int escaped = in.get();
            if (escaped == EOF) return false;
            text->push_back(static_cast<char>(escaped));
          } else if (s == '(') {
            ++open;
          } else if (s == ')') {
            --open;
          }
        }
        break;
      }
      case '<':
        if (in.peek() == '<') {
          in.get();
          *text += "<<";
          if (++depth > kMaxNesting) return false;
        } else if (wasContentsKey && depth == 1) {
          const int64_t start = in.position() - 1;
          const int64_t end = in.passTo('>');
          if (end < 0) return false;
          *hex = {start, end};
          *text += "<>";
        } else {
          text->push_back('<');
          for (int h = in.get();; h = in.get()) {
            if (h == EOF) return false;
            text->push_back(static_cast<char>(h));
            if (h == '>') break;
          }
        }
        break;
      case '>':
        if (in.peek() == '>') {
          in.get();
          *text += ">>";
          if (--depth == 0) return true;
        } else {
          text->push_back('>');
        }
        break;
      case '[':
        text->push_back('[');
        if (++depth > kMaxNesting) return false;
        break;
      case ']':
        text->push_back(']');
        if (depth > 1) --depth;
        break;
      default:
        text->push_back(static_cast<char>(c));
        *text += word(in);
        break;
    }
  }
}

// The bytes of the hex string whose '<' and '>' stand at `hex`, read as PoDoFo reads one.
bool hexBytes(FileBytes& in, std::pair<int64_t, int64_t> hex, std::string* out) {
  out->clear();
  out->reserve(static_cast<size_t>((hex.second - hex.first) / 2 + 1));
  in.seek(hex.first + 1);
  int high = -1;
  while (in.position() < hex.second) {
    const int c = in.get();
    if (c == EOF) return false;
    const int v = hexValue(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out->push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) out->push_back(static_cast<char>(high << 4));
  return true;
}

bool isSignatureType(const PoDoFo::PdfObject& dictionary) {
  const PoDoFo::PdfObject* type = dictionary.GetDictionary().GetKey("Type");
  return type && type->IsName() && (type->GetName() == "Sig" || type->GetName() == "DocTimeStamp");
}

}  // namespace

bool readSignatureValue(PdfSource& source, const PoDoFo::PdfReference& ref, SignatureContents contents,
                        SignatureValue* out) {
  PoDoFo::PdfVecObjects& objects = source.doc().GetObjects();
  if (madeObject(objects, ref)) return false;
  const XrefEntry* e = source.table().find(ref.ObjectNumber(), ref.GenerationNumber());
  if (!e || e->kind != XrefEntry::Kind::InUse || e->offset() < 0 ||
      source.table().isSectionStream(e->offset()))
    return false;
  const PoDoFo::PdfObject* encryption = source.doc().GetTrailer()->GetDictionary().GetKey("Encrypt");
  if (encryption && encryption->IsReference() && sameReference(encryption->GetReference(), ref)) return false;

  FileBytes in(source.fileDescriptor(), source.headerOffset(), source.identity().size - source.headerOffset(),
               e->offset());
  passBlanks(in);
  const std::string number = word(in);
  passBlanks(in);
  const std::string generation = word(in);
  passBlanks(in);
  if (number != std::to_string(ref.ObjectNumber()) || generation != std::to_string(ref.GenerationNumber()) ||
      word(in) != "obj")
    return false;
  passBlanks(in);
  if (in.get() != '<' || in.get() != '<') return false;
  std::string text;
  std::pair<int64_t, int64_t> hex{-1, -1};
  if (!copyDictionary(in, &text, &hex) || hex.first < 0 || in.failed()) return false;

  PoDoFo::PdfEncrypt* encrypt = source.encryption();
  PoDoFo::PdfVariant value;
  try {
    PoDoFo::PdfTokenizer tokenizer(PoDoFo::PdfRefCountedInputDevice(new ViewInputDevice(text)),
                                   PoDoFo::PdfRefCountedBuffer(4096));
    if (encrypt) encrypt->SetCurrentReference(ref);
    tokenizer.GetNextVariant(value, encrypt);
  } catch (const PoDoFo::PdfError& e) {
    if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) throw;
    return false;
  }
  if (!value.IsDictionary()) return false;
  auto dictionary = std::make_unique<ApartObject>(objects, ref, value);
  // Only a signature's own /Contents is left unencrypted; PoDoFo decrypts any other.
  if (encrypt && !isSignatureType(*dictionary)) return false;
  trimStringPadding(*dictionary, encrypt);

  out->contents.reset();
  if (contents == SignatureContents::Read) {
    std::string bytes;
    if (!hexBytes(in, hex, &bytes)) return false;
    out->contents = std::move(bytes);
  }
  out->dictionary = std::move(dictionary);
  out->offset = e->offset();
  return true;
}

}  // namespace vesk::pdf
