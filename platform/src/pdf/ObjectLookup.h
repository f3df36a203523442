#ifndef VESK_PDF_OBJECTLOOKUP_H
#define VESK_PDF_OBJECTLOOKUP_H

// How the platform finds the object a reference names and tells references apart: always by the
// object and generation numbers, each read on its own.
//
// PoDoFo 0.9.8's PdfReference leaves one byte unwritten, the padding between its immutable flag and
// its generation number. Compiled, PdfReference::operator== and IsIndirect load the flag, the
// padding and both numbers as one 64-bit word and test it whole, and so did PoDoFo's own
// PdfVecObjects::GetObject. The answer never depends on the padding, but a checker of uninitialised
// memory cannot see that, and takes the object found, and everything decided on it, as undefined;
// the operators inlined from PoDoFo's headers into our code may compile the same way. Our code
// therefore compares, orders and keys references only through these functions, and the lookup
// PoDoFo's elements call (PdfObject::GetIndirectKey, PdfDictionary::findKey) is findObject() below.

#include <podofo/podofo.h>

#include <cstdint>
#include <memory>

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

// The object of `objects` that `ref` names; nullptr when there is none. It is PoDoFo's list's
// object where the list holds one (sorted first if it is not), else, in a document read from a file
// (pdf/ResolvedDocument.h), the object the file's cross-reference data lists, made when it is first
// looked up. This is PdfVecObjects::GetObject itself: the platform defines PoDoFo's lookup as this
// function (ObjectLookup.cpp says why).
PoDoFo::PdfObject* findObject(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfReference& ref);

// The object `ref` names where the list holds it or a call made it before; nullptr otherwise (none
// is made).
PoDoFo::PdfObject* madeObject(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfReference& ref);

// The object `ref` names, for a look that keeps nothing: the object findObject() would give where
// the list holds it or a call made it before, else one read apart into *apart, which the caller
// drops when it is done (a walk over a page tree of a million leaves, say). nullptr when there is
// none.
PoDoFo::PdfObject* lookAt(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfReference& ref,
                          std::unique_ptr<PoDoFo::PdfObject>* apart);

// Removes the object `ref` names from `objects` and hands it over (nullptr when there is none), its
// number entered as free when `markFree`: PdfVecObjects::RemoveObject(ref, markFree), for the objects
// a document made when they were looked up too.
PoDoFo::PdfObject* removeObject(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfReference& ref,
                                bool markFree = true);

// The object an entry's value stands for, by the one rule every reader of the platform keeps
// (verification, the checks before a write, the walks of the trees, the writers): a reference is
// followed to the object it names, and on while that object is itself a reference, as qpdf and
// pdfsig read such a chain, malformed as it is. nullptr when a link names a free or missing
// object (which reads as null) and for nullptr; the value itself when it is no reference. Each
// link counts as a reading of the document while the chain is followed (ParseBounds::Links): a
// chain longer than the reading depth left, or a loop, refuses the document and throws
// ePdfError_InvalidDataType.
PoDoFo::PdfObject* resolved(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfObject* value);

// The same for a look that keeps nothing (lookAt): each link that no call made is read apart, the
// last one into *apart, which the caller drops when it is done.
PoDoFo::PdfObject* lookThrough(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfObject* value,
                               std::unique_ptr<PoDoFo::PdfObject>* apart);

// Where the entry `key` of `dictionary` is a reference to a reference, points it at the chain's
// end: the reference of the object resolved() finds (or of the free or missing object the chain
// ends at). The entry reads as it did, and PoDoFo's own lookups, which take one step
// (GetIndirectKey), find what the platform's readers find. Whether the entry changed.
bool straighten(PoDoFo::PdfVecObjects& objects, PoDoFo::PdfDictionary& dictionary,
                const PoDoFo::PdfName& key);

// The object an entry's value stands for in one step, as PoDoFo's GetIndirectKey takes it: the
// object a reference names (nullptr when it is free or missing), else the value itself; nullptr for
// nullptr. A reference to a reference is not followed: for what emulates PoDoFo's own lookup
// (indirectKey below); readers use resolved().
PoDoFo::PdfObject* resolvedOnce(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfObject* value);

// PdfObject::GetIndirectKey: the object the entry `key` of `dictionary` stands for, one step
// resolved in `objects`; nullptr when `dictionary` is no dictionary or has no such entry.
PoDoFo::PdfObject* indirectKey(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfObject& dictionary,
                               const PoDoFo::PdfName& key);

// The same, resolved in the objects that own `dictionary`; a reference in a dictionary that no
// objects own throws ePdfError_InvalidHandle, as PoDoFo's GetIndirectKey does.
PoDoFo::PdfObject* indirectKey(const PoDoFo::PdfObject& dictionary, const PoDoFo::PdfName& key);

}  // namespace vesk::pdf

#endif
