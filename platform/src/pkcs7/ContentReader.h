#ifndef VESK_PKCS7_CONTENTREADER_H
#define VESK_PKCS7_CONTENTREADER_H

// The content of a detached SignedData, read in pieces through a BIO from memory or from a file's
// byte ranges: the quick check digests it, CMS_verify reads it.

#include "common/OsslPtr.h"
#include "files/RegularFile.h"
#include "pkcs7/SignedData.h"

#include <openssl/bio.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace vesk {

// Content for CMS_verify, read in pieces from a file's byte ranges or from memory. Memory goes
// through this source too rather than a memory BIO: OpenSSL 3.0's CMS_verify copies a memory BIO
// and loses that copy when the SignedData names a digest it cannot fetch.
struct RangeSource {
  const unsigned char* memory = nullptr;  // read when there is no file
  FILE* file = nullptr;
  std::vector<std::pair<int64_t, int64_t>> ranges;
  size_t index = 0;
  int64_t done = 0;  // bytes of the current range already read
  bool failed = false;
};

// The content of a detached SignedData as a BIO that reads it in pieces. The reader must stay
// where it is while the BIO is in use: the BIO points at its ranges.
struct ContentReader {
  RangeSource ranges;
  RegularStream file{nullptr, std::fclose};
  BioPtr bio;  // declared last, released first

  ContentReader() = default;
  ContentReader(const ContentReader&) = delete;
  ContentReader& operator=(const ContentReader&) = delete;

  // VESK_OK, or the code for a source that names no content or a file that cannot serve it.
  int open(const ContentSource& source);
};

}  // namespace vesk

#endif
