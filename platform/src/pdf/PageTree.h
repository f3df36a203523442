#ifndef VESK_PDF_PAGETREE_H
#define VESK_PDF_PAGETREE_H

// The pages of a document as every road that looks pages up finds them: one walk of the page tree
// from the catalog's /Pages, in a loop, at most kMaxTreeDepth levels deep, each node met once.
//
// PoDoFo's pages tree trusts /Count and hands out NULL for a page it cannot find, which its own
// callers then use; its GetPage(index) also walks the kids from the start for every index (a
// search of a document of 20,000 pages took minutes). Here a node is taken only for what it is:
// every kid is a reference to a dictionary, of /Type /Pages with a /Kids array (descended into) or
// of /Type /Page (a page). Anything else makes the whole tree damaged: null, a number, a direct
// dictionary, a reference to a free or missing object, to a font, the catalog, a stream or a field,
// a /Pages node without a /Kids array, a page without /Type, a node met twice. The pages are the
// leaves found, in order; /Count is never read.
//
// The walk keeps the /Pages nodes and only the numbers of the pages: each page is read to be told
// apart and dropped again, and made for good when a call asks for it (page()), so a tree of a
// million pages costs its nodes and a few bytes a page.

#include <podofo/podofo.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace vesk::pdf {

class PageTree {
 public:
  // The page tree of `doc`; nullopt when it is damaged (a tree without pages is not).
  static std::optional<PageTree> read(PoDoFo::PdfMemDocument& doc);

  size_t count() const { return m_pages.size(); }
  // The index of the callers' page number (from 0; -1 the last page); nullopt when there is no
  // such page.
  std::optional<size_t> index(int page) const;

  // The page's object; PoDoFo's errors are thrown where it does not read.
  PoDoFo::PdfObject* page(size_t index) const;
  // The same, for a widget to go into its /Annots: an /Annots that is a reference to a reference is
  // pointed at the chain's end first (ObjectLookup.h's straighten), so that PoDoFo's
  // CreateAnnotation, which looks it up in one step, finds the array takesAnnotation() found.
  PoDoFo::PdfObject* pageToAnnotate(size_t index) const;
  // The reference that names the page, for a walk that looks at pages apart (ObjectLookup.h's
  // lookAt) rather than keeping each.
  PoDoFo::PdfReference reference(size_t index) const {
    return PoDoFo::PdfReference(m_pages[index].number, m_pages[index].generation);
  }
  // Whether the page has an /Annots entry at all: the walk saw it, so that a walk over annotations
  // passes over the pages that have none without reading them again.
  bool hasAnnotations(size_t index) const { return m_pages[index].annotations; }
  // The /Pages nodes above a page, from the root down, as PoDoFo's PdfPage takes them for the
  // entries a page inherits.
  std::deque<PoDoFo::PdfObject*> parents(size_t index) const;

  // The page's /MediaBox, its own or inherited from the nodes above it; nullopt when none has one
  // or it is no array of four numbers. (PoDoFo's GetMediaBox takes a box it cannot read for one of
  // no size at the origin, and a visible box would be placed from there; it follows /Parent
  // rather than the nodes the walk went through.)
  std::optional<PoDoFo::PdfRect> mediaBox(size_t index) const;

  // Whether a widget can be entered in the page's /Annots: absent (it is made), an array, or a
  // reference to an array. PoDoFo's CreateAnnotation enters it in whatever it finds, and finds
  // nothing in a number, a name or a dictionary.
  bool takesAnnotation(size_t index) const;

 private:
  struct Node {
    PoDoFo::PdfObject* object;
    int parent;  // the index in m_nodes of the /Pages node above; -1 for the root
  };
  struct Leaf {
    uint32_t number;
    uint16_t generation;
    bool annotations;  // it has /Annots
    int parent;
  };

  explicit PageTree(PoDoFo::PdfVecObjects& objects) : m_objects(&objects) {}
  static std::optional<PageTree> walk(PoDoFo::PdfMemDocument& doc);

  PoDoFo::PdfVecObjects* m_objects;
  std::vector<Node> m_nodes;  // the /Pages nodes
  std::vector<Leaf> m_pages;
};

}  // namespace vesk::pdf

#endif
