#include "pdf/PageTree.h"

#include "pdf/ResolvedDocument.h"
#include "pdf/TreeNodes.h"

#include <memory>
#include <string>
#include <unordered_set>

namespace vesk::pdf {

using namespace PoDoFo;

namespace {

// The /Kids array of a /Pages node: its own, or the one its reference names.
const PdfArray* kidsOf(PdfVecObjects& objects, const PdfObject& node) {
  const PdfObject* kids = resolved(objects, node.GetDictionary().GetKey("Kids"));
  return kids && kids->IsArray() ? &kids->GetArray() : nullptr;
}

}  // namespace

std::optional<PageTree> PageTree::read(PdfMemDocument& doc) {
  return walkOrDamaged([&] { return walk(doc); }, std::optional<PageTree>());
}

std::optional<PageTree> PageTree::walk(PdfMemDocument& doc) {
  PdfVecObjects& objects = doc.GetObjects();
  const PdfObject* catalog = doc.GetCatalog();
  if (!catalog || !catalog->IsDictionary()) return std::nullopt;
  const PdfObject* rootEntry = catalog->GetDictionary().GetKey("Pages");
  PdfObject* root = rootEntry && rootEntry->IsReference() ? resolved(objects, rootEntry) : nullptr;
  if (!root || !root->IsDictionary() || directType(*root) != PdfName("Pages")) return std::nullopt;
  const PdfArray* rootKids = kidsOf(objects, *root);
  if (!rootKids) return std::nullopt;

  auto* fromFile = dynamic_cast<ResolvedDocument*>(&doc);
  PageTree tree(objects);
  tree.m_nodes.push_back({root, -1});
  struct Level {
    int node;
    const PdfArray* kids;
    size_t next;
  };
  std::vector<Level> path{{0, rootKids, 0}};
  std::unordered_set<ReferenceKey> seen{keyOf(root->Reference())};
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next == level.kids->size()) {
      path.pop_back();
      continue;
    }
    const int parent = level.node;
    const PdfObject& value = (*level.kids)[level.next++];
    if (!value.IsReference()) return std::nullopt;
    const PdfReference ref = value.GetReference();
    if (!seen.insert(keyOf(ref)).second) return std::nullopt;
    // Most kids are pages, told apart by their bytes alone; anything the scan cannot tell is looked
    // at as an object.
    static constexpr const char* kKeys[] = {"Type", "Annots"};
    ScannedEntry scanned[2];
    PdfName type;
    bool annotations = true;
    if (fromFile && fromFile->peekEntries(ref, kKeys, scanned)) {
      type = PdfName(scanned[0].name);
      annotations = scanned[1].present;
    } else {
      std::unique_ptr<PdfObject> apart;
      const PdfObject* kid = lookAt(objects, ref, &apart);
      if (!kid || !kid->IsDictionary()) return std::nullopt;
      type = directType(*kid);
      annotations = kid->GetDictionary().HasKey("Annots");
    }
    if (type == PdfName("Page")) {
      tree.m_pages.push_back({ref.ObjectNumber(), ref.GenerationNumber(), annotations, parent});
    } else if (type == PdfName("Pages")) {
      // A node is kept: its kids are walked, and a page's parents are handed to PoDoFo.
      PdfObject* node = findObject(objects, ref);
      const PdfArray* kids = node ? kidsOf(objects, *node) : nullptr;
      if (!kids || path.size() >= kMaxTreeDepth) return std::nullopt;
      tree.m_nodes.push_back({node, parent});
      path.push_back({static_cast<int>(tree.m_nodes.size() - 1), kids, 0});
    } else {
      return std::nullopt;
    }
  }
  return tree;
}

PdfObject* PageTree::page(size_t index) const {
  const Leaf& leaf = m_pages[index];
  PdfObject* object = findObject(*m_objects, PdfReference(leaf.number, leaf.generation));
  if (!object) PODOFO_RAISE_ERROR_INFO(ePdfError_NoObject, "a page of the tree does not read");
  return object;
}

PdfObject* PageTree::pageToAnnotate(size_t index) const {
  PdfObject* object = page(index);
  straighten(*m_objects, object->GetDictionary(), "Annots");
  return object;
}

std::optional<size_t> PageTree::index(int page) const {
  if (m_pages.empty()) return std::nullopt;
  if (page == -1) return m_pages.size() - 1;
  if (page < 0 || static_cast<size_t>(page) >= m_pages.size()) return std::nullopt;
  return static_cast<size_t>(page);
}

std::deque<PdfObject*> PageTree::parents(size_t index) const {
  std::deque<PdfObject*> chain;
  for (int n = m_pages[index].parent; n >= 0; n = m_nodes[n].parent) chain.push_front(m_nodes[n].object);
  return chain;
}

std::optional<PdfRect> PageTree::mediaBox(size_t index) const {
  return walkOrDamaged(
      [&]() -> std::optional<PdfRect> {
        const PdfObject* holder = page(index);
        for (int n = m_pages[index].parent;; n = m_nodes[n].parent) {
          const PdfObject* box = resolved(*m_objects, holder->GetDictionary().GetKey("MediaBox"));
          if (box && !box->IsNull()) {
            if (!box->IsArray() || box->GetArray().size() != 4) return std::nullopt;
            for (const PdfObject& v : box->GetArray())
              if (!v.IsNumber() && !v.IsReal()) return std::nullopt;
            PdfRect rect;
            rect.FromArray(box->GetArray());
            return rect;
          }
          if (n < 0) return std::nullopt;
          holder = m_nodes[n].object;
        }
      },
      std::optional<PdfRect>());
}

bool PageTree::takesAnnotation(size_t index) const {
  return walkOrDamaged(
      [&] {
        const PdfObject& leaf = *page(index);
        const PdfObject* annots = leaf.GetDictionary().GetKey("Annots");
        if (!annots || annots->IsArray()) return true;
        const PdfObject* target = annots->IsReference() ? resolved(*m_objects, annots) : nullptr;
        return target && target->IsArray();
      },
      false);
}

}  // namespace vesk::pdf
