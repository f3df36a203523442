/*
 * Computes RIPEMD digests in two sizes chosen at construction. Method 0 keeps four chaining words,
 * runs 64 steps per line and gives 16 bytes; method 1 keeps five words, runs 80 steps per line and
 * gives 20 bytes. Each block goes through a left line and a right line that start from the same
 * chaining words and are merged at the end of the block. AddData and FinalDigest share a running
 * bit count and a 64-byte buffer, with little-endian words and a little-endian 64-bit length at
 * offset 56. Reset runs after every FinalDigest, and FinalDigest needs an AddData call before it.
 */
#include <veskapi/hash/RIPEMD.h>

#include "digest/BlockFeed.h"

#include <stdexcept>
#include <string>

namespace veskapi::hash {

namespace {

using detail::load32le;
using detail::rotl32;

// The round functions, written with the newest value (x) entering last. In F4 the two terms have
// no bit in common, so the addition equals the usual OR and lets the adds be reordered.
#define F1(x, y, z) ((x) ^ (y) ^ (z))
// Takes each bit from y where x has a 1 and from z where x has a 0.
#define F2(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))
// Applied to y, z and the newest value x, this mixes the three by OR with a complement, then XOR.
#define F3(x, y, z) (((x) | ~(y)) ^ (z))
// Takes each bit from x where z has a 1 and from y where z has a 0.
#define F4(x, y, z) (((y) & ~(z)) + ((x) & (z)))
// Same form as F3, with the newest value x on the outer XOR.
#define F5(x, y, z) ((x) ^ ((y) | ~(z)))

// One step of either line. The variables rotate through the argument lists instead of being moved.
#define R160(f, a, b, c, d, e, x, k, s) \
  a += (x) + (k) + f(b, c, d);          \
  a = rotl32(a, s) + (e);               \
  c = rotl32(c, 10)
// The step for method 0. It has no fifth variable, so nothing is added after the rotation and c is
// not rotated by 10.
#define R128(f, a, b, c, d, x, k, s) \
  a += (x) + (k) + f(b, c, d);       \
  a = rotl32(a, s)

// Declares x0 to x15, the block's sixteen words read little-endian. Because it expands to
// declarations, it can be used only once per scope, here once per loop pass.
#define LOAD_WORDS(p)                                                                                      \
  const std::uint32_t x0 = load32le(p), x1 = load32le(p + 4), x2 = load32le(p + 8), x3 = load32le(p + 12), \
                      x4 = load32le(p + 16), x5 = load32le(p + 20), x6 = load32le(p + 24),                 \
                      x7 = load32le(p + 28), x8 = load32le(p + 32), x9 = load32le(p + 36),                 \
                      x10 = load32le(p + 40), x11 = load32le(p + 44), x12 = load32le(p + 48),              \
                      x13 = load32le(p + 52), x14 = load32le(p + 56), x15 = load32le(p + 60)

// The left and right lines are interleaved step by step: they are independent until the end of
// the block, and their steps fill each other's latency.
void ripemd160Compress(std::uint32_t* h, const unsigned char* p, std::size_t blocks) {
  // Each pass consumes 64 bytes and writes the new chaining words into h, which the next block
  // starts from.
  for (; blocks != 0; --blocks, p += 64) {
    LOAD_WORDS(p);
    // The left line starts from the current chaining words.
    std::uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
    // The right line starts from the same words, but takes different message words, functions and
    // constants.
    std::uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    // The left line uses F1 with constant 0 in its first 16 steps. Each step targets its first
    // argument, and the next step on the same line shifts the list by one place, so the target
    // cycles a, e, d, c, b.
    R160(F1, al, bl, cl, dl, el, x0, 0, 11);
    // The right line runs its functions in the opposite order, F5 down to F1, and takes the
    // message words in its own order.
    R160(F5, ar, br, cr, dr, er, x5, 0x50a28be6, 8);
    R160(F1, el, al, bl, cl, dl, x1, 0, 14);
    R160(F5, er, ar, br, cr, dr, x14, 0x50a28be6, 9);
    R160(F1, dl, el, al, bl, cl, x2, 0, 15);
    R160(F5, dr, er, ar, br, cr, x7, 0x50a28be6, 9);
    R160(F1, cl, dl, el, al, bl, x3, 0, 12);
    R160(F5, cr, dr, er, ar, br, x0, 0x50a28be6, 11);
    R160(F1, bl, cl, dl, el, al, x4, 0, 5);
    R160(F5, br, cr, dr, er, ar, x9, 0x50a28be6, 13);
    R160(F1, al, bl, cl, dl, el, x5, 0, 8);
    R160(F5, ar, br, cr, dr, er, x2, 0x50a28be6, 15);
    R160(F1, el, al, bl, cl, dl, x6, 0, 7);
    R160(F5, er, ar, br, cr, dr, x11, 0x50a28be6, 15);
    R160(F1, dl, el, al, bl, cl, x7, 0, 9);
    R160(F5, dr, er, ar, br, cr, x4, 0x50a28be6, 5);
    R160(F1, cl, dl, el, al, bl, x8, 0, 11);
    R160(F5, cr, dr, er, ar, br, x13, 0x50a28be6, 7);
    R160(F1, bl, cl, dl, el, al, x9, 0, 13);
    R160(F5, br, cr, dr, er, ar, x6, 0x50a28be6, 7);
    R160(F1, al, bl, cl, dl, el, x10, 0, 14);
    R160(F5, ar, br, cr, dr, er, x15, 0x50a28be6, 8);
    R160(F1, el, al, bl, cl, dl, x11, 0, 15);
    R160(F5, er, ar, br, cr, dr, x8, 0x50a28be6, 11);
    R160(F1, dl, el, al, bl, cl, x12, 0, 6);
    R160(F5, dr, er, ar, br, cr, x1, 0x50a28be6, 14);
    R160(F1, cl, dl, el, al, bl, x13, 0, 7);
    R160(F5, cr, dr, er, ar, br, x10, 0x50a28be6, 14);
    R160(F1, bl, cl, dl, el, al, x14, 0, 9);
    R160(F5, br, cr, dr, er, ar, x3, 0x50a28be6, 12);
    R160(F1, al, bl, cl, dl, el, x15, 0, 8);
    R160(F5, ar, br, cr, dr, er, x12, 0x50a28be6, 6);
    // Second left round, F2. After 16 steps the roles have shifted 16 mod 5 = 1 place, so this
    // round starts with e as the target.
    R160(F2, el, al, bl, cl, dl, x7, 0x5a827999, 7);
    // The right line's second round uses F4.
    R160(F4, er, ar, br, cr, dr, x6, 0x5c4dd124, 9);
    R160(F2, dl, el, al, bl, cl, x4, 0x5a827999, 6);
    R160(F4, dr, er, ar, br, cr, x11, 0x5c4dd124, 13);
    R160(F2, cl, dl, el, al, bl, x13, 0x5a827999, 8);
    R160(F4, cr, dr, er, ar, br, x3, 0x5c4dd124, 15);
    R160(F2, bl, cl, dl, el, al, x1, 0x5a827999, 13);
    R160(F4, br, cr, dr, er, ar, x7, 0x5c4dd124, 7);
    R160(F2, al, bl, cl, dl, el, x10, 0x5a827999, 11);
    R160(F4, ar, br, cr, dr, er, x0, 0x5c4dd124, 12);
    R160(F2, el, al, bl, cl, dl, x6, 0x5a827999, 9);
    R160(F4, er, ar, br, cr, dr, x13, 0x5c4dd124, 8);
    R160(F2, dl, el, al, bl, cl, x15, 0x5a827999, 7);
    R160(F4, dr, er, ar, br, cr, x5, 0x5c4dd124, 9);
    R160(F2, cl, dl, el, al, bl, x3, 0x5a827999, 15);
    R160(F4, cr, dr, er, ar, br, x10, 0x5c4dd124, 11);
    R160(F2, bl, cl, dl, el, al, x12, 0x5a827999, 7);
    R160(F4, br, cr, dr, er, ar, x14, 0x5c4dd124, 7);
    R160(F2, al, bl, cl, dl, el, x0, 0x5a827999, 12);
    R160(F4, ar, br, cr, dr, er, x15, 0x5c4dd124, 7);
    R160(F2, el, al, bl, cl, dl, x9, 0x5a827999, 15);
    R160(F4, er, ar, br, cr, dr, x8, 0x5c4dd124, 12);
    R160(F2, dl, el, al, bl, cl, x5, 0x5a827999, 9);
    R160(F4, dr, er, ar, br, cr, x12, 0x5c4dd124, 7);
    R160(F2, cl, dl, el, al, bl, x2, 0x5a827999, 11);
    R160(F4, cr, dr, er, ar, br, x4, 0x5c4dd124, 6);
    R160(F2, bl, cl, dl, el, al, x14, 0x5a827999, 7);
    R160(F4, br, cr, dr, er, ar, x9, 0x5c4dd124, 15);
    R160(F2, al, bl, cl, dl, el, x11, 0x5a827999, 13);
    R160(F4, ar, br, cr, dr, er, x1, 0x5c4dd124, 13);
    R160(F2, el, al, bl, cl, dl, x8, 0x5a827999, 12);
    R160(F4, er, ar, br, cr, dr, x2, 0x5c4dd124, 11);
    // Third round, where both lines use F3. 32 mod 5 = 2, so the first target is d.
    R160(F3, dl, el, al, bl, cl, x3, 0x6ed9eba1, 11);
    R160(F3, dr, er, ar, br, cr, x15, 0x6d703ef3, 9);
    R160(F3, cl, dl, el, al, bl, x10, 0x6ed9eba1, 13);
    R160(F3, cr, dr, er, ar, br, x5, 0x6d703ef3, 7);
    R160(F3, bl, cl, dl, el, al, x14, 0x6ed9eba1, 6);
    R160(F3, br, cr, dr, er, ar, x1, 0x6d703ef3, 15);
    R160(F3, al, bl, cl, dl, el, x4, 0x6ed9eba1, 7);
    R160(F3, ar, br, cr, dr, er, x3, 0x6d703ef3, 11);
    R160(F3, el, al, bl, cl, dl, x9, 0x6ed9eba1, 14);
    R160(F3, er, ar, br, cr, dr, x7, 0x6d703ef3, 8);
    R160(F3, dl, el, al, bl, cl, x15, 0x6ed9eba1, 9);
    R160(F3, dr, er, ar, br, cr, x14, 0x6d703ef3, 6);
    R160(F3, cl, dl, el, al, bl, x8, 0x6ed9eba1, 13);
    R160(F3, cr, dr, er, ar, br, x6, 0x6d703ef3, 6);
    R160(F3, bl, cl, dl, el, al, x1, 0x6ed9eba1, 15);
    R160(F3, br, cr, dr, er, ar, x9, 0x6d703ef3, 14);
    R160(F3, al, bl, cl, dl, el, x2, 0x6ed9eba1, 14);
    R160(F3, ar, br, cr, dr, er, x11, 0x6d703ef3, 12);
    R160(F3, el, al, bl, cl, dl, x7, 0x6ed9eba1, 8);
    R160(F3, er, ar, br, cr, dr, x8, 0x6d703ef3, 13);
    R160(F3, dl, el, al, bl, cl, x0, 0x6ed9eba1, 13);
    R160(F3, dr, er, ar, br, cr, x12, 0x6d703ef3, 5);
    R160(F3, cl, dl, el, al, bl, x6, 0x6ed9eba1, 6);
    R160(F3, cr, dr, er, ar, br, x2, 0x6d703ef3, 14);
    R160(F3, bl, cl, dl, el, al, x13, 0x6ed9eba1, 5);
    R160(F3, br, cr, dr, er, ar, x10, 0x6d703ef3, 13);
    R160(F3, al, bl, cl, dl, el, x11, 0x6ed9eba1, 12);
    R160(F3, ar, br, cr, dr, er, x0, 0x6d703ef3, 13);
    R160(F3, el, al, bl, cl, dl, x5, 0x6ed9eba1, 7);
    R160(F3, er, ar, br, cr, dr, x4, 0x6d703ef3, 7);
    R160(F3, dl, el, al, bl, cl, x12, 0x6ed9eba1, 5);
    R160(F3, dr, er, ar, br, cr, x13, 0x6d703ef3, 5);
    // Fourth round: the left line uses F4 and the right line uses F2. 48 mod 5 = 3, so the first
    // target is c.
    R160(F4, cl, dl, el, al, bl, x1, 0x8f1bbcdc, 11);
    R160(F2, cr, dr, er, ar, br, x8, 0x7a6d76e9, 15);
    R160(F4, bl, cl, dl, el, al, x9, 0x8f1bbcdc, 12);
    R160(F2, br, cr, dr, er, ar, x6, 0x7a6d76e9, 5);
    R160(F4, al, bl, cl, dl, el, x11, 0x8f1bbcdc, 14);
    R160(F2, ar, br, cr, dr, er, x4, 0x7a6d76e9, 8);
    R160(F4, el, al, bl, cl, dl, x10, 0x8f1bbcdc, 15);
    R160(F2, er, ar, br, cr, dr, x1, 0x7a6d76e9, 11);
    R160(F4, dl, el, al, bl, cl, x0, 0x8f1bbcdc, 14);
    R160(F2, dr, er, ar, br, cr, x3, 0x7a6d76e9, 14);
    R160(F4, cl, dl, el, al, bl, x8, 0x8f1bbcdc, 15);
    R160(F2, cr, dr, er, ar, br, x11, 0x7a6d76e9, 14);
    R160(F4, bl, cl, dl, el, al, x12, 0x8f1bbcdc, 9);
    R160(F2, br, cr, dr, er, ar, x15, 0x7a6d76e9, 6);
    R160(F4, al, bl, cl, dl, el, x4, 0x8f1bbcdc, 8);
    R160(F2, ar, br, cr, dr, er, x0, 0x7a6d76e9, 14);
    R160(F4, el, al, bl, cl, dl, x13, 0x8f1bbcdc, 9);
    R160(F2, er, ar, br, cr, dr, x5, 0x7a6d76e9, 6);
    R160(F4, dl, el, al, bl, cl, x3, 0x8f1bbcdc, 14);
    R160(F2, dr, er, ar, br, cr, x12, 0x7a6d76e9, 9);
    R160(F4, cl, dl, el, al, bl, x7, 0x8f1bbcdc, 5);
    R160(F2, cr, dr, er, ar, br, x2, 0x7a6d76e9, 12);
    R160(F4, bl, cl, dl, el, al, x15, 0x8f1bbcdc, 6);
    R160(F2, br, cr, dr, er, ar, x13, 0x7a6d76e9, 9);
    R160(F4, al, bl, cl, dl, el, x14, 0x8f1bbcdc, 8);
    R160(F2, ar, br, cr, dr, er, x9, 0x7a6d76e9, 12);
    R160(F4, el, al, bl, cl, dl, x5, 0x8f1bbcdc, 6);
    R160(F2, er, ar, br, cr, dr, x7, 0x7a6d76e9, 5);
    R160(F4, dl, el, al, bl, cl, x6, 0x8f1bbcdc, 5);
    R160(F2, dr, er, ar, br, cr, x10, 0x7a6d76e9, 15);
    R160(F4, cl, dl, el, al, bl, x2, 0x8f1bbcdc, 12);
    R160(F2, cr, dr, er, ar, br, x14, 0x7a6d76e9, 8);
    // Fifth round: the left line uses F5. 64 mod 5 = 4, so the first target is b.
    R160(F5, bl, cl, dl, el, al, x4, 0xa953fd4e, 9);
    // The right line ends with F1 and constant 0, mirroring the left line's start.
    R160(F1, br, cr, dr, er, ar, x12, 0, 8);
    R160(F5, al, bl, cl, dl, el, x0, 0xa953fd4e, 15);
    R160(F1, ar, br, cr, dr, er, x15, 0, 5);
    R160(F5, el, al, bl, cl, dl, x5, 0xa953fd4e, 5);
    R160(F1, er, ar, br, cr, dr, x10, 0, 12);
    R160(F5, dl, el, al, bl, cl, x9, 0xa953fd4e, 11);
    R160(F1, dr, er, ar, br, cr, x4, 0, 9);
    R160(F5, cl, dl, el, al, bl, x7, 0xa953fd4e, 6);
    R160(F1, cr, dr, er, ar, br, x1, 0, 12);
    R160(F5, bl, cl, dl, el, al, x12, 0xa953fd4e, 8);
    R160(F1, br, cr, dr, er, ar, x5, 0, 5);
    R160(F5, al, bl, cl, dl, el, x2, 0xa953fd4e, 13);
    R160(F1, ar, br, cr, dr, er, x8, 0, 14);
    R160(F5, el, al, bl, cl, dl, x10, 0xa953fd4e, 12);
    R160(F1, er, ar, br, cr, dr, x7, 0, 6);
    R160(F5, dl, el, al, bl, cl, x14, 0xa953fd4e, 5);
    R160(F1, dr, er, ar, br, cr, x6, 0, 8);
    R160(F5, cl, dl, el, al, bl, x1, 0xa953fd4e, 12);
    R160(F1, cr, dr, er, ar, br, x2, 0, 13);
    R160(F5, bl, cl, dl, el, al, x3, 0xa953fd4e, 13);
    R160(F1, br, cr, dr, er, ar, x13, 0, 6);
    R160(F5, al, bl, cl, dl, el, x8, 0xa953fd4e, 14);
    R160(F1, ar, br, cr, dr, er, x14, 0, 5);
    R160(F5, el, al, bl, cl, dl, x11, 0xa953fd4e, 11);
    R160(F1, er, ar, br, cr, dr, x0, 0, 15);
    R160(F5, dl, el, al, bl, cl, x6, 0xa953fd4e, 8);
    R160(F1, dr, er, ar, br, cr, x3, 0, 13);
    R160(F5, cl, dl, el, al, bl, x15, 0xa953fd4e, 5);
    R160(F1, cr, dr, er, ar, br, x9, 0, 11);
    R160(F5, bl, cl, dl, el, al, x13, 0xa953fd4e, 6);
    R160(F1, br, cr, dr, er, ar, x11, 0, 11);
    // Merges both lines into the chaining words. Each new word is an old word one place further on
    // plus one left and one right variable. The new h[0] is held in t because it needs the old
    // h[1], which the next line overwrites.
    const std::uint32_t t = h[1] + cl + dr;
    h[1] = h[2] + dl + er;
    h[2] = h[3] + el + ar;
    h[3] = h[4] + al + br;
    h[4] = h[0] + bl + cr;
    // Stored last, after the line above has read the old h[0].
    h[0] = t;
  }
}

// Method 0 compression: four variables and four rounds of 16 steps per line, with the same
// interleaving and the same word loading as the 160-bit version.
void ripemd128Compress(std::uint32_t* h, const unsigned char* p, std::size_t blocks) {
  for (; blocks != 0; --blocks, p += 64) {
    LOAD_WORDS(p);
    std::uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3];
    // Both lines again start from the same chaining words.
    std::uint32_t ar = al, br = bl, cr = cl, dr = dl;
    // The left line uses F1 to F4 across its rounds, and the right line uses F4 down to F1. With
    // four variables, 16 steps come back to the same role order.
    R128(F1, al, bl, cl, dl, x0, 0, 11);
    R128(F4, ar, br, cr, dr, x5, 0x50a28be6, 8);
    R128(F1, dl, al, bl, cl, x1, 0, 14);
    R128(F4, dr, ar, br, cr, x14, 0x50a28be6, 9);
    R128(F1, cl, dl, al, bl, x2, 0, 15);
    R128(F4, cr, dr, ar, br, x7, 0x50a28be6, 9);
    R128(F1, bl, cl, dl, al, x3, 0, 12);
    R128(F4, br, cr, dr, ar, x0, 0x50a28be6, 11);
    R128(F1, al, bl, cl, dl, x4, 0, 5);
    R128(F4, ar, br, cr, dr, x9, 0x50a28be6, 13);
    R128(F1, dl, al, bl, cl, x5, 0, 8);
    R128(F4, dr, ar, br, cr, x2, 0x50a28be6, 15);
    R128(F1, cl, dl, al, bl, x6, 0, 7);
    R128(F4, cr, dr, ar, br, x11, 0x50a28be6, 15);
    R128(F1, bl, cl, dl, al, x7, 0, 9);
    R128(F4, br, cr, dr, ar, x4, 0x50a28be6, 5);
    R128(F1, al, bl, cl, dl, x8, 0, 11);
    R128(F4, ar, br, cr, dr, x13, 0x50a28be6, 7);
    R128(F1, dl, al, bl, cl, x9, 0, 13);
    R128(F4, dr, ar, br, cr, x6, 0x50a28be6, 7);
    R128(F1, cl, dl, al, bl, x10, 0, 14);
    R128(F4, cr, dr, ar, br, x15, 0x50a28be6, 8);
    R128(F1, bl, cl, dl, al, x11, 0, 15);
    R128(F4, br, cr, dr, ar, x8, 0x50a28be6, 11);
    R128(F1, al, bl, cl, dl, x12, 0, 6);
    R128(F4, ar, br, cr, dr, x1, 0x50a28be6, 14);
    R128(F1, dl, al, bl, cl, x13, 0, 7);
    R128(F4, dr, ar, br, cr, x10, 0x50a28be6, 14);
    R128(F1, cl, dl, al, bl, x14, 0, 9);
    R128(F4, cr, dr, ar, br, x3, 0x50a28be6, 12);
    R128(F1, bl, cl, dl, al, x15, 0, 8);
    R128(F4, br, cr, dr, ar, x12, 0x50a28be6, 6);
    // Second round. 16 mod 4 = 0, so every round starts with a as the target.
    R128(F2, al, bl, cl, dl, x7, 0x5a827999, 7);
    R128(F3, ar, br, cr, dr, x6, 0x5c4dd124, 9);
    R128(F2, dl, al, bl, cl, x4, 0x5a827999, 6);
    R128(F3, dr, ar, br, cr, x11, 0x5c4dd124, 13);
    R128(F2, cl, dl, al, bl, x13, 0x5a827999, 8);
    R128(F3, cr, dr, ar, br, x3, 0x5c4dd124, 15);
    R128(F2, bl, cl, dl, al, x1, 0x5a827999, 13);
    R128(F3, br, cr, dr, ar, x7, 0x5c4dd124, 7);
    R128(F2, al, bl, cl, dl, x10, 0x5a827999, 11);
    R128(F3, ar, br, cr, dr, x0, 0x5c4dd124, 12);
    R128(F2, dl, al, bl, cl, x6, 0x5a827999, 9);
    R128(F3, dr, ar, br, cr, x13, 0x5c4dd124, 8);
    R128(F2, cl, dl, al, bl, x15, 0x5a827999, 7);
    R128(F3, cr, dr, ar, br, x5, 0x5c4dd124, 9);
    R128(F2, bl, cl, dl, al, x3, 0x5a827999, 15);
    R128(F3, br, cr, dr, ar, x10, 0x5c4dd124, 11);
    R128(F2, al, bl, cl, dl, x12, 0x5a827999, 7);
    R128(F3, ar, br, cr, dr, x14, 0x5c4dd124, 7);
    R128(F2, dl, al, bl, cl, x0, 0x5a827999, 12);
    R128(F3, dr, ar, br, cr, x15, 0x5c4dd124, 7);
    R128(F2, cl, dl, al, bl, x9, 0x5a827999, 15);
    R128(F3, cr, dr, ar, br, x8, 0x5c4dd124, 12);
    R128(F2, bl, cl, dl, al, x5, 0x5a827999, 9);
    R128(F3, br, cr, dr, ar, x12, 0x5c4dd124, 7);
    R128(F2, al, bl, cl, dl, x2, 0x5a827999, 11);
    R128(F3, ar, br, cr, dr, x4, 0x5c4dd124, 6);
    R128(F2, dl, al, bl, cl, x14, 0x5a827999, 7);
    R128(F3, dr, ar, br, cr, x9, 0x5c4dd124, 15);
    R128(F2, cl, dl, al, bl, x11, 0x5a827999, 13);
    R128(F3, cr, dr, ar, br, x1, 0x5c4dd124, 13);
    R128(F2, bl, cl, dl, al, x8, 0x5a827999, 12);
    R128(F3, br, cr, dr, ar, x2, 0x5c4dd124, 11);
    // Third round: F3 on the left and F2 on the right.
    R128(F3, al, bl, cl, dl, x3, 0x6ed9eba1, 11);
    R128(F2, ar, br, cr, dr, x15, 0x6d703ef3, 9);
    R128(F3, dl, al, bl, cl, x10, 0x6ed9eba1, 13);
    R128(F2, dr, ar, br, cr, x5, 0x6d703ef3, 7);
    R128(F3, cl, dl, al, bl, x14, 0x6ed9eba1, 6);
    R128(F2, cr, dr, ar, br, x1, 0x6d703ef3, 15);
    R128(F3, bl, cl, dl, al, x4, 0x6ed9eba1, 7);
    R128(F2, br, cr, dr, ar, x3, 0x6d703ef3, 11);
    R128(F3, al, bl, cl, dl, x9, 0x6ed9eba1, 14);
    R128(F2, ar, br, cr, dr, x7, 0x6d703ef3, 8);
    R128(F3, dl, al, bl, cl, x15, 0x6ed9eba1, 9);
    R128(F2, dr, ar, br, cr, x14, 0x6d703ef3, 6);
    R128(F3, cl, dl, al, bl, x8, 0x6ed9eba1, 13);
    R128(F2, cr, dr, ar, br, x6, 0x6d703ef3, 6);
    R128(F3, bl, cl, dl, al, x1, 0x6ed9eba1, 15);
    R128(F2, br, cr, dr, ar, x9, 0x6d703ef3, 14);
    R128(F3, al, bl, cl, dl, x2, 0x6ed9eba1, 14);
    R128(F2, ar, br, cr, dr, x11, 0x6d703ef3, 12);
    R128(F3, dl, al, bl, cl, x7, 0x6ed9eba1, 8);
    R128(F2, dr, ar, br, cr, x8, 0x6d703ef3, 13);
    R128(F3, cl, dl, al, bl, x0, 0x6ed9eba1, 13);
    R128(F2, cr, dr, ar, br, x12, 0x6d703ef3, 5);
    R128(F3, bl, cl, dl, al, x6, 0x6ed9eba1, 6);
    R128(F2, br, cr, dr, ar, x2, 0x6d703ef3, 14);
    R128(F3, al, bl, cl, dl, x13, 0x6ed9eba1, 5);
    R128(F2, ar, br, cr, dr, x10, 0x6d703ef3, 13);
    R128(F3, dl, al, bl, cl, x11, 0x6ed9eba1, 12);
    R128(F2, dr, ar, br, cr, x0, 0x6d703ef3, 13);
    R128(F3, cl, dl, al, bl, x5, 0x6ed9eba1, 7);
    R128(F2, cr, dr, ar, br, x4, 0x6d703ef3, 7);
    R128(F3, bl, cl, dl, al, x12, 0x6ed9eba1, 5);
    R128(F2, br, cr, dr, ar, x13, 0x6d703ef3, 5);
    // Last round: F4 on the left, and F1 with constant 0 on the right.
    R128(F4, al, bl, cl, dl, x1, 0x8f1bbcdc, 11);
    R128(F1, ar, br, cr, dr, x8, 0, 15);
    R128(F4, dl, al, bl, cl, x9, 0x8f1bbcdc, 12);
    R128(F1, dr, ar, br, cr, x6, 0, 5);
    R128(F4, cl, dl, al, bl, x11, 0x8f1bbcdc, 14);
    R128(F1, cr, dr, ar, br, x4, 0, 8);
    R128(F4, bl, cl, dl, al, x10, 0x8f1bbcdc, 15);
    R128(F1, br, cr, dr, ar, x1, 0, 11);
    R128(F4, al, bl, cl, dl, x0, 0x8f1bbcdc, 14);
    R128(F1, ar, br, cr, dr, x3, 0, 14);
    R128(F4, dl, al, bl, cl, x8, 0x8f1bbcdc, 15);
    R128(F1, dr, ar, br, cr, x11, 0, 14);
    R128(F4, cl, dl, al, bl, x12, 0x8f1bbcdc, 9);
    R128(F1, cr, dr, ar, br, x15, 0, 6);
    R128(F4, bl, cl, dl, al, x4, 0x8f1bbcdc, 8);
    R128(F1, br, cr, dr, ar, x0, 0, 14);
    R128(F4, al, bl, cl, dl, x13, 0x8f1bbcdc, 9);
    R128(F1, ar, br, cr, dr, x5, 0, 6);
    R128(F4, dl, al, bl, cl, x3, 0x8f1bbcdc, 14);
    R128(F1, dr, ar, br, cr, x12, 0, 9);
    R128(F4, cl, dl, al, bl, x7, 0x8f1bbcdc, 5);
    R128(F1, cr, dr, ar, br, x2, 0, 12);
    R128(F4, bl, cl, dl, al, x15, 0x8f1bbcdc, 6);
    R128(F1, br, cr, dr, ar, x13, 0, 9);
    R128(F4, al, bl, cl, dl, x14, 0x8f1bbcdc, 8);
    R128(F1, ar, br, cr, dr, x9, 0, 12);
    R128(F4, dl, al, bl, cl, x5, 0x8f1bbcdc, 6);
    R128(F1, dr, ar, br, cr, x7, 0, 5);
    R128(F4, cl, dl, al, bl, x6, 0x8f1bbcdc, 5);
    R128(F1, cr, dr, ar, br, x10, 0, 15);
    R128(F4, bl, cl, dl, al, x2, 0x8f1bbcdc, 12);
    R128(F1, br, cr, dr, ar, x14, 0, 8);
    // Same merge as the 160-bit version over four words. t holds the new h[0] because the old h[1]
    // is overwritten on the next line, and h[3] reads the old h[0] before it is replaced.
    const std::uint32_t t = h[1] + cl + dr;
    h[1] = h[2] + dl + ar;
    h[2] = h[3] + al + br;
    h[3] = h[0] + bl + cr;
    h[0] = t;
  }
}

#undef F1
#undef F2
#undef F3
#undef F4
#undef F5
#undef R160
#undef R128
#undef LOAD_WORDS

}  // namespace

// The method must be 0 or 1; any other value throws before any state is set.
CRIPEMD::CRIPEMD(int iMethod) : m_iMethod(iMethod) {
  if (iMethod != 0 && iMethod != 1)
    throw std::runtime_error("FileDigest ERROR: in CRIPEMD() Constructor, Illegal Method " +
                             std::to_string(iMethod) + "!");
  // Runs after m_iMethod is set, because Reset reads it to pick the fifth word.
  Reset();
}

CRIPEMD::~CRIPEMD() {}

void CRIPEMD::Reset() {
  m_auiState[0] = 0x67452301;
  m_auiState[1] = 0xefcdab89;
  m_auiState[2] = 0x98badcfe;
  m_auiState[3] = 0x10325476;
  // ripemd128Compress reads only h[0] to h[3], so for method 0 this word is set to 0 and never
  // used.
  m_auiState[4] = m_iMethod == 1 ? 0xc3d2e1f0 : 0;
  m_uiBitCount = 0;
  m_bAddData = false;
}

// Compresses the buffered block with the compression function for the chosen method.
void CRIPEMD::Transform() {
  if (m_iMethod == 1)
    ripemd160Compress(m_auiState, m_aucBlock, 1);
  else
    ripemd128Compress(m_auiState, m_aucBlock, 1);
}

// These are the bytes that FinalDigest writes, 4 per state word.
int CRIPEMD::DigestLength() { return m_iMethod == 1 ? 20 : 16; }

void CRIPEMD::AddData(const char* data, int len) {
  if (len < 0)
    throw std::runtime_error("FileDigest ERROR: in CRIPEMD::AddData(), Data Length should be >= 0!");
  // The bytes already buffered, taken before the count grows. After 130 bytes the count is 1040
  // bits, 1040 >> 3 = 130 and 130 % 64 = 2.
  const std::size_t index = static_cast<std::size_t>(m_uiBitCount >> 3) % 64;
  m_uiBitCount += static_cast<std::uint64_t>(len) << 3;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  // The method picks which compression the callback runs. Both branches feed the same buffer and
  // bit count.
  if (m_iMethod == 1)
    detail::feedBlocks<64>(
        m_aucBlock, index, bytes, static_cast<std::size_t>(len),
        [this](const unsigned char* p, std::size_t n) { ripemd160Compress(m_auiState, p, n); });
  else
    detail::feedBlocks<64>(
        m_aucBlock, index, bytes, static_cast<std::size_t>(len),
        [this](const unsigned char* p, std::size_t n) { ripemd128Compress(m_auiState, p, n); });
  // Set even for len 0, which is enough to let FinalDigest run.
  m_bAddData = true;
}

void CRIPEMD::FinalDigest(char* out) {
  if (!m_bAddData)
    throw std::runtime_error("FileDigest ERROR: in CRIPEMD::FinalDigest(), No data Added before call!");
  const std::size_t index = static_cast<std::size_t>(m_uiBitCount >> 3) % 64;
  // Transform is passed in so that the padding step can compress the buffer when it needs to.
  detail::padToLengthField<64, 8>(m_aucBlock, index, [this] { Transform(); });
  // The bit count, little-endian, fills the last eight bytes of the final block.
  detail::store64le(m_aucBlock + 56, m_uiBitCount);
  Transform();
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  // DigestLength() / 4 is 5 words for method 1 and 4 for method 0, each written little-endian.
  for (int i = 0; i < DigestLength() / 4; ++i) detail::store32le(o + 4 * i, m_auiState[i]);
  // Returns the object to its starting state for the next message.
  Reset();
}

}  // namespace veskapi::hash
