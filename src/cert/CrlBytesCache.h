#ifndef VESKAPI_CERT_CRLBYTESCACHE_H
#define VESKAPI_CERT_CRLBYTESCACHE_H

// The bytes of the store's CRLs (CRL_getCRL, sslCRL_getCRL) that revocation records hold, kept
// by the CRL's identity (CRL_getCRLId): a later check against an unchanged CRL shares them with
// its record instead of copying the CRL out of the platform once more, and has the platform judge
// the CRL by that identity (CRL_FindCertInStoreCrl) instead of comparing the bytes.
//
// One cache for the process, guarded: records in any threads may share one entry's bytes. Most
// recently used first, bounded in count and in summed length; the newest stays even when it
// alone is larger (a CRL of 10^7 entries is some 223 MB).

#include "cert/RevocationBytes.h"

#include <vesk/revocation.h>

#include <array>
#include <cstddef>
#include <list>
#include <mutex>

namespace veskapi::detail {

class CrlBytesCache {
 public:
  using Id = std::array<unsigned char, VESK_CRL_ID_LENGTH>;

  static CrlBytesCache& instance();

  // One more holder of the bytes kept for `id` (`length` of them); null when none are.
  RevocationBytes::Buffer find(const Id& id, unsigned int length);
  // Keeps the first `length` bytes of `bytes` as the CRL of identity `id`, when their SHA-256 is
  // that identity (the store may have changed between the identity and the bytes).
  void add(const Id& id, RevocationBytes::Buffer bytes, unsigned int length);

 private:
  struct Entry {
    Id id;
    unsigned int length;
    RevocationBytes::Buffer bytes;
  };

  static constexpr size_t kCapacity = 4;
  static constexpr size_t kMaxBytes = size_t{512} << 20;

  std::mutex m_mutex;
  std::list<Entry> m_entries;
  size_t m_bytes = 0;
};

}  // namespace veskapi::detail

#endif
