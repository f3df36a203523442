#ifndef VESKAPI_DIGEST_SHA2ROUNDS_H
#define VESKAPI_DIGEST_SHA2ROUNDS_H

// What the portable and the vector-schedule code of SHA-256 and SHA-512 share of the rounds.

#include "digest/BlockFeed.h"

// Sixteen rounds R(a, b, c, d, e, f, g, h, i), the working variables renamed by one place per
// round instead of moved, so that after sixteen rounds they stand where they started.
#define SHA2_SIXTEEN(R)          \
  R(a, b, c, d, e, f, g, h, 0);  \
  R(h, a, b, c, d, e, f, g, 1);  \
  R(g, h, a, b, c, d, e, f, 2);  \
  R(f, g, h, a, b, c, d, e, 3);  \
  R(e, f, g, h, a, b, c, d, 4);  \
  R(d, e, f, g, h, a, b, c, 5);  \
  R(c, d, e, f, g, h, a, b, 6);  \
  R(b, c, d, e, f, g, h, a, 7);  \
  R(a, b, c, d, e, f, g, h, 8);  \
  R(h, a, b, c, d, e, f, g, 9);  \
  R(g, h, a, b, c, d, e, f, 10); \
  R(f, g, h, a, b, c, d, e, 11); \
  R(e, f, g, h, a, b, c, d, 12); \
  R(d, e, f, g, h, a, b, c, 13); \
  R(c, d, e, f, g, h, a, b, 14); \
  R(b, c, d, e, f, g, h, a, 15)

// The upper-case Sigma functions of SHA-384 and SHA-512.
#define S512_S0(x) (rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39))
#define S512_S1(x) (rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41))

#endif
