#include "pdf/SignatureValue.h"

#include "pdf/ApartObject.h"
#include "pdf/ContentsWalk.h"
#include "pdf/FileBytes.h"
#include "pdf/ObjectLookup.h"
#include "pdf/PdfSource.h"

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

// The bytes of the hex string at [start, end) (its "<" and ">" included), read as PoDoFo reads
// one; *clean tells whether only hex digits and white space stood between the delimiters.
bool hexBytes(FileBytes& in, int64_t start, int64_t end, std::string* out, bool* clean) {
  out->clear();
  out->reserve(static_cast<size_t>((end - start) / 2 + 1));
  *clean = true;
  in.seek(start + 1);
  int high = -1;
  while (in.position() < end - 1) {
    const int c = in.get();
    if (c == EOF) return false;
    const int v = hexValue(c);
    if (v < 0) {
      if (!isPdfBlank(c)) *clean = false;
      continue;
    }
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

// The bytes of the literal string at [start, end), its escapes read as PoDoFo reads them (an
// escape PoDoFo does not know is dropped, as it drops it).
bool literalBytes(FileBytes& in, int64_t start, int64_t end, std::string* out) {
  out->clear();
  in.seek(start + 1);
  while (in.position() < end - 1) {
    const int c = in.get();
    if (c == EOF) return false;
    if (c != '\\') {
      out->push_back(static_cast<char>(c));
      continue;
    }
    const int e = in.get();
    if (e == EOF) return false;
    if (e >= '0' && e <= '7') {
      int value = e - '0';
      for (int digits = 1; digits < 3 && in.position() < end - 1 && in.peek() >= '0' && in.peek() <= '7';
           ++digits)
        value = value << 3 | (in.get() - '0');
      out->push_back(static_cast<char>(value));
      continue;
    }
    static const char kFrom[] = "nrtbf()\\";
    static const char kTo[] = "\n\r\t\b\f()\\";
    if (const char* known = std::strchr(kFrom, e); known && e != '\0') out->push_back(kTo[known - kFrom]);
  }
  return true;
}

// The place in `found` counted from the file's first byte, and the string's bytes when asked for.
bool take(FileBytes& in, const DictionarySpan& found, int64_t header, SignatureContents contents,
          ValuePlace* place, std::optional<std::string>* bytes) {
  if (found.stringStart < 0 || found.dictionaryStart < 0 || found.dictionaryEnd < 0) return false;
  *place = ValuePlace{};
  place->dictionaryStart = header + found.dictionaryStart;
  place->dictionaryEnd = header + found.dictionaryEnd;
  place->contentsStart = header + found.stringStart;
  place->contentsEnd = header + found.stringEnd;
  place->hex = found.hex;
  bytes->reset();
  if (contents == SignatureContents::PassOver) return true;
  std::string read;
  const bool ok = found.hex ? hexBytes(in, found.stringStart, found.stringEnd, &read, &place->clean)
                            : literalBytes(in, found.stringStart, found.stringEnd, &read);
  if (!ok || in.failed()) return false;
  *bytes = std::move(read);
  return true;
}

// A reader at the dictionary of the object `ref` where it stands uncompressed in the file (behind
// its "<<"), or nothing.
std::optional<FileBytes> objectDictionary(PdfSource& source, const PoDoFo::PdfReference& ref) {
  const XrefEntry* e = source.table().find(ref.ObjectNumber(), ref.GenerationNumber());
  if (!e || e->kind != XrefEntry::Kind::InUse || e->offset() < 0 ||
      source.table().isSectionStream(e->offset()))
    return std::nullopt;
  const PoDoFo::PdfObject* encryption = source.doc().GetTrailer()->GetDictionary().GetKey("Encrypt");
  if (encryption && encryption->IsReference() && sameReference(encryption->GetReference(), ref))
    return std::nullopt;
  FileBytes in(source.fileDescriptor(), source.headerOffset(), source.identity().size - source.headerOffset(),
               e->offset());
  if (!objectHeader(in, ref.ObjectNumber(), ref.GenerationNumber())) return std::nullopt;
  if (in.get() != '<' || in.get() != '<') return std::nullopt;
  return in;
}

// The object `ref` names, where it stands uncompressed in the file and no call made it yet, walked
// and parsed apart with the /Contents strings of its dictionary and of its /V's left out.
struct Apart {
  std::optional<FileBytes> in;
  ContentsSpans walked;
  std::unique_ptr<PoDoFo::PdfObject> dictionary;
};

bool readApart(PdfSource& source, const PoDoFo::PdfReference& ref, Apart* out) {
  if (madeObject(source.doc().GetObjects(), ref)) return false;
  out->in = objectDictionary(source, ref);
  if (!out->in) return false;
  const int64_t open = out->in->position() - 2;
  std::string text;
  if (!ContentsWalk<FileBytes>(*out->in, &text).run(open, &out->walked) || out->in->failed()) return false;
  out->dictionary = ApartObject::parse(source.doc().GetObjects(), ref, text, source.encryption());
  return out->dictionary != nullptr;
}

}  // namespace

bool readSignatureValue(PdfSource& source, const PoDoFo::PdfReference& ref, SignatureContents contents,
                        SignatureValue* out) {
  Apart apart;
  if (!readApart(source, ref, &apart) || apart.walked.own.stringStart < 0) return false;
  if (!take(*apart.in, apart.walked.own, source.headerOffset(), contents, &out->place, &out->contents))
    return false;
  out->dictionary = std::move(apart.dictionary);
  out->offset = source.table().find(ref.ObjectNumber(), ref.GenerationNumber())->offset();
  return true;
}

bool locateSignatureValue(PdfSource& source, const PoDoFo::PdfReference& holder, bool inField,
                          SignatureContents contents, ValuePlace* place, std::optional<std::string>* bytes) {
  std::optional<FileBytes> in = objectDictionary(source, holder);
  if (!in) return false;
  const int64_t open = in->position() - 2;
  ContentsSpans walked;
  if (!ContentsWalk<FileBytes>(*in, nullptr).run(open, &walked) || in->failed()) return false;
  return take(*in, inField ? walked.inField : walked.own, source.headerOffset(), contents, place, bytes);
}

}  // namespace vesk::pdf
