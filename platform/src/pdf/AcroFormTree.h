#ifndef VESK_PDF_ACROFORMTREE_H
#define VESK_PDF_ACROFORMTREE_H

// The document's interactive form as the writers that add fields to it find it, before PoDoFo's
// PdfAcroForm and PdfField touch it. PoDoFo's GetAcroForm(true) takes an /AcroForm that names a
// missing object for none and puts a new, empty form in its place: the fields the document had,
// its signature fields among them, would drop out of the form. So the form is either absent (a new
// one is made) or a dictionary, and its /Fields either absent or an array (its own, or the one its
// reference names); anything else is a damaged document. Its entries, the fields' and their
// /Kids are read as verification reads them, through a reference to a reference (ObjectLookup.h's
// resolved()). An /AcroForm that is null, or a reference
// to a free or unlisted object or to null, is absent: a reference to nothing is null, and a null
// value the same as no entry; PoDoFo's GetAcroForm would throw on null.

#include <podofo/podofo.h>

#include <optional>
#include <string>
#include <vector>

namespace vesk::pdf {

class AcroFormTree {
 public:
  // The form of `doc`; nullopt when the document is damaged as above.
  static std::optional<AcroFormTree> read(PoDoFo::PdfMemDocument& doc);

  // The names of the document's fields, top level and below, partial names joined with ".". The
  // field tree is walked in a loop, each field once, at most kMaxTreeDepth levels deep; entries
  // that are no field are passed over.
  const std::vector<std::string>& fieldNames() const { return m_names; }

  // The dictionary of the form read, for fields to be added: PoDoFo's GetAcroForm(true) makes the
  // form when the document has none, and the dictionary its element holds, the catalog's
  // /AcroForm, is returned as our own lookup finds it (the element found it with a lookup of its
  // own, pdf/ObjectLookup.h says why), /NeedAppearances set false in it. An /AcroForm that stands
  // for no form is taken out of the catalog first, so that the new form takes its place.
  PoDoFo::PdfDictionary& formForNewFields(PoDoFo::PdfMemDocument& doc) const;

 private:
  AcroFormTree() = default;
  static std::optional<AcroFormTree> walk(PoDoFo::PdfMemDocument& doc);

  std::vector<std::string> m_names;
};

}  // namespace vesk::pdf

#endif
