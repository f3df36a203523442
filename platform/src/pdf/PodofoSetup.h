#ifndef VESK_PDF_PODOFOSETUP_H
#define VESK_PDF_PODOFOSETUP_H

// PoDoFo's process-wide state, set up once before any call of the platform uses PoDoFo: every road
// calls preparePodofo() first (PdfSource::open does), so that no thread sees that state while
// another makes it.

namespace vesk::pdf {

// Turns PoDoFo's messages off (they would go to stderr; its errors reach the platform as
// exceptions), and makes PoDoFo's shared encodings: PoDoFo makes each on first use behind a check
// made outside its lock, so a thread could take one that another is still making.
void preparePodofo();

// The same, and each simple encoding's table for text going into a document, which PoDoFo makes
// the same way: for the roads that write or measure text (nine tables, 576 KiB, that reading a
// document never needs).
void preparePodofoForText();

}  // namespace vesk::pdf

#endif
