#ifndef VESKAPI_CERT_REVOCATIONBYTES_H
#define VESKAPI_CERT_REVOCATIONBYTES_H

// Response bytes that a revocation record takes over without copying them: the revocation check
// fetches a CRL from the platform straight into such a buffer, so a CRL of many megabytes is
// copied at most once per check (out of the platform), not once more into the record. A buffer is
// counted: a record and the cache of the store's CRLs (CrlBytesCache.h) may hold the same bytes,
// in any threads.

#include <veskapi/core/Revokation.h>

#include <memory>

namespace veskapi::detail {

struct RevocationBytes {
  // Frees a buffer of `allocate` that no record took over.
  struct Release {
    void operator()(unsigned char* bytes) const noexcept;
  };
  using Buffer = std::unique_ptr<unsigned char, Release>;

  // A buffer of `length` bytes (not cleared) for `adopt`.
  static Buffer allocate(unsigned int length);
  // One more holder of the bytes of `bytes` (which must hold some): nothing is copied, and the
  // bytes are freed with their last holder. Never written through, once shared.
  static Buffer share(const Buffer& bytes);
  // The record holds the first `length` bytes of `bytes` from now on, in place of its own.
  static void adopt(core::CRevokation& record, Buffer bytes, unsigned int length);
};

}  // namespace veskapi::detail

#endif
