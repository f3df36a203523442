/*
 * Finds, loads and starts the process's PKCS#11 module once, through loaded(), and lists its
 * slots. An environment-named file is tried alone; without one, each OpenSC path is tried in turn
 * until one loads. load() opens the library, checks that its function list has every function the
 * layer calls and initialises it for OS locking. module() hands out the result and, when there is
 * none, records the refusal for the calling thread. slots() and slotAt() turn a reader index into
 * a slot id.
 */
#include "smartcard/Pkcs11Module.h"

#include "smartcard/CardSettings.h"
#include "smartcard/Pkcs11Text.h"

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

// The first function of `list` the layer calls and the module leaves out; NULL when it has all.
const char* missingFunction(const CK_FUNCTION_LIST& list) {
// Checks the pointers in this order and names the first null one, so a module lacking several
// functions is reported by its first gap only.
#define VESK_NEEDED(name) \
  if (!list.name) return #name;
  VESK_NEEDED(C_Initialize)
  VESK_NEEDED(C_GetSlotList)
  VESK_NEEDED(C_GetSlotInfo)
  VESK_NEEDED(C_GetTokenInfo)
  VESK_NEEDED(C_GetMechanismList)
  VESK_NEEDED(C_GetMechanismInfo)
  VESK_NEEDED(C_OpenSession)
  VESK_NEEDED(C_CloseSession)
  VESK_NEEDED(C_Login)
  VESK_NEEDED(C_Logout)
  VESK_NEEDED(C_SetPIN)
  VESK_NEEDED(C_FindObjectsInit)
  VESK_NEEDED(C_FindObjects)
  VESK_NEEDED(C_FindObjectsFinal)
  VESK_NEEDED(C_GetAttributeValue)
  VESK_NEEDED(C_SignInit)
  VESK_NEEDED(C_Sign)
  VESK_NEEDED(C_DecryptInit)
  VESK_NEEDED(C_Decrypt)
#undef VESK_NEEDED
  return nullptr;
}

// The outcome of the one attempt to load a module. When it succeeded, list and path are set and
// refusal stays empty; when it failed, list is NULL and refusal holds the text.
struct Loaded {
  CK_FUNCTION_LIST* list = nullptr;
  std::string path;
  std::string refusal;  // why there is no module
};

// Loads and starts the module at `path`; `refusal` says why when it gives NULL.
CK_FUNCTION_LIST* load(const char* path, std::string& refusal) {
  const std::string module = std::string("PKCS#11 module ") + path;
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    refusal = module + " does not load: " + (why ? why : "unknown reason");
    return nullptr;
  }
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(handle, "C_GetFunctionList"));
  CK_FUNCTION_LIST* list = nullptr;
  // Without C_GetFunctionList there is nothing to call: got is left at CKR_OK, so only the
  // missing-function branch below can apply.
  const CK_RV got = getList ? getList(&list) : CKR_OK;
  // Functions are checked only once the list is known to be good, so a failing C_GetFunctionList
  // is reported by its return value, not as a gap.
  const char* missing = !getList                 ? "C_GetFunctionList"
                        : got != CKR_OK || !list ? nullptr
                                                 : missingFunction(*list);
  if (!getList || missing) {
    refusal = module + " refused: it lacks " + missing;
  } else if (got != CKR_OK) {
    refusal = module + " refused: " + rvText("C_GetFunctionList", got);
  } else if (!list) {
    refusal = module + " refused: C_GetFunctionList gave no function list";
  }
  if (!refusal.empty()) {
    ::dlclose(handle);
    return nullptr;
  }
  CK_C_INITIALIZE_ARGS args{};
  // Lets the module use the operating system's locks, since several threads may call it at once.
  args.flags = CKF_OS_LOCKING_OK;
  const CK_RV rv = list->C_Initialize(&args);
  // A module that another part of the process has already initialised is taken as it is.
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    refusal = module + " refused: " + rvText("C_Initialize", rv);
    ::dlclose(handle);
    return nullptr;
  }
  return list;  // the handle stays open for the process's life
}

const Loaded& loaded() {
  static const Loaded* once = [] {
    auto* l = new Loaded;
    // A named module is the only one tried: if it fails, the OpenSC paths are not tried as a
    // fallback.
    const char* named = std::getenv("VESKAPI_PKCS11_MODULE");
    if (named && *named) {
      l->list = load(named, l->refusal);
      if (l->list) l->path = named;
    } else {
      for (const char* path : kOpenScModules) {
        // Each path's own refusal is dropped; a single text for the whole search is set below once
        // none loads.
        std::string refusal;
        if ((l->list = load(path, refusal))) {
          l->path = path;
          break;
        }
      }
      if (!l->list)
        l->refusal =
            "no PKCS#11 module: VESKAPI_PKCS11_MODULE names none and OpenSC's module is not installed";
    }
    // Written once only, since this lambda runs only once; every later module() call just keeps
    // the text for its thread.
    if (!l->list) log(1, l->refusal + "; no reader is listed");
    return l;
  }();
  return *once;
}

}  // namespace

CK_FUNCTION_LIST* module() {
  const Loaded& l = loaded();
  // The refusal was logged once, when the module was tried.
  if (!l.list) keepFailure(l.refusal);
  return l.list;
}

const std::string& modulePath() { return loaded().path; }

std::vector<CK_SLOT_ID> slots() {
  CK_FUNCTION_LIST* p11 = module();
  if (!p11) return {};
  // The list may grow between the two calls (a reader plugged in): ask again until it fits.
  constexpr int kAttempts = 4;
  CK_ULONG counted = 0, wanted = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    CK_ULONG count = 0;
    CK_RV rv = p11->C_GetSlotList(CK_FALSE, nullptr, &count);
    // kMaxReaders * 64 is 4096 with kMaxReaders at 64: a first count above that ends the listing
    // before anything is allocated.
    if (rv == CKR_OK && count > static_cast<CK_ULONG>(kMaxReaders) * 64) {
      // A module that claims more slots than any host has is not believed with an allocation.
      noteFailure("C_GetSlotList: the module " + modulePath() + " claims " + std::to_string(count) +
                  " readers");
      return {};
    }
    if (rv != CKR_OK) {
      noteFailure(rvText("C_GetSlotList", rv) + " (" + modulePath() + ")");
      return {};
    }
    std::vector<CK_SLOT_ID> list(count);
    counted = count;
    rv = p11->C_GetSlotList(CK_FALSE, list.data(), &count);
    wanted = count;
    // The list grew between counting and filling: count again, up to kAttempts times.
    if (rv == CKR_BUFFER_TOO_SMALL) continue;
    if (rv != CKR_OK) {
      noteFailure(rvText("C_GetSlotList", rv) + " (" + modulePath() + ")");
      return {};
    }
    // The second answer may be smaller than the first, and more than kMaxReaders slots are cut.
    // With 70 slots, the list keeps the first 64.
    list.resize(
        std::min<CK_ULONG>({count, static_cast<CK_ULONG>(list.size()), static_cast<CK_ULONG>(kMaxReaders)}));
    return list;
  }
  noteFailure("C_GetSlotList: CKR_BUFFER_TOO_SMALL: the list of readers did not settle (module " +
              modulePath() + "): " + std::to_string(kAttempts) +
              " times the list was longer than counted just before (the last time " +
              std::to_string(counted) + " counted, then " + std::to_string(wanted) +
              " asked for); no reader is listed");
  return {};
}

std::optional<CK_SLOT_ID> slotAt(int reader) {
  // Out-of-range indices are turned away before the module is asked.
  if (reader < 0 || reader >= kMaxReaders) return std::nullopt;
  // The slot list is asked for anew on each call, so an index refers to the list as it is now.
  const std::vector<CK_SLOT_ID> list = slots();
  if (static_cast<size_t>(reader) >= list.size()) return std::nullopt;
  return list[static_cast<size_t>(reader)];
}

// Only trailing blanks and NULs are removed; blanks inside the text stay. A field such as "Reader
// 1" followed by blanks gives "Reader 1".
std::string paddedText(const CK_UTF8CHAR* field, size_t size) {
  std::string text(reinterpret_cast<const char*>(field), size);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace vesk::card
