// Attaching a file to a PDF by an incremental update appended to the PDF itself. PoDoFo writes
// the whole document (the old bytes, then the update) into a device that keeps only what lies
// past the old length and checks that everything before it is the file as it stands; the update
// is then appended in one go, and cut off again when it cannot be written whole.

#include "common/Guard.h"
#include "common/OutputFile.h"
#include "pdfutil/EmbeddedFile.h"
#include "signing/PdfText.h"

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>

#include <podofo/podofo.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vesk {
namespace {

using namespace PoDoFo;

// Receives a document written as "old bytes + update": compares the bytes before `base` with the
// file `original` as they arrive and keeps the rest.
class UpdateDevice : public PdfOutputDevice {
 public:
  UpdateDevice(const char* original, size_t base) : m_original(std::fopen(original, "rb")), m_base(base) {}
  ~UpdateDevice() override {
    if (m_original) std::fclose(m_original);
  }

  bool prefixMatches() const { return m_original && m_prefixOk && m_compared == m_base; }
  const std::string& update() const { return m_update; }

  void Write(const char* bytes, size_t len) override {
    while (len > 0) {
      if (m_pos < m_base) {
        const size_t n = std::min(len, m_base - m_pos);
        compare(bytes, n);
        bytes += n;
        len -= n;
        m_pos += n;
        continue;
      }
      const size_t at = m_pos - m_base;
      if (m_update.size() < at + len) m_update.resize(at + len);
      std::memcpy(&m_update[at], bytes, len);
      m_pos += len;
      len = 0;
    }
    m_length = std::max(m_length, m_pos);
  }
  void Print(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    printV(format, args);
    va_end(args);
  }
  void PrintV(const char* format, long, va_list args) override { printV(format, args); }
  size_t Read(char*, size_t) override { return 0; }
  void Seek(size_t offset) override {
    // The old bytes are written once, in order; only the update may be gone over again.
    if (offset < m_base && offset != m_pos) PODOFO_RAISE_ERROR(ePdfError_InternalLogic);
    m_pos = offset;
  }
  size_t Tell() const override { return m_pos; }
  size_t GetLength() const override { return m_length; }
  void Flush() override {}

 private:
  void printV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) PODOFO_RAISE_ERROR(ePdfError_InvalidDataType);
    std::vector<char> text(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    Write(text.data(), static_cast<size_t>(n));
  }
  // Old bytes arrive only in order, from the start.
  void compare(const char* bytes, size_t n) {
    if (!m_original || !m_prefixOk || m_pos != m_compared) {
      m_prefixOk = false;
      return;
    }
    std::vector<char> theirs(n);
    if (std::fread(theirs.data(), 1, n, m_original) != n || std::memcmp(theirs.data(), bytes, n) != 0)
      m_prefixOk = false;
    m_compared += n;
  }

  FILE* m_original;
  size_t m_base;
  size_t m_pos = 0;
  size_t m_length = 0;
  size_t m_compared = 0;
  bool m_prefixOk = true;
  std::string m_update;
};

// Appends `update` to the file at `path`, which must still be `before` (size, time, inode); cuts it
// back to its old length when the update does not go in whole.
int append(const char* path, const struct stat& before, const std::string& update) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return VESK_PDFUTIL_E_OUTPUT;
  struct stat now {};
  if (::fstat(fd, &now) != 0 || now.st_ino != before.st_ino || now.st_dev != before.st_dev ||
      now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
    ::close(fd);
    return VESK_PDFUTIL_E_OUTPUT;
  }
  bool ok = true;
  for (size_t done = 0; ok && done < update.size();) {
    const ssize_t n = ::pwrite(fd, update.data() + done, update.size() - done, before.st_size + done);
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  if (ok) ok = ::fsync(fd) == 0;
  if (!ok) {
    if (::ftruncate(fd, before.st_size) == 0) ::fsync(fd);
  }
  ::close(fd);
  return ok ? VESK_OK : VESK_PDFUTIL_E_OUTPUT;
}

int attach(const char* pdfPath, const char* filePath, int reserved) {
  if (!pdfPath || !*pdfPath || !filePath || !*filePath || reserved != 0) return VESK_E_ARGUMENT;
  struct stat before {};
  if (::stat(pdfPath, &before) != 0 || !S_ISREG(before.st_mode)) return VESK_PDF_E_FILE;
  if (!pdf::readablePdf(pdfPath)) return ::access(pdfPath, R_OK) != 0 ? VESK_PDF_E_FILE : VESK_PDF_E_NOT_PDF;
  if (sameFile(pdfPath, filePath)) return VESK_E_ARGUMENT;
  if (const int code = pdfutil::checkEmbeddable(filePath)) return code;

  pdf::quietPodofo();
  PdfMemDocument doc;
  try {
    doc.Load(pdfPath, true);
  } catch (const PdfError& e) {
    return pdfutil::loadCode(e);
  }
  if (doc.GetEncrypted()) return VESK_PDF_E_DAMAGED;
  const std::string name = pdfutil::embeddedName(filePath);
  if (pdfutil::hasEmbeddedFile(doc, name)) return VESK_PDFUTIL_E_EXISTS;
  if (const int code = pdfutil::embedFile(doc, filePath, name, std::string())) return code;

  UpdateDevice device(pdfPath, static_cast<size_t>(before.st_size));
  doc.WriteUpdate(&device, true);
  if (!device.prefixMatches() || device.update().empty()) return VESK_E_INTERNAL;
  return append(pdfPath, before, device.update());
}

}  // namespace
}  // namespace vesk

extern "C" int AttachFileToPDF(const char* pdf, const char* file, int reserved) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] {
    try {
      return vesk::attach(pdf, file, reserved);
    } catch (const PoDoFo::PdfError& e) {
      return e.GetError() == PoDoFo::ePdfError_OutOfMemory ? VESK_E_MEMORY : VESK_PDF_E_DAMAGED;
    }
  });
}
