#include "pdf/AcroFormTree.h"

#include "pdf/ObjectLookup.h"
#include "pdf/TreeNodes.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace vesk::pdf {

using namespace PoDoFo;

std::optional<AcroFormTree> AcroFormTree::read(PdfMemDocument& doc) {
  return walkOrDamaged([&] { return walk(doc); }, std::optional<AcroFormTree>());
}

namespace {

// The form's dictionary, or what else /AcroForm stands for; nullptr for none.
const PdfObject* formEntry(PdfVecObjects& objects, const PdfObject& catalog) {
  const PdfObject* form = resolvedOnce(objects, catalog.GetDictionary().GetKey("AcroForm"));
  return form && !form->IsNull() ? form : nullptr;
}

}  // namespace

PdfDictionary& AcroFormTree::formForNewFields(PdfMemDocument& doc) const {
  PdfObject& catalog = *doc.GetCatalog();
  if (catalog.GetDictionary().HasKey("AcroForm") && !formEntry(doc.GetObjects(), catalog))
    catalog.GetDictionary().RemoveKey("AcroForm");
  doc.GetAcroForm(true);
  PdfDictionary& form = indirectKey(doc.GetObjects(), *doc.GetCatalog(), "AcroForm")->GetDictionary();
  form.AddKey("NeedAppearances", PdfObject(false));
  return form;
}

std::optional<AcroFormTree> AcroFormTree::walk(PdfMemDocument& doc) {
  PdfVecObjects& objects = doc.GetObjects();
  const PdfObject* catalog = doc.GetCatalog();
  if (!catalog || !catalog->IsDictionary()) return std::nullopt;
  AcroFormTree form;
  const PdfObject* dictionary = formEntry(objects, *catalog);
  if (!dictionary) return form;
  if (!dictionary->IsDictionary()) return std::nullopt;
  const PdfObject* fieldsEntry = dictionary->GetDictionary().GetKey("Fields");
  if (!fieldsEntry) return form;
  const PdfObject* fields = resolvedOnce(objects, fieldsEntry);
  if (!fields || !fields->IsArray()) return std::nullopt;

  // A form may hold hundreds of thousands of fields: each is looked at apart and dropped again
  // (ObjectLookup.h's lookAt), its kids' entries copied out first.
  struct Pending {
    PdfObject field;  // the kid's entry: a reference, or a dictionary written in place
    std::string prefix;
    size_t depth;
  };
  std::vector<Pending> pending;
  const auto enter = [&](const PdfArray& kids, const std::string& prefix, size_t depth) {
    // Reversed, so that the fields come off the stack in the order they stand.
    for (auto kid = kids.rbegin(); kid != kids.rend(); ++kid) pending.push_back({*kid, prefix, depth});
  };
  enter(fields->GetArray(), std::string(), 0);
  std::unordered_set<ReferenceKey> seen;
  while (!pending.empty()) {
    const Pending at = std::move(pending.back());
    pending.pop_back();
    std::unique_ptr<PdfObject> held, kidsHeld;
    const PdfObject* field = &at.field;
    if (at.field.IsReference()) {
      if (!seen.insert(keyOf(at.field.GetReference())).second) continue;
      field = lookAt(objects, at.field.GetReference(), &held);
    }
    if (!field || !field->IsDictionary()) continue;
    std::string name = at.prefix;
    const PdfObject* title = resolvedOnce(objects, field->GetDictionary().GetKey("T"));
    if (title && (title->IsString() || title->IsHexString())) {
      const std::string part = title->GetString().GetStringUtf8();
      name = at.prefix.empty() ? part : at.prefix + "." + part;
      form.m_names.push_back(name);
    }
    const PdfObject* kids = field->GetDictionary().GetKey("Kids");
    if (kids && kids->IsReference()) kids = lookAt(objects, kids->GetReference(), &kidsHeld);
    if (kids && kids->IsArray() && at.depth + 1 < kMaxTreeDepth) enter(kids->GetArray(), name, at.depth + 1);
  }
  return form;
}

}  // namespace vesk::pdf
