#include "pdf/FileObject.h"

#include "pdf/ObjectLookup.h"

#include <string>

namespace vesk::pdf {
namespace {

// The bytes of a string as the file holds them once decrypted: PoDoFo keeps a string that begins
// with the UTF-16BE mark as code units without the mark.
std::string bytesOf(const PoDoFo::PdfString& s) {
  if (!s.IsUnicode()) return std::string(s.GetString(), static_cast<size_t>(s.GetLength()));
  std::string bytes("\xFE\xFF", 2);
  bytes.append(reinterpret_cast<const char*>(s.GetUnicode()), static_cast<size_t>(s.GetUnicodeLength()) * 2);
  return bytes;
}

bool isSignatureDictionary(const PoDoFo::PdfObject& o) {
  const PoDoFo::PdfObject* type = o.GetDictionary().GetKey("Type");
  return type && type->IsName() && (type->GetName() == "Sig" || type->GetName() == "DocTimeStamp");
}

void trimAesPadding(PoDoFo::PdfObject& o, int depth = 0) {
  if (depth > 64) return;
  if (o.IsString() || o.IsHexString()) {
    const PoDoFo::PdfString& s = o.GetString();
    std::string bytes = bytesOf(s);
    const size_t n = bytes.size();
    const unsigned char pad = n ? static_cast<unsigned char>(bytes.back()) : 0;
    if (pad < 1 || pad > 16 || pad > n) return;
    for (size_t i = n - pad; i < n; ++i)
      if (static_cast<unsigned char>(bytes[i]) != pad) return;
    bytes.resize(n - pad);
    const_cast<PoDoFo::PdfString&>(s) =
        PoDoFo::PdfString(bytes.data(), static_cast<PoDoFo::pdf_long>(bytes.size()), true);
  } else if (o.IsDictionary()) {
    const bool signature = isSignatureDictionary(o);
    for (const auto& [key, value] : o.GetDictionary().GetKeys())
      if (!(signature && key == "Contents")) trimAesPadding(*value, depth + 1);
  } else if (o.IsArray()) {
    for (PoDoFo::PdfObject& e : o.GetArray()) trimAesPadding(e, depth + 1);
  }
}

bool isAes(const PoDoFo::PdfEncrypt* e) {
  if (!e) return false;
  const int algorithm = e->GetEncryptAlgorithm();
  return algorithm == PoDoFo::PdfEncrypt::ePdfEncryptAlgorithm_AESV2 ||
         algorithm == PoDoFo::PdfEncrypt::ePdfEncryptAlgorithm_AESV3 ||
         algorithm == PoDoFo::PdfEncrypt::ePdfEncryptAlgorithm_AESV3R6;
}

}  // namespace

FileObject::FileObject(PoDoFo::PdfVecObjects* owner, const PoDoFo::PdfRefCountedInputDevice& device,
                       const PoDoFo::PdfRefCountedBuffer& buffer, const PoDoFo::PdfReference& reference,
                       int64_t offset, PoDoFo::PdfEncrypt* encrypt, ParseBounds& bounds)
    : PdfParserObject(owner, device, buffer, static_cast<PoDoFo::pdf_long>(offset)),
      m_fileOffset(offset),
      m_encrypt(encrypt),
      m_bounds(bounds) {
  m_reference = reference;
  SetLoadOnDemand(true);
}

void FileObject::DelayedLoadImpl() {
  const ParseBounds::Reading reading(m_bounds);
  if (!m_numbered) {
    // PoDoFo's parse of the "N G obj" line takes the numbers it reads there; the object keeps the
    // ones it is known by, which order the document's objects.
    const PoDoFo::PdfReference listed = m_reference;
    try {
      ParseFile(m_encrypt);
    } catch (...) {
      m_reference = listed;
      m_bounds.refuse();
      throw;
    }
    const bool same = sameReference(m_reference, listed);
    m_reference = listed;
    if (!same) {
      m_bounds.refuse();
      PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_NoObject, "the object at the offset has another number");
    }
    m_numbered = true;
  }
  PdfParserObject::DelayedLoadImpl();
}

void FileObject::DelayedStreamLoadImpl() {
  if (m_streamFailed)
    PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_InvalidStream, "the stream's data did not read");
  // Reading the data reads the object its /Length names, and the one its /Filter names.
  const ParseBounds::Reading reading(m_bounds);
  try {
    PdfParserObject::DelayedStreamLoadImpl();
  } catch (...) {
    m_streamFailed = true;
    throw;
  }
}

void FileObject::AfterDelayedLoad(PoDoFo::EPdfDataType type) {
  PdfParserObject::AfterDelayedLoad(type);
  trimStringPadding(*this, m_encrypt);
}

void trimStringPadding(PoDoFo::PdfObject& object, const PoDoFo::PdfEncrypt* encrypt) {
  if (isAes(encrypt)) trimAesPadding(object);
}

}  // namespace vesk::pdf
