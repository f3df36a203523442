#include "pdf/PdfSource.h"

#include "common/FdIo.h"
#include "common/RegularFile.h"
#include "keystore/DirectoryKeyStore.h"
#include "pdf/EncryptionProbe.h"
#include "pdf/HeaderInputDevice.h"
#include "pdf/XrefChain.h"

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
  char last = '\n';
  if (!preadAll(m_fd.get(), &last, 1, m_identity.size - 1)) return VESK_PDF_E_FILE;
  m_endsWithNewline = last == '\n' || last == '\r';

  if (const int code = XrefChain::read(m_fd.get(), m_headerOffset, m_identity.size, &m_chain)) return code;
  m_previousXref = m_chain.offset();
  m_previousIsStream = m_chain.isStream();

  const int code = parse();
  if (code == VESK_E_MEMORY || m_bounds.refused()) return code == VESK_E_MEMORY ? code : VESK_PDF_E_DAMAGED;
  if (code) return code;
  if (!takeNewestTrailer()) return VESK_PDF_E_DAMAGED;
  if (purpose == PdfPurpose::Read) return VESK_OK;

  // While loading, PoDoFo stamps /ModDate into the file's /Info, or makes an /Info up when the file
  // has none; neither, nor anything else it touched then, is part of what the caller changes.
  PoDoFo::PdfVecObjects& objects = m_doc.GetObjects();
  for (PoDoFo::PdfObject* o : objects)
    if (o->IsDirty()) o->ToString(m_touchedWhileLoading[o->Reference()]);
  // New objects take numbers above every number any section of the file lists and above the newest
  // /Size, whatever the other trailers say: not the numbers of free entries, nor those of the
  // object and cross-reference streams PoDoFo drops once it has read them.
  objects.SetCanReuseObjectNumbers(false);
  const int64_t highest = std::max(m_chain.size() - 1, m_chain.highestListed());
  objects.SetObjectCount(PoDoFo::PdfReference(static_cast<PoDoFo::pdf_objnum>(highest), 0));
  return VESK_OK;
}

int PdfSource::parse() {
  const std::string tail = m_chain.deviceTail();
  // Only a trailer that PoDoFo takes /Encrypt from leads its handler to an encryption dictionary.
  if (m_chain.dictionary().HasKey("Encrypt")) {
    // RC4, the method of many encrypted documents, is in OpenSSL 3's legacy provider; loading it
    // takes a few milliseconds that no other document needs.
    loadLegacyAlgorithms();
    if (const int code = EncryptionProbe::check(m_fd.get(), m_headerOffset, m_identity.size, tail))
      return code;
  }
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
        new HeaderInputDevice(std::move(own), m_headerOffset, m_identity.size, m_bounds, tail));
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

  // PoDoFo parses an object of the file when it is first used, through the device, within the
  // bounds; of an encrypted document it parses every object while loading. PoDoFo 0.9.8 keeps the
  // AES padding at the end of every string it decrypts; those of objects of the file are trimmed
  // here (those of object streams were decrypted with their stream).
  if (!aesEncrypted(m_doc)) return VESK_OK;
  for (PoDoFo::PdfObject* o : m_doc.GetObjects()) {
    if (!dynamic_cast<PoDoFo::PdfParserObject*>(o)) continue;
    try {
      trimAesPadding(*o);
    } catch (const PdfError& e) {
      if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) return VESK_E_MEMORY;
    }
    if (m_bounds.refused()) return VESK_PDF_E_DAMAGED;
  }
  return VESK_OK;
}

bool PdfSource::takeNewestTrailer() {
  // PoDoFo started from the dictionary of the device's tail and merged the newest section's
  // entries first; whatever it did, the document is the newest section's or it is not read.
  const PoDoFo::PdfDictionary& newest = m_chain.dictionary();
  auto* trailer = const_cast<PoDoFo::PdfObject*>(m_doc.GetTrailer());
  PoDoFo::PdfDictionary& loaded = trailer->GetDictionary();
  auto text = [](const PoDoFo::PdfObject* o) {
    std::string s;
    if (o) o->ToString(s);
    return s;
  };
  for (const char* key : {"Root", "Encrypt", "ID"}) {
    const PoDoFo::PdfObject* want = newest.GetKey(key);
    const PoDoFo::PdfObject* got = loaded.GetKey(key);
    if (want ? !got || text(got) != text(want) : got && !got->IsNull()) return false;
  }
  const PoDoFo::PdfObject* size = loaded.GetKey("Size");
  if (!size || !size->IsNumber() || size->GetNumber() != m_chain.tailSize()) return false;
  // The tail's entries stood only to make PoDoFo read every listed object and to keep older
  // sections' entries out.
  loaded.AddKey("Size", *newest.GetKey("Size"));
  for (const char* key : {"Encrypt", "ID"})
    if (!newest.HasKey(key)) loaded.RemoveKey(key);
  // The document's /Info is the file's own when PoDoFo kept the newest section's; one that names
  // nothing PoDoFo can read, or none, is made up.
  const PoDoFo::PdfObject* info = newest.GetKey("Info");
  m_infoIsOwn = info && text(info) == text(loaded.GetKey("Info"));
  return true;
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
