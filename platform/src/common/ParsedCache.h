#ifndef VESK_COMMON_PARSEDCACHE_H
#define VESK_COMMON_PARSEDCACHE_H

// A bounded, thread-safe cache of parsed objects keyed by the SHA-256 of the DER they were
// parsed from, bounded by a count of entries and, optionally, by the summed length of their DER. The library
// asks many questions about the same bytes (a certificate object asks about thirty at construction), so each
// DER is parsed once while it stays in the cache.
//
// Values are shared: a caller keeps its shared_ptr while it reads, so eviction never frees an
// object in use. Failed parses are cached too (as an empty pointer), so garbage input costs one
// parse. Values must be safe to read from several threads at once.

#include "common/RecentAnswers.h"
#include "common/Sha256.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vesk {

template <typename T>
class ParsedCache {
 public:
  using Ptr = std::shared_ptr<const T>;
  using Parser = std::function<Ptr(const unsigned char*, size_t)>;

  explicit ParsedCache(size_t capacity, size_t maxBytes = SIZE_MAX)
      : m_capacity(capacity ? capacity : 1), m_maxBytes(maxBytes) {}
  ParsedCache(const ParsedCache&) = delete;
  ParsedCache& operator=(const ParsedCache&) = delete;

  // The object parsed from these bytes, parsing them when they are not cached. Returns an empty
  // pointer when the bytes do not parse. The parser runs outside the lock.
  Ptr get(const unsigned char* der, size_t len, const Parser& parse) {
    const std::optional<Sha256Digest> key = keyOf(der, len);
    if (!key) return parse(der, len);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_index.find(*key);
      if (it != m_index.end()) {
        m_lru.splice(m_lru.begin(), m_lru, it->second);
        ++m_hits;
        return it->second->value;
      }
    }
    Ptr value = parse(der, len);
    // Declared before the lock, so evicted objects are freed after it is released: freeing a
    // parsed structure takes the allocator's and OpenSSL's locks of its own.
    std::list<Entry> evicted;
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_misses;
    auto it = m_index.find(*key);
    if (it != m_index.end()) return it->second->value;  // another thread was quicker
    m_lru.push_front(Entry{*key, len, value});
    m_index.emplace(*key, m_lru.begin());
    m_bytes += len;
    // The newest entry stays even when it alone exceeds the byte bound.
    while (m_lru.size() > m_capacity || (m_bytes > m_maxBytes && m_lru.size() > 1)) {
      m_bytes -= m_lru.back().length;
      m_index.erase(m_lru.back().key);
      evicted.splice(evicted.begin(), m_lru, std::prev(m_lru.end()));
    }
    return value;
  }

  // The object parsed from these bytes when it is cached, without parsing; else empty. Counts
  // as a use of a cached entry, not as a lookup.
  Ptr cached(const unsigned char* der, size_t len) {
    const std::optional<Sha256Digest> key = keyOf(der, len);
    if (!key) return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_index.find(*key);
    if (it == m_index.end()) return nullptr;
    m_lru.splice(m_lru.begin(), m_lru, it->second);
    return it->second->value;
  }

  size_t size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lru.size();
  }
  size_t capacity() const { return m_capacity; }
  // The summed DER length of the cached entries.
  size_t bytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
  }
  // Lookups answered from the cache, and parses made, since the cache was created.
  size_t hits() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hits;
  }
  size_t misses() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_misses;
  }

 private:
  // Byte strings up to this length have their key remembered by the thread that asked.
  static constexpr size_t kRecentMaxLength = 16384;

  // The SHA-256 of the bytes. A caller asks one question after the other about the same bytes
  // (a certificate object some twenty at construction), so each thread remembers the keys of the
  // last few byte strings it asked about: comparing the bytes costs a fraction of hashing them.
  static std::optional<Sha256Digest> keyOf(const unsigned char* der, size_t len) {
    if (!der || len == 0 || len > kRecentMaxLength) return sha256(der, len);
    thread_local RecentAnswers<Sha256Digest, 4> recent;
    const std::string_view bytes(reinterpret_cast<const char*>(der), len);
    if (const Sha256Digest* known = recent.find(bytes)) return *known;
    const std::optional<Sha256Digest> key = sha256(der, len);
    if (key) recent.add(std::string(bytes), *key);
    return key;
  }

  struct KeyHash {
    size_t operator()(const Sha256Digest& d) const noexcept {
      size_t h;
      std::memcpy(&h, d.data(), sizeof h);
      return h;
    }
  };
  struct Entry {
    Sha256Digest key;
    size_t length;  // of the DER
    Ptr value;
  };

  const size_t m_capacity;
  const size_t m_maxBytes;
  mutable std::mutex m_mutex;
  std::list<Entry> m_lru;  // most recently used first
  std::unordered_map<Sha256Digest, typename std::list<Entry>::iterator, KeyHash> m_index;
  size_t m_bytes = 0;
  size_t m_hits = 0;
  size_t m_misses = 0;
};

}  // namespace vesk

#endif
