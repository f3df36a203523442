#ifndef VESK_SIGNING_PDFAPPEARANCE_H
#define VESK_SIGNING_PDFAPPEARANCE_H

// Appearance streams of visible signatures and form fields: texts (text/TextDrawer.h) and a
// background image.

#include "text/EmbeddedFonts.h"

#include <podofo/podofo.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vesk::pdf {

// One element record of the library (VESK_ELEMENT_RECORD_SIZE bytes), decoded.
struct ElementRecord {
  bool background = false;
  std::string fieldName;
  std::string content;
  bool contentCut = false;  // the content's last character was there only in part, and is left out
  int page = 0, anchor = 0, x = 0, y = 0, width = 0, height = 0;
  int textPos = 0, textSize = 0, fontName = 0, fontStyle = 0;
  int number = 0;  // its place among the caller's records, from 1: the drawing note names it so
};

// `count` records at `records`; the texts end at their first NUL, or where a field without one ends
// (before a character it holds only in part).
std::vector<ElementRecord> decodeRecords(const void* records, int count);

// What a visible box shows.
struct BoxContent {
  std::string background;  // PNG or JPEG path; empty: none
  bool ignoreAlpha = false;
  std::vector<ElementRecord> elements;
};

// Thrown for a background file that cannot be read or is neither PNG nor JPEG.
struct BadBackground {};

// A form XObject of `width` x `height` points drawing the content: background first, then each
// element's text, with the fonts of `fonts` (whose finish() must run before the document is
// written). With `layers`, the drawing sits in /n2 beside a blank /n0, both inside /FRM.
PoDoFo::PdfObject* drawAppearance(PoDoFo::PdfDocument& doc, text::EmbeddedFonts& fonts, double width,
                                  double height, const BoxContent& content, bool layers);

}  // namespace vesk::pdf

#endif
