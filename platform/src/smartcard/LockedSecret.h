#ifndef VESK_SMARTCARD_LOCKEDSECRET_H
#define VESK_SMARTCARD_LOCKEDSECRET_H

// A PIN kept for longer than one call: on pages of its own that are locked in memory (never
// written to swap) and left out of core dumps, wiped and unlocked when it goes.

#include <cstddef>
#include <memory>

namespace vesk::card {

class LockedSecret {
 public:
  // A copy of `text` (`size` bytes, no NUL needed); NULL when no memory could be mapped.
  static std::unique_ptr<LockedSecret> copyOf(const char* text, size_t size);
  ~LockedSecret();
  LockedSecret(const LockedSecret&) = delete;
  LockedSecret& operator=(const LockedSecret&) = delete;

  const char* data() const { return m_pages; }
  size_t size() const { return m_size; }
  // Whether the kernel locked the pages (it may refuse beyond RLIMIT_MEMLOCK).
  bool locked() const { return m_locked; }

 private:
  LockedSecret(char* pages, size_t mapped, size_t size, bool locked);
  char* m_pages;
  size_t m_mapped;
  size_t m_size;
  bool m_locked;
};

}  // namespace vesk::card

#endif
