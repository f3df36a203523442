/*
 * Holds the outcome of one signature operation as an integer error code, a description text and a
 * severity. A code of 0 means success, and wasSuccesful reads the code alone. The default
 * constructor starts with code 0, severity 0 and an empty description, so a fresh status counts as
 * successful. Every constructor logs its entry at info level.
 */
#include <veskapi/core/SignatureStatus.h>

#include "foundation/Log.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CSignatureStatus::m_logger, "CSignatureStatus");

CSignatureStatus::CSignatureStatus() : m_iErrorCode(0), m_iSeverity(0) {
  VLOG_INFO(m_logger, "entering CSignatureStatus::CSignatureStatus()");
}

CSignatureStatus::CSignatureStatus(int code, wxString description, int severity)
    : m_iErrorCode(code), m_strErrorDescription(description), m_iSeverity(severity) {
  VLOG_INFO(m_logger, "entering CSignatureStatus::CSignatureStatus()");
}

CSignatureStatus::CSignatureStatus(const CSignatureStatus& other)
    : wxObject(),
      m_iErrorCode(other.m_iErrorCode),
      m_strErrorDescription(other.m_strErrorDescription),
      m_iSeverity(other.m_iSeverity) {
  VLOG_INFO(m_logger, "entering CSignatureStatus::CSignatureStatus()");
}

CSignatureStatus& CSignatureStatus::operator=(const CSignatureStatus& other) {
  m_iErrorCode = other.m_iErrorCode;
  // On self-assignment the integer copies leave the values as they were, and this check skips the
  // string copy, so all three fields stay unchanged.
  if (this != &other) m_strErrorDescription = other.m_strErrorDescription;
  m_iSeverity = other.m_iSeverity;
  return *this;
}

CSignatureStatus::~CSignatureStatus() = default;

void CSignatureStatus::setErrorCode(int code) { m_iErrorCode = code; }
int CSignatureStatus::getErrorCode() const { return m_iErrorCode; }
void CSignatureStatus::setErrorDescription(wxString description) { m_strErrorDescription = description; }
wxString CSignatureStatus::getErrorDescription() const { return m_strErrorDescription; }
void CSignatureStatus::setSeverity(int severity) { m_iSeverity = severity; }
int CSignatureStatus::getSeverity() const { return m_iSeverity; }
// Severity plays no part here: a status with code 0 and any severity counts as successful.
bool CSignatureStatus::wasSuccesful() const { return m_iErrorCode == 0; }

}  // namespace veskapi::core
