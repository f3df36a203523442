#ifndef VESK_PDF_OBJECTLOOKUP_H
#define VESK_PDF_OBJECTLOOKUP_H

// How the platform finds the object a reference names (references are told apart by
// pdf/ReferenceKey.h). The lookup PoDoFo's elements call (PdfObject::GetIndirectKey,
// PdfDictionary::findKey) is findObject() below, which compares references only through
// pdf/ReferenceKey.h, as the rest of our code does.

#include "pdf/ReferenceKey.h"

#include <podofo/podofo.h>

#include <memory>

namespace vesk::pdf {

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
