#include "pdf/ObjectLookup.h"

#include <algorithm>

namespace vesk::pdf {
namespace {

PoDoFo::PdfVecObjects::iterator lowerBound(PoDoFo::PdfVecObjects& objects, ReferenceKey key) {
  // PoDoFo keeps the flag private; Sort() reads it and sorts only when it is down.
  objects.Sort();
  return std::lower_bound(
      objects.begin(), objects.end(), key,
      [](const PoDoFo::PdfObject* o, ReferenceKey k) { return keyOf(o->Reference()) < k; });
}

}  // namespace

PoDoFo::PdfObject* findObject(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfReference& ref) {
  const ReferenceKey key = keyOf(ref);
  const auto at = lowerBound(objects, key);
  return at != objects.end() && keyOf((*at)->Reference()) == key ? *at : nullptr;
}

PoDoFo::PdfObject* removeObject(PoDoFo::PdfVecObjects& objects, const PoDoFo::PdfReference& ref,
                                bool markFree) {
  const ReferenceKey key = keyOf(ref);
  const auto at = lowerBound(objects, key);
  if (at == objects.end() || keyOf((*at)->Reference()) != key) return nullptr;
  if (markFree) objects.AddFreeObject((*at)->Reference());
  return objects.RemoveObject(at);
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
