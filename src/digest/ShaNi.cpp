// SHA-1 and SHA-256 on the x86 SHA extensions. Only these functions are compiled for the
// extensions (through target attributes), so the rest of the library stays baseline x86-64 and
// they are called only after cpuid has shown the extensions.

#include "digest/ShaKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#define VESKAPI_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace veskapi::hash::detail {

namespace {

// cpuid is slow (in a virtual machine it leaves the guest), so each answer is asked once.
bool detectShaExtensions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & bit_SSSE3) != 0;
  const bool sse41 = (ecx & bit_SSE4_1) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const bool sha = (ebx & bit_SHA) != 0;
  return ssse3 && sse41 && sha;
}

bool detectBmi2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx & bit_BMI2) != 0;
}

}  // namespace

bool shaExtensionsSupported() {
  static const bool supported = detectShaExtensions();
  return supported;
}

bool bmi2Supported() {
  static const bool supported = detectBmi2();
  return supported;
}

// Four rounds of SHA-1 for quad q (0 to 19). m[] is the ring of four message vectors; e0 takes
// the E value of this quad, e1 receives the next one. The message expansion for later quads runs
// interleaved with the rounds, as the instructions' latencies suggest.
#define SHA1_QUAD(q, e0, e1)                                                                        \
  do {                                                                                              \
    if ((q) == 0) {                                                                                 \
      e0 = _mm_add_epi32(e0, m[0]);                                                                 \
    } else {                                                                                        \
      e0 = _mm_sha1nexte_epu32(e0, m[(q) % 4]);                                                     \
    }                                                                                               \
    e1 = abcd;                                                                                      \
    if ((q) >= 3 && (q) <= 18) m[((q) + 1) % 4] = _mm_sha1msg2_epu32(m[((q) + 1) % 4], m[(q) % 4]); \
    abcd = _mm_sha1rnds4_epu32(abcd, e0, (q) / 5);                                                  \
    if ((q) >= 1 && (q) <= 16) m[((q) + 3) % 4] = _mm_sha1msg1_epu32(m[((q) + 3) % 4], m[(q) % 4]); \
    if ((q) >= 2 && (q) <= 17) m[((q) + 2) % 4] = _mm_xor_si128(m[((q) + 2) % 4], m[(q) % 4]);      \
  } while (0)

VESKAPI_SHA_TARGET void sha1ShaNi(std::uint32_t* state, const unsigned char* p, std::size_t count) {
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  __m128i e1 = _mm_setzero_si128();
  __m128i m[4];
  for (; count != 0; --count, p += 64) {
    const __m128i abcdSaved = abcd;
    const __m128i eSaved = e0;
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteSwap);
    SHA1_QUAD(0, e0, e1);
    SHA1_QUAD(1, e1, e0);
    SHA1_QUAD(2, e0, e1);
    SHA1_QUAD(3, e1, e0);
    SHA1_QUAD(4, e0, e1);
    SHA1_QUAD(5, e1, e0);
    SHA1_QUAD(6, e0, e1);
    SHA1_QUAD(7, e1, e0);
    SHA1_QUAD(8, e0, e1);
    SHA1_QUAD(9, e1, e0);
    SHA1_QUAD(10, e0, e1);
    SHA1_QUAD(11, e1, e0);
    SHA1_QUAD(12, e0, e1);
    SHA1_QUAD(13, e1, e0);
    SHA1_QUAD(14, e0, e1);
    SHA1_QUAD(15, e1, e0);
    SHA1_QUAD(16, e0, e1);
    SHA1_QUAD(17, e1, e0);
    SHA1_QUAD(18, e0, e1);
    SHA1_QUAD(19, e1, e0);
    e0 = _mm_sha1nexte_epu32(e0, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef SHA1_QUAD

// Four rounds of SHA-256 for quad q (0 to 15), with the message expansion for later quads.
#define SHA256_QUAD(q)                                                                                \
  do {                                                                                                \
    __m128i wk =                                                                                      \
        _mm_add_epi32(m[(q) % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(kK256 + 4 * (q)))); \
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);                                                     \
    if ((q) >= 3 && (q) <= 14) {                                                                      \
      const __m128i t = _mm_alignr_epi8(m[(q) % 4], m[((q) + 3) % 4], 4);                             \
      m[((q) + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(m[((q) + 1) % 4], t), m[(q) % 4]);        \
    }                                                                                                 \
    wk = _mm_shuffle_epi32(wk, 0x0e);                                                                 \
    abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);                                                     \
    if ((q) >= 1 && (q) <= 12) m[((q) + 3) % 4] = _mm_sha256msg1_epu32(m[((q) + 3) % 4], m[(q) % 4]); \
  } while (0)

VESKAPI_SHA_TARGET void sha256ShaNi(std::uint32_t* state, const unsigned char* p, std::size_t count) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // The instructions keep the state as the pairs (A, B, E, F) and (C, D, G, H).
  __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xb1);
  __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1b);
  __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xf0);
  __m128i m[4];
  for (; count != 0; --count, p += 64) {
    const __m128i abefSaved = abef;
    const __m128i cdghSaved = cdgh;
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteSwap);
    SHA256_QUAD(0);
    SHA256_QUAD(1);
    SHA256_QUAD(2);
    SHA256_QUAD(3);
    SHA256_QUAD(4);
    SHA256_QUAD(5);
    SHA256_QUAD(6);
    SHA256_QUAD(7);
    SHA256_QUAD(8);
    SHA256_QUAD(9);
    SHA256_QUAD(10);
    SHA256_QUAD(11);
    SHA256_QUAD(12);
    SHA256_QUAD(13);
    SHA256_QUAD(14);
    SHA256_QUAD(15);
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#undef SHA256_QUAD

}  // namespace veskapi::hash::detail

#else

namespace veskapi::hash::detail {
bool shaExtensionsSupported() { return false; }
bool bmi2Supported() { return false; }
void sha1ShaNi(std::uint32_t* state, const unsigned char* p, std::size_t count) {
  sha1Portable(state, p, count);
}
void sha256ShaNi(std::uint32_t* state, const unsigned char* p, std::size_t count) {
  sha256Portable(state, p, count);
}
}  // namespace veskapi::hash::detail

#endif
