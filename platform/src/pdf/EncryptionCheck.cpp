#include "pdf/EncryptionCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace vesk::pdf {
namespace {

using PoDoFo::PdfDictionary;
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

bool isName(const PdfObject* o, const char* name) {
  return o && o->IsName() && o->GetName() == PoDoFo::PdfName(name);
}

}  // namespace

bool publicKeyHandler(const PdfObject& encrypt) {
  if (!encrypt.IsDictionary()) return false;
  const PdfDictionary& d = encrypt.GetDictionary();
  const PdfObject* filter = d.GetKey("Filter");
  if (isName(filter, "Standard")) return false;
  const PdfObject* sub = d.GetKey("SubFilter");
  return isName(filter, "Adobe.PubSec") || isName(sub, "adbe.pkcs7.s3") || isName(sub, "adbe.pkcs7.s4") ||
         isName(sub, "adbe.pkcs7.s5");
}

bool encryptionHandlerCanTake(const PdfObject& encrypt, const PdfDictionary& trailer) {
  if (!encrypt.IsDictionary()) return true;
  const PdfDictionary& d = encrypt.GetDictionary();
  if (!isName(d.GetKey("Filter"), "Standard")) return true;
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
  const PdfObject* id = trailer.GetKey("ID");
  return !(id && id->IsArray() && id->GetArray().empty());
}

}  // namespace vesk::pdf
