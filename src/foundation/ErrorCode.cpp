/*
 * Holds an error's numeric id, severity, code text and message, which are set through the
 * constructor or setters and read back unchanged.
 */
#include <veskapi/core/ErrorCode.h>

namespace veskapi::core {

// A default-built error has id -1 and severity 1, with empty code and message texts.
CErrorCode::CErrorCode() : m_id(-1), m_severity(1) {}

CErrorCode::CErrorCode(int id, wxString errcode, wxString msg, int severity)
    : m_id(id), m_severity(severity), m_errcode(errcode), m_msg(msg) {}

CErrorCode::~CErrorCode() = default;

void CErrorCode::SetId(int id) { m_id = id; }
void CErrorCode::SetSeverity(int severity) { m_severity = severity; }
void CErrorCode::SetErrcode(wxString errcode) { m_errcode = errcode; }
void CErrorCode::SetMsg(wxString msg) { m_msg = msg; }

int CErrorCode::GetId() const { return m_id; }
int CErrorCode::GetSeverity() const { return m_severity; }
wxString CErrorCode::GetErrcode() const { return m_errcode; }
wxString CErrorCode::GetMsg() const { return m_msg; }

}  // namespace veskapi::core
