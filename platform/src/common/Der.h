#ifndef VESK_COMMON_DER_H
#define VESK_COMMON_DER_H

// The bounded DER steps behind the ASN.1 reader of vesk/pkcs7.h: one-octet tags, definite lengths
// of up to four length octets. Every step is checked against a limit, so a length can never lead a
// caller past the bytes it was given.

#include <cstddef>
#include <cstdint>

namespace vesk {

struct DerElement {
  const unsigned char* start = nullptr;  // the identifier octet
  uint32_t headerLen = 0;                // identifier and length octets
  uint32_t contentLen = 0;
  const unsigned char* content() const { return start + headerLen; }
  const unsigned char* end() const { return start + headerLen + contentLen; }
  uint32_t totalLen() const { return headerLen + contentLen; }
  int tag() const { return start[0]; }
  bool constructed() const { return (start[0] & 0x20) != 0; }
};

// The element that begins at `at`, which must lie wholly before `limit`. False for a multi-octet
// tag, an indefinite length, more than four length octets, or an element that runs past `limit`.
inline bool derElementAt(const unsigned char* at, const unsigned char* limit, DerElement* element) {
  if (!at || !limit || at >= limit) return false;
  const size_t avail = static_cast<size_t>(limit - at);
  if (avail < 2 || (at[0] & 0x1F) == 0x1F) return false;
  uint32_t headerLen = 2;
  uint64_t contentLen = at[1];
  if (at[1] & 0x80) {
    const unsigned octets = at[1] & 0x7F;
    if (octets == 0 || octets > 4 || avail < 2u + octets) return false;
    contentLen = 0;
    for (unsigned i = 0; i < octets; ++i) contentLen = (contentLen << 8) | at[2 + i];
    headerLen += octets;
  }
  if (contentLen > avail - headerLen) return false;
  element->start = at;
  element->headerLen = headerLen;
  element->contentLen = static_cast<uint32_t>(contentLen);
  return true;
}

// The first element inside a constructed, non-empty element.
inline bool derFirstChild(const DerElement& parent, DerElement* child) {
  if (!parent.constructed() || parent.contentLen == 0) return false;
  return derElementAt(parent.content(), parent.end(), child);
}

// The element after `element` inside a parent that ends at `parentEnd`.
inline bool derNext(const DerElement& element, const unsigned char* parentEnd, DerElement* next) {
  if (element.end() >= parentEnd) return false;
  return derElementAt(element.end(), parentEnd, next);
}

}  // namespace vesk

#endif
