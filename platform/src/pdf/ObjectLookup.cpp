#include "pdf/ObjectLookup.h"

#include "pdf/ParseBounds.h"
#include "pdf/ResolvedDocument.h"

#include <algorithm>
#include <optional>

namespace vesk::pdf {
namespace {

PoDoFo::PdfVecObjects::iterator lowerBound(PoDoFo::PdfVecObjects& objects, ReferenceKey key) {
  // PoDoFo keeps the flag private; Sort() reads it and sorts only when it is down.
  objects.Sort();
  return std::lower_bound(
      objects.begin(), objects.end(), key,
      [](const PoDoFo::PdfObject* o, ReferenceKey k) { return keyOf(o->Reference()) < k; });
}

PoDoFo::PdfObject* inList(PoDoFo::PdfVecObjects& objects, ReferenceKey key) {
  const auto at = lowerBound(objects, key);
  return at != objects.end() && keyOf((*at)->Reference()) == key ? *at : nullptr;
}

ResolvedDocument* resolvedDocumentOf(const PoDoFo::PdfVecObjects& objects) {
  return dynamic_cast<ResolvedDocument*>(objects.GetParentDocument());
}

// Follows the chain of references that starts at `value`, `next` giving the object a link names,
// each link counted among the document's readings while the chain is followed (a document not
// read from a file has no bounds; its chains are cut at the same length). The last link's
// reference in *last when the value is a reference.
template <typename Next>
PoDoFo::PdfObject* followChain(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfObject* value, Next&& next,
                               PoDoFo::PdfReference* last = nullptr) {
  auto* o = const_cast<PoDoFo::PdfObject*>(value);
  if (!o || !o->IsReference()) return o;
  ResolvedDocument* doc = resolvedDocumentOf(objects);
  std::optional<ParseBounds::Links> links;
  if (doc && doc->bounds()) links.emplace(*doc->bounds());
  int count = 0;
  while (o && o->IsReference()) {
    if (links)
      links->add();
    else if (++count > kMaxReadingDepth)
      PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_InvalidDataType, "a chain of references too long");
    const PoDoFo::PdfReference ref = o->GetReference();
    if (last) *last = ref;
    o = next(ref);
  }
  return o;
}

}  // namespace

PoDoFo::PdfObject* findObject(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfReference& ref) {
  if (PoDoFo::PdfObject* listed = inList(objects, keyOf(ref))) return listed;
  ResolvedDocument* doc = resolvedDocumentOf(objects);
  return doc ? doc->reach(ref) : nullptr;
}

PoDoFo::PdfObject* madeObject(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfReference& ref) {
  if (PoDoFo::PdfObject* listed = inList(objects, keyOf(ref))) return listed;
  ResolvedDocument* doc = resolvedDocumentOf(objects);
  return doc ? doc->reached(ref) : nullptr;
}

PoDoFo::PdfObject* lookAt(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfReference& ref,
                          std::unique_ptr<PoDoFo::PdfObject>* apart) {
  apart->reset();
  if (PoDoFo::PdfObject* made = madeObject(objects, ref)) return made;
  ResolvedDocument* doc = resolvedDocumentOf(objects);
  if (!doc) return nullptr;
  *apart = doc->readApart(ref);
  return apart->get();
}

PoDoFo::PdfObject* removeObject(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfReference& ref,
                                bool markFree) {
  const ReferenceKey key = keyOf(ref);
  const auto at = lowerBound(objects, key);
  PoDoFo::PdfObject* removed = nullptr;
  if (at != objects.end() && keyOf((*at)->Reference()) == key) {
    removed = objects.RemoveObject(at);
  } else if (ResolvedDocument* doc = resolvedDocumentOf(objects)) {
    removed = doc->release(ref);
  }
  if (removed && markFree) objects.AddFreeObject(removed->Reference());
  return removed;
}

PoDoFo::PdfObject* resolved(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfObject* value) {
  return followChain(objects, value,
                     [&](const PoDoFo::PdfReference& ref) { return findObject(objects, ref); });
}

PoDoFo::PdfObject* lookThrough(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfObject* value,
                               std::unique_ptr<PoDoFo::PdfObject>* apart) {
  apart->reset();
  return followChain(objects, value,
                     [&](const PoDoFo::PdfReference& ref) { return lookAt(objects, ref, apart); });
}

bool straighten(PoDoFo::PdfVecObjects& objects, PoDoFo::PdfDictionary& dictionary,
                const PoDoFo::PdfName& key) {
  const PoDoFo::PdfObject* value = dictionary.GetKey(key);
  if (!value || !value->IsReference()) return false;
  const PoDoFo::PdfReference first = value->GetReference();
  PoDoFo::PdfReference last = first;
  std::unique_ptr<PoDoFo::PdfObject> apart;
  followChain(
      objects, value, [&](const PoDoFo::PdfReference& ref) { return lookAt(objects, ref, &apart); }, &last);
  if (sameReference(last, first)) return false;
  dictionary.AddKey(key, last);
  return true;
}

PoDoFo::PdfObject* resolvedOnce(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfObject* value) {
  if (value && value->IsReference()) return findObject(objects, value->GetReference());
  return const_cast<PoDoFo::PdfObject*>(value);
}

PoDoFo::PdfObject* indirectKey(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfObject& dictionary,
                               const PoDoFo::PdfName& key) {
  if (!dictionary.IsDictionary()) return nullptr;
  return resolvedOnce(objects, dictionary.GetDictionary().GetKey(key));
}

PoDoFo::PdfObject* indirectKey(const PoDoFo::PdfObject& dictionary, const PoDoFo::PdfName& key) {
  if (!dictionary.IsDictionary()) return nullptr;
  const PoDoFo::PdfObject* value = dictionary.GetDictionary().GetKey(key);
  if (!value || !value->IsReference()) return const_cast<PoDoFo::PdfObject*>(value);
  if (!dictionary.GetOwner())
    PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_InvalidHandle,
                            "Object is a reference but does not have an owner!");
  return findObject(*dictionary.GetOwner(), value->GetReference());
}

}  // namespace vesk::pdf

// PoDoFo's own lookup, defined here for the whole process: every PoDoFo element (a page, the form,
// a field, a name tree, a stream's filters and /Length) finds the objects it refers to through it,
// from inside PoDoFo's library, which calls it through its procedure linkage table. A process that
// loads this library before PoDoFo's (as every process does that reaches PoDoFo only through the
// platform) binds those calls here, so that PoDoFo's elements find the objects of a document that
// no call reached yet, as the platform's own code does, and compare references by their numbers
// alone. ResolvedDocument::lookupReachesDocuments() tells whether the binding took effect. It is
// exported whatever the build hides: PoDoFo's headers, as Debian builds them, leave its own
// declarations to the default visibility of the unit that includes them.
__attribute__((visibility("default"))) PoDoFo::PdfObject* PoDoFo::PdfVecObjects::GetObject(
    const PdfReference& ref) const {
  return vesk::pdf::findObject(const_cast<PdfVecObjects&>(*this), ref);
}
