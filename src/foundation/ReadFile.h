#ifndef VESKAPI_FOUNDATION_READFILE_H
#define VESKAPI_FOUNDATION_READFILE_H

// Reading files that a client names: only regular files, opened so that a FIFO or a device named
// by mistake cannot stall the caller. The name is opened without blocking (open() of a FIFO
// without a writer waits for one), the descriptor is examined (a name examined before the open
// could be swapped meanwhile) and only a regular file is kept, set back to blocking reads. Every
// reader of a document, signature, message or certificate file opens it here; wxFile and
// std::ifstream would wait on a FIFO.

#include <wx/string.h>

#include <cstddef>

namespace veskapi::detail {

// Reads exactly `size` bytes from `fd` into `data`, resuming after interrupted reads. False on a
// read error, and when the file ends first (it shrank while it was read).
bool readFully(int fd, unsigned char* data, size_t size);

// Opens `name` (UTF-8) for reading; -1 when it cannot be opened or is no regular file (a FIFO, a
// device, a socket, a folder). A name the calling thread pinned (PinnedFile.h) opens as the
// pinned version. `size`, when given, receives its size. The caller closes the
// descriptor (a wxFile takes it over: wxFile file(fd)).
int openRegularFile(const char* name, unsigned long long* size = nullptr);
int openRegularFile(const wxString& name, unsigned long long* size = nullptr);

// A regular file opened for reading by openRegularFile, closed with its holder.
class RegularFile {
 public:
  explicit RegularFile(const char* name) : m_fd(openRegularFile(name, &m_size)) {}
  explicit RegularFile(const wxString& name) : m_fd(openRegularFile(name, &m_size)) {}
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool ok() const { return m_fd >= 0; }
  int fd() const { return m_fd; }
  unsigned long long size() const { return m_size; }

 private:
  unsigned long long m_size = 0;
  int m_fd;
};

}  // namespace veskapi::detail

#endif
