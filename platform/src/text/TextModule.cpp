#include "text/TextModule.h"

#include "common/LazyLibrary.h"
#include "text/DrawingNote.h"
#include "text/TextEngine.h"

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

LazyLibrary<ModuleTable>& module() {
  // $ORIGIN: the folder of this object, where the module is installed beside it. Kept to the end of
  // the process, as the module is: threads may still draw while static objects are destroyed.
  static auto* library = new LazyLibrary<ModuleTable>("$ORIGIN/libvesktext.so.2", bind);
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
