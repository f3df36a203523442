#include "cert/CrlBytesCache.h"

#include <veskapi/hash/SHA.h>

#include <climits>
#include <iterator>

namespace veskapi::detail {

namespace {

bool hasIdentity(const unsigned char* bytes, unsigned int length, const CrlBytesCache::Id& id) {
  if (length > static_cast<unsigned int>(INT_MAX)) return false;
  hash::CSHA sha256(1);
  sha256.AddData(reinterpret_cast<const char*>(bytes), static_cast<int>(length));
  CrlBytesCache::Id digest{};
  sha256.FinalDigest(reinterpret_cast<char*>(digest.data()));
  return digest == id;
}

}  // namespace

CrlBytesCache& CrlBytesCache::instance() {
  // Never destroyed: a record freed by a host's static object at exit may still share its bytes.
  static CrlBytesCache* const cache = new CrlBytesCache();
  return *cache;
}

RevocationBytes::Buffer CrlBytesCache::find(const Id& id, unsigned int length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->id != id || it->length != length) continue;
    m_entries.splice(m_entries.begin(), m_entries, it);
    return RevocationBytes::share(it->bytes);
  }
  return RevocationBytes::Buffer();
}

void CrlBytesCache::add(const Id& id, RevocationBytes::Buffer bytes, unsigned int length) {
  if (!bytes || length == 0 || !hasIdentity(bytes.get(), length, id)) return;
  std::list<Entry> evicted;  // freed after the lock is released: a large CRL is unmapped
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->id == id && it->length == length) {
      // Another thread kept the same CRL meanwhile.
      m_entries.splice(m_entries.begin(), m_entries, it);
      return;
    }
  }
  m_entries.push_front(Entry{id, length, std::move(bytes)});
  m_bytes += length;
  while (m_entries.size() > kCapacity || (m_bytes > kMaxBytes && m_entries.size() > 1)) {
    m_bytes -= m_entries.back().length;
    evicted.splice(evicted.begin(), m_entries, std::prev(m_entries.end()));
  }
}

}  // namespace veskapi::detail
