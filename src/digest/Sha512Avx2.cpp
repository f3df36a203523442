// SHA-384 and SHA-512 on processors without SHA-512 instructions but with AVX2. The rounds stay
// scalar (rorx, andn); what the portable code spends besides them, the message schedule, is
// computed for up to four blocks at once in vector registers, one block per 64-bit lane, and
// handed to the rounds as W[t] + K[t] in a small table. The schedule of a group of blocks is
// computed alongside the rounds of its first block, sixteen words ahead of them: the vector
// instructions run on other execution units than the scalar ones, so they cost little more than
// decoding them, and the rounds of the group's other blocks find their words ready.
//
// The body is written once with the compilers' generic vector types and compiled twice, as the
// portable code is: for AVX2, and for AVX-512VL, whose rotations (vprorq) and three-way
// exclusive or (vpternlogq) the compiler picks for the same source, halving the schedule's
// instructions.

#include "digest/BlockFeed.h"
#include "digest/Sha2Rounds.h"
#include "digest/ShaKernels.h"

#if defined(__x86_64__)

#include <cpuid.h>

// Vector arguments of the always-inlined helpers below are never passed in registers across a
// call (every helper ends up inside a function compiled for AVX), so the compilers' warning that
// such a call would change the ABI does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace veskapi::hash::detail {

namespace {

// One 64-bit word of four blocks.
using Word4 = std::uint64_t __attribute__((vector_size(32)));
using Bytes32 = unsigned char __attribute__((vector_size(32)));

constexpr std::size_t kLanes = 4;
constexpr std::size_t kBlock = 128;

// W[t] + K[t] of a group of blocks: word t of the block in lane l at [t * kLanes + l].
struct alignas(32) Schedule {
  std::uint64_t wk[80 * kLanes];
};

#define VESKAPI_INLINE static inline __attribute__((always_inline))

template <int N>
VESKAPI_INLINE Word4 rotr(const Word4& x) {
  return (x >> N) | (x << (64 - N));
}
VESKAPI_INLINE Word4 sigma0(const Word4& x) { return rotr<1>(x) ^ rotr<8>(x) ^ (x >> 7); }
VESKAPI_INLINE Word4 sigma1(const Word4& x) { return rotr<19>(x) ^ rotr<61>(x) ^ (x >> 6); }

VESKAPI_INLINE void storeWk(Schedule& s, int t, const Word4& w) {
  const Word4 wk = w + kK512[t];
  std::memcpy(s.wk + kLanes * t, &wk, sizeof wk);
}

// Words 4i..4i+3 of the block at p, as big-endian words.
VESKAPI_INLINE Word4 loadRow(const unsigned char* p) {
  Bytes32 b;
  std::memcpy(&b, p, sizeof b);
  b = __builtin_shufflevector(b, b, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 23, 22, 21, 20, 19,
                              18, 17, 16, 31, 30, 29, 28, 27, 26, 25, 24);
  Word4 w;
  std::memcpy(&w, &b, sizeof w);
  return w;
}

// The sixteen words of `count` (1 to 4) blocks at p, lane l holding block l. Lanes past `count`
// repeat the last block: their words are computed and never read, and nothing beyond the caller's
// blocks is loaded.
VESKAPI_INLINE void loadWords(const unsigned char* p, std::size_t count, Word4* w) {
  const unsigned char* lane[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) lane[l] = p + kBlock * (l < count ? l : count - 1);
  for (int i = 0; i < 4; ++i) {
    const Word4 r0 = loadRow(lane[0] + 32 * i), r1 = loadRow(lane[1] + 32 * i);
    const Word4 r2 = loadRow(lane[2] + 32 * i), r3 = loadRow(lane[3] + 32 * i);
    // Transposes the 4 x 4 words: row l holds words 4i..4i+3 of lane l.
    const Word4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6);
    const Word4 t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
    const Word4 t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6);
    const Word4 t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
    w[4 * i] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    w[4 * i + 1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    w[4 * i + 2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    w[4 * i + 3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
  }
}

// Ch as the sum of two terms that share no bit (and, andn); Maj as ((a ^ b) & (b ^ c)) ^ b,
// where b ^ c is the previous round's a ^ b.
#define S512_ROUND(a, b, c, d, e, f, g, h, wk)             \
  {                                                        \
    h += (wk) + S512_S1(e) + (((e) & (f)) + (~(e) & (g))); \
    d += h;                                                \
    const std::uint64_t ab = (a) ^ (b);                    \
    h += S512_S0(a) + ((ab & bc) ^ (b));                   \
    bc = ab;                                               \
  }
// The same round with its instructions in a fixed order, for the blocks whose words are ready in
// the table. Left to itself the compiler orders them so that the rotations (which only two of the
// four integer units of current processors execute) queue behind each other; in this order the
// round runs about a tenth faster. Sigma0 of the new a is added at the start of the next round
// (s0), which takes it off the path from one round's e to the next.
#define S512_FIXED_ROUND(a, b, c, d, e, f, g, h, wk)                                              \
  {                                                                                               \
    std::uint64_t t0, t2, t4;                                                                     \
    __asm__(                                                                                      \
        "add %[rw], %[rh]\n\t"                                                                    \
        "mov %[rf], %[t4]\n\t"                                                                    \
        "and %[re], %[t4]\n\t"                                                                    \
        "rorx $41, %[re], %[t0]\n\t"                                                              \
        "rorx $18, %[re], %[t2]\n\t"                                                              \
        "lea (%[ra],%[s0]), %[ra]\n\t"                                                            \
        "lea (%[rh],%[t4]), %[rh]\n\t"                                                            \
        "andn %[rg], %[re], %[t4]\n\t"                                                            \
        "xor %[t2], %[t0]\n\t"                                                                    \
        "rorx $14, %[re], %[s0]\n\t"                                                              \
        "lea (%[rh],%[t4]), %[rh]\n\t"                                                            \
        "xor %[s0], %[t0]\n\t"                                                                    \
        "mov %[ra], %[t2]\n\t"                                                                    \
        "rorx $39, %[ra], %[t4]\n\t"                                                              \
        "lea (%[rh],%[t0]), %[rh]\n\t"                                                            \
        "xor %[rb], %[t2]\n\t"                                                                    \
        "rorx $34, %[ra], %[s0]\n\t"                                                              \
        "rorx $28, %[ra], %[t0]\n\t"                                                              \
        "lea (%[rd],%[rh]), %[rd]\n\t"                                                            \
        "and %[t2], %[bc]\n\t"                                                                    \
        "xor %[t4], %[s0]\n\t"                                                                    \
        "xor %[rb], %[bc]\n\t"                                                                    \
        "xor %[t0], %[s0]\n\t"                                                                    \
        "lea (%[rh],%[bc]), %[rh]"                                                                \
        : [ra] "+r"(a), [rd] "+r"(d), [rh] "+r"(h), [bc] "+r"(bc), [s0] "+r"(s0), [t0] "=&r"(t0), \
          [t2] "=&r"(t2), [t4] "=&r"(t4)                                                          \
        : [rb] "r"(b), [re] "r"(e), [rf] "r"(f), [rg] "r"(g), [rw] "m"(wk));                      \
    bc = t2;                                                                                      \
  }
// Round t + i from the table, for the lane `wk` points at.
#define S512_FROM_TABLE(a, b, c, d, e, f, g, h, i) S512_ROUND(a, b, c, d, e, f, g, h, wk[kLanes * (t + (i))])
#define S512_FIXED_FROM_TABLE(a, b, c, d, e, f, g, h, i) \
  S512_FIXED_ROUND(a, b, c, d, e, f, g, h, wk[kLanes * (t + (i))])
// Round t + i from the table, followed by word t + 16 + i of the schedule, which lands in ring
// slot i. Here the compiler's own order serves better: it spreads the vector instructions among
// the scalar ones.
#define S512_AND_SCHEDULE(a, b, c, d, e, f, g, h, i)                                  \
  S512_FROM_TABLE(a, b, c, d, e, f, g, h, i);                                         \
  w[i] += sigma1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + sigma0(w[((i) + 1) & 15]); \
  storeWk(s, t + 16 + (i), w[i])

// Adds the working variables of a block into the hash words.
VESKAPI_INLINE void addWorking(std::uint64_t* state, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                               std::uint64_t d, std::uint64_t e, std::uint64_t f, std::uint64_t g,
                               std::uint64_t h) {
  const std::uint64_t v[8] = {a, b, c, d, e, f, g, h};
  for (int i = 0; i < 8; ++i) state[i] += v[i];
}

// The rounds of one block from the table, for the lane `wk` points at.
VESKAPI_INLINE void roundsFromTable(std::uint64_t* state, const std::uint64_t* wk) {
  std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5],
                g = state[6], h = state[7];
  std::uint64_t bc = b ^ c, s0 = 0;
  for (int t = 0; t < 80; t += 16) {
    SHA2_SIXTEEN(S512_FIXED_FROM_TABLE);
  }
  a += s0;
  addWorking(state, a, b, c, d, e, f, g, h);
}

// `count` (1 to 4) blocks: the first one's rounds with the group's schedule, then the others'.
VESKAPI_INLINE void compressGroup(std::uint64_t* state, const unsigned char* p, std::size_t count,
                                  Schedule& s) {
  Word4 w[16];
  loadWords(p, count, w);
  for (int t = 0; t < 16; ++t) storeWk(s, t, w[t]);
  std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5],
                g = state[6], h = state[7];
  std::uint64_t bc = b ^ c;
  const std::uint64_t* wk = s.wk;
  for (int t = 0; t < 64; t += 16) {
    SHA2_SIXTEEN(S512_AND_SCHEDULE);
  }
  {
    const int t = 64;
    std::uint64_t s0 = 0;
    SHA2_SIXTEEN(S512_FIXED_FROM_TABLE);
    a += s0;
  }
  addWorking(state, a, b, c, d, e, f, g, h);
  for (std::size_t l = 1; l < count; ++l) roundsFromTable(state, s.wk + l);
}

#undef S512_ROUND
#undef S512_FIXED_ROUND
#undef S512_FIXED_FROM_TABLE
#undef S512_FROM_TABLE
#undef S512_AND_SCHEDULE

VESKAPI_INLINE void sha512Body(std::uint64_t* state, const unsigned char* p, std::size_t count) {
  Schedule s;
  while (count != 0) {
    const std::size_t n = count < kLanes ? count : kLanes;
    compressGroup(state, p, n, s);
    p += kBlock * n;
    count -= n;
  }
}

#undef VESKAPI_INLINE

// Whether the operating system saves the register state named by `mask` in XCR0.
bool osSaves(unsigned mask) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0) return false;
  unsigned xcr0Low = 0, xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  return (xcr0Low & mask) == mask;
}

// Leaf 7's EBX, where AVX2, BMI1, BMI2 and AVX-512 are announced.
unsigned leaf7Ebx() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return 0;
  return ebx;
}

bool detectAvx2() {
  const unsigned need = bit_AVX2 | bit_BMI | bit_BMI2;
  // XCR0: SSE and AVX state.
  return (leaf7Ebx() & need) == need && osSaves(0x6);
}

bool detectAvx512() {
  const unsigned need = bit_AVX512F | bit_AVX512VL;
  // XCR0: also the mask registers and both halves of the upper ZMM state (the AVX-512VL forms
  // use registers 16 to 31).
  return detectAvx2() && (leaf7Ebx() & need) == need && osSaves(0xe6);
}

}  // namespace

bool avx2Supported() {
  static const bool supported = detectAvx2();
  return supported;
}

bool avx512Supported() {
  static const bool supported = detectAvx512();
  return supported;
}

__attribute__((target("avx2,bmi,bmi2"))) void sha512Avx2(std::uint64_t* state, const unsigned char* p,
                                                         std::size_t count) {
  sha512Body(state, p, count);
}

__attribute__((target("avx2,bmi,bmi2,avx512f,avx512vl"))) void sha512Avx512(std::uint64_t* state,
                                                                            const unsigned char* p,
                                                                            std::size_t count) {
  sha512Body(state, p, count);
}

}  // namespace veskapi::hash::detail

#else

namespace veskapi::hash::detail {
bool avx2Supported() { return false; }
bool avx512Supported() { return false; }
void sha512Avx2(std::uint64_t* state, const unsigned char* p, std::size_t count) {
  sha512Portable(state, p, count);
}
void sha512Avx512(std::uint64_t* state, const unsigned char* p, std::size_t count) {
  sha512Portable(state, p, count);
}
}  // namespace veskapi::hash::detail

#endif
