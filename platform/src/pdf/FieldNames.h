#ifndef VESK_PDF_FIELDNAMES_H
#define VESK_PDF_FIELDNAMES_H

// The names of a document's fields as its readers list them, so that a field the platform adds
// takes none of them. A reader finds fields through the form (the names of AcroFormTree) and
// through the widget annotations of the pages: poppler lists the signature of a widget whose field
// the form has lost, named by the widget's /T after the partial names of its /Parent chain, joined
// by "." (a widget without /T is the kid of the field above it and goes by that field's name). A
// new field named like such a widget would stand beside it under the same name.
//
// Every name of a /Parent chain is kept, the fields above the widget included. The chains are
// walked in a loop, each object once (a name found is remembered for every chain that meets the
// object again), at most kMaxTreeDepth levels up; a chain that loops or goes deeper is named from
// what lies below. /Annots that is no array (or reference to one), and entries that are no
// dictionary, hold no widget.

#include "pdf/AcroFormTree.h"
#include "pdf/PageTree.h"

#include <podofo/podofo.h>

#include <optional>
#include <set>
#include <string>

namespace vesk::pdf {

class FieldNames {
 public:
  // The names of `doc`'s fields; nullopt when an annotation or a field of a chain does not read.
  static std::optional<FieldNames> read(PoDoFo::PdfMemDocument& doc, const AcroFormTree& form,
                                        const PageTree& pages);

  bool has(const std::string& name) const { return m_names.count(name) != 0; }
  // The first of `prefix`1, `prefix`2, ... that no field has.
  std::string unused(const std::string& prefix) const;

  // Whether a widget of the pages belongs to a signed signature field (/FT /Sig and a dictionary
  // /V, the widget's own or inherited through /Parent): poppler counts its signature, whether the
  // form lists the field or not.
  bool signedWidget() const { return m_signedWidget; }

 private:
  FieldNames() = default;
  static std::optional<FieldNames> walk(PoDoFo::PdfMemDocument& doc, const AcroFormTree& form,
                                        const PageTree& pages);

  std::set<std::string> m_names;
  bool m_signedWidget = false;
};

}  // namespace vesk::pdf

#endif
