#ifndef VESKAPI_IMESSAGEDIGEST_H
#define VESKAPI_IMESSAGEDIGEST_H

#include <veskapi/Export.h>

#include <string>

// Streaming message digest: data in chunks of any size, then the digest. Every failure is a
// std::runtime_error with a fixed text. An object is used by one thread at a time.
//
// The digest length is not part of this interface: each implementation has its own non-virtual
// DigestLength(), so a caller needs the concrete class to size the output buffer.
class VESKAPI_EXPORT IMessageDigest {
 public:
  IMessageDigest();
  virtual ~IMessageDigest();

  // Feeds `len` bytes. A negative length throws and changes nothing.
  virtual void AddData(const char* data, int len) = 0;
  // Pads, writes the digest to `out` and returns the object to its initial state, ready for the
  // next message.
  virtual void FinalDigest(char* out) = 0;
  // Initial state of the algorithm, no data added.
  virtual void Reset() = 0;
  // Compresses the block the object holds.
  virtual void Transform() = 0;

  // Digest of the whole file `fileName` (its bytes used unchanged as the path) into `out`, which
  // holds DigestLength() bytes of the concrete class. Whatever the object held before is discarded.
  // The file is streamed through a fixed buffer, so memory stays constant whatever its size. A
  // file that cannot be opened, or is no regular file (a FIFO, a device, a folder), throws
  // "FileDigest ERROR: in IMessageDigest::DigestFile(): Cannot open File <name>!"; a read error
  // throws "... Cannot read File <name>!".
  void DigestFile(const std::string& fileName, char* out);

 protected:
  // Set by every successful AddData (also of length 0), cleared by Reset.
  bool m_bAddData;
};

#endif
