#ifndef VESK_PDF_ENCRYPTIONPROBE_H
#define VESK_PDF_ENCRYPTIONPROBE_H

// PoDoFo 0.9.8's handler of the standard security handler's dictionary takes entries it never
// checks: a missing /V, /R, /P, /O or /U (or, for AES-256, /OE, /UE or /Perms) is dereferenced as
// a null pointer, /O and /U are copied as 32 (48) bytes whatever their length, a /Length beyond 128
// bits overruns its key buffers, and an empty /ID array is indexed. It takes that dictionary while
// it loads a document, before anything of the platform runs again.
//
// The probe reads the document's structure (cross-reference data and trailers) with PoDoFo's own
// parser code, follows the trailer's /Encrypt exactly as PoDoFo's load will, stopping PoDoFo right
// where it is about to parse the dictionary, and checks the dictionary (and /ID) before the load
// hands it to the handler.

#include <podofo/podofo.h>

#include <cstdint>
#include <string>

namespace vesk::pdf {

class ParseBounds;

class EncryptionProbe : private PoDoFo::PdfParser {
 public:
  // VESK_OK when the bytes [base, end) of the open file `fd` have no encryption dictionary PoDoFo
  // would read, or one it reads safely (also when PoDoFo fails on the document before, which it
  // then does alike when it loads it); VESK_PDF_E_DAMAGED for one it cannot take. `tail`: what the
  // load's device shows behind the file's end (XrefChain::deviceTail).
  static int check(int fd, int64_t base, int64_t end, const std::string& tail);

 private:
  explicit EncryptionProbe(PoDoFo::PdfVecObjects* objects) : PdfParser(objects) {}
  bool readable(const PoDoFo::PdfRefCountedInputDevice& device, PoDoFo::PdfVecObjects& objects,
                ParseBounds& bounds);
};

}  // namespace vesk::pdf

#endif
