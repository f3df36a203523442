// Attaching a file to a PDF by an incremental update appended to the PDF itself: the update is
// made in memory, then appended in one go to the file as it was read, and cut off again when it
// cannot be written whole.

#include "common/Guard.h"
#include "common/UniqueFd.h"
#include "files/FdIo.h"
#include "files/FileVersions.h"
#include "files/OutputFile.h"
#include "pdf/IncrementalUpdate.h"
#include "pdf/PdfSource.h"
#include "pdf/WriteChecks.h"
#include "pdfutil/EmbeddedFile.h"
#include "signing/PdfText.h"

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>

#include <podofo/podofo.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace {

using namespace PoDoFo;

// Appends `update` to the file at `path`, which must still be the file `read`; cuts it back to its
// old length when the update does not go in whole.
int append(const char* path, const FileStamp& read, const std::string& update) {
  // O_NONBLOCK: a FIFO put in the file's place fails the identity check instead of waiting for a
  // reader (it has no effect on writes to a regular file).
  const UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return VESK_PDFUTIL_E_OUTPUT;
  const std::optional<FileStamp> now = stampOfOpenFile(fd.get());
  if (!now || !sameVersion(read, *now)) return VESK_PDFUTIL_E_OUTPUT;
  const bool ok = pwriteAll(fd.get(), update.data(), update.size(), read.size) && ::fsync(fd.get()) == 0;
  if (!ok) {
    if (::ftruncate(fd.get(), read.size) == 0) ::fsync(fd.get());
  }
  return ok ? VESK_OK : VESK_PDFUTIL_E_OUTPUT;
}

int attach(const char* pdfPath, const char* filePath, int reserved) {
  if (!pdfPath || !*pdfPath || !filePath || !*filePath || reserved != 0) return VESK_E_ARGUMENT;
  // The update is appended to the file that was read, which is held for writing meanwhile.
  const ScopedVersion version(pdfPath, pdfPath);
  if (const int code = version.error()) return code;
  struct stat before {};
  if (::stat(pdfPath, &before) != 0 || !S_ISREG(before.st_mode)) return VESK_PDF_E_FILE;
  if (!pdf::readablePdf(pdfPath)) return ::access(pdfPath, R_OK) != 0 ? VESK_PDF_E_FILE : VESK_PDF_E_NOT_PDF;
  if (sameFile(pdfPath, filePath)) return VESK_E_ARGUMENT;
  if (const int code = pdfutil::checkEmbeddable(filePath)) return code;

  pdf::quietPodofo();
  pdf::WritableDocument document;
  if (const int code = pdf::openForWriting(pdfPath, pdf::PdfPurpose::Update, &document)) return code;
  pdf::PdfSource& source = *document.source;
  PdfMemDocument& doc = source.doc();
  const std::string name = pdfutil::embeddedName(filePath);
  PdfRefCountedBuffer update;
  PdfOutputDevice device(&update);
  const int code = pdf::withinBounds(source, VESK_PDF_E_DAMAGED, [&] {
    const std::optional<pdf::NameTree> files = pdfutil::embeddedFiles(doc);
    if (!files) return VESK_PDF_E_DAMAGED;
    if (pdfutil::hasEmbeddedFile(*files, name)) return VESK_PDFUTIL_E_EXISTS;
    if (const int embedded = pdfutil::embedFile(doc, filePath, name, std::string())) return embedded;
    pdf::writeIncrementalUpdate(source, device, source.identity().size);
    return VESK_OK;
  });
  if (code) return code;
  // The update follows the bytes that were read; the file must still be that file.
  const FileStamp& read = source.identity();
  const std::optional<FileStamp> was = stampOf(before);
  if (!was || !sameVersion(read, *was)) return VESK_PDFUTIL_E_OUTPUT;
  if (const int changed = inputsChanged()) return changed;
  const int appended = append(pdfPath, read, std::string(update.GetBuffer(), device.GetLength()));
  // The call's own append is no change of the version it holds.
  if (appended == VESK_OK && pinsAvailable()) refreshVersion(pdfPath);
  return appended;
}

}  // namespace
}  // namespace vesk

extern "C" int AttachFileToPDF(const char* pdf, const char* file, int reserved) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] {
    try {
      return vesk::attach(pdf, file, reserved);
    } catch (const PoDoFo::PdfError& e) {
      return e.GetError() == PoDoFo::ePdfError_OutOfMemory ? VESK_E_MEMORY : VESK_PDF_E_DAMAGED;
    }
  });
}
