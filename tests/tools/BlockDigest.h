#ifndef VESKAPI_TESTS_TOOLS_BLOCKDIGEST_H
#define VESKAPI_TESTS_TOOLS_BLOCKDIGEST_H

// SHA-256 and length of data given in blocks of any size, so that a stream of any length is
// hashed without being held whole.

#include "common/OsslPtr.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pdfview {

class BlockDigest {
 public:
  BlockDigest();
  void add(const void* data, size_t size);
  uint64_t length() const { return m_length; }
  // Lower-case hex of the digest of everything added; ends the digest.
  std::string finishHex();

 private:
  vesk::EvpMdCtxPtr m_ctx;
  uint64_t m_length = 0;
};

}  // namespace pdfview

#endif
