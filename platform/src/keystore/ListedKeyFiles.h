#ifndef VESK_KEYSTORE_LISTEDKEYFILES_H
#define VESK_KEYSTORE_LISTEDKEYFILES_H

// What listing learnt of the key files of my/, kept once for the whole process by the SHA-256 of
// each file's bytes: the index calls (GetCertRaw, GetCertField, signing by key-store id, in
// whichever of the six objects) ask for the same files again and again, and each answer may have
// cost a decryption. Like common/ProcessSettings.h, these functions are defined in
// libveskapi.so.2 alone (ListedKeyFiles.cpp is built into that object only) and exported from
// it; the other objects reach the same copy. Bounded (the oldest answers go first); thread-safe.

#include "common/DerOf.h"
#include "common/Sha256.h"

#include <vesk/platform.h>

#include <optional>

namespace vesk {

struct ListedKeyFile {
  bool pkcs12 = false;             // the bytes are a PKCS#12 file
  std::optional<Der> certificate;  // the certificate of its own bags that listing shows
};

// The answer kept for a file of these bytes, if any.
VESK_API std::optional<ListedKeyFile> rememberedKeyFile(const Sha256Digest& bytes);
// Keeps the answer for a file of these bytes.
VESK_API void rememberKeyFile(const Sha256Digest& bytes, const ListedKeyFile& listed);

}  // namespace vesk

#endif
