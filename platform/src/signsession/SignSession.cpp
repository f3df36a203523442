#include "signsession/SignSession.h"

#include <vesk/signsession.h>

#include "common/Guard.h"
#include "smartcard/CardSettings.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace vesk {

namespace {

// Handles are numbers counted up from 1 and never reused, so a stale handle can never name a
// session opened later at the same address.
struct Registry {
  std::mutex mutex;
  std::uintptr_t next = 0;
  std::unordered_map<void*, std::shared_ptr<SignSession>> sessions;
};

// Never destroyed: a session still open at exit must not free its key after OpenSSL's clean-up.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

void* registerSignSession(std::unique_ptr<SignSession> session) {
  std::shared_ptr<SignSession> shared(std::move(session));
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  void* handle = reinterpret_cast<void*>(++r.next);
  r.sessions.emplace(handle, std::move(shared));
  return handle;
}

std::shared_ptr<const SignSession> findSignSession(void* handle) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.sessions.find(handle);
  return it == r.sessions.end() ? nullptr : it->second;
}

void* registerKeyStoreSession(int id, int signHashAlgo, OpenedKey opened) {
  if (opened.status != KeyOpenStatus::Opened) return nullptr;
  auto session = std::make_unique<SignSession>();
  session->kind = SessionKind::KeyStore;
  session->id = id;
  session->signHashAlgo = signHashAlgo;
  session->key = std::move(opened.key);
  session->certificate = std::move(opened.certificate);
  session->others = std::move(opened.others);
  return registerSignSession(std::move(session));
}

void logKeyFileRefusal(const std::string& file, const OpenedKey& opened) {
  if (opened.status != KeyOpenStatus::BeyondBound) return;
  card::log(1, "key file " + file + " refused: " + std::to_string(opened.iterations) +
                   " iterations of key derivation, beyond the bound of " +
                   std::to_string(kOpeningIterations) + " for one derivation and " +
                   std::to_string(kOpeningBudget) + " for all of one opening");
}

bool closeSignSession(void* handle) {
  std::shared_ptr<SignSession> closing;
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.sessions.find(handle);
    if (it == r.sessions.end()) return false;
    closing = std::move(it->second);
    r.sessions.erase(it);
  }
  // The key is freed (and a token's last session logs out) here, outside the lock, unless a
  // caller still holds the session.
  return true;
}

}  // namespace vesk

extern "C" void* OpenSignSession(int id) {
  return vesk::guarded<void*>(nullptr, [&]() -> void* {
    vesk::card::clearFailure();
    const vesk::DirectoryKeyStore store = vesk::DirectoryKeyStore::fromEnvironment();
    const vesk::KeyStoreListing my = store.list(vesk::KeyStoreFolder::My);
    const vesk::KeyStoreEntry* entry = my.entry(id);
    if (!entry) return nullptr;
    vesk::OpenedKey opened = store.openPrivateKey(*entry, nullptr);
    vesk::logKeyFileRefusal(entry->path, opened);
    return vesk::registerKeyStoreSession(id, -1, std::move(opened));
  });
}

extern "C" int CloseSignSession(void* session) {
  return vesk::guarded<int>(VESK_E_ARGUMENT, [&]() -> int {
    if (!session) return VESK_E_ARGUMENT;
    return vesk::closeSignSession(session) ? VESK_OK : VESK_E_ARGUMENT;
  });
}
