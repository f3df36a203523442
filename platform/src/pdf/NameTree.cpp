/*
 * Checks the shape of one name tree under the catalog's /Names dictionary and collects its leaf
 * keys so that has() can answer lookups. read() passes walk() to walkOrDamaged, with nullopt as
 * the fallback result. walk() goes through the tree in a loop with an explicit stack, not by
 * recursion, and fails as soon as any node breaks the rules.
 */
#include "pdf/NameTree.h"

#include "pdf/TreeNodes.h"

#include <algorithm>
#include <set>

namespace vesk::pdf {

using namespace PoDoFo;

namespace {

// Keys and /Limits bounds may be literal or hex strings; either one counts.
bool isString(const PdfObject& value) { return value.IsString() || value.IsHexString(); }

}  // namespace

std::optional<NameTree> NameTree::read(PdfMemDocument& doc, const PdfName& tree) {
  return walkOrDamaged([&] { return walk(doc, tree); }, std::optional<NameTree>());
}

std::optional<NameTree> NameTree::walk(PdfMemDocument& doc, const PdfName& treeName) {
  PdfVecObjects& objects = doc.GetObjects();
  const PdfObject* catalog = doc.GetCatalog();
  if (!catalog || !catalog->IsDictionary()) return std::nullopt;
  NameTree tree;
  const PdfObject* namesEntry = catalog->GetDictionary().GetKey("Names");
  // An absent entry gives an empty tree, but an entry that is present and not a dictionary makes
  // the tree damaged.
  if (!namesEntry) return tree;
  const PdfObject* names = resolved(objects, namesEntry);
  if (!names || !names->IsDictionary()) return std::nullopt;
  const PdfObject* rootEntry = names->GetDictionary().GetKey(treeName);
  if (!rootEntry) return tree;
  const PdfObject* root = resolved(objects, rootEntry);
  if (!root || !root->IsDictionary()) return std::nullopt;

  struct Pending {
    const PdfObject* node;
    size_t depth;
  };
  std::vector<Pending> pending{{root, 0}};
  // The root is seeded into `seen`, so a /Kids entry that points back at the root fails the insert
  // below.
  std::set<const PdfObject*> seen{root};
  while (!pending.empty()) {
    const Pending at = pending.back();
    pending.pop_back();
    const PdfDictionary& node = at.node->GetDictionary();
    if (node.HasKey("Limits")) {
      const PdfObject* limits = resolved(objects, node.GetKey("Limits"));
      if (!limits || !limits->IsArray() || limits->GetArray().size() != 2 ||
          !isString(limits->GetArray()[0]) || !isString(limits->GetArray()[1]))
        return std::nullopt;
    }
    if (node.HasKey("Kids")) {
      const PdfObject* kids = resolved(objects, node.GetKey("Kids"));
      // Children are pushed at depth + 1, so a node at depth kMaxTreeDepth that still holds /Kids
      // ends the walk as damaged.
      if (!kids || !kids->IsArray() || kids->GetArray().empty() || at.depth >= kMaxTreeDepth)
        return std::nullopt;
      for (const PdfObject& kid : kids->GetArray()) {
        const PdfObject* child = referencedDictionary(objects, &kid);
        // A kid met a second time, through a cycle or a shared node, is rejected.
        if (!child || !seen.insert(child).second) return std::nullopt;
        pending.push_back({child, at.depth + 1});
      }
    } else if (node.HasKey("Names")) {
      const PdfObject* pairs = resolved(objects, node.GetKey("Names"));
      if (!pairs || !pairs->IsArray() || pairs->GetArray().size() % 2 != 0) return std::nullopt;
      const PdfArray& array = pairs->GetArray();
      // Only the keys at even positions are checked and kept; the values beside them are left as
      // they are.
      for (size_t i = 0; i < array.size(); i += 2) {
        if (!isString(array[i])) return std::nullopt;
        tree.m_keys.push_back(array[i].GetString());
      }
    } else if (at.node != root) {
      return std::nullopt;
    }
  }
  return tree;
}

// A linear search through every collected key, including duplicates.
bool NameTree::has(const PdfString& key) const {
  return std::find(m_keys.begin(), m_keys.end(), key) != m_keys.end();
}

}  // namespace vesk::pdf
