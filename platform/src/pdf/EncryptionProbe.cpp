#include "pdf/EncryptionProbe.h"

#include "common/UniqueFd.h"
#include "pdf/HeaderInputDevice.h"
#include "pdf/ParseBounds.h"

#include <vesk/pdf.h>

#include <fcntl.h>

#include <cmath>
#include <optional>

namespace vesk::pdf {
namespace {

using PoDoFo::PdfDictionary;
using PoDoFo::PdfError;
using PoDoFo::PdfObject;

// A number as PoDoFo's GetNumber gives it; nothing where GetNumber fails (PoDoFo stops there itself).
std::optional<int64_t> numberOf(const PdfObject* o) {
  if (o && o->IsNumber()) return o->GetNumber();
  if (o && o->IsReal()) return static_cast<int64_t>(std::floor(o->GetReal()));
  return std::nullopt;
}

// Whether the entry, read as PoDoFo reads it (GetKey, then GetString), holds at least `bytes`
// bytes: missing, it is dereferenced as a null pointer; of another type, PoDoFo stops there itself.
bool stringOfAtLeast(const PdfDictionary& d, const char* key, size_t bytes) {
  const PdfObject* o = d.GetKey(key);
  if (!o) return false;
  if (!o->IsString() && !o->IsHexString()) return true;
  return static_cast<size_t>(std::max<PoDoFo::pdf_long>(0, o->GetString().GetLength())) >= bytes;
}

// Whether PoDoFo's handler takes the encryption dictionary `encrypt` (and the trailer's /ID, which it
// reads next) without reaching outside what they hold.
bool handlerCanTake(const PdfObject& encrypt, const PdfObject& trailer) {
  if (!encrypt.IsDictionary()) return true;
  const PdfDictionary& d = encrypt.GetDictionary();
  const PdfObject* filter = d.GetKey("Filter");
  if (!filter || !filter->IsName() || filter->GetName() != PoDoFo::PdfName("Standard")) return true;
  for (const char* key : {"V", "R", "P", "O", "U"})
    if (!d.GetKey(key)) return false;
  const std::optional<int64_t> v = numberOf(d.GetKey("V"));
  const std::optional<int64_t> r = numberOf(d.GetKey("R"));
  if (!v || !r || !numberOf(d.GetKey("P"))) return true;
  // PoDoFo keeps the revision as an int and the key length of RC4 as an int of bits.
  const long version = static_cast<long>(*v);
  const int revision = static_cast<int>(*r);
  size_t passwordBytes = 32;
  if ((version == 1 && revision == 2) || (version == 2 && revision == 3)) {
    if (version == 2 && d.GetKey("Length")) {
      const std::optional<int64_t> length = numberOf(d.GetKey("Length"));
      if (!length) return true;
      const int bits = static_cast<int>(*length);
      if (bits < 0 || bits > 128) return false;
    }
  } else if (version == 5 && (revision == 5 || revision == 6)) {
    passwordBytes = 48;
    if (!stringOfAtLeast(d, "OE", 32) || !stringOfAtLeast(d, "UE", 32) || !stringOfAtLeast(d, "Perms", 16))
      return false;
  } else if (!(version == 4 && revision == 4)) {
    return true;  // a method PoDoFo does not know, which it refuses
  }
  if (!stringOfAtLeast(d, "O", passwordBytes) || !stringOfAtLeast(d, "U", passwordBytes)) return false;
  const PdfObject* id = trailer.GetDictionary().GetKey("ID");
  return !(id && id->IsArray() && id->GetArray().empty());
}

}  // namespace

int EncryptionProbe::check(int fd, int64_t base, int64_t end, const std::string& tail) {
  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own.valid()) return VESK_PDF_E_FILE;
  ParseBounds bounds;
  PoDoFo::PdfVecObjects objects;
  bounds.beginLoad(objects, end - base);
  try {
    PoDoFo::PdfRefCountedInputDevice device(new HeaderInputDevice(std::move(own), base, end, bounds, tail));
    EncryptionProbe probe(&objects);
    return probe.readable(device, objects, bounds) ? VESK_OK : VESK_PDF_E_DAMAGED;
  } catch (const PdfError& e) {
    if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) return VESK_E_MEMORY;
    // PoDoFo fails on the document before it reaches the handler, and fails alike as it loads it.
    return VESK_OK;
  }
}

bool EncryptionProbe::readable(const PoDoFo::PdfRefCountedInputDevice& device, PoDoFo::PdfVecObjects& objects,
                               ParseBounds& bounds) {
  m_device = device;
  if (!IsPdfFile()) return true;
  ReadDocumentStructure();
  const PdfObject* trailer = GetTrailer();
  if (!trailer || !trailer->IsDictionary()) return true;
  const PdfObject* entry = trailer->GetDictionary().GetKey("Encrypt");
  if (!entry || entry->IsNull()) return true;
  if (!entry->IsReference()) return handlerCanTake(*entry, *trailer);
  // The first thing PoDoFo's load does with the objects is to seek to that dictionary and parse it:
  // stopped there, it tells where it is.
  bounds.stopAtNextSeek();
  try {
    ReadObjects();
  } catch (const PdfError&) {
  }
  if (bounds.stoppedAt() < 0) return true;
  PoDoFo::PdfParserObject object(&objects, m_device, m_buffer,
                                 static_cast<PoDoFo::pdf_long>(bounds.stoppedAt()));
  object.SetLoadOnDemand(false);
  object.ParseFile(nullptr);
  return handlerCanTake(object, *trailer);
}

}  // namespace vesk::pdf
