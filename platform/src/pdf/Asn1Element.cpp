#include "pdf/Asn1Element.h"

namespace vesk::pdf {
namespace {

// Indefinite lengths nest; deeper nesting than this is not met in signatures and is refused
// rather than followed down the stack.
constexpr int kMaxDepth = 64;

std::optional<size_t> elementAt(const unsigned char* p, size_t size, int depth) {
  // Tag 0 is reserved for the end-of-contents marker, never an element of its own.
  if (depth > kMaxDepth || size < 2 || p[0] == 0) return std::nullopt;
  size_t pos = 0;
  const bool constructed = (p[pos] & 0x20) != 0;
  if ((p[pos++] & 0x1F) == 0x1F) {  // high tag number: base-128 digits, the last without bit 8
    size_t digits = 0;
    while (pos < size && (p[pos] & 0x80)) {
      if (++digits > 4) return std::nullopt;
      ++pos;
    }
    if (pos >= size) return std::nullopt;
    ++pos;
  }
  if (pos >= size) return std::nullopt;
  const unsigned char first = p[pos++];
  if (first == 0x80) {  // indefinite: elements up to the end-of-contents octets 00 00
    if (!constructed) return std::nullopt;
    while (true) {
      if (size - pos < 2) return std::nullopt;
      if (p[pos] == 0 && p[pos + 1] == 0) return pos + 2;
      const auto inner = elementAt(p + pos, size - pos, depth + 1);
      if (!inner) return std::nullopt;
      pos += *inner;
    }
  }
  size_t length = 0;
  if (first < 0x80) {
    length = first;
  } else {
    const size_t octets = first & 0x7F;
    if (octets > sizeof(size_t) - 1 || octets > size - pos) return std::nullopt;
    for (size_t i = 0; i < octets; ++i) length = (length << 8) | p[pos++];
  }
  if (length > size - pos) return std::nullopt;
  return pos + length;
}

}  // namespace

std::optional<size_t> firstElementLength(const unsigned char* bytes, size_t size) {
  if (!bytes) return std::nullopt;
  return elementAt(bytes, size, 0);
}

}  // namespace vesk::pdf
