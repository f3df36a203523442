#ifndef VESKAPI_DIGEST_SHAKERNELS_H
#define VESKAPI_DIGEST_SHAKERNELS_H

// The SHA compression functions and the choice of code path. The choice is made once, from cpuid,
// the first time a block is compressed: the SHA extensions for SHA-1 and SHA-256 where present,
// the portable code compiled for BMI2 where the processor has BMI2 (SHA-384 and SHA-512 always,
// SHA-1 and SHA-256 without the extensions), else the baseline portable code. Tests force each
// path the machine can run and compare them.

#include <veskapi/Export.h>

#include <cstddef>
#include <cstdint>

namespace veskapi::hash::detail {

// SHA-256 round constants, shared by the portable and the SHA-extension code; aligned for the
// latter's 16-byte loads.
alignas(16) inline constexpr std::uint32_t kK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

using Sha32Compress = void (*)(std::uint32_t* state, const unsigned char* blocks, std::size_t count);
using Sha64Compress = void (*)(std::uint64_t* state, const unsigned char* blocks, std::size_t count);

void sha1Portable(std::uint32_t* state, const unsigned char* blocks, std::size_t count);
void sha256Portable(std::uint32_t* state, const unsigned char* blocks, std::size_t count);
void sha512Portable(std::uint64_t* state, const unsigned char* blocks, std::size_t count);

// The same code compiled for BMI2; only to be called where bmi2Supported() holds.
void sha1Bmi2(std::uint32_t* state, const unsigned char* blocks, std::size_t count);
void sha256Bmi2(std::uint32_t* state, const unsigned char* blocks, std::size_t count);
void sha512Bmi2(std::uint64_t* state, const unsigned char* blocks, std::size_t count);

// Only to be called where shaExtensionsSupported() holds.
void sha1ShaNi(std::uint32_t* state, const unsigned char* blocks, std::size_t count);
void sha256ShaNi(std::uint32_t* state, const unsigned char* blocks, std::size_t count);

// Portable: baseline code for all four. Bmi2: the portable code compiled for BMI2 for all four.
// ShaExtensions: SHA-1 and SHA-256 on the extensions, SHA-384 and SHA-512 as under Bmi2 where the
// processor has BMI2, else baseline.
enum class ShaPath { Portable, Bmi2, ShaExtensions };

// Whether the processor has the SHA extensions (with the SSSE3 and SSE4.1 they rely on).
VESKAPI_EXPORT bool shaExtensionsSupported();
VESKAPI_EXPORT bool bmi2Supported();
// The path taken now.
VESKAPI_EXPORT ShaPath activeShaPath();
// Switches the path of every SHA object in the process and returns the path now active: a path
// the processor cannot run falls back to the best one below it. For tests and benchmarks, while
// no other thread hashes.
VESKAPI_EXPORT ShaPath selectShaPath(ShaPath wanted);

Sha32Compress sha1Kernel();
Sha32Compress sha256Kernel();
Sha64Compress sha512Kernel();

}  // namespace veskapi::hash::detail

#endif
