#include "BlockDigest.h"

#include <stdexcept>

namespace pdfview {

BlockDigest::BlockDigest() : m_ctx(EVP_MD_CTX_new()) {
  if (!m_ctx || EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 unavailable");
}

void BlockDigest::add(const void* data, size_t size) {
  if (size && EVP_DigestUpdate(m_ctx.get(), data, size) != 1) throw std::runtime_error("SHA-256 failed");
  m_length += size;
}

std::string BlockDigest::finishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(m_ctx.get(), digest, &size) != 1) throw std::runtime_error("SHA-256 failed");
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

}  // namespace pdfview
