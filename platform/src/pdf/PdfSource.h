#ifndef VESK_PDF_PDFSOURCE_H
#define VESK_PDF_PDFSOURCE_H

// A PDF file parsed by PoDoFo, opened the one way the reading family and every writer that appends
// to a PDF open it:
// - the header may stand anywhere in the first kilobyte; the file's offsets then count from the
//   header, as poppler and qpdf take them (the bytes before it are kept, never parsed), while a
//   signature's /ByteRange counts from the file's first byte. A file whose offsets do not lead to
//   its objects is damaged: its cross-reference table is not rebuilt;
// - a document encrypted with an empty user password is read with its own key (strings and
//   streams come back decrypted; /Contents of a dictionary of /Type /Sig or /DocTimeStamp is left
//   as it stands, as ISO 32000 leaves it unencrypted);
// - the file is read through one descriptor from the size it had when it was opened, so what is
//   parsed, copied and judged is one and the same file;
// - the document is the one its newest cross-reference section defines, the section the last
//   "startxref" names (pdf/XrefChain.h): its trailer's /Root, /Size, /Info, /ID and /Encrypt;
// - opening it reads the cross-reference data, the trailer, the catalog, the root of the page tree
//   and the object streams the cross-reference data names (PoDoFo reads all of them while
//   loading); every other object is parsed when a call first uses it. Every parse stays within the
//   bounds of pdf/ParseBounds.h (nesting, decoded object streams); a parse beyond them makes the
//   document damaged for the call that made it (refused()). Of an encrypted document PoDoFo parses
//   every object while loading.
// Opened for an update, the source also keeps what the update must know: the newest
// cross-reference section, the objects PoDoFo touched while loading (a /ModDate in /Info, an /Info
// made up when the file has none), and new object numbers that start above every number the file
// has used.

#include "common/UniqueFd.h"
#include "pdf/ParseBounds.h"
#include "pdf/SignatureScan.h"
#include "pdf/XrefChain.h"

#include <podofo/podofo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vesk::pdf {

enum class PdfPurpose { Read, Update };

class PdfSource {
 public:
  // VESK_OK and the parsed document in *out, or VESK_PDF_E_FILE (missing, unreadable, not a regular
  // file), VESK_PDF_E_NOT_PDF (no "%PDF-" in the first kilobyte), VESK_PDF_E_PASSWORD (encrypted,
  // and the empty user password does not open it), VESK_PDF_E_DAMAGED (PoDoFo cannot parse it, or it goes
  // beyond the bounds) or VESK_E_MEMORY.
  static int open(const std::string& path, PdfPurpose purpose, std::unique_ptr<PdfSource>* out);

  PdfSource(const PdfSource&) = delete;
  PdfSource& operator=(const PdfSource&) = delete;
  ~PdfSource();

  PoDoFo::PdfMemDocument& doc() { return m_doc; }
  const std::string& path() const { return m_path; }
  // The file as it was when it was opened; its bytes are those of this identity's size.
  const FileIdentity& identity() const { return m_identity; }
  // Bytes before the header.
  int64_t headerOffset() const { return m_headerOffset; }
  bool encrypted() const { return m_doc.GetEncrypted(); }
  // Whether a parse went beyond the bounds since the document was opened: the document is damaged,
  // whatever PoDoFo made of the failure (it drops some failures of single objects).
  bool refused() const { return m_bounds.refused(); }

  // Of a source opened for an update: the offset that the last "startxref" names (counted from the
  // header, as the file counts), whether the section there is a cross-reference stream, and whether
  // the file's last byte ends a line.
  int64_t previousXref() const { return m_previousXref; }
  bool previousIsStream() const { return m_previousIsStream; }
  bool endsWithNewline() const { return m_endsWithNewline; }
  // Whether the caller changed or made the object since the source was opened (what PoDoFo did
  // while loading does not count).
  bool changedSinceOpened(const PoDoFo::PdfObject& object) const;
  // Whether the document's /Info is the file's own rather than one PoDoFo made up.
  bool infoIsOwn() const { return m_infoIsOwn; }

  // Copies the file's bytes, leading bytes included, to the file at `target` (truncated first).
  enum class Copy { Done, SourceChanged, TargetFailed };
  Copy copyTo(const std::string& target) const;

 private:
  PdfSource() = default;
  int load(const std::string& path, PdfPurpose purpose);
  // PoDoFo's load of the file, within the bounds.
  int parse();
  // Whether the loaded document's trailer holds the newest section's entries; the made-up ones of
  // the device's tail are removed.
  bool takeNewestTrailer();

  std::string m_path;
  UniqueFd m_fd;
  FileIdentity m_identity;
  int64_t m_headerOffset = 0;
  int64_t m_previousXref = -1;
  bool m_previousIsStream = false;
  bool m_endsWithNewline = true;
  bool m_infoIsOwn = true;
  XrefChain m_chain;
  std::map<PoDoFo::PdfReference, std::string> m_touchedWhileLoading;  // as they stood then
  ParseBounds m_bounds;  // before the document: its streams and its device refer to it
  PoDoFo::PdfMemDocument m_doc;
};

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
