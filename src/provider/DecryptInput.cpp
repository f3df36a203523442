/*
 * Holds an owned copy of a block to decrypt and its RSAOAEP flag, storing and releasing the bytes
 * through the shared record helpers with Wipe::No.
 */
#include <veskapi/core/DecryptInput.h>

#include "foundation/Log.h"
#include "provider/RecordBytes.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CDecryptInput::m_logger, "CDecryptInput");

using detail::Wipe;

CDecryptInput::CDecryptInput() : m_pData(nullptr), m_uiSize(0), m_bRSAOAEP(false) {
  VLOG_INFO(m_logger, "entering CDecryptInput::CDecryptInput()");
}

// Unlike operator=, this constructor keeps oaep as given, whatever the data.
CDecryptInput::CDecryptInput(unsigned char* data, uint32_t size, bool oaep)
    : m_pData(nullptr), m_uiSize(0), m_bRSAOAEP(oaep) {
  VLOG_INFO(m_logger, "entering CDecryptInput::CDecryptInput()");
  detail::assignBytes(m_pData, m_uiSize, data, size, Wipe::No);
}

CDecryptInput::CDecryptInput(const CDecryptInput& other)
    : wxObject(), m_pData(nullptr), m_uiSize(0), m_bRSAOAEP(false) {
  VLOG_INFO(m_logger, "entering CDecryptInput::CDecryptInput()");
  *this = other;
}

CDecryptInput& CDecryptInput::operator=(const CDecryptInput& other) {
  if (this == &other) return *this;
  detail::assignBytes(m_pData, m_uiSize, other.m_pData, other.m_uiSize, Wipe::No);
  // The flag belongs to the block: an empty input carries none.
  m_bRSAOAEP = m_pData ? other.m_bRSAOAEP : false;
  return *this;
}

CDecryptInput::~CDecryptInput() {
  VLOG_INFO(m_logger, "entering CDecryptInput::~CDecryptInput()");
  // The copy is released with the same Wipe::No used when it was stored.
  detail::releaseBytes(m_pData, m_uiSize, Wipe::No);
}

unsigned char* CDecryptInput::GetDataValue() const { return m_pData; }
uint32_t CDecryptInput::GetDataSize() const { return m_uiSize; }
bool CDecryptInput::IsRSAOAEP() const { return m_bRSAOAEP; }
void CDecryptInput::SetRSAOAEP(bool oaep) { m_bRSAOAEP = oaep; }

}  // namespace veskapi::core
