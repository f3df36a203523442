#include "foundation/PinnedFile.h"

#include <vesk/fileversion.h>

namespace veskapi::detail {

const wxChar* const kFileChanged = wxS("the file changed while it was read");

namespace {

int pin(const wxString& name, const wxString& output) {
  if (name.empty()) return 0;
  // File names are UTF-8 on the systems this library runs on, whatever the process locale.
  return FILE_PinVersion(name.utf8_str().data(), output.empty() ? nullptr : output.utf8_str().data());
}

}  // namespace

PinnedFile::PinnedFile(const wxString& name, const wxString& output) : m_pin(pin(name, output)) {}

PinnedFile::~PinnedFile() {
  if (m_pin > 0) FILE_ReleaseVersion(m_pin);
}

bool PinnedFile::changed() const { return m_pin > 0 && FILE_VersionChanged(m_pin) == VESK_E_CHANGED; }

}  // namespace veskapi::detail
