#ifndef VESKAPI_TESTS_TOOLS_OURREADING_H
#define VESKAPI_TESTS_TOOLS_OURREADING_H

// A PDF document as the platform reads it (pdf/PdfSource.h, PoDoFo underneath): the trailer, the
// object numbers in use with their generations, and each object's text (CanonicalText.h).

#include "pdf/PdfSource.h"

#include <podofo/podofo.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pdfview {

class OurReading {
 public:
  // VESK_OK, or the platform's refusal of the file.
  int open(const std::string& path);

  // The value of a trailer key, "-" when there is none (or, for /Info, when PoDoFo made it up).
  std::string trailerText(const char* key);
  // Number -> generations: the objects PoDoFo's lookup finds for the entries the cross-reference
  // data lists, without an /Info it made up, with the encryption dictionary it keeps apart.
  const std::map<int, std::vector<int>>& objects() const { return m_objects; }
  // The encryption dictionary: in use, but no object of PoDoFo's set, so there is no text of it.
  bool keptApart(int number, int generation) const;
  // Where PoDoFo's objects are not exactly the platform's resolved cross-reference data: one text
  // per object number and generation that PoDoFo holds and the data does not list, or that the data
  // lists and PoDoFo's lookup does not find as that object (the encryption dictionary and an /Info
  // PoDoFo made up aside). Empty when they agree.
  std::vector<std::string> mapDifferences() const;
  // The object's text; false when reading it fails (PoDoFo's error, or a parse beyond the
  // platform's bounds).
  bool text(int number, int generation, std::string* out);

 private:
  // PoDoFo's parse of the object itself and of its stream's data, once; whether it succeeded.
  // Another object's text may need this one (readsAsNull): its failure stays this object's.
  bool load(const PoDoFo::PdfReference& reference);
  std::string valueText(const PoDoFo::PdfObject& value, int depth);
  std::string dictionaryText(const PoDoFo::PdfDictionary& dictionary, bool isStream, int depth);
  // Whether a dictionary's value counts as absent: null, or a reference to an object that is not
  // in use, is null or cannot be read (qpdf's JSON leaves such entries out).
  bool readsAsNull(const PoDoFo::PdfObject& value);

  std::unique_ptr<vesk::pdf::PdfSource> m_source;
  std::map<int, std::vector<int>> m_objects;
  std::map<PoDoFo::PdfReference, bool> m_loaded;
  bool m_hasEncrypt = false;
  PoDoFo::PdfReference m_encrypt;
};

}  // namespace pdfview

#endif
