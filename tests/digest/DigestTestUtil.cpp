/*
 * Implements the digest test helpers. Each helper takes an id from the Algo enum and uses it as an
 * index into fixed tables or to pick the class: CMD5, CSHA with the variant counted from SHA1, or
 * CRIPEMD with the variant counted from RMD128. digestInChunks drives the library object with
 * AddData and FinalDigest, and opensslDigest computes the same digest through EVP as the
 * reference. ScopedShaPath saves the global SHA path and restores it at the end of a scope.
 */
#include "DigestTestUtil.h"

#include <veskapi/hash/MD5.h>
#include <veskapi/hash/RIPEMD.h>
#include <veskapi/hash/SHA.h>

#include <openssl/evp.h>

#include <stdexcept>

namespace digesttest {

using veskapi::hash::CMD5;
using veskapi::hash::CRIPEMD;
using veskapi::hash::CSHA;
using veskapi::hash::detail::ShaPath;

const char* algoName(int algo) {
  // Indexed directly by id, so the id must be 0 to 6.
  static const char* const names[] = {"MD5", "SHA1", "SHA256", "SHA384", "SHA512", "RIPEMD128", "RIPEMD160"};
  return names[algo];
}

int digestLength(int algo) {
  static const int lengths[] = {16, 20, 32, 48, 64, 16, 20};
  return lengths[algo];
}

// SHA-384 and SHA-512 work on 128-byte blocks, the other algorithms on 64-byte blocks.
int blockSize(int algo) { return algo == SHA384 || algo == SHA512 ? 128 : 64; }

std::unique_ptr<IMessageDigest> makeDigest(int algo) {
  switch (algo) {
    case MD5:
      return std::make_unique<CMD5>();
    case SHA1:
    case SHA256:
    case SHA384:
    case SHA512:
      // SHA1 through SHA512 map to variants 0 to 3.
      return std::make_unique<CSHA>(algo - SHA1);
    default:
      // RMD128 gives variant 0 and RMD160 variant 1; any other id also lands here.
      return std::make_unique<CRIPEMD>(algo - RMD128);
  }
}

std::string finalDigest(IMessageDigest& d, int algo) {
  std::string out(static_cast<size_t>(digestLength(algo)), '\0');
  d.FinalDigest(out.data());
  return out;
}

std::string digestInChunks(int algo, const std::string& data, const std::vector<size_t>& chunks) {
  auto d = makeDigest(algo);
  size_t pos = 0;
  for (size_t n : chunks) {
    // Clamping keeps pos within the data, so chunks past the end come out empty. For example, 10
    // bytes with chunks {4, 8} feed 4 bytes, then 6, then 0.
    n = std::min(n, data.size() - pos);
    d->AddData(data.data() + pos, static_cast<int>(n));
    pos += n;
  }
  // The rest goes in one call, which may be zero bytes.
  d->AddData(data.data() + pos, static_cast<int>(data.size() - pos));
  return finalDigest(*d, algo);
}

std::optional<std::string> opensslDigest(int algo, const std::string& data) {
  const EVP_MD* md = nullptr;
  switch (algo) {
    case MD5:
      md = EVP_md5();
      break;
    case SHA1:
      md = EVP_sha1();
      break;
    case SHA256:
      md = EVP_sha256();
      break;
    case SHA384:
      md = EVP_sha384();
      break;
    case SHA512:
      md = EVP_sha512();
      break;
    case RMD160:
      md = EVP_ripemd160();
      break;
    default:
      return std::nullopt;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest returns 1 on success and writes the digest length to len.
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1)
    throw std::runtime_error(std::string("OpenSSL cannot compute ") + algoName(algo));
  return std::string(reinterpret_cast<char*>(out), len);
}

// Lowercase, two digits per byte, high nibble first.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

std::string randomBytes(std::mt19937_64& rng, size_t n) {
  std::string s(n, '\0');
  // Keeps the low byte of each 64-bit draw, so equal seeds give equal bytes.
  for (auto& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

// Remembers the active path before switching, so the destructor can put it back.
ScopedShaPath::ScopedShaPath(ShaPath path) : m_saved(veskapi::hash::detail::activeShaPath()) {
  veskapi::hash::detail::selectShaPath(path);
}

ScopedShaPath::~ScopedShaPath() { veskapi::hash::detail::selectShaPath(m_saved); }

}  // namespace digesttest
