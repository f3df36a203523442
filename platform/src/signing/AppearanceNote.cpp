// GetAppearanceNote: the drawing note of text/DrawingNote.h for the library.

#include "common/Guard.h"
#include "text/DrawingNote.h"

#include <vesk/signing.h>

extern "C" const char* GetAppearanceNote(void) {
  return vesk::guardedText([]() -> std::optional<std::string> {
    std::string note = vesk::text::drawingNote();
    if (note.empty()) return std::nullopt;
    return note;
  });
}
