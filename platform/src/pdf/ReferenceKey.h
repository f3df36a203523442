#ifndef VESK_PDF_REFERENCEKEY_H
#define VESK_PDF_REFERENCEKEY_H

// How the platform tells references apart: always by the object and generation numbers, each read
// on its own.
//
// PoDoFo 0.9.8's PdfReference leaves one byte unwritten, the padding between its immutable flag and
// its generation number. Compiled, PdfReference::operator== and IsIndirect load the flag, the
// padding and both numbers as one 64-bit word and test it whole, and so did PoDoFo's own
// PdfVecObjects::GetObject. The answer never depends on the padding, but a checker of uninitialised
// memory cannot see that, and takes the object found, and everything decided on it, as undefined;
// the operators inlined from PoDoFo's headers into our code may compile the same way. Our code
// therefore compares, orders and keys references only through these functions, and so does the
// lookup PoDoFo's elements call (findObject() of pdf/ObjectLookup.h).

#include <podofo/podofo.h>

#include <cstdint>

namespace vesk::pdf {

// A reference as one number that orders as PdfReference does: by object number, then generation.
// For map and set keys, which must never be PdfReference.
using ReferenceKey = uint64_t;

inline ReferenceKey keyOf(const PoDoFo::PdfReference& ref) {
  // Not (number << 16 | generation): that is the numbers' own bytes in memory, which the compiler
  // may load as one word with the padding beside them.
  return static_cast<ReferenceKey>(ref.ObjectNumber()) << 32 | ref.GenerationNumber();
}

inline bool sameReference(const PoDoFo::PdfReference& a, const PoDoFo::PdfReference& b) {
  return keyOf(a) == keyOf(b);
}

inline bool referenceBefore(const PoDoFo::PdfReference& a, const PoDoFo::PdfReference& b) {
  return keyOf(a) < keyOf(b);
}

// Whether the reference names an object (PdfReference::IsIndirect): a direct object carries 0 0.
inline bool namesObject(const PoDoFo::PdfReference& ref) { return keyOf(ref) != 0; }

}  // namespace vesk::pdf

#endif
