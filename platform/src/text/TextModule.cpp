#include "text/TextModule.h"

#include "common/LazyLibrary.h"
#include "text/DrawingNote.h"
#include "text/TextEngine.h"

#include <dlfcn.h>

namespace vesk::text {
namespace {

struct ModuleTable {
  const TextEngine* engine = nullptr;
};

bool bind(void* handle, ModuleTable& table, std::string& error) {
  TextEngine::Entry entry = nullptr;
  if (!resolveSymbol(handle, TextEngine::kEntry, entry, error)) return false;
  table.engine = entry(TextEngine::kVersion);
  if (!table.engine) error = "it is of another version";
  return table.engine != nullptr;
}

// The module beside this object, where it is installed. dlopen would read "$ORIGIN/..." against
// the object that calls it, which an interposed dlopen (a sanitizer's, a host's) is not.
std::string besideThisObject() {
  static const char kModule[] = "libvesktext.so.2";
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&besideThisObject), &info) && info.dli_fname) {
    const std::string self = info.dli_fname;
    const std::size_t slash = self.rfind('/');
    if (slash != std::string::npos) return self.substr(0, slash + 1) + kModule;
  }
  // Found by the loader's search path, as this object was.
  return kModule;
}

LazyLibrary<ModuleTable>& module() {
  // Kept to the end of the process, as the module is: threads may still draw while static objects
  // are destroyed.
  static auto* library = new LazyLibrary<ModuleTable>(besideThisObject().c_str(), bind);
  return *library;
}

}  // namespace

const TextEngine& textEngine() {
  std::string error;
  const ModuleTable* table = module().get(&error);
  if (!table) throw TextEngineMissing{error};
  return *table->engine;
}

int missingTextEngine(const TextEngineMissing& missing, int code) {
  setDrawingNote("texts cannot be drawn: " + missing.reason);
  return code;
}

void setTextModuleForTesting(const std::string& module) { text::module().setLibraryForTesting(module); }

}  // namespace vesk::text
