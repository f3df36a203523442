#ifndef VESK_PDF_APARTOBJECT_H
#define VESK_PDF_APARTOBJECT_H

// A dictionary parsed from bytes the platform copied out of the file (pdf/ContentsWalk.h), apart
// from any document's list; its references resolve among its owner's objects. Nothing writes it:
// it stands for an object of the file only to be read.

#include <podofo/podofo.h>

#include <memory>
#include <string>

namespace vesk::pdf {

class ApartObject final : public PoDoFo::PdfObject {
 public:
  ApartObject(PoDoFo::PdfVecObjects& owner, const PoDoFo::PdfReference& ref, const PoDoFo::PdfVariant& value);

  // The dictionary `text` holds, read as the bytes of object `ref`: its strings decrypted with
  // `encrypt` (null for none) and trimmed of AES padding, as pdf/FileObject.h reads an object.
  // nullptr where the text is no dictionary or PoDoFo refuses it; running out of memory throws.
  static std::unique_ptr<ApartObject> parse(PoDoFo::PdfVecObjects& owner, const PoDoFo::PdfReference& ref,
                                            const std::string& text, PoDoFo::PdfEncrypt* encrypt);
};

}  // namespace vesk::pdf

#endif
