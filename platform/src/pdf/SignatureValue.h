#ifndef VESK_PDF_SIGNATUREVALUE_H
#define VESK_PDF_SIGNATUREVALUE_H

// A signature value dictionary read from the file's own bytes, its /Contents never handed to
// PoDoFo.
//
// /Contents is the room a signer reserves for the signature, often megabytes of hex digits:
// PoDoFo's tokenizer gathers them one by one into a buffer that grows by doubling, converts them,
// and keeps the result in the object, so a value of 100 MB of hex took some 300 MB to read and as
// much again while the object lived. Here the file's bytes of the dictionary are copied up to its
// end with its own /Contents string left out, PoDoFo parses that copy (the other entries as it
// parses any object, strings decrypted), and the string is read from the file straight into the
// bytes it stands for, once, or only passed over where a caller needs no signature's value (a
// writer that checks the signatures it appends after).
//
// The string is read as the file holds it in an encrypted document too: a signature's /Contents
// is never encrypted (ISO 32000-1, 7.6.1), whatever dictionary holds it. PoDoFo decrypts it unless
// the dictionary says /Type /Sig or /DocTimeStamp, which /Type is optional: an old writer's
// dictionary that is field, widget and value at once has none, and reading its /Contents
// decrypted turns a sound signature into noise.
//
// The reading also tells where the dictionary and its /Contents stand in the file, which decides
// whether a signature's byte ranges frame its own value (pdf/ByteRangeFrame.h).
//
// The common shape is read this way in one pass: an object that stands uncompressed in the file,
// that no call has made yet, whose value is a dictionary holding /Contents as a string. A value
// that a call made already, or that stands inside its field's object, is only located
// (locateSignatureValue). Anything else is read as any other object: an object of an object
// stream is held in memory with its stream already (and its strings are not encrypted on their
// own), and whatever does not read as expected here is refused or read by the ordinary parse,
// with its bounds.

#include <podofo/podofo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vesk::pdf {

class PdfSource;

enum class SignatureContents { Read, PassOver };

// Where a signature value stands in the file, counted from the file's first byte, as /ByteRange
// counts.
struct ValuePlace {
  int64_t dictionaryStart = -1;  // its "<<"
  int64_t dictionaryEnd = -1;    // behind its ">>"
  int64_t contentsStart = -1;    // the "<" or "(" that opens its /Contents string
  int64_t contentsEnd = -1;      // behind the ">" or ")" that closes it
  bool hex = false;              // /Contents is a hex string
  // Only hex digits and white space stand between the delimiters; set when the string was read.
  bool clean = false;
};

struct SignatureValue {
  // The dictionary's entries, /Contents null; the object belongs to no document's list.
  std::unique_ptr<PoDoFo::PdfObject> dictionary;
  // The bytes /Contents stands for, as PoDoFo reads a string the file holds unencrypted (of a
  // hex string the digits taken, anything else passed over, an odd last digit followed by 0);
  // nothing when passed over.
  std::optional<std::string> contents;
  ValuePlace place;
  // Where the object stands in the file, counted from the header.
  int64_t offset = -1;
};

// Reads the value `ref` names as above: true and *out, or false where it is to be read as any
// other object.
bool readSignatureValue(PdfSource& source, const PoDoFo::PdfReference& ref, SignatureContents contents,
                        SignatureValue* out);

// Where the value dictionary held by the object `holder` stands in the file, and the bytes of its
// /Contents read from there (only with SignatureContents::Read): the object's own dictionary, or
// with `inField` the dictionary its /V entry holds. False where the object does not stand
// uncompressed in the file, does not read as a dictionary up to its end, or the value dictionary
// holds no /Contents string of its own.
bool locateSignatureValue(PdfSource& source, const PoDoFo::PdfReference& holder, bool inField,
                          SignatureContents contents, ValuePlace* place, std::optional<std::string>* bytes);

}  // namespace vesk::pdf

#endif
