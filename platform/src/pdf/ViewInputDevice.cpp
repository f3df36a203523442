#include "pdf/ViewInputDevice.h"

#include <algorithm>
#include <cstring>

namespace vesk::pdf {

void ViewInputDevice::Seek(std::streamoff off, std::ios_base::seekdir dir) {
  const auto size = static_cast<std::streamoff>(m_bytes.size());
  const std::streamoff from = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? Tell() : size;
  const std::streamoff to = from + off;
  if (to < 0) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_InvalidDeviceOperation);
  m_pos = static_cast<size_t>(std::min(to, size));
  m_eof = false;
}

std::streamoff ViewInputDevice::Read(char* out, std::streamsize length) {
  const size_t n =
      std::min(static_cast<size_t>(std::max<std::streamsize>(0, length)), m_bytes.size() - m_pos);
  if (n) std::memcpy(out, m_bytes.data() + m_pos, n);
  m_pos += n;
  if (n < static_cast<size_t>(std::max<std::streamsize>(0, length))) m_eof = true;
  return static_cast<std::streamoff>(n);
}

}  // namespace vesk::pdf
