#include "pdf/FileBytes.h"

#include "files/FdIo.h"

#include <algorithm>
#include <cstring>

namespace vesk::pdf {
namespace {

constexpr size_t kBlock = 64 * 1024;

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int64_t FileBytes::passTo(char c) {
  while (inBlock() || fill()) {
    const size_t at = static_cast<size_t>(m_pos - m_start);
    const void* found = std::memchr(&m_block[at], c, m_length - at);
    if (found) {
      m_pos = m_start + (static_cast<const char*>(found) - m_block.data());
      return m_pos++;
    }
    m_pos = m_start + static_cast<int64_t>(m_length);
  }
  return -1;
}

bool FileBytes::fill() {
  if (m_failed || m_pos < 0 || m_pos >= m_size) return false;
  const size_t n = static_cast<size_t>(std::min<int64_t>(kBlock, m_size - m_pos));
  m_block.resize(kBlock);
  if (!preadAll(m_fd, m_block.data(), n, m_base + m_pos)) {
    m_failed = true;
    return false;
  }
  m_start = m_pos;
  m_length = n;
  return true;
}

std::string unescapedName(std::string_view raw) {
  std::string name;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '#' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
      name.push_back(static_cast<char>(hexValue(raw[i + 1]) << 4 | hexValue(raw[i + 2])));
      i += 2;
    } else {
      name.push_back(raw[i]);
    }
  }
  return name;
}

}  // namespace vesk::pdf
