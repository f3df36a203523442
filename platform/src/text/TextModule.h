#ifndef VESK_TEXT_TEXTMODULE_H
#define VESK_TEXT_TEXTMODULE_H

// The text engine's module, libvesktext.so.2 (text/TextEngine.h), opened from the folder of this
// object on the first drawing of a text, once per process, under a lock, however many threads
// draw first at once. When it cannot be opened (missing, or a library it needs missing), lacks its
// entry or is of another version, every drawing of a text fails alike, with a code of its call and
// a note that says why, and is not tried again: the module is looked for once per process.

#include <vesk/platform.h>

#include <string>

namespace vesk::text {

class TextEngine;

// What textEngine() throws when the module cannot be used: why ("/usr/lib/libvesktext.so.2
// cannot be loaded: ...").
struct TextEngineMissing {
  std::string reason;
};

// The module's table, the module opened on the first call; throws TextEngineMissing.
const TextEngine& textEngine();

// The answer of a call that draws when the module cannot be used: `code`, the calling thread's
// drawing note saying why (text/DrawingNote.h), which the platform's log gets too.
int missingTextEngine(const TextEngineMissing& missing, int code);

// Tests only: the module opened in place of libvesktext.so.2 beside this object (empty: that one
// again), opened anew on the next drawing. Only while no call draws.
VESK_API void setTextModuleForTesting(const std::string& module);

}  // namespace vesk::text

#endif
