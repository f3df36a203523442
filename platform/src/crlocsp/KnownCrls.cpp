#include "crlocsp/KnownCrls.h"

#include "common/PemBlocks.h"

#include <openssl/pem.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace vesk {
namespace {

// CRLs found by their bytes, most recently used first, bounded in count and in summed length
// (the newest stays even when it alone is larger).
class CrlsByBytes {
 public:
  IndexedCrlPtr find(const unsigned char* der, size_t len) {
    std::vector<IndexedCrlPtr> sameLength;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (const IndexedCrlPtr& crl : m_crls)
        if (crl->der().size() == len) sameLength.push_back(crl);
    }
    // Compared outside the lock: a CRL of many megabytes takes a while. The signature at the end
    // tells two CRLs apart before their first bytes do.
    const size_t tail = std::min<size_t>(64, len);
    for (const IndexedCrlPtr& crl : sameLength) {
      const unsigned char* known = reinterpret_cast<const unsigned char*>(crl->der().data());
      if (std::memcmp(der + len - tail, known + len - tail, tail) != 0 || std::memcmp(der, known, len) != 0)
        continue;
      add(crl);
      return crl;
    }
    return nullptr;
  }

  void add(const IndexedCrlPtr& crl) {
    std::list<IndexedCrlPtr> evicted;  // freed after the lock is released
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_crls.begin(); it != m_crls.end(); ++it) {
      if (*it == crl) {
        m_crls.splice(m_crls.begin(), m_crls, it);
        return;
      }
    }
    m_crls.push_front(crl);
    m_bytes += crl->der().size();
    while (m_crls.size() > kCapacity || (m_bytes > kMaxBytes && m_crls.size() > 1)) {
      m_bytes -= m_crls.back()->der().size();
      evicted.splice(evicted.begin(), m_crls, std::prev(m_crls.end()));
    }
  }

 private:
  static constexpr size_t kCapacity = 32;
  static constexpr size_t kMaxBytes = size_t{512} << 20;
  std::mutex m_mutex;
  std::list<IndexedCrlPtr> m_crls;
  size_t m_bytes = 0;
};

CrlsByBytes& crlsByBytes() {
  static CrlsByBytes* const crls = new CrlsByBytes();
  return *crls;
}

void rememberCrl(const IndexedCrlPtr& crl) { crlsByBytes().add(crl); }

// The DER of the first "X509 CRL" block of a PEM text; empty when there is none.
std::string firstPemCrl(const unsigned char* data, size_t len) {
  std::string der;
  forEachPemBlock(data, len, [&](const char* name, const unsigned char* block, size_t size) {
    if (std::strcmp(name, PEM_STRING_X509_CRL) != 0) return true;
    der.assign(reinterpret_cast<const char*>(block), size);
    return false;
  });
  return der;
}

}  // namespace

IndexedCrlPtr knownCrl(const unsigned char* der, size_t len) { return crlsByBytes().find(der, len); }

IndexedCrlPtr indexedCrlOf(const unsigned char* data, size_t len) {
  if (!data || len == 0 || len > static_cast<size_t>(INT32_MAX)) return nullptr;
  std::string pemDer;
  if (data[0] != 0x30) {
    pemDer = firstPemCrl(data, len);
    if (pemDer.empty()) return nullptr;
    data = reinterpret_cast<const unsigned char*>(pemDer.data());
    len = pemDer.size();
  }
  if (IndexedCrlPtr known = crlsByBytes().find(data, len)) return known;
  IndexedCrlPtr crl = IndexedCrl::fromDer(
      pemDer.empty() ? std::string(reinterpret_cast<const char*>(data), len) : std::move(pemDer));
  if (crl) rememberCrl(crl);
  return crl;
}

void touchKnownCrl(const IndexedCrlPtr& crl) {
  if (crl) rememberCrl(crl);
}

}  // namespace vesk
