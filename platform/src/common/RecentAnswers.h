#ifndef VESK_COMMON_RECENTANSWERS_H
#define VESK_COMMON_RECENTANSWERS_H

// The last few answers of one kind, per thread, keyed by bytes. A verification asks about the
// same few certificates (the signer's and its issuers) several times per signature and again for
// every signature of a document; parsing a certificate or checking its signature costs far more
// than comparing its bytes, and so does a shared cache's lock when several threads verify at
// once. An instance is meant to be thread_local: no lock is taken and threads never share an
// entry. The few entries are searched in order, the latest first.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk {

template <typename V, size_t kEntries = 8>
class RecentAnswers {
 public:
  const V* find(std::string_view key) {
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].first != key) continue;
      if (i)
        std::rotate(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(i),
                    m_entries.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return &m_entries.front().second;
    }
    return nullptr;
  }
  void add(std::string key, V value) {
    if (m_entries.size() == kEntries) m_entries.pop_back();
    m_entries.emplace(m_entries.begin(), std::move(key), std::move(value));
  }

 private:
  std::vector<std::pair<std::string, V>> m_entries;
};

}  // namespace vesk

#endif
