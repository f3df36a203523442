#ifndef VESK_PDF_TREENODES_H
#define VESK_PDF_TREENODES_H

// What the walks of a document's trees (pages, names, form fields) agree on: how deep they go, and
// how an entry leads to the next node. PoDoFo's own walks recurse without bound and follow what
// they find without asking what it is; ours run in loops, remember each node, and take a node
// only for what it is.

#include "pdf/ObjectLookup.h"

#include <podofo/podofo.h>

#include <cstddef>

namespace vesk::pdf {

// Writers make page trees and name trees a few levels deep (PoDoFo's name trees split at 65 kids,
// a page tree of a million pages is five levels of 16 kids); a deeper tree is damaged, or made
// to exhaust a reader's stack.
constexpr size_t kMaxTreeDepth = 64;

// The dictionary a reference names; nullptr for any other value (a direct dictionary too) and for
// a reference to a free or missing object or to one that is no dictionary.
PoDoFo::PdfObject* referencedDictionary(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfObject* value);

// The /Type of a dictionary when it is a name written in the dictionary itself, as PoDoFo's
// elements compare it; an empty name otherwise.
PoDoFo::PdfName directType(const PoDoFo::PdfObject& dictionary);

// Runs a walk of a tree: the walk's answer, or `damaged` when reading a node throws PoDoFo's error
// (a node that does not parse). Running out of memory is no damage of the document: it is thrown
// on.
template <typename Walk, typename Answer>
Answer walkOrDamaged(Walk&& walk, Answer damaged) {
  try {
    return walk();
  } catch (const PoDoFo::PdfError& e) {
    if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) throw;
    return damaged;
  }
}

}  // namespace vesk::pdf

#endif
