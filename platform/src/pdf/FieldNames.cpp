#include "pdf/FieldNames.h"

#include "pdf/ObjectLookup.h"
#include "pdf/ResolvedDocument.h"
#include "pdf/TreeNodes.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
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
  auto* fromFile = dynamic_cast<ResolvedDocument*>(&doc);
  FieldNames names;
  names.m_names.insert(form.fieldNames().begin(), form.fieldNames().end());

  // What each field a chain went through holds, its own or inherited, by its reference. Pages,
  // annotations and fields are looked at apart and dropped again: a document of a million pages
  // or links keeps none of them.
  struct Field {
    std::string name;
    bool signature = false;
    bool value = false;
  };
  std::unordered_map<ReferenceKey, Field> fields;
  std::unordered_set<ReferenceKey> annotations;
  // From the widget up: each node, its reference (0 0 for a direct widget), and what holds it.
  struct Link {
    const PdfObject* node;
    PdfReference ref;
    std::unique_ptr<PdfObject> held;
  };
  std::vector<Link> chain;
  static constexpr const char* kSubtype[] = {"Subtype"};
  for (size_t p = 0; p < pages.count(); ++p) {
    if (!pages.hasAnnotations(p)) continue;
    std::unique_ptr<PdfObject> pageHeld, annotsHeld;
    const PdfObject* page = lookAt(objects, pages.reference(p), &pageHeld);
    if (!page || !page->IsDictionary()) continue;
    const PdfObject* annots = lookThrough(objects, page->GetDictionary().GetKey("Annots"), &annotsHeld);
    if (!annots || !annots->IsArray()) continue;
    for (const PdfObject& entry : annots->GetArray()) {
      Link widget{&entry, PdfReference(), nullptr};
      if (entry.IsReference()) {
        widget.ref = entry.GetReference();
        if (!annotations.insert(keyOf(widget.ref)).second) continue;
        // A link, a note or any other annotation is told apart by its bytes, unread.
        ScannedEntry subtype[1];
        if (fromFile && fromFile->peekEntries(widget.ref, kSubtype, subtype) &&
            !(subtype[0].isName && subtype[0].name == "Widget"))
          continue;
        widget.node = lookAt(objects, widget.ref, &widget.held);
      }
      if (!widget.node || !widget.node->IsDictionary()) continue;
      const PdfObject* subtype = resolved(objects, widget.node->GetDictionary().GetKey("Subtype"));
      if (!subtype || !subtype->IsName() || subtype->GetName() != PdfName("Widget")) continue;

      chain.clear();
      chain.push_back(std::move(widget));
      // Up the /Parent chain to a field met before, a loop, or the depth bound.
      const Field* known = nullptr;
      for (;;) {
        const PdfObject* parent = chain.back().node->GetDictionary().GetKey("Parent");
        if (!parent || !parent->IsReference() || chain.size() >= kMaxTreeDepth) break;
        const PdfReference ref = parent->GetReference();
        if (const auto met = fields.find(keyOf(ref)); met != fields.end()) {
          known = &met->second;
          break;
        }
        if (std::any_of(chain.begin(), chain.end(),
                        [&](const Link& l) { return namesObject(l.ref) && sameReference(l.ref, ref); }))
          break;
        Link up{nullptr, ref, nullptr};
        up.node = lookAt(objects, ref, &up.held);
        if (!up.node || !up.node->IsDictionary()) break;
        chain.push_back(std::move(up));
      }
      Field field = known ? *known : Field();
      for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        const PdfDictionary& d = at->node->GetDictionary();
        const PdfObject* title = resolved(objects, d.GetKey("T"));
        if (title && (title->IsString() || title->IsHexString())) {
          const std::string part = title->GetString().GetStringUtf8();
          field.name = field.name.empty() ? part : field.name + "." + part;
          names.m_names.insert(field.name);
        }
        const PdfObject* type = resolved(objects, d.GetKey("FT"));
        if (type && type->IsName()) field.signature = type->GetName() == PdfName("Sig");
        if (const PdfObject* value = d.GetKey("V")) {
          bool dictionary = false;
          // A signature's value is told by its first bytes: its /Contents may be megabytes, which
          // naming a field needs none of. A value that begins with a digit may be a reference to a
          // reference, and is read as an object.
          const auto firstBytes = [&](auto& in) {
            const int first = in.get();
            if (first >= '0' && first <= '9') return false;
            dictionary = first == '<' && in.get() == '<';
            return true;
          };
          if (value->IsReference() && fromFile && fromFile->peek(value->GetReference(), firstBytes)) {
            field.value = dictionary;
          } else if ((value = resolved(objects, value)) && !value->IsNull()) {
            field.value = value->IsDictionary();
          }
        }
        if (namesObject(at->ref)) fields.emplace(keyOf(at->ref), field);
      }
      if (field.signature && field.value) names.m_signedWidget = true;
    }
  }
  return names;
}

}  // namespace vesk::pdf
