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
