// Arbitrary bytes handed to the PKCS#7 record (plain and ssl family, and a copy of each), to the
// signed-data functions of the platform (item by item and whole lists), to the reader of a timestamp's
// imprint algorithm, and to the bounded DER reader, walked to every element. Whatever the bytes, nothing may
// crash, read or write outside a buffer, or leak.

#include <vesk/pkcs7.h>
#include <veskapi/core/CRL.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignerHashAlgo.h>

#include "sigdata/DigestOids.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using veskapi::core::CPkcs7info;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Bounds the work a crafted count can ask for; real signatures hold far fewer items.
constexpr int kItems = 64;

void exercise(CPkcs7info& r) {
  require(r.getSignerCert(-1) == nullptr);
  require(r.getDigestAlgo(r.getSignerCertNum()) == nullptr || r.getError() != 0);
  for (int i = 0; i < r.getSignerCertNum() && i < kItems; ++i) {
    (void)r.getSignerCert(i);
    if (auto* algo = r.getDigestAlgo(i)) (void)algo->getHashAlgoID();
  }
  for (int i = 0; i < r.getCertNum() && i < kItems; ++i) (void)r.getCert(i);
  for (int i = 0; i < r.getAttrCertNum() && i < kItems; ++i) (void)r.getAttrCert(i);
  (void)r.getSignAlgoOID();
  if (r.getHashValue()) require(r.getHashSize() > 0);
  if (r.getDataValue()) require(r.getDataSize() > 0);
}

void platform(const unsigned char* data, int size) {
  using Extract = int (*)(const unsigned char*, int, int, unsigned char**, int*);
  const std::pair<int (*)(const unsigned char*, int), Extract> lists[] = {
      {PKCS7_GetSignerCertNum, PKCS7_GetSignerCert},
      {PKCS7_GetCertNum, PKCS7_GetCert},
      {PKCS7_GetCRLNum, PKCS7_GetCRL},
      {PKCS7_GetAttrCertNum, PKCS7_GetAttrCert},
      {PKCS7_GetSignedAttrCertNum, PKCS7_GetSignedAttrCert}};
  std::vector<unsigned char> scratch(static_cast<size_t>(size > 0 ? size : 1));
  for (const auto& [count, extract] : lists) {
    const int n = count(data, size);
    for (int i = -1; i <= n && i < kItems; ++i) {
      unsigned char* p = scratch.data();
      int len = 0;
      if (extract(data, size, i, &p, &len) == 0) require(p == scratch.data() && len > 0 && len <= size);
    }
  }
  // Whole lists, the unknown list numbers around them included: they fit what they said they need.
  for (int list = VESK_PKCS7_LIST_SIGNERS - 1; list <= VESK_PKCS7_LIST_DIGEST_OIDS + 1; ++list) {
    int64_t total = 0;
    int count = 0;
    if (PKCS7_GetItems(data, size, list, nullptr, &total, nullptr, &count) != 0) continue;
    require(total >= 0 && count >= 0);
    std::vector<unsigned char> items(static_cast<size_t>(total) + 1);
    std::vector<int> lengths(static_cast<size_t>(count) + 1);
    int64_t filled = total;
    int listed = count;
    require(PKCS7_GetItems(data, size, list, items.data(), &filled, lengths.data(), &listed) == 0);
    require(filled == total && listed == count);
    int64_t sum = 0;
    for (int i = 0; i < listed; ++i) {
      require(lengths[static_cast<size_t>(i)] >= 0);
      sum += lengths[static_cast<size_t>(i)];
    }
    require(sum == total);
  }
  int signers = 0;
  if (PKCS7_GetSignerCertIndexes(data, size, nullptr, nullptr, &signers) == 0) {
    std::vector<int> indexes(static_cast<size_t>(signers) + 1), codes(static_cast<size_t>(signers) + 1);
    int listed = signers;
    require(PKCS7_GetSignerCertIndexes(data, size, indexes.data(), codes.data(), &listed) == 0 &&
            listed == signers);
    const int certs = PKCS7_GetCertNum(data, size);
    for (int i = 0; i < listed; ++i)
      require(indexes[static_cast<size_t>(i)] >= -1 && indexes[static_cast<size_t>(i)] < certs);
  }
  unsigned int tsLen = 0;
  unsigned char* p = scratch.data();
  if (PKCS7_GetTimestampBlob(data, size, &p, &tsLen) == 1) {
    require(p == scratch.data() && tsLen <= static_cast<unsigned int>(size));
    int len = 0;
    (void)PKCS7_GetTimestampHashValue(scratch.data(), static_cast<int>(tsLen), &len);
    (void)PKCS7_GetTimestampDateTime(scratch.data(), static_cast<int>(tsLen));
    require(veskapi::core::imprintDigestId(scratch.data(), tsLen) <= 6);
  }
  require(veskapi::core::imprintDigestId(data, static_cast<unsigned int>(size)) <= 6);
  (void)PKCS7_GetHashAlgo(data, size, 0, nullptr);
  (void)sslCMS_Verify(data, size, data, size);
  // The input's first bytes as a digest of every length the check knows (SHA-1 to SHA-512).
  for (int id : {1, 4, 5, 6}) {
    const int digestLen = id == 1 ? 20 : id == 4 ? 32 : id == 5 ? 48 : 64;
    if (size >= digestLen) (void)sslCMS_VerifyDigest(data, size, id, data, digestLen);
  }
  (void)PKCS7_Verify(data, size);
  int len = 0, algo = 0;
  (void)GetHashFromPKCS1Signature(data, size, data, size, &len, &algo);
}

// Every element the reader reaches, depth first, with a bound on depth.
void walk(const CASN1& reader, const DBs& item, int depth) {
  require(reader.getType(&item) >= -1);
  const unsigned char* content = nullptr;
  uint32_t contentLen = 0;
  require(reader.getContent(&item, &content, &contentLen));
  require(content + contentLen <= item.data + item.len);
  DBs child;
  if (depth < 32 && reader.GetNextSubItem(&item, &child)) {
    do {
      require(child.data >= content && child.data + child.len <= content + contentLen);
      walk(reader, child, depth + 1);
    } while (reader.GetNextItem(&child, &child));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  auto* bytes = const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(data));
  for (bool ssl : {false, true}) {
    CPkcs7info record(bytes, static_cast<unsigned int>(size), ssl, wxS("/nonexistent"));
    exercise(record);
    CPkcs7info copy(&record);
    exercise(copy);
  }
  platform(bytes, static_cast<int>(size));

  CASN1 reader(bytes, size);
  DBs top;
  if (reader.GetFirstItem(&top)) {
    do {
      walk(reader, top, 0);
    } while (reader.GetNextItem(&top, &top));
  }
  return 0;
}
