/*
 * Holds a hash value to be signed, with its algorithm number and an RSA padding number, in one
 * owned buffer managed by the RecordBytes helpers. Construction and assignment copy the bytes, and
 * the destructor releases them without wiping. LoadFromFile replaces the bytes with a file's
 * contents. When asked, it also checks the size against an algorithm and records that algorithm.
 */
#include <veskapi/core/SignHashInput.h>

#include "foundation/Log.h"
#include "foundation/ReadFile.h"
#include "provider/RecordBytes.h"

#include <cstdint>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CSignHashInput::m_logger, "CSignHashInput");

namespace {

using detail::Wipe;

// The digest size that LoadFromFile expects of an algorithm, and the algorithm it records.
struct ExpectedDigest {
  uint32_t size;
  int algorithm;
};

// Expected byte size per algorithm: 0 and 4 expect 20, 1 expects 32, 2 expects 48, 3 expects 64
// and 5 expects 16. Any other number expects 32 and records algorithm 1. So a 32-byte file loaded
// with algorithm 9 ends up as algorithm 1.
ExpectedDigest expectedDigest(int algorithm) {
  switch (algorithm) {
    case 0:
      return {20, 0};
    case 1:
      return {32, 1};
    case 2:
      return {48, 2};
    case 3:
      return {64, 3};
    case 4:
      return {20, 4};
    case 5:
      return {16, 5};
    default:
      return {32, 1};
  }
}

}  // namespace

// Starts empty with algorithm 1 and padding 0, which IsRASSignatuePadding reports as not padded.
CSignHashInput::CSignHashInput()
    : m_pData(nullptr), m_uiSize(0), m_iHashAlgorithm(1), m_iRSASignaturePadding(0) {
  VLOG_INFO(m_logger, "entering CSignHashInput::CSignHashInput()");
}

CSignHashInput::CSignHashInput(unsigned char* data, uint32_t size, int hashAlgorithm, int padding)
    : m_pData(nullptr), m_uiSize(0), m_iHashAlgorithm(hashAlgorithm), m_iRSASignaturePadding(padding) {
  VLOG_INFO(m_logger, "entering CSignHashInput::CSignHashInput()");
  detail::assignBytes(m_pData, m_uiSize, data, size, Wipe::No);
}

CSignHashInput::CSignHashInput(const CSignHashInput& other)
    : wxObject(),
      m_pData(nullptr),
      m_uiSize(0),
      m_iHashAlgorithm(other.m_iHashAlgorithm),
      m_iRSASignaturePadding(other.m_iRSASignaturePadding) {
  VLOG_INFO(m_logger, "entering CSignHashInput::CSignHashInput()");
  detail::assignBytes(m_pData, m_uiSize, other.m_pData, other.m_uiSize, Wipe::No);
}

CSignHashInput& CSignHashInput::operator=(const CSignHashInput& other) {
  if (this == &other) return *this;
  // The bytes are copied rather than shared, so each record releases its own buffer.
  detail::assignBytes(m_pData, m_uiSize, other.m_pData, other.m_uiSize, Wipe::No);
  m_iHashAlgorithm = other.m_iHashAlgorithm;
  m_iRSASignaturePadding = other.m_iRSASignaturePadding;
  return *this;
}

CSignHashInput::~CSignHashInput() {
  VLOG_INFO(m_logger, "entering CSignHashInput::~CSignHashInput()");
  detail::releaseBytes(m_pData, m_uiSize, Wipe::No);
}

unsigned char* CSignHashInput::GetDataValue() const { return m_pData; }
uint32_t CSignHashInput::GetDataSize() const { return m_uiSize; }
int CSignHashInput::GetHashAlgorithm() const { return m_iHashAlgorithm; }
void CSignHashInput::SetHashAlgorithm(int hashAlgorithm) { m_iHashAlgorithm = hashAlgorithm; }
int CSignHashInput::GetRASSignatuePadding() const { return m_iRSASignaturePadding; }
void CSignHashInput::SetRASSignatuePadding(int padding) { m_iRSASignaturePadding = padding; }
bool CSignHashInput::IsRASSignatuePadding() const { return m_iRSASignaturePadding != 0; }

bool CSignHashInput::LoadFromFile(wxString file, int hashAlgorithm) {
  VLOG_DEBUG(m_logger, "entering CSignHashInput::LoadFromFile()");
  // The old bytes go first, so every failure below leaves the record empty.
  detail::releaseBytes(m_pData, m_uiSize, Wipe::No);

  const detail::RegularFile in(file);
  // Sizes are 32-bit: a file of 4 GiB or more cannot be held, and is not loaded at all.
  if (in.ok() && in.size() > 0 && in.size() <= UINT32_MAX) {
    VLOG_DEBUG(m_logger, "CSignHashInput::LoadFromFile: file exists");
    const auto size = static_cast<uint32_t>(in.size());
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
    // On a failed read the unique_ptr frees the buffer and m_pData stays null, which the check
    // below treats as failure.
    if (detail::readFully(in.fd(), bytes.get(), size)) {
      m_pData = bytes.release();
      m_uiSize = size;
    }
  }

  if (m_pData) {
    VLOG_DEBUG(m_logger, "CSignHashInput::LoadFromFile: file loaded");
    // A negative algorithm accepts any size and keeps the current algorithm.
    if (hashAlgorithm < 0) return true;
    const ExpectedDigest expected = expectedDigest(hashAlgorithm);
    // Example: algorithm 3 with a 64-byte file records 3 and returns true. With a 32-byte file it
    // returns false, but the 32 bytes stay loaded.
    if (m_uiSize == expected.size) {
      m_iHashAlgorithm = expected.algorithm;
      return true;
    }
    VLOG_ERROR(m_logger, "CSignHashInput::LoadFromFile: invalid hashvalue size");
  }
  VLOG_ERROR(m_logger, "leaving CSignHashInput::LoadFromFile: error on load file");
  return false;
}

}  // namespace veskapi::core
