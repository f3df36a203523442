#ifndef VESKAPI_FOUNDATION_PINNEDFILE_H
#define VESKAPI_FOUNDATION_PINNEDFILE_H

// One version of a file for one call. An entry point that reads a file pins its name first
// (vesk/fileversion.h): every read of the call, by the platform or by the library's own readers
// (ReadFile.h), then goes to the file that was open at the pin, however the name is replaced
// meanwhile, and the call learns at its end whether that file was rewritten in place while it read
// it, in which case it answers kFileChanged instead of a verdict made of two versions. A call that
// writes over the file it reads pins it with its output: it waits for any other call writing the
// same file and holds the file until it ends.

#include <wx/string.h>

namespace veskapi::detail {

// The application error of a call whose file changed while it was read.
extern const wxChar* const kFileChanged;

class PinnedFile {
 public:
  explicit PinnedFile(const wxString& name, const wxString& output = wxString());
  ~PinnedFile();
  PinnedFile(const PinnedFile&) = delete;
  PinnedFile& operator=(const PinnedFile&) = delete;

  // The platform's code of a pin that could not be made (VESK_E_CHANGED: a call that read the file
  // already and would write over a newer version), else 0. A name that cannot be opened is no
  // failure here: it is pinned as missing, and reading it fails as it would.
  int error() const { return m_pin < 0 ? m_pin : 0; }
  // Whether the pinned file has changed in place since the pin was made.
  bool changed() const;

 private:
  int m_pin;
};

}  // namespace veskapi::detail

#endif
