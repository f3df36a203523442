/*
 * Holds the signature value produced for a hash in one owned buffer. The constructors, assignment
 * and AssignData copy bytes in through the RecordBytes helpers. The value is given out as a raw
 * pointer and size, as Base64, or written to a file.
 */
#include <veskapi/core/SignHashResult.h>

#include "foundation/Log.h"
#include "provider/RecordBytes.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CSignHashResult::m_logger, "CSignHashResult");

using detail::Wipe;

CSignHashResult::CSignHashResult() : m_pSignatureData(nullptr), m_uiSignatureSize(0) {
  VLOG_INFO(m_logger, "entering CSignHashResult::CSignHashResult()");
}

CSignHashResult::CSignHashResult(unsigned char* data, uint32_t size)
    : m_pSignatureData(nullptr), m_uiSignatureSize(0) {
  VLOG_INFO(m_logger, "entering CSignHashResult::CSignHashResult()");
  detail::assignBytes(m_pSignatureData, m_uiSignatureSize, data, size, Wipe::No);
}

CSignHashResult::CSignHashResult(const CSignHashResult& other)
    : wxObject(), m_pSignatureData(nullptr), m_uiSignatureSize(0) {
  VLOG_INFO(m_logger, "entering CSignHashResult::CSignHashResult()");
  detail::assignBytes(m_pSignatureData, m_uiSignatureSize, other.m_pSignatureData, other.m_uiSignatureSize,
                      Wipe::No);
}

CSignHashResult& CSignHashResult::operator=(const CSignHashResult& other) {
  // Self-assignment is skipped. Otherwise the bytes are copied rather than shared, so each record
  // releases its own buffer.
  if (this != &other)
    detail::assignBytes(m_pSignatureData, m_uiSignatureSize, other.m_pSignatureData, other.m_uiSignatureSize,
                        Wipe::No);
  return *this;
}

CSignHashResult::~CSignHashResult() {
  VLOG_INFO(m_logger, "entering CSignHashResult::~CSignHashResult()");
  detail::releaseBytes(m_pSignatureData, m_uiSignatureSize, Wipe::No);
}

unsigned char* CSignHashResult::GetSignatureData() const { return m_pSignatureData; }
uint32_t CSignHashResult::GetSignatureSize() const { return m_uiSignatureSize; }

void CSignHashResult::AssignData(unsigned char* data, unsigned int size) {
  // The size is taken as uint32_t. Null data or a size of 0 releases the held signature and leaves
  // the record empty.
  detail::assignBytes(m_pSignatureData, m_uiSignatureSize, data, size, Wipe::No);
}

bool CSignHashResult::SaveToFile(wxString file) {
  VLOG_DEBUG(m_logger, "entering CSignHashResult::SaveToFile()");
  // An empty record writes nothing and returns false. Otherwise the file is written whole or not
  // at all, with shared access.
  if (detail::saveBytes(file, m_pSignatureData, m_uiSignatureSize, detail::FileAccess::Shared)) return true;
  VLOG_ERROR(m_logger, "leaving CSignHashResult::SaveToFile(): error on save to file");
  return false;
}

wxString CSignHashResult::GetSignatureBase64() {
  VLOG_DEBUG(m_logger, "entering CSignHashResult::GetSignatureBase64()");
  // Returns "" when no signature is held.
  return detail::base64Of(m_pSignatureData, m_uiSignatureSize);
}

}  // namespace veskapi::core
