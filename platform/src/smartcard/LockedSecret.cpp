/*
 * Copies a secret onto anonymous private pages of its own. copyOf maps them, tries to lock them,
 * keeps them out of core dumps and copies the text in; the destructor wipes every mapped byte,
 * then unlocks and unmaps. Anonymous pages start zero-filled and the mapping is always longer than
 * the text, so the byte after it is a NUL.
 */
#include "smartcard/LockedSecret.h"

#include <openssl/crypto.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace vesk::card {

std::unique_ptr<LockedSecret> LockedSecret::copyOf(const char* text, size_t size) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const size_t unit = page > 0 ? static_cast<size_t>(page) : 4096;
  // A page of its own, so no other data shares the lock, and a NUL after the text.
  const size_t mapped = (size / unit + 1) * unit;
  void* pages = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return nullptr;
  // A refused lock does not fail the copy: the result only records it for locked().
  const bool locked = ::mlock(pages, mapped) == 0;
  ::madvise(pages, mapped, MADV_DONTDUMP);
  if (size > 0) std::memcpy(pages, text, size);
  return std::unique_ptr<LockedSecret>(new LockedSecret(static_cast<char*>(pages), mapped, size, locked));
}

LockedSecret::LockedSecret(char* pages, size_t mapped, size_t size, bool locked)
    : m_pages(pages), m_mapped(mapped), m_size(size), m_locked(locked) {}

LockedSecret::~LockedSecret() {
  OPENSSL_cleanse(m_pages, m_mapped);
  if (m_locked) ::munlock(m_pages, m_mapped);
  ::munmap(m_pages, m_mapped);
}

}  // namespace vesk::card
