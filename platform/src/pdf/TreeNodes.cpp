#include "pdf/TreeNodes.h"

namespace vesk::pdf {

using namespace PoDoFo;

PdfObject* resolvedOnce(PdfVecObjects& objects, const PdfObject* value) {
  if (value && value->IsReference()) return objects.GetObject(value->GetReference());
  return const_cast<PdfObject*>(value);
}

PdfObject* referencedDictionary(PdfVecObjects& objects, const PdfObject* value) {
  if (!value || !value->IsReference()) return nullptr;
  PdfObject* object = objects.GetObject(value->GetReference());
  return object && object->IsDictionary() ? object : nullptr;
}

PdfName directType(const PdfObject& dictionary) {
  const PdfObject* type = dictionary.GetDictionary().GetKey(PdfName::KeyType);
  return type && type->IsName() ? type->GetName() : PdfName();
}

}  // namespace vesk::pdf
