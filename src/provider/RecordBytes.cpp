/*
 * Keeps the byte buffers of the raw-key records: copying bytes in, releasing them with optional
 * wiping, Base64 encoding and writing to a file.
 */
#include "provider/RecordBytes.h"

#include <veskapi/core/Base64Coder.h>

#include "sigdata/RecordUtil.h"

#include <climits>

#include <string.h>

namespace veskapi::detail {

void wipeBytes(void* data, size_t size) {
  // explicit_bzero zeroes the bytes. A null pointer or a size of 0 does nothing.
  if (data && size) ::explicit_bzero(data, size);
}

void releaseBytes(unsigned char*& held, uint32_t& heldSize, Wipe wipe) {
  if (wipe == Wipe::Yes) wipeBytes(held, heldSize);
  delete[] held;
  // The pointer and size are reset after the delete, so a second release deletes nothing.
  held = nullptr;
  heldSize = 0;
}

void assignBytes(unsigned char*& held, uint32_t& heldSize, const unsigned char* data, uint32_t size,
                 Wipe wipe) {
  unsigned char* copy = core::copyBytes(data, size);
  releaseBytes(held, heldSize, wipe);
  held = copy;
  // When copyBytes returns null (no data or size 0), the record ends empty with size 0. This keeps
  // the size at 0 exactly when the pointer is null.
  heldSize = copy ? size : 0;
}

wxString base64Of(const unsigned char* data, uint32_t size) {
  // The encoder takes an int size, so more than INT_MAX bytes gives "" instead of a truncated
  // count.
  if (!data || size == 0 || size > static_cast<uint32_t>(INT_MAX)) return wxString();
  return core::Base64Coder::encodeBase64Byte(const_cast<unsigned char*>(data), static_cast<int>(size));
}

bool saveBytes(const wxString& file, const unsigned char* data, uint32_t size, FileAccess access) {
  if (!data || size == 0) return false;
  return replaceFile(file, reinterpret_cast<const char*>(data), size, access);
}

}  // namespace veskapi::detail
