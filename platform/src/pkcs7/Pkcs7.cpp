// PKCS7_ functions of the plain family: what a SignedData holds, its timestamp information, and
// the check of a SignedData that carries its content.

#include <vesk/pkcs7.h>

#include "common/Asn1Text.h"
#include "common/Guard.h"
#include "pkcs7/SignedData.h"

#include <openssl/ts.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

using namespace vesk;

namespace {

// A count of the SignedData's lists; VESK_E_PARSE for bytes that are none.
template <typename F>
int count(const unsigned char* p7, int p7Len, F size) {
  // The count comes from whichever list `size` picks. VESK_E_INTERNAL is the fallback code given
  // to guarded.
  return guarded(VESK_E_INTERNAL, [&] {
    const auto values = signedDataValues(p7, p7Len);
    return values ? static_cast<int>(size(*values)) : VESK_E_PARSE;
  });
}

// Item `index` of one of the lists, into the caller's scratch buffer.
template <typename F>
int extract(const unsigned char* p7, int p7Len, int index, unsigned char** buffer, int* len, F item) {
  // Shared body of the PKCS7_Get* extractors. The lambda `item` picks the entry and returns null
  // when it is absent.
  return guarded(VESK_E_INTERNAL, [&] {
    // len is zeroed before any check, so every failure path leaves the caller a length of 0.
    if (len) *len = 0;
    // The scratch buffer must already exist: both buffer and *buffer have to be non-null, as does
    // len.
    if (!buffer || !*buffer || !len) return VESK_E_ARGUMENT;
    const auto values = signedDataValues(p7, p7Len);
    if (!values) return VESK_E_PARSE;
    const std::string* found = item(*values, index);
    if (!found) return VESK_PKCS7_E_NO_ITEM;
    // `found` points into `values`, which stays alive until this copy finishes. p7Len is passed
    // through to copyToScratch as its bound.
    return copyToScratch(*found, buffer, p7Len, len);
  });
}

// This is a bounds-checked lookup that gives null instead of failing. For example, with three
// items, index 3 or -1 gives nullptr.
template <typename T>
const T* at(const std::vector<T>& list, int index) {
  return index >= 0 && static_cast<size_t>(index) < list.size() ? &list[static_cast<size_t>(index)] : nullptr;
}

// The attribute certificates of all signers are joined in signer order. With signers holding 2 and
// 1, the result has 3 items, and index 2 is the second signer's only one.
std::vector<std::string> signedAttrCerts(const SignedDataValues& values) {
  std::vector<std::string> all;
  for (const auto& signer : values.signers)
    all.insert(all.end(), signer.attributeCerts.begin(), signer.attributeCerts.end());
  return all;
}

// The items of list `list` (VESK_PKCS7_LIST_), viewing into `values`; nothing for an unknown list.
std::optional<std::vector<std::string_view>> listItems(const SignedDataValues& values, int list) {
  std::vector<std::string_view> items;
  const auto all = [&items](const std::vector<std::string>& from) { items.assign(from.begin(), from.end()); };
  switch (list) {
    case VESK_PKCS7_LIST_SIGNERS:
      // The signers list yields each signer's record, one entry per signer.
      for (const SignerValues& signer : values.signers) items.emplace_back(signer.record);
      break;
    case VESK_PKCS7_LIST_CERTS:
      all(values.certs);
      break;
    case VESK_PKCS7_LIST_CRLS:
      all(values.crls);
      break;
    case VESK_PKCS7_LIST_ATTR_CERTS:
      all(values.attrCerts);
      break;
    case VESK_PKCS7_LIST_SIGNED_ATTR_CERTS:
      // The views point into each signer's own vector, so no combined copy is built, unlike
      // signedAttrCerts.
      for (const SignerValues& signer : values.signers)
        items.insert(items.end(), signer.attributeCerts.begin(), signer.attributeCerts.end());
      break;
    case VESK_PKCS7_LIST_OCSP_RESPONSES:
      all(values.ocspResponses);
      break;
    case VESK_PKCS7_LIST_DIGEST_OIDS:
      for (const SignerValues& signer : values.signers)
        items.emplace_back(signer.digestOid ? std::string_view(*signer.digestOid) : std::string_view());
      break;
    default:
      return std::nullopt;
  }
  return items;
}

TsTstInfoPtr parseTstInfo(const unsigned char* der, int len) {
  if (!der || len <= 0) return nullptr;
  // d2i advances the pointer it is given, so a copy is passed to keep `der` intact.
  const unsigned char* p = der;
  return TsTstInfoPtr(d2i_TS_TST_INFO(nullptr, &p, len));
}

}  // namespace

extern "C" {

int PKCS7_GetVersion(const unsigned char* p7, int p7Len) {
  return guarded(-1, [&] {
    const auto values = signedDataValues(p7, p7Len);
    // -1 covers both bytes that do not parse and a missing version.
    return values ? values->version : -1;
  });
}

int PKCS7_IsTimestamp(const unsigned char* p7, int p7Len) {
  return guarded(0, [&] { return isTimestampToken(p7, p7Len); });
}

int PKCS7_IsRSASSA_PSS_Signature(const unsigned char* p7, int p7Len) {
  return guarded(0, [&] {
    const auto values = signedDataValues(p7, p7Len);
    // Only the first signer is examined. No signers, or bytes that do not parse, give 0.
    return values && !values->signers.empty() &&
                   values->signers.front().signatureOid == "1.2.840.113549.1.1.10"
               ? 1
               : 0;
  });
}

int PKCS7_GetSignerCertNum(const unsigned char* p7, int p7Len) {
  return count(p7, p7Len, [](const SignedDataValues& v) { return v.signers.size(); });
}

int PKCS7_GetCertNum(const unsigned char* p7, int p7Len) {
  return count(p7, p7Len, [](const SignedDataValues& v) { return v.certs.size(); });
}

int PKCS7_GetCRLNum(const unsigned char* p7, int p7Len) {
  return count(p7, p7Len, [](const SignedDataValues& v) { return v.crls.size(); });
}

int PKCS7_GetAttrCertNum(const unsigned char* p7, int p7Len) {
  return count(p7, p7Len, [](const SignedDataValues& v) { return v.attrCerts.size(); });
}

int PKCS7_GetSignedAttrCertNum(const unsigned char* p7, int p7Len) {
  return count(p7, p7Len, [](const SignedDataValues& v) { return signedAttrCerts(v).size(); });
}

int PKCS7_GetSignerCert(const unsigned char* p7, int p7Len, int index, unsigned char** buffer, int* len) {
  // The signer's record is returned, not a certificate taken from the certificate set.
  return extract(p7, p7Len, index, buffer, len, [](const SignedDataValues& v, int i) -> const std::string* {
    const SignerValues* signer = at(v.signers, i);
    return signer ? &signer->record : nullptr;
  });
}

int PKCS7_GetCert(const unsigned char* p7, int p7Len, int index, unsigned char** buffer, int* len) {
  return extract(p7, p7Len, index, buffer, len,
                 [](const SignedDataValues& v, int i) { return at(v.certs, i); });
}

int PKCS7_GetCRL(const unsigned char* p7, int p7Len, int index, unsigned char** buffer, int* len) {
  return extract(p7, p7Len, index, buffer, len,
                 [](const SignedDataValues& v, int i) { return at(v.crls, i); });
}

int PKCS7_GetAttrCert(const unsigned char* p7, int p7Len, int index, unsigned char** buffer, int* len) {
  return extract(p7, p7Len, index, buffer, len,
                 [](const SignedDataValues& v, int i) { return at(v.attrCerts, i); });
}

int PKCS7_GetSignedAttrCert(const unsigned char* p7, int p7Len, int index, unsigned char** buffer, int* len) {
  // `all` lives outside the lambda because `extract` copies from the pointer after the lambda
  // returns. A vector local to the lambda would already be freed by then.
  std::vector<std::string> all;
  return extract(p7, p7Len, index, buffer, len, [&all](const SignedDataValues& v, int i) {
    all = signedAttrCerts(v);
    return at(all, i);
  });
}

int PKCS7_GetSignerCertIndex(const unsigned char* p7, int p7Len, int index, int* certIndex) {
  // certIndex is set to -1 before the guard, so every error leaves it at -1.
  if (certIndex) *certIndex = -1;
  return guarded(VESK_E_INTERNAL, [&] {
    if (!p7 || p7Len <= 0) return VESK_E_ARGUMENT;
    const auto values = signedDataValues(p7, p7Len);
    if (!values) return VESK_E_PARSE;
    const SignerValues* signer = at(values->signers, index);
    if (!signer) return VESK_PKCS7_E_NO_ITEM;
    if (certIndex) *certIndex = signer->certIndex;
    // The signer's identity code is returned. It may be a non-OK code while *certIndex has already
    // been filled.
    return signer->identity;
  });
}

int PKCS7_GetItems(const unsigned char* p7, int p7Len, int list, unsigned char* buffer, int64_t* size,
                   int* lengths, int* count) {
  // On entry, *size and *count give the room the caller has. Both are zeroed at once, so a failure
  // reports 0 unless the capacity path below fills them in.
  int64_t capacity = 0;
  int room = 0;
  if (size) {
    capacity = *size;
    *size = 0;
  }
  if (count) {
    room = *count;
    *count = 0;
  }
  return guarded(VESK_E_INTERNAL, [&] {
    // A null buffer is a query: only the total byte count and the item count come back. With a
    // buffer, lengths is required and the room must not be negative.
    if (!p7 || p7Len <= 0 || !size || !count || (buffer && (!lengths || capacity < 0 || room < 0)))
      return VESK_E_ARGUMENT;
    const auto values = signedDataValues(p7, p7Len);
    if (!values) return VESK_E_PARSE;
    const auto items = listItems(*values, list);
    // A list number outside VESK_PKCS7_LIST_ is treated as an argument error.
    if (!items) return VESK_E_ARGUMENT;
    int64_t total = 0;
    for (std::string_view item : *items) total += static_cast<int64_t>(item.size());
    if (items->size() > static_cast<size_t>(INT_MAX)) return VESK_E_INTERNAL;
    const int number = static_cast<int>(items->size());
    // The sizes needed are still reported, so the caller can allocate and call again.
    if (buffer && (total > capacity || number > room)) {
      *size = total;
      *count = number;
      return VESK_E_CAPACITY;
    }
    if (buffer) {
      unsigned char* at = buffer;
      for (size_t i = 0; i < items->size(); ++i) {
        const std::string_view item = (*items)[i];
        // Empty items are skipped for memcpy, since their data() may be null. The cursor still
        // advances by 0 and lengths records 0.
        if (!item.empty()) std::memcpy(at, item.data(), item.size());
        at += item.size();
        // Items are packed back to back. For example, items of 10, 0 and 5 bytes fill 15 bytes,
        // with lengths {10,0,5}; the offsets follow from summing the lengths.
        lengths[i] = static_cast<int>(item.size());
      }
    }
    *size = total;
    *count = number;
    return VESK_OK;
  });
}

int PKCS7_GetSignerCertIndexes(const unsigned char* p7, int p7Len, int* certIndexes, int* codes, int* count) {
  int room = 0;
  if (count) {
    room = *count;
    *count = 0;
  }
  return guarded(VESK_E_INTERNAL, [&] {
    // certIndexes and codes must be given together or both left null. With both null the call is a
    // count query.
    if (!p7 || p7Len <= 0 || !count || (!certIndexes != !codes) || (certIndexes && room < 0))
      return VESK_E_ARGUMENT;
    const auto values = signedDataValues(p7, p7Len);
    if (!values) return VESK_E_PARSE;
    if (values->signers.size() > static_cast<size_t>(INT_MAX)) return VESK_E_INTERNAL;
    const int number = static_cast<int>(values->signers.size());
    *count = number;
    if (!certIndexes) return VESK_OK;
    if (number > room) return VESK_E_CAPACITY;
    for (int i = 0; i < number; ++i) {
      certIndexes[i] = values->signers[static_cast<size_t>(i)].certIndex;
      codes[i] = values->signers[static_cast<size_t>(i)].identity;
    }
    return VESK_OK;
  });
}

const char* PKCS7_GetHashAlgo(const unsigned char* p7, int p7Len, int index, int* status) {
  int code = VESK_E_INTERNAL;
  const char* text = guardedText([&]() -> std::optional<std::string> {
    const auto values = signedDataValues(p7, p7Len);
    if (!values) {
      // `code` records why no text came back. Null or empty input is an argument error, and other
      // bytes that fail to parse are a parse error.
      code = p7 && p7Len > 0 ? VESK_E_PARSE : VESK_E_ARGUMENT;
      return std::nullopt;
    }
    const SignerValues* signer = at(values->signers, index);
    // A signer that exists but has no digest OID is reported as VESK_PKCS7_E_NO_ITEM, the same as
    // a missing index.
    code = signer && signer->digestOid ? VESK_OK : VESK_PKCS7_E_NO_ITEM;
    return signer ? signer->digestOid : std::nullopt;
  });
  // Whenever text is returned the status is OK, regardless of `code`.
  if (status) *status = text ? VESK_OK : code;
  return text;
}

const unsigned char* PKCS7_GetHashValue(const unsigned char* p7, int p7Len, int* len) {
  std::optional<std::string> digest;
  guarded(0, [&] {
    const auto values = signedDataValues(p7, p7Len);
    // Only the first signer's messageDigest is used. With no signers, or bytes that fail to parse,
    // nothing is returned and *len is 0.
    if (values && !values->signers.empty()) digest = values->signers.front().messageDigest;
    return 0;
  });
  if (len) *len = digest ? static_cast<int>(digest->size()) : 0;
  return returnBytes(std::move(digest));
}

vesk_time PKCS7_GetSigningTime(const unsigned char* p7, int p7Len) {
  return guarded(VESK_TIME_ABSENT, [&] {
    const auto values = signedDataValues(p7, p7Len);
    // The signing time is also taken from the first signer only.
    return values && !values->signers.empty() ? values->signers.front().signingTime : VESK_TIME_ABSENT;
  });
}

int PKCS7_GetData(const unsigned char* p7, int p7Len, unsigned char* buffer, unsigned int* len) {
  return guarded(VESK_E_INTERNAL, [&] { return contentInto(p7, p7Len, buffer, len); });
}

int PKCS7_GetTimestampBlob(const unsigned char* p7, int p7Len, unsigned char** buffer, unsigned int* len) {
  return guarded(0, [&] {
    if (len) *len = 0;
    // This function returns 1 or 0, not VESK_ codes. An unusable scratch buffer gives 0 with *len
    // already zeroed.
    if (!buffer || !*buffer || !len) return 0;
    const auto values = signedDataValues(p7, p7Len);
    // Timestamp information is copied only when the SignedData is a timestamp and its TSTInfo was
    // kept.
    if (!values || !values->timestamp || !values->tstInfo) return 0;
    int written = 0;
    if (copyToScratch(*values->tstInfo, buffer, p7Len, &written) != VESK_OK) return 0;
    *len = static_cast<unsigned int>(written);
    return 1;
  });
}

// This takes TSTInfo DER, such as the bytes from PKCS7_GetTimestampBlob, not the SignedData
// itself.
const unsigned char* PKCS7_GetTimestampHashValue(const unsigned char* tstInfo, int tstInfoLen, int* len) {
  std::optional<std::string> digest;
  guarded(0, [&] {
    TsTstInfoPtr info = parseTstInfo(tstInfo, tstInfoLen);
    const ASN1_OCTET_STRING* hashed =
        info ? TS_MSG_IMPRINT_get_msg(TS_TST_INFO_get_msg_imprint(info.get())) : nullptr;
    // The hashedMessage bytes are copied out while `info` is still alive, because `info` frees the
    // parsed structure when the lambda ends.
    if (hashed)
      digest = std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(hashed)),
                           static_cast<size_t>(ASN1_STRING_length(hashed)));
    return 0;
  });
  if (len) *len = digest ? static_cast<int>(digest->size()) : 0;
  return returnBytes(std::move(digest));
}

vesk_time PKCS7_GetTimestampDateTime(const unsigned char* tstInfo, int tstInfoLen) {
  return guarded(VESK_TIME_ABSENT, [&] {
    TsTstInfoPtr info = parseTstInfo(tstInfo, tstInfoLen);
    // The TSTInfo genTime is converted by timeToUnix. Bytes that do not parse give
    // VESK_TIME_ABSENT.
    return info ? timeToUnix(TS_TST_INFO_get_time(info.get())) : VESK_TIME_ABSENT;
  });
}

int PKCS7_Verify(const unsigned char* p7, int p7Len) {
  // The ContentSource is empty, so only content carried inside the SignedData is available to the
  // check.
  return guarded(VESK_E_INTERNAL, [&] { return verifySignedData(p7, p7Len, ContentSource()); });
}

}  // extern "C"
