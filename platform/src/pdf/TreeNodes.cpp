#include "pdf/TreeNodes.h"

namespace vesk::pdf {

using namespace PoDoFo;

PdfObject* referencedDictionary(PdfVecObjects& objects, const PdfObject* value) {
  if (!value || !value->IsReference()) return nullptr;
  PdfObject* object = findObject(objects, value->GetReference());
  return object && object->IsDictionary() ? object : nullptr;
}

PdfName directType(const PdfObject& dictionary) {
  const PdfObject* type = dictionary.GetDictionary().GetKey(PdfName::KeyType);
  return type && type->IsName() ? type->GetName() : PdfName();
}

}  // namespace vesk::pdf
