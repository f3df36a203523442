/*
 * Builds a read-only dictionary object from bytes copied out of the file. The text is tokenized as
 * a single variant, with its strings decrypted under this object's reference. It is kept only if
 * it is a dictionary, and then its string padding is trimmed. The owner is set by hand after
 * construction so that lookups from the object reach that owner's objects.
 */
#include "pdf/ApartObject.h"

#include "pdf/FileObject.h"
#include "pdf/ViewInputDevice.h"

namespace vesk::pdf {

ApartObject::ApartObject(PoDoFo::PdfVecObjects& owner, const PoDoFo::PdfReference& ref,
                         const PoDoFo::PdfVariant& value)
    : PdfObject(ref, value) {
  m_pOwner = &owner;
}

std::unique_ptr<ApartObject> ApartObject::parse(PoDoFo::PdfVecObjects& owner, const PoDoFo::PdfReference& ref,
                                                const std::string& text, PoDoFo::PdfEncrypt* encrypt) {
  PoDoFo::PdfVariant value;
  try {
    PoDoFo::PdfTokenizer tokenizer(PoDoFo::PdfRefCountedInputDevice(new ViewInputDevice(text)),
                                   PoDoFo::PdfRefCountedBuffer(4096));
    // PDF encryption keys are derived per object from its number and generation, so the reference
    // must be set before any string is read.
    if (encrypt) encrypt->SetCurrentReference(ref);
    tokenizer.GetNextVariant(value, encrypt);
  } catch (const PoDoFo::PdfError& e) {
    // Out of memory is passed on; any other parse error just means the text is refused.
    if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) throw;
    return nullptr;
  }
  if (!value.IsDictionary()) return nullptr;
  auto object = std::make_unique<ApartObject>(owner, ref, value);
  trimStringPadding(*object, encrypt);
  return object;
}

}  // namespace vesk::pdf
