// The SHA compression functions in plain C++: SHA-1 and SHA-256 where the processor has no SHA
// extensions, SHA-384 and SHA-512 always. Each is compiled twice, for baseline x86-64 and for
// processors with BMI2, whose three-operand rotations (rorx) save a register copy per rotation;
// the code is the same, only the instructions chosen differ.

#include "digest/BlockFeed.h"
#include "digest/Sha2Rounds.h"
#include "digest/ShaKernels.h"

namespace veskapi::hash::detail {

// SHA-1: Ch, Parity, Maj, Parity. In Maj the two terms share no bit, so they may be added.
#define SHA1_BLK(i) \
  (w[(i)&15] = rotl32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// Rounds 0 to 15 load word i of the 64-byte block big-endian into ring slot i, and Ch is written
// as ((y ^ z) & x) ^ z, one operation fewer than (x & y) | (~x & z). Each round adds into e and
// rotates x by 30, and the caller renames the five variables by one place per round instead of
// moving them.
#define SHA1_R0(v, x, y, z, e, i)                                      \
  w[i] = load32be(p + 4 * (i));                                        \
  e += w[i] + 0x5a827999 + ((((y) ^ (z)) & (x)) ^ (z)) + rotl32(v, 5); \
  x = rotl32(x, 30)
// From round 16, SHA1_BLK overwrites ring slot i & 15 with the expanded word; for i = 16 it reads
// slots 13, 8, 2 and 0, so W[16] = rotl(W[13] ^ W[8] ^ W[2] ^ W[0], 1).
#define SHA1_R1(v, x, y, z, e, i)                                             \
  e += SHA1_BLK(i) + 0x5a827999 + ((((y) ^ (z)) & (x)) ^ (z)) + rotl32(v, 5); \
  x = rotl32(x, 30)
// Rounds 20 to 39 use the three-way exclusive or with the second constant.
#define SHA1_R2(v, x, y, z, e, i)                                   \
  e += SHA1_BLK(i) + 0x6ed9eba1 + ((x) ^ (y) ^ (z)) + rotl32(v, 5); \
  x = rotl32(x, 30)
// Rounds 40 to 59: x & y and z & (x ^ y) never share a set bit, so their sum equals Maj.
#define SHA1_R3(v, x, y, z, e, i)                                                     \
  e += SHA1_BLK(i) + 0x8f1bbcdc + (((x) & (y)) + ((z) & ((x) ^ (y)))) + rotl32(v, 5); \
  x = rotl32(x, 30)
// Rounds 60 to 79 repeat the parity function with the fourth constant.
#define SHA1_R4(v, x, y, z, e, i)                                   \
  e += SHA1_BLK(i) + 0xca62c1d6 + ((x) ^ (y) ^ (z)) + rotl32(v, 5); \
  x = rotl32(x, 30)

// Forced inlining puts a full copy of each body into every wrapper below, so the BMI2-targeted
// wrappers get their own instruction selection rather than a call into baseline code.
#define VESKAPI_INLINE_BODY static inline __attribute__((always_inline))

// Compresses `count` 64-byte blocks into the five words at h; with count 0 nothing is read and h
// is unchanged.
VESKAPI_INLINE_BODY void sha1Body(std::uint32_t* h, const unsigned char* p, std::size_t count) {
  std::uint32_t w[16];
  for (; count != 0; --count, p += 64) {
    // The variables are reloaded from h for each block; eighty rounds is a multiple of five, so
    // after the last round the names stand where they started and are added back in place.
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    SHA1_R0(a, b, c, d, e, 0);
    SHA1_R0(e, a, b, c, d, 1);
    SHA1_R0(d, e, a, b, c, 2);
    SHA1_R0(c, d, e, a, b, 3);
    SHA1_R0(b, c, d, e, a, 4);
    SHA1_R0(a, b, c, d, e, 5);
    SHA1_R0(e, a, b, c, d, 6);
    SHA1_R0(d, e, a, b, c, 7);
    SHA1_R0(c, d, e, a, b, 8);
    SHA1_R0(b, c, d, e, a, 9);
    SHA1_R0(a, b, c, d, e, 10);
    SHA1_R0(e, a, b, c, d, 11);
    SHA1_R0(d, e, a, b, c, 12);
    SHA1_R0(c, d, e, a, b, 13);
    SHA1_R0(b, c, d, e, a, 14);
    SHA1_R0(a, b, c, d, e, 15);
    // From here on, every round rewrites the ring slot it reads, so the sixteen loaded words
    // survive only until their slot comes round again.
    SHA1_R1(e, a, b, c, d, 16);
    SHA1_R1(d, e, a, b, c, 17);
    SHA1_R1(c, d, e, a, b, 18);
    SHA1_R1(b, c, d, e, a, 19);
    SHA1_R2(a, b, c, d, e, 20);
    SHA1_R2(e, a, b, c, d, 21);
    SHA1_R2(d, e, a, b, c, 22);
    SHA1_R2(c, d, e, a, b, 23);
    SHA1_R2(b, c, d, e, a, 24);
    SHA1_R2(a, b, c, d, e, 25);
    SHA1_R2(e, a, b, c, d, 26);
    SHA1_R2(d, e, a, b, c, 27);
    SHA1_R2(c, d, e, a, b, 28);
    SHA1_R2(b, c, d, e, a, 29);
    SHA1_R2(a, b, c, d, e, 30);
    SHA1_R2(e, a, b, c, d, 31);
    SHA1_R2(d, e, a, b, c, 32);
    SHA1_R2(c, d, e, a, b, 33);
    SHA1_R2(b, c, d, e, a, 34);
    SHA1_R2(a, b, c, d, e, 35);
    SHA1_R2(e, a, b, c, d, 36);
    SHA1_R2(d, e, a, b, c, 37);
    SHA1_R2(c, d, e, a, b, 38);
    SHA1_R2(b, c, d, e, a, 39);
    SHA1_R3(a, b, c, d, e, 40);
    SHA1_R3(e, a, b, c, d, 41);
    SHA1_R3(d, e, a, b, c, 42);
    SHA1_R3(c, d, e, a, b, 43);
    SHA1_R3(b, c, d, e, a, 44);
    SHA1_R3(a, b, c, d, e, 45);
    SHA1_R3(e, a, b, c, d, 46);
    SHA1_R3(d, e, a, b, c, 47);
    SHA1_R3(c, d, e, a, b, 48);
    SHA1_R3(b, c, d, e, a, 49);
    SHA1_R3(a, b, c, d, e, 50);
    SHA1_R3(e, a, b, c, d, 51);
    SHA1_R3(d, e, a, b, c, 52);
    SHA1_R3(c, d, e, a, b, 53);
    SHA1_R3(b, c, d, e, a, 54);
    SHA1_R3(a, b, c, d, e, 55);
    SHA1_R3(e, a, b, c, d, 56);
    SHA1_R3(d, e, a, b, c, 57);
    SHA1_R3(c, d, e, a, b, 58);
    SHA1_R3(b, c, d, e, a, 59);
    SHA1_R4(a, b, c, d, e, 60);
    SHA1_R4(e, a, b, c, d, 61);
    SHA1_R4(d, e, a, b, c, 62);
    SHA1_R4(c, d, e, a, b, 63);
    SHA1_R4(b, c, d, e, a, 64);
    SHA1_R4(a, b, c, d, e, 65);
    SHA1_R4(e, a, b, c, d, 66);
    SHA1_R4(d, e, a, b, c, 67);
    SHA1_R4(c, d, e, a, b, 68);
    SHA1_R4(b, c, d, e, a, 69);
    SHA1_R4(a, b, c, d, e, 70);
    SHA1_R4(e, a, b, c, d, 71);
    SHA1_R4(d, e, a, b, c, 72);
    SHA1_R4(c, d, e, a, b, 73);
    SHA1_R4(b, c, d, e, a, 74);
    SHA1_R4(a, b, c, d, e, 75);
    SHA1_R4(e, a, b, c, d, 76);
    SHA1_R4(d, e, a, b, c, 77);
    SHA1_R4(c, d, e, a, b, 78);
    SHA1_R4(b, c, d, e, a, 79);
    // The block's result is added into the chaining value; the next block starts from the sums.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
}

#undef SHA1_BLK
#undef SHA1_R0
#undef SHA1_R1
#undef SHA1_R2
#undef SHA1_R3
#undef SHA1_R4

// SHA-256 and SHA-512 share their round structure; the block is processed in groups of sixteen
// rounds, in which the message words sit at fixed places of a sixteen-word ring.
#define SHA2_ROUND(a, b, c, d, e, f, g, h, k, wk, S0, S1)                 \
  {                                                                       \
    const auto t1 = h + S1(e) + ((((f) ^ (g)) & (e)) ^ (g)) + (k) + (wk); \
    d += t1;                                                              \
    h = t1 + S0(a) + (((a) & (b)) + ((c) & ((a) ^ (b))));                 \
  }

// Upper-case S0 and S1 act on the working variables; lower-case s0 and s1 act on the message
// schedule.
#define S256_S0(x) (rotr32(x, 2) ^ rotr32(x, 13) ^ rotr32(x, 22))
#define S256_S1(x) (rotr32(x, 6) ^ rotr32(x, 11) ^ rotr32(x, 25))
#define S256_s0(x) (rotr32(x, 7) ^ rotr32(x, 18) ^ ((x) >> 3))
#define S256_s1(x) (rotr32(x, 17) ^ rotr32(x, 19) ^ ((x) >> 10))
#define S256_LOAD(a, b, c, d, e, f, g, h, i) \
  w[i] = load32be(p + 4 * (i));              \
  SHA2_ROUND(a, b, c, d, e, f, g, h, k[i], w[i], S256_S0, S256_S1)
// Slot i still holds W[t-16]. Adding s1(W[t-2]) + W[t-7] + s0(W[t-15]) gives W[t]. For the first
// word of the second group, slots 14, 9 and 1 hold W14, W9 and W1, so slot 0 becomes W16.
#define S256_NEXT(a, b, c, d, e, f, g, h, i)                                            \
  w[i] += S256_s1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + S256_s0(w[((i) + 1) & 15]); \
  SHA2_ROUND(a, b, c, d, e, f, g, h, k[i], w[i], S256_S0, S256_S1)

// Compresses `count` 64-byte blocks into the eight words at state in four groups of sixteen
// rounds.
VESKAPI_INLINE_BODY void sha256Body(std::uint32_t* state, const unsigned char* p, std::size_t count) {
  std::uint32_t w[16];
  for (; count != 0; --count, p += 64) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5],
                  g = state[6], h = state[7];
    // k advances by sixteen per group, so k[i] inside group j is K[16j + i] and the loop reaches
    // all 64 constants.
    const std::uint32_t* k = kK256;
    SHA2_SIXTEEN(S256_LOAD);
    for (int j = 1; j < 4; ++j) {
      k += 16;
      SHA2_SIXTEEN(S256_NEXT);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

// SHA-512's schedule functions; the upper-case ones come from Sha2Rounds.h.
#define S512_s0(x) (rotr64(x, 1) ^ rotr64(x, 8) ^ ((x) >> 7))
#define S512_s1(x) (rotr64(x, 19) ^ rotr64(x, 61) ^ ((x) >> 6))
#define S512_LOAD(a, b, c, d, e, f, g, h, i) \
  w[i] = load64be(p + 8 * (i));              \
  SHA2_ROUND(a, b, c, d, e, f, g, h, k[i], w[i], S512_S0, S512_S1)
#define S512_NEXT(a, b, c, d, e, f, g, h, i)                                            \
  w[i] += S512_s1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + S512_s0(w[((i) + 1) & 15]); \
  SHA2_ROUND(a, b, c, d, e, f, g, h, k[i], w[i], S512_S0, S512_S1)

// The same round structure on 64-bit words and 128-byte blocks, in five groups of sixteen rounds,
// 80 in all.
VESKAPI_INLINE_BODY void sha512Body(std::uint64_t* state, const unsigned char* p, std::size_t count) {
  std::uint64_t w[16];
  for (; count != 0; --count, p += 128) {
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5],
                  g = state[6], h = state[7];
    const std::uint64_t* k = kK512;
    SHA2_SIXTEEN(S512_LOAD);
    // Groups one to four use the expanded words, giving rounds 16 to 79.
    for (int j = 1; j < 5; ++j) {
      k += 16;
      SHA2_SIXTEEN(S512_NEXT);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#undef SHA2_ROUND
#undef S256_S0
#undef S256_S1
#undef S256_s0
#undef S256_s1
#undef S256_LOAD
#undef S256_NEXT
#undef S512_s0
#undef S512_s1
#undef S512_LOAD
#undef S512_NEXT

#undef VESKAPI_INLINE_BODY

// Baseline builds of the shared bodies, callable on any processor.
void sha1Portable(std::uint32_t* state, const unsigned char* p, std::size_t count) {
  sha1Body(state, p, count);
}
void sha256Portable(std::uint32_t* state, const unsigned char* p, std::size_t count) {
  sha256Body(state, p, count);
}
void sha512Portable(std::uint64_t* state, const unsigned char* p, std::size_t count) {
  sha512Body(state, p, count);
}

#if defined(__x86_64__) || defined(__i386__)
// On x86 the attribute lets the compiler use rorx for the rotations; elsewhere it is empty, and
// the Bmi2 functions are plain copies of the portable ones.
#define VESKAPI_BMI2_TARGET __attribute__((target("bmi2")))
#else
#define VESKAPI_BMI2_TARGET
#endif

// These run only where bmi2Supported() holds, because their code may contain BMI2 instructions.
VESKAPI_BMI2_TARGET void sha1Bmi2(std::uint32_t* state, const unsigned char* p, std::size_t count) {
  sha1Body(state, p, count);
}
VESKAPI_BMI2_TARGET void sha256Bmi2(std::uint32_t* state, const unsigned char* p, std::size_t count) {
  sha256Body(state, p, count);
}
VESKAPI_BMI2_TARGET void sha512Bmi2(std::uint64_t* state, const unsigned char* p, std::size_t count) {
  sha512Body(state, p, count);
}

#undef VESKAPI_BMI2_TARGET

}  // namespace veskapi::hash::detail
