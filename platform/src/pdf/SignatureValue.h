#ifndef VESK_PDF_SIGNATUREVALUE_H
#define VESK_PDF_SIGNATUREVALUE_H

// A signature value dictionary read without handing its /Contents to PoDoFo. /Contents is the
// room a signer reserves for the signature, often megabytes of hex digits: PoDoFo's tokenizer
// gathers them one by one into a buffer that grows by doubling, converts them, and keeps the
// result in the object, so a value of 100 MB of hex took some 300 MB to read and as much again
// while the object lived. Here the file's bytes of the dictionary are copied up to its end with
// the hex string of its own /Contents left out, PoDoFo parses that copy (the other entries as it
// parses any object, strings decrypted), and the hex digits are read from the file straight into
// the bytes they stand for, once, or only passed over where a caller needs no signature's value
// (a writer that checks the signatures it appends after).
//
// Only the common shape is read this way: an object that stands uncompressed in the file, that no
// call has made yet, whose value is a dictionary holding /Contents as a hex string, of /Type /Sig
// or /DocTimeStamp in an encrypted document (only there is /Contents left unencrypted). Anything
// else is read as any other object (false below): an object of an object stream is held in memory
// with its stream already, and whatever does not read as expected here is refused or read by the
// ordinary parse, with its bounds.

#include <podofo/podofo.h>

#include <memory>
#include <optional>
#include <string>

namespace vesk::pdf {

class PdfSource;

enum class SignatureContents { Read, PassOver };

struct SignatureValue {
  // The dictionary's entries, /Contents an empty string; the object belongs to no document's list.
  std::unique_ptr<PoDoFo::PdfObject> dictionary;
  // The bytes /Contents stands for (PoDoFo's reading of a hex string: digits taken, anything else
  // passed over, an odd last digit followed by 0); nothing when passed over.
  std::optional<std::string> contents;
  // Where the object stands in the file, counted from the header.
  int64_t offset = -1;
};

// Reads the value `ref` names as above: true and *out, or false where it is to be read as any
// other object.
bool readSignatureValue(PdfSource& source, const PoDoFo::PdfReference& ref, SignatureContents contents,
                        SignatureValue* out);

}  // namespace vesk::pdf

#endif
