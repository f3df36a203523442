/*
 * Keeps a thread_local note, so drawings on different threads never mix notes; set replaces it,
 * add appends after "; ", and both log at level 1.
 */
#include "text/DrawingNote.h"

#include "smartcard/CardSettings.h"

namespace vesk::text {
namespace {

thread_local std::string t_note;

}  // namespace

void beginDrawingNote() { t_note.clear(); }

void setDrawingNote(const std::string& text, bool log) {
  t_note = text;
  if (log) card::log(1, "drawing text: " + text);
}

void addDrawingNote(const std::string& text) {
  t_note += (t_note.empty() ? "" : "; ") + text;
  card::log(1, "drawing text: " + text);
}

std::string drawingNote() { return t_note; }

}  // namespace vesk::text
