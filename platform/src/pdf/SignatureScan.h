#ifndef VESK_PDFSIGNATURES_SIGNATURESCAN_H
#define VESK_PDFSIGNATURES_SIGNATURESCAN_H

// What the PDF family knows of one document: the entries of every signature value dictionary,
// read once with PoDoFo and kept, per path, for as long as the file stays the same. The signed
// bytes are not part of it; they are read from the file when asked for.

#include "pdf/SignatureValue.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct stat;

namespace vesk::pdf {

// Tells whether a file is still the one that was read.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
  }
};

// One signature value dictionary. Texts are ISO-8859-1; an entry that is missing or of the
// wrong type is absent.
struct SignatureRecord {
  std::optional<std::string> reason, location, name, date, subFilter;
  std::optional<std::string> byteRangeText;         // "[a b c d]"
  std::optional<std::array<int64_t, 4>> byteRange;  // when /ByteRange is four integers
  std::optional<std::string> contents;              // the raw bytes of /Contents
  std::vector<std::string> certs;                   // the raw bytes of each /Cert string
};

struct ScannedDocument {
  int error = 0;  // 0 or a VESK_PDF_E_ code of the whole document
  FileIdentity identity;
  std::vector<SignatureRecord> signatures;  // in the order of their place in the file
};

// The identity of a file stat() or fstat() examined; nothing when it is not a regular file.
std::optional<FileIdentity> identityOf(const struct stat& st);
// The identity of an open file; nothing when it is not a regular file or cannot be examined.
std::optional<FileIdentity> identityOfOpenFile(int fd);

// The document at `path` as it is now; never NULL. A file that cannot be examined gives a
// document with an error and no signatures.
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
