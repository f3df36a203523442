#ifndef VESK_FILES_FILEVERSIONS_H
#define VESK_FILES_FILEVERSIONS_H

// The files each thread has pinned (vesk/fileversion.h): one version of a file for one call.
//
// The pins of a thread must be one list whichever of the six objects reads the file, so the list
// lives in libveskapi.so.2 alone (FileVersions.cpp is built into that object only, as the
// process settings are) and the other objects call it there. The functions are declared weak:
// the shared code also serves programs that link the PDF reader without libveskapi.so.2 (the
// test tools), where no file is ever pinned and the readers open names as they are. Callers test
// a function's address before they call it (pinsAvailable()).

#include "common/UniqueFd.h"
#include "files/FileStamp.h"

#include <vesk/platform.h>

#include <cstdint>
#include <optional>

#define VESK_PIN_FUNCTION VESK_API __attribute__((weak))

namespace vesk {

// Pins `path` for the calling thread, for writing over it when `output` names the same entry:
// a pin id, or a negative code (vesk/fileversion.h, FILE_PinVersion).
VESK_PIN_FUNCTION int pinVersion(const char* path, const char* output);
// VESK_E_CHANGED when the file of pin `id` changed in place since it was pinned, else 0;
// VESK_E_ARGUMENT for an id the calling thread does not hold.
VESK_PIN_FUNCTION int versionChanged(int id);
// The same answer, and the pin ends (with its last release).
VESK_PIN_FUNCTION int releaseVersion(int id);

// For the readers of every family: a descriptor of the version pinned under `path` on the
// calling thread. False when the name is not pinned; true with *fd set otherwise (invalid, with
// errno, when the name could not be opened when it was pinned).
VESK_PIN_FUNCTION bool openPinnedVersion(const char* path, UniqueFd* fd);

// The pin under `path` on the calling thread and the stamp its file has now; nothing when the
// name is not pinned or could not be opened. Ids are never given twice in a process, so what a
// thread learnt of a pinned file can be kept under the id for as long as the pin lasts.
struct PinnedStamp {
  int id = 0;
  FileStamp stamp;
};
VESK_PIN_FUNCTION std::optional<PinnedStamp> pinnedStamp(const char* path);

// VESK_E_CHANGED when any file the calling thread has pinned changed in place since it was pinned
// (or since the call wrote it), else 0. A writer asks before it commits its output: an output made
// of a file read half before and half after a change is not written.
VESK_PIN_FUNCTION int pinnedFilesChanged();

// For outputs (files/OutputFile): the entry `name` of the folder `folder` is about to be
// replaced by the complete file `replacement`. False when a pin of the calling thread holds that
// entry for writing and the entry no longer names the pinned file (another writer, one that keeps
// no lock, replaced it): the output is not committed then, errno ESTALE. Otherwise the new file
// is locked as the pinned one is, so that a writer waiting for the entry waits on.
VESK_PIN_FUNCTION bool beforeReplacing(int folder, const char* name, int replacement);
// The entry now names `replacement`: the calling thread's pins of that entry move to it.
VESK_PIN_FUNCTION void afterReplacing(int folder, const char* name, int replacement);
// The calling thread wrote the file pinned under `path` in place (an append): its pin takes the
// file's stamp anew, so that the call's own write is no change.
VESK_PIN_FUNCTION void refreshVersion(const char* path);

// For tests: `hook` is called with the name of every file a reader of the platform or the library
// opens for reading (files/RegularFile.h, the library's ReadFile.h), before the open; pinned or
// not. It may replace or rewrite the file, between two reads of one call. Null removes it.
using ReadHook = void (*)(const char* path, void* context);
VESK_PIN_FUNCTION void setReadHookForTesting(ReadHook hook, void* context);

inline bool pinsAvailable() { return &pinVersion != nullptr; }

// A pin for the length of one scope, as the platform's writers take one for their input: a road
// called without a pin of the library's still reads one version and takes its file for writing
// over it. Without libveskapi.so.2 in the process it pins nothing.
class ScopedVersion {
 public:
  ScopedVersion(const char* path, const char* output = nullptr)
      : m_id(pinsAvailable() && path && *path ? pinVersion(path, output) : 0) {}
  ~ScopedVersion() {
    if (m_id > 0) releaseVersion(m_id);
  }
  ScopedVersion(const ScopedVersion&) = delete;
  ScopedVersion& operator=(const ScopedVersion&) = delete;

  // 0, or the negative code of a pin that could not be made (VESK_E_CHANGED, VESK_E_MEMORY).
  int error() const { return m_id < 0 ? m_id : 0; }

 private:
  int m_id;
};

// pinnedFilesChanged(), or 0 without libveskapi.so.2.
inline int inputsChanged() { return pinsAvailable() ? pinnedFilesChanged() : 0; }

}  // namespace vesk

#endif
