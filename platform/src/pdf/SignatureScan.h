#ifndef VESK_PDFSIGNATURES_SIGNATURESCAN_H
#define VESK_PDFSIGNATURES_SIGNATURESCAN_H

// What the PDF family knows of one document: the entries of every signature value dictionary,
// read once with PoDoFo and kept, per path, for as long as the file stays the same. The signed
// bytes are not part of it; they are read from the file when asked for.

#include "files/FileStamp.h"
#include "pdf/SignatureValue.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::pdf {

// One signature value dictionary; an entry that is missing or of the wrong type is absent. The
// text strings are kept as their bytes stand (pdf/PdfText.h decodes them for each form asked for).
struct SignatureRecord {
  std::optional<std::string> reason, location, name, date;  // /Reason, /Location, /Name, /M
  std::optional<std::string> subFilter;                     // the name without its "/"
  std::optional<std::string> byteRangeText;                 // "[a b c d]"
  std::optional<std::array<int64_t, 4>> byteRange;          // when /ByteRange is four integers
  std::optional<std::string> contents;                      // the raw bytes of /Contents
  std::vector<std::string> certs;                           // the raw bytes of each /Cert string
  // Where the dictionary and its /Contents string stand in the file: absent for a value that is
  // not read from the file's bytes (one in an object stream), for one whose /Contents is no string
  // of its own, and for a value read while passing over /Contents that only a call made before
  // reached.
  std::optional<ValuePlace> place;
};

struct ScannedDocument {
  int error = 0;  // 0 or a VESK_PDF_E_ code of the whole document
  FileStamp identity;
  std::vector<SignatureRecord> signatures;  // in the order of their place in the file
};

// The document at `path` as it is now, or as the calling thread pinned it
// (files/FileVersions.h); never NULL. A file that cannot be examined gives a document with an
// error and no signatures. What was read is kept for the pin's length, and beyond it only when
// the file had settled before the read began (files/FileStamp.h, settledBefore).
std::shared_ptr<const ScannedDocument> scanDocument(const std::string& path);

class PdfSource;
// The signatures of an opened document, read as scanDocument reads them, in the order of their
// place in the file: VESK_OK, VESK_PDF_E_DAMAGED (the catalog is not a dictionary, a signature
// does not read, or a read went beyond the bounds) or VESK_E_MEMORY. With PassOver, a signature
// value dictionary that stands in the file is read without its /Contents (pdf/SignatureValue.h),
// whose record then holds none: for a caller that needs to know the signatures read, not what
// they hold.
int readSignatures(PdfSource& source, std::vector<SignatureRecord>* out,
                   SignatureContents contents = SignatureContents::Read);

}  // namespace vesk::pdf

#endif
