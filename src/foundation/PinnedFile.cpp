#include "foundation/PinnedFile.h"

#include <vesk/fileversion.h>

#include <new>

namespace veskapi::detail {

const wxChar* const kFileChanged = wxS("the file changed while it was read");

namespace {

int pin(const wxString& name, const wxString& output) noexcept {
  if (name.empty()) return 0;
  try {
    // File names are UTF-8 on the systems this library runs on, whatever the process locale.
    return FILE_PinVersion(name.utf8_str().data(), output.empty() ? nullptr : output.utf8_str().data());
  } catch (const std::bad_alloc&) {
    // Without room to name the file, the call reads it by its name, as it would unpinned; the
    // call runs out of memory soon after all the same, and answers so.
    return 0;
  }
}

}  // namespace

PinnedFile::PinnedFile(const wxString& name, const wxString& output) : m_pin(pin(name, output)) {}

PinnedFile::~PinnedFile() {
  if (m_pin > 0) FILE_ReleaseVersion(m_pin);
}

bool PinnedFile::changed() const { return m_pin > 0 && FILE_VersionChanged(m_pin) == VESK_E_CHANGED; }

}  // namespace veskapi::detail
