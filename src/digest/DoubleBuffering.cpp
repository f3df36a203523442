#include <veskapi/DoubleBuffering.h>

#include <cstring>
#include <stdexcept>

namespace {
const char kBadStream[] = "CDoubleBuffering: Referenced File not Opened or in Bad State!";
}

CDoubleBuffering::CDoubleBuffering(std::ifstream& inFile, char* buffer, int iSize, int iDataLen)
    : m_rInFile(inFile),
      m_iSize(iSize),
      m_iHalfSize(iSize / 2),
      m_iDataLen(iDataLen),
      m_iPos(0),
      m_iEnd(0),
      m_iSecondHalf(0),
      m_pcBuffer(buffer),
      m_bEOF(false) {
  if (iSize % 2 != 0) throw std::runtime_error("CDoubleBuffering: m_iSize should be Even Number!");
  // A set end-of-file or fail bit passes: such a stream simply delivers nothing.
  if (!m_rInFile.is_open() || m_rInFile.bad()) throw std::runtime_error(kBadStream);
  if (iDataLen > m_iHalfSize || iDataLen <= 0)
    throw std::runtime_error("CDoubleBuffering: Illegal Construction Data!");
  m_iEnd = readHalf(0);
}

int CDoubleBuffering::readHalf(int at) {
  m_rInFile.read(m_pcBuffer + at, m_iHalfSize);
  // A read error must not pass for the end of the file: the caller would digest a truncated file
  // and report it as the file's digest.
  if (m_rInFile.bad()) throw std::runtime_error(kBadStream);
  return static_cast<int>(m_rInFile.gcount());
}

int CDoubleBuffering::GetData(char* dst, int iDataLen) {
  int len = iDataLen == -1 ? m_iDataLen : iDataLen;
  if (len <= 0 || len > m_iHalfSize)
    throw std::runtime_error("CDoubleBuffering::GetData(): Illegal iDataLen!");
  if (m_bEOF) return 0;

  int next = m_iPos + len;
  if (next < m_iEnd) {
    std::memcpy(dst, m_pcBuffer + m_iPos, static_cast<size_t>(len));
    m_iPos = next;
    return len;
  }
  if (m_rInFile.eof()) {
    m_bEOF = true;
    const int rest = m_iEnd - m_iPos;
    if (rest > 0) std::memcpy(dst, m_pcBuffer + m_iPos, static_cast<size_t>(rest));
    return rest > 0 ? rest : 0;
  }
  if (m_iSecondHalf == 0) {
    // In a readable stream the valid data end exactly at the seam here (a short read would have
    // set end-of-file), so the second half follows the first without a gap.
    m_iEnd += readHalf(m_iEnd);
    if (m_iEnd >= next) {
      std::memcpy(dst, m_pcBuffer + m_iPos, static_cast<size_t>(len));
      m_iPos = next;
      m_iSecondHalf = 1;
      return len;
    }
    m_bEOF = true;
    const int rest = m_iEnd - m_iPos;
    if (rest > 0) std::memcpy(dst, m_pcBuffer + m_iPos, static_cast<size_t>(rest));
    return rest > 0 ? rest : 0;
  }
  // The read position is in the second half: the first half is free to be refilled.
  m_iEnd = readHalf(0);
  next %= m_iSize;
  const int tail = m_iSize - m_iPos;
  if (tail > 0) std::memcpy(dst, m_pcBuffer + m_iPos, static_cast<size_t>(tail));
  if (m_iEnd >= next) {
    std::memcpy(dst + tail, m_pcBuffer, static_cast<size_t>(len - tail));
    m_iPos = next;
    m_iSecondHalf = 0;
    return len;
  }
  m_bEOF = true;
  if (m_iEnd > 0) std::memcpy(dst + tail, m_pcBuffer, static_cast<size_t>(m_iEnd));
  return tail + m_iEnd;
}
