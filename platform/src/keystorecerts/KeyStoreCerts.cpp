// GetNumCert, GetCertRaw(Length), GetCertField: the certificates of the key store's my/ folder.

#include <vesk/keystore.h>

#include "common/CertFieldText.h"
#include "common/Guard.h"
#include "keystore/DirectoryKeyStore.h"

#include <cstring>

namespace vesk {
namespace {

// The last certificate read by GetCertRawLength or GetCertRaw on this thread: the library asks
// for the length and then for the bytes, and both answers must describe the same bytes.
struct RawSlot {
  int id = -1;
  bool measured = false;  // filled by GetCertRawLength and not handed out yet
  std::optional<Der> der;
};

RawSlot& rawSlot() {
  thread_local RawSlot slot;
  return slot;
}

// `measuring`: the call of GetCertRawLength, which always reads; GetCertRaw takes what it read
// for the same id once, and reads anew otherwise.
const std::optional<Der>& readRaw(int id, bool measuring) {
  RawSlot& slot = rawSlot();
  const bool reuse = !measuring && slot.measured && slot.id == id;
  if (!reuse) {
    slot.id = id;
    slot.der =
        id < 0 ? std::nullopt : DirectoryKeyStore::fromEnvironment().certificate(KeyStoreFolder::My, id);
  }
  slot.measured = measuring;
  return slot.der;
}

int clearField(char* buffer, int* length, int code) {
  if (buffer) buffer[0] = '\0';
  if (length) *length = 0;
  return code;
}

}  // namespace
}  // namespace vesk

extern "C" {

int GetNumCert(void) {
  return vesk::guarded<int>(
      0, [] { return vesk::DirectoryKeyStore::fromEnvironment().count(vesk::KeyStoreFolder::My); });
}

int GetCertRawLength(int id) {
  return vesk::guarded<int>(0, [&] {
    const auto& der = vesk::readRaw(id, true);
    if (!der || der->empty() || der->size() > static_cast<size_t>(INT32_MAX)) return 0;
    return static_cast<int>(der->size());
  });
}

const unsigned char* GetCertRaw(int id) {
  return vesk::guarded<const unsigned char*>(nullptr, [&]() -> const unsigned char* {
    const auto& der = vesk::readRaw(id, false);
    if (!der || der->empty()) return nullptr;
    return der->data();
  });
}

int GetCertField(int id, const char* fieldName, char* buffer, int* length) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&]() -> int {
    if (!fieldName || !*fieldName || !buffer || !length)
      return vesk::clearField(buffer, length, VESK_E_ARGUMENT);
    const vesk::DirectoryKeyStore store = vesk::DirectoryKeyStore::fromEnvironment();
    const vesk::KeyStoreListing my = store.list(vesk::KeyStoreFolder::My);
    const vesk::KeyStoreEntry* entry = my.entry(id);
    if (!entry) return vesk::clearField(buffer, length, VESK_KEYSTORE_NO_ENTRY);
    const std::optional<vesk::Der> der = store.certificate(*entry);
    if (!der) return vesk::clearField(buffer, length, VESK_E_PARSE);
    const unsigned char* p = der->data();
    vesk::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der->size())));
    if (!cert) return vesk::clearField(buffer, length, VESK_E_PARSE);
    const std::optional<std::string> text = vesk::certificateField(cert.get(), fieldName);
    if (!text) return vesk::clearField(buffer, length, VESK_E_NOT_FOUND);
    if (text->size() >= VESK_KEYSTORE_FIELD_CAPACITY)
      return vesk::clearField(buffer, length, VESK_E_CAPACITY);
    std::memcpy(buffer, text->c_str(), text->size() + 1);
    *length = static_cast<int>(text->size());
    return VESK_OK;
  });
}

}  // extern "C"
