#ifndef VESK_PDF_FILEOUTPUTDEVICE_H
#define VESK_PDF_FILEOUTPUTDEVICE_H

// A file that PoDoFo writes a document into, which tells its own failures apart. PoDoFo's writer
// reads the document's objects as it writes them, and throws the same PdfError for an object that
// does not read (a stream whose /Length names nothing, is a name or a reference to a reference)
// as for a full disk: only an error of this file is the output's (failed()); any other one is the
// document's. PoDoFo's own file device cannot tell: it writes through stdio and drops the errors
// of its flush and close, so an output cut short by a full disk would pass for whole.
// Writes are gathered and written at their offsets (pwrite) when the buffer fills, before a seek
// or a read, and at Flush(), which throws when they cannot be.

#include "common/UniqueFd.h"

#include <podofo/podofo.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::pdf {

class FileOutputDevice final : public PoDoFo::PdfOutputDevice {
 public:
  // The file at `path` (made when it does not exist): emptied when `truncate`, else written on from
  // its end, as PoDoFo's own file device. A file that cannot be opened throws
  // ePdfError_FileNotFound, and counts as failed.
  FileOutputDevice(const std::string& path, bool truncate);
  // What is still gathered is written; a failure then is lost: Flush() first.
  ~FileOutputDevice() override;

  // Whether opening, writing or reading the file failed.
  bool failed() const { return m_failed; }

  size_t GetLength() const override { return m_length; }
  void Print(const char* format, ...) override;
  void PrintV(const char* format, long bytes, va_list arguments) override;
  void Write(const char* buffer, size_t length) override;
  size_t Read(char* buffer, size_t length) override;
  void Seek(size_t offset) override;
  size_t Tell() const override { return m_position; }
  void Flush() override;

 private:
  // Writes the gathered bytes at their offset; throws ePdfError_UnexpectedEOF when it cannot.
  void drain();
  [[noreturn]] void fail(PoDoFo::EPdfError error, const char* what);

  UniqueFd m_fd;
  std::string m_pending;
  size_t m_pendingAt = 0;  // the file offset of m_pending's first byte
  size_t m_position = 0;
  size_t m_length = 0;
  bool m_failed = false;
};

}  // namespace vesk::pdf

#endif
