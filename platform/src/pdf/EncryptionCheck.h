#ifndef VESK_PDF_ENCRYPTIONCHECK_H
#define VESK_PDF_ENCRYPTIONCHECK_H

// PoDoFo 0.9.8's handler of the standard security handler's dictionary takes entries it never
// checks: a missing /V, /R, /P, /O or /U (or, for AES-256, /OE, /UE or /Perms) is dereferenced as
// a null pointer, /O and /U are copied as 32 (48) bytes whatever their length, a /Length beyond 128
// bits overruns its key buffers, and an empty /ID array is indexed. Every dictionary is checked
// here before the handler is made from it.

#include <podofo/podofo.h>

namespace vesk::pdf {

// Whether PoDoFo's handler takes the encryption dictionary `encrypt` (and the trailer's /ID, which
// it reads next) without reaching outside what they hold. A dictionary of a handler PoDoFo does not
// know passes: PoDoFo refuses it itself.
bool encryptionHandlerCanTake(const PoDoFo::PdfObject& encrypt, const PoDoFo::PdfDictionary& trailer);

// Whether the encryption dictionary `encrypt` is one of a public-key security handler: the file key
// comes from a seed enveloped (CMS EnvelopedData) to each recipient's certificate, so only the holder
// of a recipient's private key can open the document. Such a handler is named by its /SubFilter
// (adbe.pkcs7.s3, s4 or s5), or by the usual /Filter /Adobe.PubSec; /Filter /Standard is always
// the password handler.
bool publicKeyHandler(const PoDoFo::PdfObject& encrypt);

}  // namespace vesk::pdf

#endif
