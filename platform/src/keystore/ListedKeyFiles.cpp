#include "keystore/ListedKeyFiles.h"

#include <deque>
#include <map>
#include <mutex>

namespace vesk {
namespace {

// A certificate each: a few megabytes at most.
constexpr size_t kEntries = 1024;

struct Memory {
  std::mutex mutex;
  std::map<Sha256Digest, ListedKeyFile> answers;
  std::deque<Sha256Digest> order;  // oldest first
};

// Never destroyed: a host thread may still list while the process exits.
Memory& memory() {
  static Memory* m = new Memory;
  return *m;
}

}  // namespace

std::optional<ListedKeyFile> rememberedKeyFile(const Sha256Digest& bytes) {
  Memory& m = memory();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto it = m.answers.find(bytes);
  if (it == m.answers.end()) return std::nullopt;
  return it->second;
}

void rememberKeyFile(const Sha256Digest& bytes, const ListedKeyFile& listed) {
  Memory& m = memory();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (!m.answers.emplace(bytes, listed).second) return;
  m.order.push_back(bytes);
  if (m.order.size() > kEntries) {
    m.answers.erase(m.order.front());
    m.order.pop_front();
  }
}

}  // namespace vesk
