#include "smartcard/Pkcs11Module.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace vesk::card {
namespace {

// Where Debian and most distributions put OpenSC's module.
constexpr const char* kOpenScModules[] = {
    "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so",
    "/usr/lib/x86_64-linux-gnu/pkcs11/opensc-pkcs11.so",
    "/usr/lib64/opensc-pkcs11.so",
    "/usr/lib/opensc-pkcs11.so",
};

CK_FUNCTION_LIST* load(const char* path) {
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(handle, "C_GetFunctionList"));
  CK_FUNCTION_LIST* list = nullptr;
  if (!getList || getList(&list) != CKR_OK || !list) {
    ::dlclose(handle);
    return nullptr;
  }
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  const CK_RV rv = list->C_Initialize(&args);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    ::dlclose(handle);
    return nullptr;
  }
  return list;  // the handle stays open for the process's life
}

}  // namespace

CK_FUNCTION_LIST* module() {
  static CK_FUNCTION_LIST* loaded = []() -> CK_FUNCTION_LIST* {
    const char* named = std::getenv("VESKAPI_PKCS11_MODULE");
    if (named && *named) return load(named);
    for (const char* path : kOpenScModules) {
      if (CK_FUNCTION_LIST* list = load(path)) return list;
    }
    return nullptr;
  }();
  return loaded;
}

std::vector<CK_SLOT_ID> slots() {
  CK_FUNCTION_LIST* p11 = module();
  if (!p11) return {};
  // The list may grow between the two calls (a reader plugged in): ask again until it fits.
  for (int attempt = 0; attempt < 4; ++attempt) {
    CK_ULONG count = 0;
    if (p11->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK) return {};
    std::vector<CK_SLOT_ID> list(count);
    const CK_RV rv = p11->C_GetSlotList(CK_FALSE, list.data(), &count);
    if (rv == CKR_BUFFER_TOO_SMALL) continue;
    if (rv != CKR_OK) return {};
    list.resize(std::min<CK_ULONG>(count, kMaxReaders));
    return list;
  }
  return {};
}

std::optional<CK_SLOT_ID> slotAt(int reader) {
  if (reader < 0 || reader >= kMaxReaders) return std::nullopt;
  const std::vector<CK_SLOT_ID> list = slots();
  if (static_cast<size_t>(reader) >= list.size()) return std::nullopt;
  return list[static_cast<size_t>(reader)];
}

std::string paddedText(const CK_UTF8CHAR* field, size_t size) {
  std::string text(reinterpret_cast<const char*>(field), size);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace vesk::card
