#include "pdf/PdfSource.h"

#include "common/FdIo.h"
#include "common/RegularFile.h"
#include "keystore/DirectoryKeyStore.h"
#include "pdf/EncryptionProbe.h"
#include "pdf/HeaderInputDevice.h"

#include <vesk/pdf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace vesk::pdf {
namespace {

using PoDoFo::PdfError;

// Readers look for the header within the first kilobyte, behind any leading bytes.
constexpr size_t kHeaderWindow = 1024;
// PoDoFo looks for "startxref" in the last 512 bytes; a wider look finds the same last one.
constexpr size_t kTailWindow = 1024;
constexpr size_t kCopyBlock = 1 << 20;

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

// PoDoFo 0.9.8 keeps the AES padding (RFC 8018 6.1.1: n bytes of value n) at the end of every
// string it decrypts; the strings of the value are trimmed here, in place, without marking
// anything changed. The /Contents of a signature dictionary is not encrypted and not touched.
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

bool aesEncrypted(const PoDoFo::PdfMemDocument& doc) {
  const PoDoFo::PdfEncrypt* e = doc.GetEncrypt();
  if (!e) return false;
  const int algorithm = e->GetEncryptAlgorithm();
  return algorithm == PoDoFo::PdfEncrypt::ePdfEncryptAlgorithm_AESV2 ||
         algorithm == PoDoFo::PdfEncrypt::ePdfEncryptAlgorithm_AESV3 ||
         algorithm == PoDoFo::PdfEncrypt::ePdfEncryptAlgorithm_AESV3R6;
}

// The blanks that may stand between "startxref" or a section's start and what follows.
bool isBlank(char c) { return c != '\0' && std::strchr(" \t\r\n\f", c); }

// The offset after the last "startxref" of the tail, or -1.
int64_t startXref(const std::string& tail) {
  const size_t at = tail.rfind("startxref");
  if (at == std::string::npos) return -1;
  size_t p = at + 9;
  while (p < tail.size() && isBlank(tail[p])) ++p;
  int64_t value = 0;
  size_t digits = 0;
  for (; p < tail.size() && tail[p] >= '0' && tail[p] <= '9' && digits < 18; ++p, ++digits)
    value = value * 10 + (tail[p] - '0');
  return digits ? value : -1;
}

}  // namespace

PdfSource::~PdfSource() = default;

int PdfSource::open(const std::string& path, PdfPurpose purpose, std::unique_ptr<PdfSource>* out) {
  std::unique_ptr<PdfSource> source(new PdfSource);
  if (const int code = source->load(path, purpose)) return code;
  *out = std::move(source);
  return VESK_OK;
}

int PdfSource::load(const std::string& path, PdfPurpose purpose) {
  m_path = path;
  m_fd = openRegularFile(path);
  if (!m_fd.valid()) return VESK_PDF_E_FILE;
  const std::optional<FileIdentity> id = identityOfOpenFile(m_fd.get());
  if (!id) return VESK_PDF_E_FILE;
  m_identity = *id;

  char head[kHeaderWindow];
  const size_t headSize = static_cast<size_t>(std::min<int64_t>(m_identity.size, sizeof head));
  if (!preadAll(m_fd.get(), head, headSize, 0)) return VESK_PDF_E_FILE;
  static const char kMagic[] = "%PDF-";
  const char* header = std::search(head, head + headSize, kMagic, kMagic + 5);
  if (header == head + headSize) return VESK_PDF_E_NOT_PDF;
  m_headerOffset = header - head;

  std::string tail(static_cast<size_t>(std::min<int64_t>(m_identity.size, kTailWindow)), '\0');
  if (!preadAll(m_fd.get(), tail.data(), tail.size(), m_identity.size - static_cast<int64_t>(tail.size())))
    return VESK_PDF_E_FILE;
  m_endsWithNewline = tail.back() == '\n' || tail.back() == '\r';
  m_previousXref = startXref(tail);
  if (m_previousXref >= 0) {
    char at[16] = {};
    const int64_t where = m_headerOffset + m_previousXref;
    const size_t n =
        static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(sizeof at, m_identity.size - where)));
    if (n > 0 && preadAll(m_fd.get(), at, n, where)) {
      size_t p = 0;
      while (p < n && isBlank(at[p])) ++p;
      m_previousIsStream = !(n - p >= 4 && std::memcmp(at + p, "xref", 4) == 0);
    }
  }

  // RC4, the method of many encrypted documents, is in OpenSSL 3's legacy provider.
  loadLegacyAlgorithms();
  const int code = parse();
  if (code == VESK_E_MEMORY || m_bounds.refused()) return code == VESK_E_MEMORY ? code : VESK_PDF_E_DAMAGED;
  if (code) return code;
  if (purpose == PdfPurpose::Read) return VESK_OK;
  // An update must name the section it follows; PoDoFo found it where this looked.
  if (m_previousXref < 0) return VESK_PDF_E_DAMAGED;

  // While loading, PoDoFo stamps /ModDate into the file's /Info, or makes an /Info up when the file
  // has none; neither, nor anything else it touched then, is part of what the caller changes.
  PoDoFo::PdfVecObjects& objects = m_doc.GetObjects();
  for (PoDoFo::PdfObject* o : objects)
    if (o->IsDirty()) o->ToString(m_touchedWhileLoading[o->Reference()]);
  // The trailer changes at load only when PoDoFo adds the /Info it made up.
  m_infoIsOwn = !m_doc.GetTrailer()->IsDirty();
  // New objects take numbers the file has never used: not the numbers of free entries, nor those
  // of the object and cross-reference streams PoDoFo drops once it has read them.
  objects.SetCanReuseObjectNumbers(false);
  const PoDoFo::PdfObject* size = m_doc.GetTrailer()->GetDictionary().GetKey("Size");
  if (size && size->IsNumber() && size->GetNumber() > 0 && size->GetNumber() <= 8388607)
    objects.SetObjectCount(PoDoFo::PdfReference(static_cast<PoDoFo::pdf_objnum>(size->GetNumber() - 1), 0));
  return VESK_OK;
}

int PdfSource::parse() {
  if (const int code = EncryptionProbe::check(m_fd.get(), m_headerOffset, m_identity.size)) return code;
  UniqueFd own(::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!own.valid()) return VESK_PDF_E_FILE;
  try {
    struct Loading {
      Loading(ParseBounds& b, PoDoFo::PdfVecObjects& objects, int64_t size) : bounds(b) {
        bounds.beginLoad(objects, size);
      }
      ~Loading() { bounds.endLoad(); }
      ParseBounds& bounds;
    } loading(m_bounds, m_doc.GetObjects(), m_identity.size);
    PoDoFo::PdfRefCountedInputDevice device(
        new HeaderInputDevice(std::move(own), m_headerOffset, m_identity.size, m_bounds));
    m_doc.LoadFromDevice(device, false);
  } catch (const PdfError& e) {
    switch (e.GetError()) {
      case PoDoFo::ePdfError_OutOfMemory:
        return VESK_E_MEMORY;
      case PoDoFo::ePdfError_InvalidPassword:
        return VESK_PDF_E_PASSWORD;
      default:
        return VESK_PDF_E_DAMAGED;
    }
  }

  // PoDoFo parses an object of the file when it is first used. Every object the cross-reference
  // data lists is parsed now, within the bounds, so that whether a document is refused does not
  // depend on which objects a call happens to use (nor on where in the file an object lies). One
  // that does not parse for another reason is left to fail where it is used, as it would anyway.
  // PoDoFo 0.9.8 keeps the AES padding at the end of every string it decrypts; those of objects of
  // the file are trimmed here (those of object streams were decrypted with their stream).
  const bool aes = aesEncrypted(m_doc);
  for (PoDoFo::PdfObject* o : m_doc.GetObjects()) {
    if (!dynamic_cast<PoDoFo::PdfParserObject*>(o)) continue;
    try {
      o->GetDataType();
      if (aes) trimAesPadding(*o);
    } catch (const PdfError& e) {
      if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) return VESK_E_MEMORY;
    }
    if (m_bounds.refused()) return VESK_PDF_E_DAMAGED;
  }
  return VESK_OK;
}

bool PdfSource::changedSinceOpened(const PoDoFo::PdfObject& object) const {
  if (!object.IsDirty()) return false;
  const auto touched = m_touchedWhileLoading.find(object.Reference());
  if (touched == m_touchedWhileLoading.end()) return true;
  std::string now;
  object.ToString(now);
  return now != touched->second;
}

PdfSource::Copy PdfSource::copyTo(const std::string& target) const {
  UniqueFd to(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!to.valid()) return Copy::TargetFailed;
  std::vector<char> block(kCopyBlock);
  Copy result = Copy::Done;
  for (int64_t done = 0; result == Copy::Done && done < m_identity.size;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(block.size(), m_identity.size - done));
    if (!preadAll(m_fd.get(), block.data(), n, done))
      result = Copy::SourceChanged;
    else if (!writeAll(to.get(), block.data(), n))
      result = Copy::TargetFailed;
    done += static_cast<int64_t>(n);
  }
  // A write the file system deferred can still fail at close.
  if (::close(to.release()) != 0 && result == Copy::Done) result = Copy::TargetFailed;
  // The copy holds the bytes that were parsed only if the file did not change meanwhile.
  const std::optional<FileIdentity> now = identityOfOpenFile(m_fd.get());
  if (result == Copy::Done && !(now && *now == m_identity)) result = Copy::SourceChanged;
  return result;
}

}  // namespace vesk::pdf
