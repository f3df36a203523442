#ifndef VESKAPI_PROVIDER_RECORDBYTES_H
#define VESKAPI_PROVIDER_RECORDBYTES_H

// The one owned byte buffer of the raw-key records (CSignHashInput, CSignHashResult,
// CDecryptInput, CDecryptResult): exactly `size` bytes, null exactly when the size is 0.

#include "foundation/ReplaceFile.h"

#include <wx/string.h>

#include <cstdint>

namespace veskapi::detail {

// Whether released bytes are wiped first (decrypted data).
enum class Wipe { No, Yes };

// Replaces the held bytes with a copy of `size` bytes of `data` (nothing for null data or size
// 0). The copy is made before the old bytes go, so `data` may point into them and a failed
// allocation leaves the record as it was.
void assignBytes(unsigned char*& held, uint32_t& heldSize, const unsigned char* data, uint32_t size,
                 Wipe wipe);
void releaseBytes(unsigned char*& held, uint32_t& heldSize, Wipe wipe);
// Overwrites `size` bytes so that the compiler cannot drop the stores.
void wipeBytes(void* data, size_t size);
// Standard Base64 of the bytes; "" when empty.
wxString base64Of(const unsigned char* data, uint32_t size);
// The bytes written to `file` whole or not at all; false for none.
bool saveBytes(const wxString& file, const unsigned char* data, uint32_t size, FileAccess access);

}  // namespace veskapi::detail

#endif
