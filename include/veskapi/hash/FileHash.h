#ifndef VESKAPI_HASH_FILEHASH_H
#define VESKAPI_HASH_FILEHASH_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/string.h>

namespace veskapi::hash {

// Hash of a named file by FileHashAlgorithm id, as raw bytes or upper-case hexadecimal text:
//   0 MD5, 1 SHA-1, 2 SHA-256, 3 SHA-384, 4 SHA-512, 5 RIPEMD-128, 6 RIPEMD-160.
// Holds no state. The file is streamed, so any size is hashed in constant memory. Errors of the
// digest layer (std::runtime_error) pass to the caller.
class VESKAPI_EXPORT CFileHash {
 public:
  CFileHash();
  ~CFileHash();

  // The digest in a 65-byte buffer allocated with new[] (the caller releases it with delete[]),
  // `len` its length. Null for an unknown id (`len` 0), for a file that cannot be opened or is no
  // regular file (a FIFO, a device, a folder) and for an empty file (`len` then holds the id's
  // digest length): test the pointer, not `len`.
  unsigned char* getRawHash(wxString file, int algo, int& len);
  // The digest as upper-case hexadecimal text, or empty where getRawHash gives null.
  wxString getHashString(wxString file, int algo);

  // The two hexadecimal characters of `b`, high half first.
  wxString char2Hex(unsigned char b);
  // The hexadecimal text of `len` bytes, no separators; empty for a length of 0 or below.
  wxString binary2Hex(unsigned char* data, int len);
  // The same text as binary2Hex.
  wxString bin2Hex(unsigned char* data, int len);

  static log4cxx::LoggerPtr m_logger;
};

}  // namespace veskapi::hash

#endif
