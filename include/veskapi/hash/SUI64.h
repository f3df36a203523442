#ifndef VESKAPI_HASH_SUI64_H
#define VESKAPI_HASH_SUI64_H

#include <cstdint>

namespace veskapi::hash {

// Unsigned 64-bit value held as two 32-bit halves, high half first; filled as a pair, e.g.
// SUI64{0x428A2F98, 0xD728AE22}. Every operator means what it means on an unsigned 64-bit integer:
// addition wraps modulo 2^64, shifts are logical and a count of 64 or more gives 0.
struct SUI64 {
  std::uint32_t m_uiHigh;
  std::uint32_t m_uiLow;

  SUI64& operator+=(const SUI64& o) { return assign(value() + o.value()); }
  SUI64& operator|=(const SUI64& o) { return assign(value() | o.value()); }
  SUI64& operator&=(const SUI64& o) { return assign(value() & o.value()); }
  SUI64& operator^=(const SUI64& o) { return assign(value() ^ o.value()); }
  SUI64& operator<<=(unsigned n) { return assign(n < 64 ? value() << n : 0); }
  SUI64& operator>>=(unsigned n) { return assign(n < 64 ? value() >> n : 0); }

 private:
  std::uint64_t value() const { return (static_cast<std::uint64_t>(m_uiHigh) << 32) | m_uiLow; }
  SUI64& assign(std::uint64_t v) {
    m_uiHigh = static_cast<std::uint32_t>(v >> 32);
    m_uiLow = static_cast<std::uint32_t>(v);
    return *this;
  }
};

inline SUI64 operator+(SUI64 a, const SUI64& b) { return a += b; }
inline SUI64 operator|(SUI64 a, const SUI64& b) { return a |= b; }
inline SUI64 operator&(SUI64 a, const SUI64& b) { return a &= b; }
inline SUI64 operator^(SUI64 a, const SUI64& b) { return a ^= b; }
inline SUI64 operator<<(SUI64 a, unsigned n) { return a <<= n; }
inline SUI64 operator>>(SUI64 a, unsigned n) { return a >>= n; }

}  // namespace veskapi::hash

#endif
