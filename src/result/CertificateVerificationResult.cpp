#include <veskapi/core/CertificateVerificationResult.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/VerificationError.h>
#include <veskapi/core/XMLWriter.h>

#include "foundation/Log.h"
#include "result/SignElements.h"
#include "result/SingleSignatureReport.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CCertificateVerificationResult::m_logger, "CCertificateVerificationResult");

CCertificateVerificationResult::CCertificateVerificationResult(CInputDescriptor* input, int code, wxString)
    : CVerificationResultBase(input), m_errorCode(code) {
  VLOG_INFO(m_logger, "entering CCertificateVerificationResult::CCertificateVerificationResult()");
  processResult(code);
  m_description = CVerificationError::GetCertErrorString(code, 0);
  m_description.Trim(true);
}

CCertificateVerificationResult::~CCertificateVerificationResult() {
  VLOG_INFO(m_logger, "entering CCertificateVerificationResult::~CCertificateVerificationResult()");
  delete m_certificate;
}

bool CCertificateVerificationResult::hasSignatures() const { return false; }
int CCertificateVerificationResult::getSignatureCount() const { return 0; }

int CCertificateVerificationResult::getCheckStatus() const {
  return detail::verdictWithBaseError(CVerificationResultBase::getErrorCode(), m_checkStatus);
}

int CCertificateVerificationResult::getResult() { return getCheckStatus(); }
wxString CCertificateVerificationResult::getSigtype() const { return wxS("CERT"); }

int CCertificateVerificationResult::getErrorCode() const {
  return detail::codeWithBaseError(CVerificationResultBase::getErrorCode(), m_errorCode);
}

void CCertificateVerificationResult::processResult(int code) {
  m_checkStatus = detail::verdictOfCode(static_cast<unsigned int>(code));
}

wxString CCertificateVerificationResult::getDescription() { return m_description; }

void CCertificateVerificationResult::setCertificate(CCertRaw* cert) {
  VLOG_INFO(m_logger, "entering setCertificate");
  detail::replaceWithCopy(m_certificate, cert);
}

CCertRaw* CCertificateVerificationResult::getCertificate() { return m_certificate; }

wxDateTime CCertificateVerificationResult::reportedTime() const {
  return m_certificate ? m_certificate->getSignatureTime() : wxDateTime::Now();
}

// The text form shows the time in the fixed pattern and local time, and the certificates without
// report settings, whatever settings are attached.
wxString CCertificateVerificationResult::toXML() {
  VLOG_INFO(m_logger, "entering CCertificateVerificationResult::toXML()");
  m_description = detail::trimmed(m_description);
  wxString xml =
      detail::textReportOpening(*this, fileInfoToXML(), 0, m_checkStatus, m_errorCode, m_description);

  detail::TextLines lines(3);
  lines.open(wxS("details"));
  lines.rawOrEmpty(wxS("timestamp"), dateTimeToXML(reportedTime(), nullptr, wxString()));
  lines.emptyElement(wxS("signer"));
  if (m_certificate) {
    lines.value(wxS("subject"), m_certificate->getDisplayname());
    lines.value(wxS("issuer"), m_certificate->getIssuerCN());
  } else {
    lines.emptyElement(wxS("subject"));
    lines.emptyElement(wxS("issuer"));
  }
  lines.emptyElement(wxS("location"));
  lines.emptyElement(wxS("reason"));
  lines.open(wxS("algorithms"));
  for (const wxString& element : {wxString(wxS("digest")), wxString(wxS("cipher"))}) {
    lines.open(element);
    lines.emptyElement(wxS("name"));
    lines.emptyElement(wxS("securitysuitable"));
    lines.close();
  }
  lines.close();
  lines.close();
  if (m_certificate) {
    lines.open(wxS("certchain"));
    detail::certChainContentText(lines, m_certificate, nullptr, nullptr, true);
    lines.close();
  }
  xml << lines.text();
  xml << detail::kTextReportClosing;
  VLOG_INFO(m_logger, "XMLized result=" << xml);
  return xml;
}

// The writer escapes every value itself: the time reaches it unescaped.
void CCertificateVerificationResult::appendToXMLWriter(CXMLWriter* writer) {
  VLOG_INFO(m_logger, "entering CCertificateVerificationResult::appendToXMLWriter");
  if (!writer) return;
  CReportSettings* settings = getReportSettings();
  detail::openWriterDetails(*this, writer, 0, m_checkStatus, m_errorCode, m_description,
                            DateTimeToXML(reportedTime(), wxString(), false), m_certificate);
  writer->addOpenTag(wxS("algorithms"), wxString());
  appendAlgorithmToXMLWriter(writer, wxS("digest"), wxString(), nullptr, nullptr, settings);
  appendAlgorithmToXMLWriter(writer, wxS("cipher"), wxString(), nullptr, nullptr, settings);
  writer->addCloseTag(wxString());
  writer->addCloseTag(wxString());
  appendCertChainToXMLWriter(writer, m_certificate, nullptr, settings);
  detail::closeWriterReport(writer);
}

}  // namespace veskapi::core
