#include "pdf/FileOutputDevice.h"

#include "files/FdIo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace vesk::pdf {
namespace {

// Bytes gathered before they are written: PoDoFo writes a document a token at a time.
constexpr size_t kGathered = 64 * 1024;

}  // namespace

FileOutputDevice::FileOutputDevice(const std::string& path, bool truncate) {
  m_fd = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666));
  struct stat st {};
  if (!m_fd.valid() || ::fstat(m_fd.get(), &st) != 0)
    fail(PoDoFo::ePdfError_FileNotFound, "the output cannot be opened");
  m_length = m_position = m_pendingAt = static_cast<size_t>(st.st_size);
}

FileOutputDevice::~FileOutputDevice() {
  if (!m_failed && !m_pending.empty())
    pwriteAll(m_fd.get(), m_pending.data(), m_pending.size(), static_cast<int64_t>(m_pendingAt));
}

void FileOutputDevice::fail(PoDoFo::EPdfError error, const char* what) {
  m_failed = true;
  PODOFO_RAISE_ERROR_INFO(error, what);
}

void FileOutputDevice::drain() {
  if (m_pending.empty()) return;
  if (m_failed ||
      !pwriteAll(m_fd.get(), m_pending.data(), m_pending.size(), static_cast<int64_t>(m_pendingAt)))
    fail(PoDoFo::ePdfError_UnexpectedEOF, "the output cannot be written");
  m_pending.clear();
}

void FileOutputDevice::Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  PrintV(format, 0, arguments);
  va_end(arguments);
}

void FileOutputDevice::PrintV(const char* format, long, va_list arguments) {
  if (!format) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_InvalidHandle);
  va_list copy;
  va_copy(copy, arguments);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_InvalidDataType);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  Write(text.data(), static_cast<size_t>(n));
}

void FileOutputDevice::Write(const char* buffer, size_t length) {
  if (m_position != m_pendingAt + m_pending.size()) {
    drain();
    m_pendingAt = m_position;
  }
  m_pending.append(buffer, length);
  m_position += length;
  m_length = std::max(m_length, m_position);
  if (m_pending.size() >= kGathered) {
    drain();
    m_pendingAt = m_position;
  }
}

size_t FileOutputDevice::Read(char* buffer, size_t length) {
  drain();
  // Every byte up to GetLength() is in the file: one that does not read is a read that failed,
  // and a signature's digest over fewer bytes would sign what is not there.
  const size_t wanted = std::min(length, m_length - m_position);
  const size_t n = preadUpTo(m_fd.get(), buffer, wanted, static_cast<int64_t>(m_position));
  if (n != wanted) fail(PoDoFo::ePdfError_UnexpectedEOF, "the output cannot be read");
  m_position += n;
  m_pendingAt = m_position;
  return n;
}

void FileOutputDevice::Seek(size_t offset) {
  if (offset > m_length) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_ValueOutOfRange);
  drain();
  m_position = m_pendingAt = offset;
}

void FileOutputDevice::Flush() {
  drain();
  m_pendingAt = m_position;
}

}  // namespace vesk::pdf
