/*
 * Maps digest-algorithm OIDs to the numeric ids used by the rest of the library, either from
 * dotted text or from the DER of a timestamp's TSTInfo. imprintDigestId walks the DER to the
 * imprint's algorithm OID, dottedOid turns its content octets into text, and digestIdOfOid looks
 * that text up in kDigestOids.
 */
#include "sigdata/DigestOids.h"

#include <vesk/pkcs7.h>

#include "foundation/AsciiCase.h"

#include <cstdint>
#include <string>

namespace veskapi::core {

namespace {

struct DigestOid {
  const char* oid;
  int id;
};
// Each OID appears once, so the order of the entries does not change any lookup.
const DigestOid kDigestOids[] = {
    {"1.3.14.3.2.26", 1},          {"1.2.840.113549.2.5", 3},     {"1.3.36.3.2.1", 2},
    {"2.16.840.1.101.3.4.2.1", 4}, {"2.16.840.1.101.3.4.2.2", 5}, {"2.16.840.1.101.3.4.2.3", 6},
};

// The dotted text of an OID's content octets; empty for octets that are no OID (a truncated or
// padded sub-identifier, an arc beyond 64 bits).
std::string dottedOid(const unsigned char* content, uint32_t length) {
  std::string text;
  uint64_t value = 0;
  bool first = true;
  for (uint32_t i = 0; i < length; ++i) {
    // A sub-identifier may not start with the byte 0x80, which would only pad it.
    if (value == 0 && content[i] == 0x80) return {};
    if (value > (UINT64_MAX >> 7)) return {};
    value = (value << 7) | (content[i] & 0x7F);
    if (content[i] & 0x80) continue;
    if (first) {
      // The first sub-identifier holds two arcs: 42 gives top 1 and "1.2", and 85 gives top 2 and
      // "2.5".
      const uint64_t top = value < 40 ? 0 : value < 80 ? 1 : 2;
      text = std::to_string(top) + '.' + std::to_string(value - top * 40);
      first = false;
    } else {
      text += '.' + std::to_string(value);
    }
    value = 0;
  }
  // A last byte with its high bit set leaves a sub-identifier unfinished, so the whole OID is
  // rejected.
  return length > 0 && (content[length - 1] & 0x80) == 0 ? text : std::string();
}

}  // namespace

int digestIdOfOid(const wxString& oid) {
  for (const DigestOid& known : kDigestOids)
    if (veskapi::detail::sameIgnoringAsciiCase(oid, wxString::FromAscii(known.oid))) return known.id;
  return 0;
}

int imprintDigestId(const unsigned char* tstInfo, unsigned int size) {
  if (!tstInfo || size == 0) return 0;
  // TSTInfo ::= SEQUENCE { version, policy, messageImprint SEQUENCE { hashAlgorithm
  // AlgorithmIdentifier, hashedMessage }, ... }
  CASN1 reader(tstInfo, size);
  DBs info, version, policy, imprint, algorithm, oid;
  // 16 and 6 are the universal SEQUENCE and OBJECT IDENTIFIER tags; any step that fails or finds
  // another tag gives 0.
  if (!reader.GetFirstItem(&info) || reader.getType(&info) != 16) return 0;
  if (!reader.GetNextSubItem(&info, &version) || !reader.GetNextItem(&version, &policy) ||
      !reader.GetNextItem(&policy, &imprint) || reader.getType(&imprint) != 16)
    return 0;
  if (!reader.GetNextSubItem(&imprint, &algorithm) || reader.getType(&algorithm) != 16) return 0;
  if (!reader.GetNextSubItem(&algorithm, &oid) || reader.getType(&oid) != 6) return 0;
  const unsigned char* content = nullptr;
  uint32_t length = 0;
  if (!reader.getContent(&oid, &content, &length)) return 0;
  const std::string dotted = dottedOid(content, length);
  return dotted.empty() ? 0 : digestIdOfOid(wxString::FromAscii(dotted.c_str()));
}

}  // namespace veskapi::core
