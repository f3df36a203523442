/*
 * Parses a DER CertificateList once into an object that keeps the DER bytes, the decoded
 * algorithms, signature and issuer, the update times, and a sorted index of revoked entries.
 * fromDer, allFromFile and allFromBytes all go through walk, which checks the structure strictly
 * and builds the index through walkEntries; a CRL failing any check comes back null or is left out
 * of the vector. entryFor finds a serial through the index and decodes only the matching entry.
 * verifiesWith checks the signature over the stored tbsCertList bytes once per key and keeps the
 * answer under a mutex. issuerFromHead and headOfFile read only a file's first bytes, DER or a
 * cut-off PEM block, to name the issuer of a file too large to read whole.
 */
#include "crlocsp/IndexedCrl.h"

#include "common/Asn1Text.h"
#include "common/Der.h"
#include "common/DerOf.h"
#include "common/PemBlocks.h"
#include "files/RegularFile.h"

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

namespace vesk {
namespace {

constexpr int kTagInteger = 0x02;
constexpr int kTagBoolean = 0x01;
constexpr int kTagBitString = 0x03;
constexpr int kTagOctetString = 0x04;
constexpr int kTagOid = 0x06;
constexpr int kTagUtcTime = 0x17;
constexpr int kTagGeneralizedTime = 0x18;
constexpr int kTagSequence = 0x30;
constexpr int kTagExtensions = 0xA0;  // [0] EXPLICIT

// The content octets of the OIDs an entry extension is judged by (2.5.29.21, .24, .29).
constexpr unsigned char kReasonCode[] = {0x55, 0x1D, 0x15};
constexpr unsigned char kInvalidityDate[] = {0x55, 0x1D, 0x18};
constexpr unsigned char kCertificateIssuer[] = {0x55, 0x1D, 0x1D};

constexpr long kReasonRemoveFromCrl = 8;

// Counts every signature check made by checkSignature across all CRLs of the process;
// verificationsMade reports it, so it shows how often the memo in verifiesWith was missed.
std::atomic<size_t> g_verifications{0};

bool isTime(int tag) { return tag == kTagUtcTime || tag == kTagGeneralizedTime; }

// Lengths must match exactly, so a longer OID that begins with the same three octets is not taken
// for the expected one.
bool sameOid(const DerElement& oid, const unsigned char (&expected)[3]) {
  return oid.contentLen == sizeof expected && std::memcmp(oid.content(), expected, sizeof expected) == 0;
}

// An INTEGER in its shortest form, as OpenSSL's parser demands of every serial number.
bool minimalInteger(const DerElement& e) {
  if (e.tag() != kTagInteger || e.contentLen == 0) return false;
  if (e.contentLen == 1) return true;
  const unsigned char* c = e.content();
  // Refuses a leading 0x00 before an octet whose high bit is clear and a leading 0xFF before one
  // whose high bit is set, since either lead octet could be dropped without changing the value: 00
  // 7F fails, 00 80 (128) passes.
  return !(c[0] == 0x00 && !(c[1] & 0x80)) && !(c[0] == 0xFF && (c[1] & 0x80));
}

// An OBJECT IDENTIFIER's content as OpenSSL's parser takes it: the last octet ends a
// subidentifier, and none begins with a padding octet 0x80.
bool wellFormedOid(const DerElement& e) {
  if (e.tag() != kTagOid || e.contentLen == 0) return false;
  const unsigned char* c = e.content();
  // A last octet with its high bit set would leave the final subidentifier unended.
  if (c[e.contentLen - 1] & 0x80) return false;
  // 0x80 at the start of a subidentifier (the first octet, or after an octet with the high bit
  // clear) is a padding octet.
  for (uint32_t i = 0; i < e.contentLen; ++i)
    if (c[i] == 0x80 && (i == 0 || !(c[i - 1] & 0x80))) return false;
  return true;
}

// Gives -1 for a non-digit, so the range checks of the caller, whose lower bounds are 0 or 1,
// reject it.
int twoDigits(const unsigned char* c) {
  if (c[0] < '0' || c[0] > '9' || c[1] < '0' || c[1] > '9') return -1;
  return (c[0] - '0') * 10 + (c[1] - '0');
}

// A revocation date in the form RFC 5280 prescribes (UTCTime YYMMDDHHMMSSZ, GeneralizedTime
// YYYYMMDDHHMMSSZ) naming a real instant. Other forms, which OpenSSL's parser takes in part, make
// the CRL unusable here rather than be read one way or the other.
bool wellFormedTime(const DerElement& e) {
  const unsigned char* c = e.content();
  int year;
  // Only these exact lengths are taken, so a time without seconds or with an offset in place of
  // 'Z' fails on its length.
  if (e.tag() == kTagUtcTime && e.contentLen == 13) {
    year = twoDigits(c);
    c += 2;
  } else if (e.tag() == kTagGeneralizedTime && e.contentLen == 15) {
    const int high = twoDigits(c), low = twoDigits(c + 2);
    if (high < 0 || low < 0) return false;
    year = high * 100 + low;
    c += 4;
  } else {
    return false;
  }
  const int month = twoDigits(c), day = twoDigits(c + 2), hour = twoDigits(c + 4), minute = twoDigits(c + 6),
            second = twoDigits(c + 8);
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || c[10] != 'Z')
    return false;
  // For example 20240229120000Z passes as a leap day, while 20230229120000Z fails because 29 is
  // more than 28.
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = e.tag() == kTagGeneralizedTime ? (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))
                                                   : year % 4 == 0;  // 1950..2049
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The element after `e` before `end`: false when `e` is the last one; *malformed set when the
// bytes after it hold no element (which must not read as "nothing more").
bool nextElement(const DerElement& e, const unsigned char* end, DerElement* next, bool* malformed) {
  // Ending exactly at `end` is the ordinary "nothing more" answer; only bytes that hold no element
  // set *malformed.
  if (e.end() >= end) return false;
  if (derElementAt(e.end(), end, next)) return true;
  *malformed = true;
  return false;
}

// The index keeps 32 bits of the hash, so the two halves are XORed together; serials whose hashes
// collide are told apart in entryFor by comparing their bytes.
uint32_t serialHash(const unsigned char* data, size_t len) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a, folded
  for (size_t i = 0; i < len; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// One OpenSSL object decoded from the bytes of `e` (whose length octets bound what d2i reads).
template <typename T, typename D2i>
T* decodeElement(const DerElement& e, D2i d2i) {
  // d2i advances a copy of the start pointer, so `e` is left as it was.
  const unsigned char* p = e.start;
  return d2i(nullptr, &p, static_cast<long>(e.totalLen()));
}

// The identifier and length octets at `at`, whatever the length says about bytes beyond `limit`:
// for the head of a file that was not read whole.
bool headerAt(const unsigned char* at, const unsigned char* limit, int* tag, size_t* headerLen) {
  // Refuses a high tag number (low five bits all set), indefinite length (0x80) and length fields
  // over four octets; the tag is the first octet alone.
  if (!at || limit - at < 2 || (at[0] & 0x1F) == 0x1F) return false;
  const unsigned octets = (at[1] & 0x80) ? (at[1] & 0x7F) : 0;
  if ((at[1] & 0x80) && (octets == 0 || octets > 4)) return false;
  // Only the header has to fit before `limit`: the content may run past it, which is why the two
  // outer SEQUENCEs are not read with derElementAt.
  if (static_cast<size_t>(limit - at) < 2u + octets) return false;
  *tag = at[0];
  *headerLen = 2 + octets;
  return true;
}

// The issuer Name of a DER CertificateList from its first bytes.
X509NamePtr issuerOfDerHead(const unsigned char* data, size_t len) {
  const unsigned char* end = data + len;
  int tag = 0;
  size_t header = 0;
  if (!headerAt(data, end, &tag, &header) || tag != kTagSequence) return nullptr;
  const unsigned char* p = data + header;
  if (!headerAt(p, end, &tag, &header) || tag != kTagSequence) return nullptr;
  p += header;
  DerElement e;
  if (!derElementAt(p, end, &e)) return nullptr;
  // Skips the optional version INTEGER and then the signature AlgorithmIdentifier to reach the
  // issuer Name, which must lie whole within the head to be decoded.
  if (e.tag() == kTagInteger && !derElementAt(e.end(), end, &e)) return nullptr;
  if (e.tag() != kTagSequence || !derElementAt(e.end(), end, &e) || e.tag() != kTagSequence) return nullptr;
  return X509NamePtr(decodeElement<X509_NAME>(e, d2i_X509_NAME));
}

const char kPemCrl[] = "-----BEGIN X509 CRL-----";

}  // namespace

// The DER of the certificate's SubjectPublicKeyInfo, which verifiesWith uses as its memo key; a
// null certificate gives an empty string, which verifiesWith refuses.
std::string publicKeyInfoOf(X509* cert) {
  return cert ? derOf<std::string>(X509_get_X509_PUBKEY(cert), i2d_X509_PUBKEY) : std::string();
}

IndexedCrl::~IndexedCrl() = default;

IndexedCrlPtr IndexedCrl::fromDer(std::string der) {
  // Below 2^32 every entry offset fits in the low 32 bits of an index value; the LONG_MAX bound
  // keeps lengths passed to d2i representable.
  if (der.empty() || der.size() >= (uint64_t{1} << 32) || der.size() > static_cast<size_t>(LONG_MAX))
    return nullptr;
  std::shared_ptr<IndexedCrl> crl(new IndexedCrl());
  crl->m_der = std::move(der);
  const bool ok = crl->walk();
  // The parse may leave errors on OpenSSL's thread queue whether it succeeds or fails; clearing
  // them keeps a later, unrelated call from reporting them.
  ERR_clear_error();
  if (!ok) return nullptr;
  return crl;
}

bool IndexedCrl::walk() {
  const auto* data = reinterpret_cast<const unsigned char*>(m_der.data());
  const unsigned char* end = data + m_der.size();
  DerElement outer, tbs, algorithm, signature;
  // Both the outer SEQUENCE and the signature must end exactly at the end of the bytes, so any
  // trailing bytes make the CRL fail.
  if (!derElementAt(data, end, &outer) || outer.tag() != kTagSequence || outer.end() != end) return false;
  if (!derFirstChild(outer, &tbs) || tbs.tag() != kTagSequence) return false;
  if (!derNext(tbs, end, &algorithm) || algorithm.tag() != kTagSequence) return false;
  if (!derNext(algorithm, end, &signature) || signature.tag() != kTagBitString || signature.end() != end)
    return false;
  // The place of tbsCertList is kept so that checkSignature verifies exactly these bytes later.
  m_tbsOffset = static_cast<size_t>(tbs.start - data);
  m_tbsLength = tbs.totalLen();
  m_algorithm.reset(decodeElement<X509_ALGOR>(algorithm, d2i_X509_ALGOR));
  m_signature.reset(decodeElement<ASN1_BIT_STRING>(signature, d2i_ASN1_BIT_STRING));
  if (!m_algorithm || !m_signature) return false;

  const unsigned char* tbsEnd = tbs.end();
  DerElement e;
  if (!derFirstChild(tbs, &e)) return false;
  if (e.tag() == kTagInteger) {
    // v1 (absent or 0) or v2 (1); OpenSSL's parser knows no other.
    if (e.contentLen != 1 || e.content()[0] > 1 || !derNext(e, tbsEnd, &e)) return false;
  }
  if (e.tag() != kTagSequence) return false;
  m_innerAlgorithm.reset(decodeElement<X509_ALGOR>(e, d2i_X509_ALGOR));
  if (!m_innerAlgorithm || !derNext(e, tbsEnd, &e) || e.tag() != kTagSequence) return false;
  m_issuer.reset(decodeElement<X509_NAME>(e, d2i_X509_NAME));
  if (!m_issuer || !derNext(e, tbsEnd, &e) || !isTime(e.tag())) return false;
  {
    OsslPtr<ASN1_TIME, ASN1_TIME_free> t(decodeElement<ASN1_TIME>(e, d2i_ASN1_TIME));
    if (!t) return false;
    m_thisUpdate = timeToUnix(t.get());
  }
  bool malformed = false;
  // After thisUpdate the optional nextUpdate, revokedCertificates and extensions are taken only in
  // that order; a malformed remainder does not stop the walk here but fails it at the end.
  bool more = nextElement(e, tbsEnd, &e, &malformed);
  if (more && isTime(e.tag())) {
    OsslPtr<ASN1_TIME, ASN1_TIME_free> t(decodeElement<ASN1_TIME>(e, d2i_ASN1_TIME));
    if (!t) return false;
    m_hasNextUpdate = true;
    m_nextUpdate = timeToUnix(t.get());
    more = nextElement(e, tbsEnd, &e, &malformed);
  }
  if (more && e.tag() == kTagSequence) {
    if (!walkEntries(e.content(), e.end())) return false;
    more = nextElement(e, tbsEnd, &e, &malformed);
  }
  if (more && e.tag() == kTagExtensions) {
    DerElement inner;
    // The [0] wrapper must hold exactly one SEQUENCE that fills it.
    if (!derFirstChild(e, &inner) || inner.tag() != kTagSequence || inner.end() != e.end()) return false;
    m_extensions.reset(decodeElement<STACK_OF(X509_EXTENSION)>(inner, d2i_X509_EXTENSIONS));
    if (!m_extensions) return false;
    more = nextElement(e, tbsEnd, &e, &malformed);
  }
  // A field out of order, such as a nextUpdate after the entries or a second extensions block,
  // leaves `more` true and fails here.
  if (more || malformed) return false;  // anything else in tbsCertList
  // Values sort by hash first and then by offset, so entries with equal hashes sit together in
  // file order, as entryFor's lower_bound needs.
  std::sort(m_index.begin(), m_index.end());
  return true;
}

bool IndexedCrl::walkEntries(const unsigned char* begin, const unsigned char* end) {
  const auto* data = reinterpret_cast<const unsigned char*>(m_der.data());
  // An entry without extensions takes some 20 bytes or more.
  m_index.reserve(static_cast<size_t>(end - begin) / 20);
  DerElement entry;
  for (const unsigned char* at = begin; at < end; at = entry.end()) {
    DerElement serial, date, field;
    if (!derElementAt(at, end, &entry) || entry.tag() != kTagSequence) return false;
    if (!derFirstChild(entry, &serial) || !minimalInteger(serial)) return false;
    if (!derNext(serial, entry.end(), &date) || !wellFormedTime(date)) return false;
    bool malformed = false;
    if (nextElement(date, entry.end(), &field, &malformed)) {
      // crlEntryExtensions is the only optional field after revocationDate, so it must close the
      // entry.
      if (field.tag() != kTagSequence || field.end() != entry.end()) return false;
      DerElement extension;
      for (const unsigned char* x = field.content(); x < field.end(); x = extension.end()) {
        DerElement oid, next;
        if (!derElementAt(x, field.end(), &extension) || extension.tag() != kTagSequence) return false;
        if (!derFirstChild(extension, &oid) || !wellFormedOid(oid)) return false;
        if (!derNext(oid, extension.end(), &next)) return false;
        bool critical = false;
        if (next.tag() == kTagBoolean) {
          if (next.contentLen != 1) return false;
          critical = next.content()[0] != 0;
          if (!derNext(next, extension.end(), &next)) return false;
        }
        if (next.tag() != kTagOctetString || next.end() != extension.end()) return false;
        // A certificateIssuer extension, or a critical extension other than reason code and
        // invalidity date, marks the entries of the whole CRL unusable, but the CRL still parses
        // and is indexed.
        if (sameOid(oid, kCertificateIssuer)) {
          m_entriesUsable = false;
        } else if (critical && !sameOid(oid, kReasonCode) && !sameOid(oid, kInvalidityDate)) {
          m_entriesUsable = false;
        }
      }
    }
    if (malformed) return false;
    const uint64_t offset = static_cast<uint64_t>(entry.start - data);
    // The serial's hash goes in the high 32 bits and the entry's offset in the DER in the low 32,
    // which fromDer's size bound keeps in range.
    m_index.push_back((uint64_t{serialHash(serial.content(), serial.contentLen)} << 32) | offset);
  }
  return true;
}

X509RevokedPtr IndexedCrl::entryFor(const ASN1_INTEGER* serial, bool* removeFromCrl) const {
  if (removeFromCrl) *removeFromCrl = false;
  if (!serial) return nullptr;
  unsigned char* encoded = nullptr;
  // The serial is encoded again so its content octets compare byte for byte with the indexed ones,
  // which minimalInteger held to their shortest form.
  const int len = i2d_ASN1_INTEGER(serial, &encoded);
  OpensslBytes owner(encoded);
  DerElement wanted;
  if (len <= 0 || !derElementAt(encoded, encoded + len, &wanted)) return nullptr;
  const uint64_t hash = serialHash(wanted.content(), wanted.contentLen);
  const auto* data = reinterpret_cast<const unsigned char*>(m_der.data());
  const unsigned char* end = data + m_der.size();
  // `hash << 32` is the smallest value with this hash, so the loop starts at the first candidate
  // and stops once the high bits differ.
  for (auto it = std::lower_bound(m_index.begin(), m_index.end(), hash << 32);
       it != m_index.end() && (*it >> 32) == hash; ++it) {
    DerElement entry, listed;
    // An entry that cannot be read again is skipped; one whose serial bytes differ shares only the
    // hash.
    if (!derElementAt(data + (*it & 0xFFFFFFFFu), end, &entry) || !derFirstChild(entry, &listed)) continue;
    if (listed.contentLen != wanted.contentLen ||
        std::memcmp(listed.content(), wanted.content(), wanted.contentLen) != 0)
      continue;
    const unsigned char* p = entry.start;
    X509RevokedPtr decoded(d2i_X509_REVOKED(nullptr, &p, static_cast<long>(entry.totalLen())));
    // A matching entry that OpenSSL cannot decode ends the search with null; later entries with
    // the same serial are not tried.
    if (!decoded) return nullptr;
    if (removeFromCrl) {
      int found = 0;
      // A missing or undecodable reason code leaves *removeFromCrl false.
      OsslPtr<ASN1_ENUMERATED, ASN1_ENUMERATED_free> reason(static_cast<ASN1_ENUMERATED*>(
          X509_REVOKED_get_ext_d2i(decoded.get(), NID_crl_reason, &found, nullptr)));
      *removeFromCrl = reason && ASN1_ENUMERATED_get(reason.get()) == kReasonRemoveFromCrl;
    }
    ERR_clear_error();
    return decoded;
  }
  return nullptr;
}

bool IndexedCrl::verifiesWith(EVP_PKEY* key, const std::string& keyInfo) const {
  if (!key || keyInfo.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(m_memoMutex);
    for (const auto& [known, verifies] : m_verified)
      if (known == keyInfo) return verifies;
  }
  // The signature check runs without the lock, so readers of other keys are not held up while it
  // runs.
  const bool verifies = checkSignature(key);
  std::lock_guard<std::mutex> lock(m_memoMutex);
  // A CRL is asked about with its issuer's key, rarely more than one or two.
  if (m_verified.size() >= 16) m_verified.clear();
  m_verified.emplace_back(keyInfo, verifies);
  return verifies;
}

bool IndexedCrl::checkSignature(EVP_PKEY* key) const {
  ++g_verifications;
  const auto* data = reinterpret_cast<const unsigned char*>(m_der.data());
  // The algorithm inside the signed bytes must be the one the signature names.
  if (X509_ALGOR_cmp(m_innerAlgorithm.get(), m_algorithm.get()) != 0) return false;
  // tbsCertList as it stands, handed to OpenSSL's verification as an ANY whose encoding is
  // those bytes: nothing is decoded or encoded again.
  Asn1TypePtr any(ASN1_TYPE_new());
  Asn1StringPtr bytes(ASN1_STRING_type_new(V_ASN1_SEQUENCE));
  if (!any || !bytes) return false;
  // set0 lends the DER's own bytes to the string without copying them; the cast is only because
  // ASN1_STRING holds non-const data.
  ASN1_STRING_set0(bytes.get(), const_cast<unsigned char*>(data + m_tbsOffset),
                   static_cast<int>(m_tbsLength));
  ASN1_TYPE_set(any.get(), V_ASN1_SEQUENCE, bytes.release());
  const int verified =
      ASN1_item_verify(ASN1_ITEM_rptr(ASN1_ANY), m_algorithm.get(), m_signature.get(), any.get(), key);
  // The bytes belong to the DER: taken back before the ANY is freed (ASN1_STRING_set0 would
  // free them).
  any->value.sequence->data = nullptr;
  any->value.sequence->length = 0;
  ERR_clear_error();
  return verified == 1;
}

size_t IndexedCrl::verificationsMade() { return g_verifications; }

const std::optional<Sha256Digest>& IndexedCrl::digest() const {
  // Worked out on the first call, once even when threads ask at the same time; m_der does not
  // change after walk, so the digest stays right.
  std::call_once(m_digestOnce, [this] {
    m_digest = sha256(reinterpret_cast<const unsigned char*>(m_der.data()), m_der.size());
  });
  return m_digest;
}

std::vector<IndexedCrlPtr> IndexedCrl::allFromFile(std::string& bytes) {
  // DER is walked in place by swapping the caller's bytes into the CRL, saving a copy; PEM or
  // input of 4 GiB or more goes the copying way through allFromBytes.
  if (bytes.empty() || static_cast<unsigned char>(bytes[0]) != kTagSequence ||
      bytes.size() >= (uint64_t{1} << 32))
    return allFromBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::vector<IndexedCrlPtr> out;
  std::shared_ptr<IndexedCrl> crl(new IndexedCrl());
  crl->m_der.swap(bytes);
  const bool ok = crl->walk();
  ERR_clear_error();
  if (ok) {
    out.push_back(std::move(crl));
  } else {
    // On failure the bytes are swapped back, so the caller's string holds them as before; on
    // success it no longer holds them.
    crl->m_der.swap(bytes);
  }
  return out;
}

std::vector<IndexedCrlPtr> IndexedCrl::allFromBytes(const unsigned char* data, size_t len) {
  std::vector<IndexedCrlPtr> out;
  // Bytes that begin with a SEQUENCE are taken as one DER CRL; anything else is scanned for PEM
  // blocks, and X509 CRL blocks that fail to walk are skipped without notice.
  if (!data || len == 0 || len > static_cast<size_t>(INT_MAX)) return out;
  if (data[0] == kTagSequence) {
    if (IndexedCrlPtr crl = fromDer(std::string(reinterpret_cast<const char*>(data), len)))
      out.push_back(std::move(crl));
    return out;
  }
  forEachPemBlock(data, len, [&](const char* name, const unsigned char* block, size_t size) {
    if (std::strcmp(name, PEM_STRING_X509_CRL) == 0)
      if (IndexedCrlPtr crl = fromDer(std::string(reinterpret_cast<const char*>(block), size)))
        out.push_back(std::move(crl));
    // Returning true keeps the scan going past blocks of other types.
    return true;
  });
  return out;
}

X509NamePtr IndexedCrl::issuerFromHead(const unsigned char* head, size_t len) {
  if (!head || len == 0 || len > static_cast<size_t>(INT_MAX)) return nullptr;
  X509NamePtr name;
  if (head[0] == kTagSequence) {
    name = issuerOfDerHead(head, len);
  } else {
    const unsigned char* end = head + len;
    // For PEM only the first CRL block is looked at, from the line after its header.
    const unsigned char* mark = std::search(head, end, kPemCrl, kPemCrl + sizeof kPemCrl - 1);
    const unsigned char* text = mark == end ? end : std::find(mark, end, '\n');
    if (text != end) {
      ++text;
      // Three bytes per four characters plus three spare: 400 characters of text give a buffer of
      // 303 bytes.
      std::string decoded(static_cast<size_t>(end - text) / 4 * 3 + 3, '\0');
      OsslPtr<EVP_ENCODE_CTX, EVP_ENCODE_CTX_free> ctx(EVP_ENCODE_CTX_new());
      int outLen = 0;
      if (ctx) {
        EVP_DecodeInit(ctx.get());
        // Whole lines only: the last one may be cut.
        const unsigned char* lastLine = end;
        while (lastLine > text && lastLine[-1] != '\n') --lastLine;
        if (EVP_DecodeUpdate(ctx.get(), reinterpret_cast<unsigned char*>(decoded.data()), &outLen, text,
                             static_cast<int>(lastLine - text)) >= 0 &&
            outLen > 0)
          name = issuerOfDerHead(reinterpret_cast<const unsigned char*>(decoded.data()),
                                 static_cast<size_t>(outLen));
      }
    }
  }
  ERR_clear_error();
  return name;
}

IndexedCrl::FileHead IndexedCrl::headOfFile(const std::string& path, struct stat* status) {
  FileHead out;
  struct stat st {};
  const UniqueFd fd = openRegularFile(path, &st);
  if (!fd.valid()) return out;
  if (status) *status = st;
  std::string head(kCrlHeadBytes, '\0');
  // At most kCrlHeadBytes are read from offset 0; *status is already set even when the file turns
  // out empty.
  head.resize(preadUpTo(fd.get(), head.data(), head.size(), 0));
  if (head.empty()) return out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
  out.issuer = issuerFromHead(bytes, head.size());
  const size_t firstBlock = head.find("-----BEGIN ");
  // Only the first PEM block counts, so a file whose first block is a certificate does not begin
  // as a CRL even when a CRL block follows.
  out.beginsAsCrl = bytes[0] == kTagSequence || (firstBlock != std::string::npos &&
                                                 head.compare(firstBlock, 20, "-----BEGIN X509 CRL-") == 0);
  return out;
}

}  // namespace vesk
