#include <veskapi/core/DetachedVerificationResult.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/VerificationError.h>
#include <veskapi/core/XMLWriter.h>

#include "foundation/Log.h"
#include "result/SignElements.h"
#include "result/SingleSignatureReport.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CDetachedVerificationResult::m_logger, "CDetachedVerificationResult");

CDetachedVerificationResult::CDetachedVerificationResult(CInputDescriptor* input, int code, wxString)
    : CVerificationResultBase(input), m_errorCode(code) {
  VLOG_INFO(m_logger, "entering CDetachedVerificationResult::CDetachedVerificationResult()");
  VLOG_INFO(m_logger, "CDetachedVerificationResult.version = $Id:$");
  processResult(code);
  m_description = CVerificationError::GetErrorString(code, 0, false, false);
  m_description.Trim(true);
}

CDetachedVerificationResult::~CDetachedVerificationResult() {
  VLOG_INFO(m_logger, "entering CDetachedVerificationResult::~CDetachedVerificationResult()");
  delete m_certificate;
  delete m_pkcs7;
  delete m_cipherAlgoSuitability;
  delete m_digestAlgoSuitability;
  delete m_cipherAlgoSuitabilityVerify;
  delete m_digestAlgoSuitabilityVerify;
}

bool CDetachedVerificationResult::hasSignatures() const { return m_pkcs7 != nullptr; }
int CDetachedVerificationResult::getSignatureCount() const { return m_pkcs7 ? 1 : 0; }

int CDetachedVerificationResult::getCheckStatus() const {
  return detail::verdictWithBaseError(CVerificationResultBase::getErrorCode(), m_checkStatus);
}

int CDetachedVerificationResult::getResult() { return getCheckStatus(); }
wxString CDetachedVerificationResult::getSigtype() const { return wxS("PKCS#7"); }

int CDetachedVerificationResult::getErrorCode() const {
  return detail::codeWithBaseError(CVerificationResultBase::getErrorCode(), m_errorCode);
}

void CDetachedVerificationResult::processResult(int code) {
  m_checkStatus = detail::verdictOfCode(static_cast<unsigned int>(code));
}

wxString CDetachedVerificationResult::getDescription() { return m_description; }

void CDetachedVerificationResult::appendDescription(const wxString& note) {
  if (note.empty()) return;
  m_description += (m_description.empty() ? wxString() : wxString(wxS("; "))) + note;
}

void CDetachedVerificationResult::setCertificate(CCertRaw* cert) {
  VLOG_INFO(m_logger, "entering CDetachedVerificationResult::setCertificate()");
  detail::replaceWithCopy(m_certificate, cert);
}

CCertRaw* CDetachedVerificationResult::getCertificate() { return m_certificate; }

void CDetachedVerificationResult::setPKCS7(CPkcs7info* pkcs7) {
  VLOG_INFO(m_logger, "entering CDetachedVerificationResult::setPKCS7()");
  detail::replaceWithCopy(m_pkcs7, pkcs7);
}

CPkcs7info* CDetachedVerificationResult::getPKCS7() { return m_pkcs7; }
void CDetachedVerificationResult::setCipherAlgoName(wxString name) { m_cipherAlgoName = name; }
wxString CDetachedVerificationResult::getCipherAlgoName() { return m_cipherAlgoName; }
void CDetachedVerificationResult::setDigestAlgoName(wxString name) { m_digestAlgoName = name; }
wxString CDetachedVerificationResult::getDigestAlgoName() { return m_digestAlgoName; }

void CDetachedVerificationResult::setCipherAlgoSuitability(wxDateTime* date) {
  detail::replaceWithCopy(m_cipherAlgoSuitability, date);
}
wxDateTime* CDetachedVerificationResult::getCipherAlgoSuitability() { return m_cipherAlgoSuitability; }

void CDetachedVerificationResult::setDigestAlgoSuitability(wxDateTime* date) {
  detail::replaceWithCopy(m_digestAlgoSuitability, date);
}
wxDateTime* CDetachedVerificationResult::getDigestAlgoSuitability() { return m_digestAlgoSuitability; }

void CDetachedVerificationResult::setCipherAlgoSuitabilityVerify(wxDateTime* date) {
  detail::replaceWithCopy(m_cipherAlgoSuitabilityVerify, date);
}
wxDateTime* CDetachedVerificationResult::getCipherAlgoSuitabilityVerify() {
  return m_cipherAlgoSuitabilityVerify;
}

void CDetachedVerificationResult::setDigestAlgoSuitabilityVerify(wxDateTime* date) {
  detail::replaceWithCopy(m_digestAlgoSuitabilityVerify, date);
}
wxDateTime* CDetachedVerificationResult::getDigestAlgoSuitabilityVeify() {
  return m_digestAlgoSuitabilityVerify;
}

wxString CDetachedVerificationResult::toXML() {
  VLOG_INFO(m_logger, "entering CDetachedVerificationResult::toXML()");
  m_description = detail::trimmed(m_description);
  CReportSettings* settings = getReportSettings();
  wxString xml =
      detail::textReportOpening(*this, fileInfoToXML(), 1, m_checkStatus, m_errorCode, m_description);

  detail::TextLines lines(3);
  lines.open(wxS("details"));
  lines.rawOrEmpty(wxS("timestamp"), DateTimeToXML(detail::recordTimestamp(m_pkcs7), wxString(), true));
  detail::signerPairText(lines, m_certificate);
  lines.emptyElement(wxS("location"));
  lines.emptyElement(wxS("reason"));
  lines.open(wxS("algorithms"));
  detail::algorithmText(lines, wxS("digest"), m_digestAlgoName, m_digestAlgoSuitability,
                        m_digestAlgoSuitabilityVerify, settings);
  detail::algorithmText(lines, wxS("cipher"), m_cipherAlgoName, m_cipherAlgoSuitability,
                        m_cipherAlgoSuitabilityVerify, settings);
  lines.close();
  lines.close();
  if (m_certificate) {
    lines.open(wxS("certchain"));
    detail::certChainContentText(lines, m_certificate, m_pkcs7, settings, false);
    lines.close();
  }
  xml << lines.text();
  xml << detail::kTextReportClosing;
  VLOG_INFO(m_logger, "XMLized result=" << xml);
  return xml;
}

// The writer escapes every value itself: the dates reach it unescaped.
void CDetachedVerificationResult::appendToXMLWriter(CXMLWriter* writer) {
  VLOG_INFO(m_logger, "entering CDetachedVerificationResult::appendToXMLWriter()");
  if (!writer) return;
  CReportSettings* settings = getReportSettings();
  detail::openWriterDetails(*this, writer, 1, m_checkStatus, m_errorCode, m_description,
                            DateTimeToXML(detail::recordTimestamp(m_pkcs7), wxString(), false),
                            m_certificate);
  writer->addOpenTag(wxS("algorithms"), wxString());
  appendAlgorithmToXMLWriter(writer, wxS("digest"), m_digestAlgoName, m_digestAlgoSuitability,
                             m_digestAlgoSuitabilityVerify, settings);
  appendAlgorithmToXMLWriter(writer, wxS("cipher"), m_cipherAlgoName, m_cipherAlgoSuitability,
                             m_cipherAlgoSuitabilityVerify, settings);
  writer->addCloseTag(wxString());
  appendSignQualificationToXMLWriter(writer, m_checkStatus, m_certificate);
  writer->addCloseTag(wxString());
  appendCertChainToXMLWriter(writer, m_certificate, m_pkcs7, settings);
  detail::closeWriterReport(writer);
}

}  // namespace veskapi::core
