#ifndef VESKAPI_TESTS_SUPPORT_WRITEROADS_H
#define VESKAPI_TESTS_SUPPORT_WRITEROADS_H

// Every road of the platform that writes a PDF or looks its pages up, as the tests call it: its
// name, what of a document it looks up, its codes for a damaged input and for an output it cannot
// write, what it writes and the signatures it adds.

#include "support/PdfSigner.h"
#include "support/TestUtil.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace testutil {

// What a road looks up, and what a damaged document's damage touches.
enum RoadUse : unsigned {
  kPageTree = 1,     // the page tree
  kWidgetPage = 2,   // a page to put a widget on: its /Annots
  kNameTree = 4,     // the /EmbeddedFiles name tree
  kPageBox = 8,      // the page's /MediaBox, which places a visible box
  kSignatures = 16,  // the existing signatures, read as verification reads them
  kEverything = 32,  // every object of the document
  // What every road that writes a PDF checks when it opens it, beside the page tree and the
  // signatures: a page in the tree, the form and its /Fields, the pages' widgets.
  kWriteChecks = 64,
};
// What every road that writes a PDF uses.
inline constexpr unsigned kWriting = kWriteChecks | kPageTree | kSignatures;

// What a road writes.
enum class RoadOutput {
  Nothing,    // it answers only
  Update,     // the input's bytes and an incremental update, into a new file
  InPlace,    // an incremental update appended to its input (a copy of the document)
  Rewritten,  // a document of its own
  // Update where the input holds signatures (the platform's, or a signed widget's that pdfsig
  // counts), else Rewritten.
  UpdateWhenSigned
};

struct WriteRoad {
  const char* name;
  unsigned uses;
  int damaged;     // its code for a damaged input
  int unwritable;  // its code for an output it cannot write whole (0 for a road that writes nothing)
  RoadOutput output;
  int signaturesAdded;  // by a call that succeeds
  bool signs;           // pdfsig finds the added signature valid
  // Reads `in`, writes `out` (its input again when in place; "" for a road that writes nothing).
  std::function<int(const PdfSigner&, const TempDir&, const std::string& in, const std::string& out)> call;
};
inline void PrintTo(const WriteRoad& road, std::ostream* out) { *out << road.name; }

// What `road` writes of an input that pdfsig finds `pdfsigSigned` signatures in (valid or not).
RoadOutput writtenAs(const WriteRoad& road, int pdfsigSigned);

// Invisible and visible signing, the remote preparation, form fields, the document security
// store, an attachment, a collection with the document as its cover, and the position search.
const std::vector<WriteRoad>& writeRoads();

// A read-only text field on `page` of `file`: the code of AddFormFields.
int addReadOnlyField(const std::string& file, int page);
// A visible signature of `in` on `page` into `out`: the code of SignPDFDocumentVisible2008.
int signVisible(const PdfSigner& signer, const std::string& in, const std::string& out, int page);

}  // namespace testutil

#endif
