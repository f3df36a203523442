#ifndef VESK_PDF_FILEOBJECT_H
#define VESK_PDF_FILEOBJECT_H

// An object that stands uncompressed in the file, at the offset the cross-reference data gives it:
// parsed by PoDoFo's own parser object when it is first used, not before (not even its "N G obj"
// line). Its number and generation are the cross-reference data's; an object there that says
// another makes the document damaged (qpdf rebuilds the table then), and is not read.
//
// PoDoFo 0.9.8 keeps the AES padding (RFC 8018 6.1.1: n bytes of value n) at the end of every
// string it decrypts; the strings of an object are trimmed once it is parsed, in place, without
// marking anything changed. The /Contents of a signature dictionary is not encrypted and not
// touched (ISO 32000 leaves it as it stands).
//
// A stream whose data PoDoFo fails to read (an encrypted one whose padding does not decrypt, say)
// keeps failing: PoDoFo would show it empty from the second time it is asked for on.

#include "pdf/ParseBounds.h"

#include <podofo/podofo.h>

#include <cstdint>

namespace vesk::pdf {

class FileObject final : public PoDoFo::PdfParserObject {
 public:
  // `encrypt`: the document's handler, or null for an unencrypted document and for the objects
  // that are never encrypted (cross-reference streams); it must outlive the object.
  FileObject(PoDoFo::PdfVecObjects* owner, const PoDoFo::PdfRefCountedInputDevice& device,
             const PoDoFo::PdfRefCountedBuffer& buffer, const PoDoFo::PdfReference& reference, int64_t offset,
             PoDoFo::PdfEncrypt* encrypt, ParseBounds& bounds);

  // Where the object starts in the file, counted from the header.
  int64_t fileOffset() const { return m_fileOffset; }

 protected:
  void DelayedLoadImpl() override;
  void AfterDelayedLoad(PoDoFo::EPdfDataType type) override;
  void DelayedStreamLoadImpl() override;

 private:
  const int64_t m_fileOffset;
  PoDoFo::PdfEncrypt* const m_encrypt;
  ParseBounds& m_bounds;
  bool m_numbered = false;
  bool m_streamFailed = false;
};

// Trims the AES padding PoDoFo keeps from the strings of `object`, parsed with `encrypt` (nothing
// for another method or none), as FileObject trims its own.
void trimStringPadding(PoDoFo::PdfObject& object, const PoDoFo::PdfEncrypt* encrypt);

}  // namespace vesk::pdf

#endif
