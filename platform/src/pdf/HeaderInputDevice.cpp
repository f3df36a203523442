#include "pdf/HeaderInputDevice.h"

#include "files/FdIo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vesk::pdf {
namespace {

constexpr size_t kReadBlock = 64 * 1024;

}  // namespace

int HeaderInputDevice::GetChar() const {
  unsigned char c;
  if (inBuffer()) {
    c = static_cast<unsigned char>(atPos());
  } else {
    const int looked = Look();
    if (looked == EOF) return EOF;
    c = static_cast<unsigned char>(looked);
  }
  ++m_pos;
  if (!m_nesting.feed(c)) {
    m_bounds.refuse();
    PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_InvalidDataType, "object nested too deep");
  }
  return c;
}

int HeaderInputDevice::Look() const {
  if (!inBuffer()) {
    if (m_pos >= m_size || !buffered()) {
      m_eof = true;
      return EOF;
    }
  }
  return static_cast<unsigned char>(atPos());
}

void HeaderInputDevice::Seek(std::streamoff off, std::ios_base::seekdir dir) {
  const int64_t from = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? m_pos : m_size;
  const int64_t to = from + static_cast<int64_t>(off);
  if (to < 0) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_InvalidDeviceOperation);
  m_pos = to;
  m_eof = false;
  m_nesting.reset();
}

std::streamoff HeaderInputDevice::Read(char* out, std::streamsize length) {
  // Stream data and the like, not tokens.
  m_nesting.reset();
  if (length <= 0) return 0;
  const int64_t wanted = static_cast<int64_t>(length);
  if (m_pos >= m_size) {
    m_eof = true;
    return 0;
  }
  const int64_t available = m_size - m_pos;
  const int64_t n = std::min(wanted, available);
  int64_t done = 0;
  // What the buffer holds first, the rest straight from the file.
  if (n > 0 && inBuffer()) {
    done = std::min(n, m_bufferStart + static_cast<int64_t>(m_bufferSize) - m_pos);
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

bool HeaderInputDevice::buffered() const {
  if (inBuffer()) return true;
  if (!m_fd.valid() || m_pos >= m_size) return false;
  const size_t n = static_cast<size_t>(std::min<int64_t>(kReadBlock, m_size - m_pos));
  m_buffer.resize(n);
  m_bufferSize = 0;
  if (!preadAll(m_fd.get(), m_buffer.data(), n, m_base + m_pos)) {
    m_buffer.clear();
    m_bad = true;
    return false;
  }
  m_bufferStart = m_pos;
  m_bufferSize = n;
  return true;
}

}  // namespace vesk::pdf
