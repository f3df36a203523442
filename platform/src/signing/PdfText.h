#ifndef VESK_SIGNING_PDFTEXT_H
#define VESK_SIGNING_PDFTEXT_H

// Texts on their way into a PDF: only as PDF strings (never spliced into content or names); what
// appearances draw goes through text/TextDrawer.h.

#include <podofo/podofo.h>

#include <string>

namespace vesk::pdf {

// Sets PoDoFo's process-wide state up (pdf/PodofoSetup.h), its own messages off among it (it
// writes them to stdout and stderr of the host program), for a road that uses PoDoFo before it
// opens a document.
void quietPodofo();

// A PDF text string of a UTF-8 text (PDFDocEncoding or UTF-16BE, as PoDoFo picks); malformed
// UTF-8 is repaired first.
PoDoFo::PdfString textString(const std::string& utf8);

// A box in page space from its anchor (0 lower-left corner up, 1 upper-left corner down) within
// `outer`.
PoDoFo::PdfRect placeBox(const PoDoFo::PdfRect& outer, int anchor, double x, double y, double width,
                         double height);

// A regular, readable file with a PDF header in its first kilobyte (where readers accept it).
bool readablePdf(const char* path);

}  // namespace vesk::pdf

#endif
