#include "pdf/AcroFormTree.h"

#include "pdf/ObjectLookup.h"
#include "pdf/ResolvedDocument.h"
#include "pdf/TreeNodes.h"
#include "pdf/ViewInputDevice.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace vesk::pdf {

using namespace PoDoFo;

std::optional<AcroFormTree> AcroFormTree::read(PdfMemDocument& doc) {
  return walkOrDamaged([&] { return walk(doc); }, std::optional<AcroFormTree>());
}

namespace {

// The text a string value's bytes (a literal or hexadecimal string, nothing else) read as, as
// PoDoFo's parse of the field would give it.
std::optional<std::string> literalText(const std::string& bytes, const PdfRefCountedBuffer& buffer) {
  if (bytes.empty() || !(bytes[0] == '(' || (bytes[0] == '<' && bytes.size() > 1 && bytes[1] != '<')))
    return std::nullopt;
  PdfTokenizer tokenizer(PdfRefCountedInputDevice(new ViewInputDevice(bytes)), buffer);
  PdfVariant value;
  tokenizer.GetNextVariant(value, nullptr);
  if (!value.IsString() && !value.IsHexString()) return std::nullopt;
  return value.GetString().GetStringUtf8();
}

// The form's dictionary, or what else /AcroForm stands for; nullptr for none.
const PdfObject* formEntry(PdfVecObjects& objects, const PdfObject& catalog) {
  const PdfObject* form = resolved(objects, catalog.GetDictionary().GetKey("AcroForm"));
  return form && !form->IsNull() ? form : nullptr;
}

}  // namespace

PdfDictionary& AcroFormTree::formForNewFields(PdfMemDocument& doc) const {
  PdfVecObjects& objects = doc.GetObjects();
  PdfObject& catalog = *doc.GetCatalog();
  if (catalog.GetDictionary().HasKey("AcroForm") && !formEntry(objects, catalog))
    catalog.GetDictionary().RemoveKey("AcroForm");
  // PoDoFo's form and fields look /AcroForm and /Fields up in one step.
  straighten(objects, catalog.GetDictionary(), "AcroForm");
  doc.GetAcroForm(true);
  PdfDictionary& form = indirectKey(objects, *doc.GetCatalog(), "AcroForm")->GetDictionary();
  straighten(objects, form, "Fields");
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
  const PdfObject* fields = resolved(objects, fieldsEntry);
  if (!fields || !fields->IsArray()) return std::nullopt;

  // A form may hold hundreds of thousands of fields: a field without kids is read from its bytes
  // where they tell its name, every other one is looked at apart (ObjectLookup.h's lookAt) and
  // dropped again once its kids were walked. The path holds each kids array being walked, and
  // what keeps it.
  struct Level {
    const PdfArray* kids;
    size_t next;
    std::string prefix;
    std::unique_ptr<PdfObject> field, kidsHeld;
  };
  std::vector<Level> path;
  path.push_back({&fields->GetArray(), 0, std::string(), nullptr, nullptr});
  std::unordered_set<ReferenceKey> seen;
  auto* fromFile = dynamic_cast<ResolvedDocument*>(&doc);
  PdfRefCountedBuffer buffer(4096);
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next == level.kids->size()) {
      path.pop_back();
      continue;
    }
    const PdfObject& entry = (*level.kids)[level.next++];
    const std::string& prefix = level.prefix;
    const auto named = [&](const std::string& part) {
      std::string name = prefix.empty() ? part : prefix + "." + part;
      form.m_names.push_back(name);
      return name;
    };
    if (entry.IsReference() && !seen.insert(keyOf(entry.GetReference())).second) continue;
    if (entry.IsReference() && fromFile && fromFile->plainStrings(entry.GetReference())) {
      static constexpr const char* kKeys[] = {"T", "Kids"};
      ScannedEntry scanned[2];
      if (fromFile->peekEntries(entry.GetReference(), kKeys, scanned, ScanText::Keep) &&
          !scanned[1].present) {
        if (!scanned[0].present) continue;
        if (const std::optional<std::string> part = literalText(scanned[0].text, buffer)) {
          named(*part);
          continue;
        }
      }
    }
    std::unique_ptr<PdfObject> held, kidsHeld;
    const PdfObject* field = lookThrough(objects, &entry, &held);
    if (!field || !field->IsDictionary()) continue;
    // A field that a chain of references leads to is the field its last link names.
    if (entry.IsReference() && !sameReference(field->Reference(), entry.GetReference()) &&
        namesObject(field->Reference()) && !seen.insert(keyOf(field->Reference())).second)
      continue;
    std::string name = prefix;
    const PdfObject* title = resolved(objects, field->GetDictionary().GetKey("T"));
    if (title && (title->IsString() || title->IsHexString()))
      name = named(title->GetString().GetStringUtf8());
    const PdfObject* kids = lookThrough(objects, field->GetDictionary().GetKey("Kids"), &kidsHeld);
    // Kids are entered at most kMaxTreeDepth levels down.
    if (kids && kids->IsArray() && path.size() < kMaxTreeDepth)
      path.push_back({&kids->GetArray(), 0, std::move(name), std::move(held), std::move(kidsHeld)});
  }
  return form;
}

}  // namespace vesk::pdf
