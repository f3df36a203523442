#include "pdf/FieldNames.h"

#include "pdf/ObjectLookup.h"
#include "pdf/TreeNodes.h"

#include <algorithm>
#include <map>
#include <vector>

namespace vesk::pdf {

using namespace PoDoFo;

std::optional<FieldNames> FieldNames::read(PdfMemDocument& doc, const AcroFormTree& form,
                                           const PageTree& pages) {
  return walkOrDamaged([&] { return walk(doc, form, pages); }, std::optional<FieldNames>());
}

std::string FieldNames::unused(const std::string& prefix) const {
  for (size_t n = 1;; ++n) {
    std::string name = prefix + std::to_string(n);
    if (!has(name)) return name;
  }
}

std::optional<FieldNames> FieldNames::walk(PdfMemDocument& doc, const AcroFormTree& form,
                                           const PageTree& pages) {
  PdfVecObjects& objects = doc.GetObjects();
  FieldNames names;
  names.m_names.insert(form.fieldNames().begin(), form.fieldNames().end());

  // What each object a chain went through holds, its own or inherited.
  struct Field {
    std::string name;
    bool signature = false;
    bool value = false;
  };
  std::map<const PdfObject*, Field> fields;
  std::set<const PdfObject*> annotations;
  std::vector<const PdfObject*> chain;  // from the widget up
  for (size_t p = 0; p < pages.count(); ++p) {
    const PdfObject* annots = resolvedOnce(objects, pages.page(p)->GetDictionary().GetKey("Annots"));
    if (!annots || !annots->IsArray()) continue;
    for (const PdfObject& entry : annots->GetArray()) {
      const PdfObject* widget = resolvedOnce(objects, &entry);
      if (!widget || !widget->IsDictionary() || !annotations.insert(widget).second) continue;
      const PdfObject* subtype = resolvedOnce(objects, widget->GetDictionary().GetKey("Subtype"));
      if (!subtype || !subtype->IsName() || subtype->GetName() != PdfName("Widget")) continue;

      chain.clear();
      const PdfObject* node = widget;
      while (node && fields.find(node) == fields.end() && chain.size() < kMaxTreeDepth &&
             std::find(chain.begin(), chain.end(), node) == chain.end()) {
        chain.push_back(node);
        const PdfObject* parent = resolvedOnce(objects, node->GetDictionary().GetKey("Parent"));
        node = parent && parent->IsDictionary() ? parent : nullptr;
      }
      const auto known = node ? fields.find(node) : fields.end();
      Field field = known != fields.end() ? known->second : Field();
      for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        const PdfDictionary& d = (*at)->GetDictionary();
        const PdfObject* title = resolvedOnce(objects, d.GetKey("T"));
        if (title && (title->IsString() || title->IsHexString())) {
          const std::string part = title->GetString().GetStringUtf8();
          field.name = field.name.empty() ? part : field.name + "." + part;
          names.m_names.insert(field.name);
        }
        const PdfObject* type = resolvedOnce(objects, d.GetKey("FT"));
        if (type && type->IsName()) field.signature = type->GetName() == PdfName("Sig");
        const PdfObject* value = resolvedOnce(objects, d.GetKey("V"));
        if (value && !value->IsNull()) field.value = value->IsDictionary();
        fields.emplace(*at, field);
      }
      if (field.signature && field.value) names.m_signedWidget = true;
    }
  }
  return names;
}

}  // namespace vesk::pdf
