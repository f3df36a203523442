#ifndef VESK_TEXT_DRAWINGNOTE_H
#define VESK_TEXT_DRAWINGNOTE_H

// What the calling thread's last call that draws text (a visible signature, form fields, the title
// page of a collection) could not draw as written: characters no installed font draws, no font at
// all, a font hb-subset could not cut, a title longer than its page. Read through GetAppearanceNote
// (vesk/signing.h); each note is also written to the platform's log (SC_InitLogging) at the level of
// failures.

#include <string>

namespace vesk::text {

// Clears the calling thread's note: every call that draws begins with it.
void beginDrawingNote();

// Sets the calling thread's note and, unless `log` is false, logs it.
void setDrawingNote(const std::string& text, bool log = true);

// Adds `text` to the calling thread's note, after "; " where it holds one already, and logs it.
void addDrawingNote(const std::string& text);

// The calling thread's note; empty when its last drawing drew every character.
std::string drawingNote();

}  // namespace vesk::text

#endif
