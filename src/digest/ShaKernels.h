#ifndef VESKAPI_DIGEST_SHAKERNELS_H
#define VESKAPI_DIGEST_SHAKERNELS_H

// The SHA compression functions and the choice between the portable code and the processor's SHA
// extensions. The choice is made once, from cpuid, the first time a SHA-1 or SHA-256 block is
// compressed; tests can force the portable code on any machine and compare the two.

#include <veskapi/Export.h>

#include <cstddef>
#include <cstdint>

namespace veskapi::hash::detail {

using Sha32Compress = void (*)(std::uint32_t* state, const unsigned char* blocks, std::size_t count);

void sha1Portable(std::uint32_t* state, const unsigned char* blocks, std::size_t count);
void sha256Portable(std::uint32_t* state, const unsigned char* blocks, std::size_t count);
void sha512Portable(std::uint64_t* state, const unsigned char* blocks, std::size_t count);

// Only to be called where shaExtensionsSupported() holds.
void sha1ShaNi(std::uint32_t* state, const unsigned char* blocks, std::size_t count);
void sha256ShaNi(std::uint32_t* state, const unsigned char* blocks, std::size_t count);

enum class ShaPath { Portable, ShaExtensions };

// Whether the processor has the SHA extensions (with the SSSE3 and SSE4.1 they rely on).
VESKAPI_EXPORT bool shaExtensionsSupported();
// The path SHA-1 and SHA-256 take now.
VESKAPI_EXPORT ShaPath activeShaPath();
// Switches the path of every SHA-1 and SHA-256 object in the process; returns the path now active
// (asking for the extensions where they are missing keeps the portable code). For tests and
// benchmarks, while no other thread hashes.
VESKAPI_EXPORT ShaPath selectShaPath(ShaPath wanted);

Sha32Compress sha1Kernel();
Sha32Compress sha256Kernel();

}  // namespace veskapi::hash::detail

#endif
