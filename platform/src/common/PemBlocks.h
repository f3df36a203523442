#ifndef VESK_COMMON_PEMBLOCKS_H
#define VESK_COMMON_PEMBLOCKS_H

// The blocks of a PEM text, one after another, as the stores read their files.

#include "common/OsslPtr.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <climits>
#include <cstddef>

namespace vesk {

// Calls take(name, block, length) for each block of `data` that has no headers and some content,
// in order, until take answers false. A block that does not decode is passed over; the end, or a
// reader that no longer moves on, ends the text. OpenSSL's error queue is left empty.
template <typename Take>
void forEachPemBlock(const unsigned char* data, size_t len, Take take) {
  if (!data || len == 0 || len > static_cast<size_t>(INT_MAX)) return;
  BioPtr bio(BIO_new_mem_buf(data, static_cast<int>(len)));
  while (bio) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* block = nullptr;
    long blockLen = 0;
    const size_t before = BIO_ctrl_pending(bio.get());
    const int read = PEM_read_bio(bio.get(), &name, &header, &block, &blockLen);
    const OpensslChars ownedName(name), ownedHeader(header);
    const OpensslBytes ownedBlock(block);
    if (!read) {
      if (ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE ||
          BIO_ctrl_pending(bio.get()) >= before)
        break;
      ERR_clear_error();
      continue;
    }
    if ((header && *header) || blockLen <= 0) continue;
    if (!take(static_cast<const char*>(name), static_cast<const unsigned char*>(block),
              static_cast<size_t>(blockLen)))
      break;
  }
  ERR_clear_error();
}

}  // namespace vesk

#endif
