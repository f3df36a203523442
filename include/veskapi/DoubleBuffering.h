#ifndef VESKAPI_DOUBLEBUFFERING_H
#define VESKAPI_DOUBLEBUFFERING_H

#include <veskapi/Export.h>

#include <fstream>

// Hands out fixed-size chunks of an open file from a caller-owned buffer made of two halves: while
// one half is being consumed the other is refilled, and a chunk may straddle the seam. A chunk is
// never longer than a half, so one refill always suffices unless the file ends.
//
// The stream and the buffer are borrowed and must outlive the reader. One reader serves one pass
// over one file; it never rewinds.
class VESKAPI_EXPORT CDoubleBuffering {
 public:
  // `iSize` is the buffer's size (even), `iDataLen` the default chunk length, 0 < iDataLen <=
  // iSize / 2. Reads the first half.
  CDoubleBuffering(std::ifstream& inFile, char* buffer, int iSize, int iDataLen);

  // Copies the next chunk of `iDataLen` bytes (-1: the default length) to `dst` and returns the
  // number copied: the chunk length, fewer for the last part of the file, 0 after the end.
  int GetData(char* dst, int iDataLen);

 private:
  // Reads up to one half into the buffer at `at`; returns the number of bytes read.
  int readHalf(int at);

  std::ifstream& m_rInFile;
  int m_iSize;
  int m_iHalfSize;
  int m_iDataLen;
  int m_iPos;
  int m_iEnd;
  int m_iSecondHalf;
  char* m_pcBuffer;
  bool m_bEOF;
};

#endif
