/*
 * Fills the caller's buffer with one printable-ASCII line naming the platform version and
 * OpenSSL's own version text, cut to fit VESK_VERSION_CAPACITY.
 */
#include <vesk/version.h>

#include "common/Guard.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <string>

VESK_API char* GetVeskAPIVersion(char* buffer) {
  if (!buffer) return nullptr;
  // Emptied first, so the buffer holds a terminated string even when the guarded body does not
  // finish.
  buffer[0] = '\0';
  vesk::guarded(0, [&] {
    std::string text =
        std::string("vesk platform ") + VESK_PLATFORM_VERSION + " (" + OpenSSL_version(OPENSSL_VERSION) + ")";
    // OpenSSL's text is its own: keep the line printable ASCII whatever it holds.
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    // Leaves room for the terminator copied by the memcpy below.
    text.resize(std::min<size_t>(text.size(), VESK_VERSION_CAPACITY - 1));
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
  });
  return buffer;
}
