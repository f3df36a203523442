/*
 * Holds an owned copy of decrypted bytes; every store and release passes Wipe::Yes to the shared
 * helpers, where CDecryptInput passes Wipe::No. The bytes leave the object only through the
 * getters, SaveToFile and GetDecryptedBase64.
 */
#include <veskapi/core/DecryptResult.h>

#include "foundation/Log.h"
#include "provider/RecordBytes.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CDecryptResult::m_logger, "CDecryptResult");

using detail::Wipe;

CDecryptResult::CDecryptResult() : m_pDecryptedData(nullptr), m_uiDecryptedSize(0) {
  VLOG_INFO(m_logger, "entering CDecryptResult::CDecryptResult()");
}

CDecryptResult::CDecryptResult(unsigned char* data, uint32_t size)
    : m_pDecryptedData(nullptr), m_uiDecryptedSize(0) {
  VLOG_INFO(m_logger, "entering CDecryptResult::CDecryptResult()");
  detail::assignBytes(m_pDecryptedData, m_uiDecryptedSize, data, size, Wipe::Yes);
}

CDecryptResult::CDecryptResult(const CDecryptResult& other)
    : wxObject(), m_pDecryptedData(nullptr), m_uiDecryptedSize(0) {
  VLOG_INFO(m_logger, "entering CDecryptResult::CDecryptResult()");
  // The copy starts from the empty state in the initialiser list, so assignBytes never sees an
  // uninitialised pointer.
  detail::assignBytes(m_pDecryptedData, m_uiDecryptedSize, other.m_pDecryptedData, other.m_uiDecryptedSize,
                      Wipe::Yes);
}

CDecryptResult& CDecryptResult::operator=(const CDecryptResult& other) {
  // Assigning to itself would pass the held buffer as its own source, so it is skipped.
  if (this != &other)
    detail::assignBytes(m_pDecryptedData, m_uiDecryptedSize, other.m_pDecryptedData, other.m_uiDecryptedSize,
                        Wipe::Yes);
  return *this;
}

CDecryptResult::~CDecryptResult() {
  VLOG_INFO(m_logger, "entering CDecryptResult::~CDecryptResult()");
  detail::releaseBytes(m_pDecryptedData, m_uiDecryptedSize, Wipe::Yes);
}

unsigned char* CDecryptResult::GetDecryptedData() const { return m_pDecryptedData; }
uint32_t CDecryptResult::GetDecryptedSize() const { return m_uiDecryptedSize; }

// The unsigned int size is passed on as the helper's uint32_t.
void CDecryptResult::AssignData(unsigned char* data, unsigned int size) {
  detail::assignBytes(m_pDecryptedData, m_uiDecryptedSize, data, size, Wipe::Yes);
}

bool CDecryptResult::SaveToFile(wxString file) {
  VLOG_DEBUG(m_logger, "entering CDecryptResult::SaveToFile()");
  // The file is written with FileAccess::OwnerOnly; a failure is logged and reported as false.
  if (detail::saveBytes(file, m_pDecryptedData, m_uiDecryptedSize, detail::FileAccess::OwnerOnly))
    return true;
  VLOG_ERROR(m_logger, "leaving CDecryptResult::SaveToFile(): error on save to file");
  return false;
}

wxString CDecryptResult::GetDecryptedBase64() {
  VLOG_DEBUG(m_logger, "entering CDecryptResult::GetDecryptedBase64()");
  // The text comes from detail::base64Of, not from the base64_encode defined beside CDSSCertItem.
  return detail::base64Of(m_pDecryptedData, m_uiDecryptedSize);
}

}  // namespace veskapi::core
