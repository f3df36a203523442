#ifndef VESK_PDF_PDFSOURCE_H
#define VESK_PDF_PDFSOURCE_H

// A PDF file read the one way the reading family and every writer that appends to a PDF read it:
// - the header may stand anywhere in the first kilobyte; the file's offsets then count from the
//   header, as poppler and qpdf take them (the bytes before it are kept, never parsed), while a
//   signature's /ByteRange counts from the file's first byte;
// - the document is the one its cross-reference data defines, resolved once (pdf/XrefTable.h):
//   PoDoFo's document holds exactly the objects that data has in use, each with the number and
//   generation it gives, once a lookup names it, and the newest section's trailer (/Root, /Size,
//   /Info, /ID, /Encrypt).
//   PoDoFo's own parser never reads the structure;
// - opening it reads the cross-reference data, the trailer, the catalog and the information
//   dictionary; every other object is made when a call first looks it up, and parsed when the call
//   first uses it (an object of an object stream too, out of its stream, pdf/ObjectStreams.h), so a
//   document costs its table's records and the objects calls reach (pdf/ResolvedDocument.h). Every parse
//   stays within the bounds of pdf/ParseBounds.h (nesting, decoded object streams) and reads the
//   object the cross-reference data promises; a parse beyond them makes the document damaged for
//   the call that made it (refused());
// - a document encrypted with an empty user password is read with its own key (strings and
//   streams come back decrypted; /Contents of a dictionary of /Type /Sig or /DocTimeStamp is left
//   as it stands, as ISO 32000 leaves it unencrypted); the encryption dictionary is checked before
//   PoDoFo's handler takes it (pdf/EncryptionCheck.h), and is not among the document's objects;
// - the file is read through one descriptor from the size it had when it was opened, so what is
//   parsed, copied and judged is one and the same file.
// Opened for an update, the source is refused where an update would hide what the document holds
// from verification: its signatures must read as verification reads them, and no object may stand
// after the newest revision (an update cut off before its cross-reference section). It also keeps
// what the update must know: the newest cross-reference section, the objects PoDoFo touched while
// the document was opened, and new object numbers that start above every number the file has
// used.

#include "common/UniqueFd.h"
#include "pdf/ObjectLookup.h"
#include "pdf/ObjectStreams.h"
#include "pdf/ParseBounds.h"
#include "pdf/ResolvedDocument.h"
#include "pdf/SignatureScan.h"
#include "pdf/XrefTable.h"

#include <vesk/pdf.h>

#include <podofo/podofo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vesk::pdf {

// Read: to read it. Update: to append an incremental update to it. Rewrite: to write it whole into
// a new file (its objects keep their numbers; checked as for an update, so that nothing of the
// file is left behind unseen).
enum class PdfPurpose { Read, Update, Rewrite };

class PdfSource {
 public:
  // VESK_OK and the parsed document in *out, or VESK_PDF_E_FILE (missing, unreadable, not a regular
  // file), VESK_PDF_E_NOT_PDF (no "%PDF-" in the first kilobyte), VESK_PDF_E_PASSWORD (encrypted,
  // and the empty user password does not open it), VESK_PDF_E_CERT_ENCRYPTED (encrypted for
  // certificate holders, pdf/EncryptionCheck.h), VESK_PDF_E_DAMAGED (its structure, trailer or
  // catalog cannot be read, it goes beyond the bounds, or, for an update, its signatures do not
  // read or an object follows its newest revision) or VESK_E_MEMORY.
  static int open(const std::string& path, PdfPurpose purpose, std::unique_ptr<PdfSource>* out);

  PdfSource(const PdfSource&) = delete;
  PdfSource& operator=(const PdfSource&) = delete;
  ~PdfSource();

  ResolvedDocument& doc() { return m_doc; }
  const std::string& path() const { return m_path; }
  // The file as it was when it was opened; its bytes are those of this identity's size.
  const FileStamp& identity() const { return m_identity; }
  // Bytes before the header.
  int64_t headerOffset() const { return m_headerOffset; }
  // The open file, to read from (with pread) and not to close.
  int fileDescriptor() const { return m_fd.get(); }
  // The document's security handler, authenticated; nullptr when it is not encrypted.
  PoDoFo::PdfEncrypt* encryption() const { return m_encrypt.get(); }
  bool encrypted() const { return m_doc.GetEncrypted(); }
  // The document's cross-reference data, resolved.
  const XrefTable& table() const { return m_table; }
  // Whether a parse went beyond the bounds since the document was opened: the document is damaged,
  // whatever PoDoFo made of the failure (it drops some failures of single objects).
  bool refused() const { return m_bounds.refused(); }

  // Of a source opened for an update: the offset that the last "startxref" names (counted from the
  // header, as the file counts), whether the section there is a cross-reference stream, and whether
  // the file's last byte ends a line.
  int64_t previousXref() const { return m_table.offset(); }
  bool previousIsStream() const { return m_table.isStream(); }
  bool endsWithNewline() const { return m_endsWithNewline; }
  // Whether the caller changed or made the object since the source was opened (what PoDoFo did
  // while loading does not count).
  bool changedSinceOpened(const PoDoFo::PdfObject& object) const;
  // Of a source opened for an update or a rewrite: its signatures, as verification counts them
  // (read when it was opened, their /Contents passed over).
  size_t signatureCount() const { return m_signatures; }
  // Whether the trailer's /Info names an object of the file (no /Info is made up as the document
  // opens, except for a rewrite).
  bool infoIsOwn() const { return m_infoIsOwn; }
  // The information dictionary, for a call that writes into it: the file's own, or one made now and
  // entered in the trailer when the file has none (pdf/NewDocument.h); nullptr when the file's
  // /Info is no dictionary. PoDoFo's errors are thrown.
  PoDoFo::PdfObject* infoToWrite();

  // For a document written whole into a new file: parses every object, then takes the object
  // streams and cross-reference streams out of the document, as the new file holds their objects
  // its own way. PoDoFo's errors are thrown.
  void prepareRewrite();

  // Copies the file's bytes, leading bytes included, to the file at `target` (truncated first).
  enum class Copy { Done, SourceChanged, TargetFailed };
  Copy copyTo(const std::string& target) const;

 private:
  PdfSource() = default;
  int load(const std::string& path, PdfPurpose purpose);
  // Hands PoDoFo's document the objects, trailer, catalog and information dictionary of the
  // resolved cross-reference data.
  int build(PdfPurpose purpose);
  // The handler of the trailer's /Encrypt, authenticated with the empty user password and given
  // to the document; *excluded the encryption dictionary's object, which is not one of the
  // document's objects (left as it is when the dictionary is direct).
  int openEncryption(const PoDoFo::PdfRefCountedInputDevice& device,
                     const PoDoFo::PdfRefCountedBuffer& buffer, PoDoFo::PdfReference* excluded);
  // The version of the header, or of the catalog's /Version where it is later.
  PoDoFo::EPdfVersion version() const;

  std::string m_path;
  UniqueFd m_fd;
  FileStamp m_identity;
  int64_t m_headerOffset = 0;
  bool m_endsWithNewline = true;
  bool m_infoIsOwn = true;
  size_t m_signatures = 0;
  XrefTable m_table;
  std::map<ReferenceKey, std::string> m_touchedWhileLoading;  // as they stood then
  // Before the document: its objects, streams and device refer to them.
  ParseBounds m_bounds;
  std::unique_ptr<PoDoFo::PdfEncrypt> m_encrypt;
  std::unique_ptr<ObjectStreams> m_streams;
  ResolvedDocument m_doc;
};

// Whether `code` of open() refuses a document for its encryption (a user password, or the key of a
// certificate holder): every road that reads a PDF answers these codes as they are, never as its
// own code for an input it cannot use.
inline bool refusedForEncryption(int code) {
  return code == VESK_PDF_E_PASSWORD || code == VESK_PDF_E_CERT_ENCRYPTED;
}

// Runs `work`, a call's use of an opened source. When a parse went beyond the bounds meanwhile, the
// call's answer is `refusal`, whatever `work` returned or threw: PoDoFo drops some failures of
// single objects, and a call must not answer for a document it could not read whole.
template <typename Work>
int withinBounds(const PdfSource& source, int refusal, Work&& work) {
  try {
    const int code = work();
    return source.refused() ? refusal : code;
  } catch (...) {
    if (source.refused()) return refusal;
    throw;
  }
}

}  // namespace vesk::pdf

#endif
