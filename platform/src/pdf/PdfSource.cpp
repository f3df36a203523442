#include "pdf/PdfSource.h"

#include "common/FdIo.h"
#include "common/RegularFile.h"
#include "keystore/DirectoryKeyStore.h"
#include "pdf/Nesting.h"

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
constexpr size_t kReadBlock = 64 * 1024;
constexpr size_t kCopyBlock = 1 << 20;

// The file from its header on, as PoDoFo reads it: positions count from the header, and the end is
// the size the file had when it was opened. Reads go through a buffer of its own with pread, so
// several documents may read one file at once. The bytes PoDoFo's tokenizer takes one by one are
// counted for nesting from each place it seeks to: an object that the scan before the parse did
// not see (where an offset points into a string or a stream body) stops the parse at the bound.
class HeaderInputDevice : public PoDoFo::PdfInputDevice {
 public:
  HeaderInputDevice(UniqueFd fd, int64_t base, int64_t end)
      : m_fd(std::move(fd)), m_base(base), m_size(end - base) {}

  void Close() override { m_fd.reset(); }
  std::streamoff Tell() const override { return static_cast<std::streamoff>(m_pos); }

  int GetChar() const override {
    const int c = Look();
    if (c == EOF) return c;
    ++m_pos;
    if (!m_nesting.feed(static_cast<unsigned char>(c)))
      PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_InvalidDataType, "object nested too deep");
    return c;
  }

  int Look() const override {
    if (!buffered()) {
      m_eof = true;
      return EOF;
    }
    return static_cast<unsigned char>(m_buffer[static_cast<size_t>(m_pos - m_bufferStart)]);
  }

  void Seek(std::streamoff off, std::ios_base::seekdir dir) override {
    const int64_t from = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? m_pos : m_size;
    const int64_t to = from + static_cast<int64_t>(off);
    if (to < 0) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_InvalidDeviceOperation);
    m_pos = to;
    m_eof = false;
    m_nesting.reset();
  }

  std::streamoff Read(char* out, std::streamsize length) override {
    // Stream data and the like, not tokens.
    m_nesting.reset();
    if (length <= 0) return 0;
    const int64_t wanted = static_cast<int64_t>(length);
    const int64_t available = std::max<int64_t>(0, m_size - m_pos);
    const int64_t n = std::min(wanted, available);
    int64_t done = 0;
    // What the buffer holds first, the rest straight from the file.
    if (n > 0 && m_pos >= m_bufferStart && m_pos < m_bufferStart + static_cast<int64_t>(m_buffer.size())) {
      done = std::min(n, m_bufferStart + static_cast<int64_t>(m_buffer.size()) - m_pos);
      std::memcpy(out, &m_buffer[static_cast<size_t>(m_pos - m_bufferStart)], static_cast<size_t>(done));
    }
    if (done < n && !preadAll(m_fd.get(), out + done, static_cast<size_t>(n - done), m_base + m_pos + done)) {
      m_bad = true;
      PODOFO_RAISE_ERROR(PoDoFo::ePdfError_UnexpectedEOF);
    }
    m_pos += n;
    if (n < wanted) m_eof = true;
    return static_cast<std::streamoff>(n);
  }

  bool Eof() const override { return m_eof; }
  bool Bad() const override { return m_bad; }
  void Clear(std::ios_base::iostate) const override {
    m_eof = false;
    m_bad = false;
  }

 private:
  // Whether the byte at the position is in the buffer, after filling it when needed.
  bool buffered() const {
    if (m_pos >= m_bufferStart && m_pos < m_bufferStart + static_cast<int64_t>(m_buffer.size())) return true;
    if (!m_fd.valid() || m_pos >= m_size) return false;
    const size_t n = static_cast<size_t>(std::min<int64_t>(kReadBlock, m_size - m_pos));
    m_buffer.resize(n);
    if (!preadAll(m_fd.get(), m_buffer.data(), n, m_base + m_pos)) {
      m_buffer.clear();
      m_bad = true;
      return false;
    }
    m_bufferStart = m_pos;
    return true;
  }

  UniqueFd m_fd;
  const int64_t m_base;
  const int64_t m_size;
  mutable int64_t m_pos = 0;
  mutable int64_t m_bufferStart = 0;
  mutable std::vector<char> m_buffer;
  mutable bool m_eof = false;
  mutable bool m_bad = false;
  mutable NestingLexer m_nesting;
};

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

int loadDocument(PoDoFo::PdfMemDocument& doc, int fd, int64_t base, int64_t end) {
  if (const int code = checkFileNesting(fd, base, end)) return code;
  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own.valid()) return VESK_PDF_E_FILE;
  PoDoFo::PdfRefCountedInputDevice device(new HeaderInputDevice(std::move(own), base, end));
  doc.LoadFromDevice(device, false);
  return VESK_OK;
}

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
  try {
    if (const int code = loadDocument(m_doc, m_fd.get(), m_headerOffset, m_identity.size)) return code;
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
  // Objects parsed from the file are loaded at once to trim their strings; those of object streams
  // are plain objects that PoDoFo read right.
  // An object that does not parse is left to fail where it is used, as it would without this.
  if (aesEncrypted(m_doc)) {
    for (PoDoFo::PdfObject* o : m_doc.GetObjects()) {
      if (!dynamic_cast<PoDoFo::PdfParserObject*>(o)) continue;
      try {
        trimAesPadding(*o);
      } catch (const PdfError& e) {
        if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) return VESK_E_MEMORY;
      }
    }
  }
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
