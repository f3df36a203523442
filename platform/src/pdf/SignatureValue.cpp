#include "pdf/SignatureValue.h"

#include "pdf/FileBytes.h"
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

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A dictionary read apart from any document's list, whose references resolve among `owner`'s
// objects.
class ApartObject final : public PoDoFo::PdfObject {
 public:
  ApartObject(PoDoFo::PdfVecObjects& owner, const PoDoFo::PdfReference& ref, const PoDoFo::PdfVariant& value)
      : PdfObject(ref, value) {
    m_pOwner = &owner;
  }
};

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
    if (isPdfBlank(c)) {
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
        const std::string raw = regularRun(in);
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
        *text += regularRun(in);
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
  if (!objectHeader(in, ref.ObjectNumber(), ref.GenerationNumber())) return false;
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
