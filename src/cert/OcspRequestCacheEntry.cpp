#include <veskapi/core/OcspRequestCacheEntry.h>

#include <climits>
#include <cstring>

namespace veskapi::core {

COcspRequestCacheEntry::COcspRequestCacheEntry(wxString publicKey, wxString url, wxDateTime timestamp,
                                               unsigned char* bytes, long length, bool enabled)
    : m_publicKey(publicKey), m_url(url), m_enabled(enabled), m_timestamp(timestamp) {
  copyBytes(bytes, length);
}

COcspRequestCacheEntry::COcspRequestCacheEntry(COcspRequestCacheEntry* other)
    : m_timestamp(wxDateTime::Now()) {
  if (!other) return;
  m_publicKey = other->getPublickey();
  m_url = other->getUrl();
  m_timestamp = other->getTimestamp();
  m_enabled = other->isEnabled();
  copyBytes(other->getOR_bytes(), other->getOR_length());
}

COcspRequestCacheEntry::COcspRequestCacheEntry(const COcspRequestCacheEntry& other)
    : wxObject(),
      m_publicKey(other.m_publicKey),
      m_url(other.m_url),
      m_enabled(other.m_enabled),
      m_timestamp(other.m_timestamp) {
  copyBytes(other.m_bytes, other.m_length);
}

COcspRequestCacheEntry& COcspRequestCacheEntry::operator=(const COcspRequestCacheEntry& other) {
  if (this == &other) return *this;
  m_publicKey = other.m_publicKey;
  m_url = other.m_url;
  m_timestamp = other.m_timestamp;
  m_enabled = other.m_enabled;
  delete[] m_bytes;
  m_bytes = nullptr;
  m_length = 0;
  copyBytes(other.m_bytes, other.m_length);
  return *this;
}

COcspRequestCacheEntry::~COcspRequestCacheEntry() { delete[] m_bytes; }

void COcspRequestCacheEntry::copyBytes(const unsigned char* bytes, long length) {
  // The length is kept as an int: a length that does not fit counts as no bytes rather than
  // being cut short.
  if (!bytes || length <= 0 || length > INT_MAX) return;
  m_bytes = new unsigned char[static_cast<size_t>(length)];
  std::memcpy(m_bytes, bytes, static_cast<size_t>(length));
  m_length = static_cast<int>(length);
}

wxString COcspRequestCacheEntry::getPublickey() const { return m_publicKey; }
wxString COcspRequestCacheEntry::getUrl() const { return m_url; }
bool COcspRequestCacheEntry::isEnabled() const { return m_enabled; }
wxDateTime COcspRequestCacheEntry::getTimestamp() const { return m_timestamp; }
unsigned char* COcspRequestCacheEntry::getOR_bytes() const { return m_bytes; }
int COcspRequestCacheEntry::getOR_length() const { return m_length; }

}  // namespace veskapi::core
