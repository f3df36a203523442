#ifndef VESK_PDF_NAMETREE_H
#define VESK_PDF_NAMETREE_H

// A name tree of the catalog's /Names dictionary (/EmbeddedFiles), read whole before PoDoFo's
// PdfNamesTree may touch it. PoDoFo walks a name tree recursively without remembering a node (a
// tree whose /Kids holds itself took it some 52,000 frames down, to the end of the stack), and
// trusts its arrays: the last of an empty /Kids, the first two of /Limits, pairs of a /Names array
// of odd length are read past their ends. Read here in a loop, at most kMaxTreeDepth levels, each
// node met once; the tree is damaged unless /Names is absent or a dictionary, the tree absent or a
// dictionary, and every node a dictionary that holds either a /Kids array of references to
// dictionaries (not empty) or a /Names array of key strings and values in pairs (only the root
// may hold neither), with /Limits, where present, an array of two strings. A tree that passes is
// one PoDoFo's AddValue walks safely. Entries are read as every reader reads them, through a
// reference to a reference (ObjectLookup.h's resolved()); the writer points /Names and the tree's
// entry at their chains' ends before PoDoFo takes them, while a chain inside a node makes PoDoFo's
// AddValue throw, which the calls that add a file answer as a damaged document.

#include <podofo/podofo.h>

#include <optional>
#include <vector>

namespace vesk::pdf {

class NameTree {
 public:
  // The tree named `tree` (as "EmbeddedFiles") of `doc`; nullopt when it is damaged. An absent
  // tree reads as an empty one.
  static std::optional<NameTree> read(PoDoFo::PdfMemDocument& doc, const PoDoFo::PdfName& tree);

  // Whether a leaf of the tree holds `key`, compared as PoDoFo compares keys.
  bool has(const PoDoFo::PdfString& key) const;

 private:
  NameTree() = default;
  static std::optional<NameTree> walk(PoDoFo::PdfMemDocument& doc, const PoDoFo::PdfName& tree);

  std::vector<PoDoFo::PdfString> m_keys;
};

}  // namespace vesk::pdf

#endif
