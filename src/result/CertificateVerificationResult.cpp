#include <veskapi/core/CertificateVerificationResult.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/VerificationError.h>

#include "foundation/Log.h"
#include "foundation/TextLines.h"
#include "foundation/WriterSink.h"
#include "result/ReportOpening.h"
#include "result/SignElements.h"
#include "result/SingleSignatureReport.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CCertificateVerificationResult::m_logger, "CCertificateVerificationResult");

namespace {

using detail::TextEscape;

// The report after its opening: the certificate as the one "signature" (id 0), closed with the
// root. The text form shows the time in the fixed pattern and local time, and the certificates
// without report settings, whatever settings are attached; the writer form applies them.
void certificateReport(detail::ReportSink& sink, CCertificateVerificationResult& result, int checkStatus,
                       int code, const wxString& description, const wxDateTime& time) {
  const bool text = sink.isText();
  CReportSettings* settings = result.getReportSettings();
  CCertRaw* cert = result.getCertificate();
  detail::openSignature(sink, 0, checkStatus, code, description);
  sink.open(wxS("details"));
  // Unescaped in both forms; the writer escapes it itself.
  sink.valueOrEmpty(wxS("timestamp"),
                    text ? CVerificationResultSign::dateTimeToXML(time, nullptr, wxString())
                         : result.DateTimeToXML(time, wxString(), false),
                    TextEscape::None);
  if (text) {
    // The text form names the certificate as "subject" and leaves "signer" empty; the writer form
    // writes the signer pair of every signature report.
    sink.valueOrEmpty(wxS("signer"), wxString(), TextEscape::None);
    if (cert) {
      sink.value(wxS("subject"), cert->getDisplayname(), TextEscape::Narrowed);
      sink.value(wxS("issuer"), cert->getIssuerCN(), TextEscape::Narrowed);
    } else {
      sink.valueOrEmpty(wxS("subject"), wxString(), TextEscape::None);
      sink.valueOrEmpty(wxS("issuer"), wxString(), TextEscape::None);
    }
  } else {
    detail::signerPair(sink, cert);
  }
  sink.valueOrEmpty(wxS("location"), wxString(), TextEscape::None);
  sink.valueOrEmpty(wxS("reason"), wxString(), TextEscape::None);
  sink.open(wxS("algorithms"));
  for (const wxChar* element : {wxS("digest"), wxS("cipher")}) {
    sink.open(element);
    sink.valueOrEmpty(wxS("name"), wxString(), TextEscape::None);
    sink.valueOrEmpty(wxS("securitysuitable"), wxString(), TextEscape::None);
    // The text form of this report has never carried the verification-time suitability.
    if (!text) sink.valueOrEmpty(wxS("securitysuitableverify"), wxString(), TextEscape::None);
    sink.close();
  }
  sink.close();
  sink.close();
  // The text form lists the issuers, the writer form (as for every record without PKCS#7 data)
  // does not.
  detail::certChain(sink, cert, nullptr, text ? nullptr : settings, text, 1);
  for (int i = 0; i < 3; ++i) sink.close();
}

}  // namespace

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

wxString CCertificateVerificationResult::toXML() {
  VLOG_INFO(m_logger, "entering CCertificateVerificationResult::toXML()");
  m_description = detail::trimmed(m_description);
  detail::TextLines lines(0);
  detail::openReport(lines, *this);
  certificateReport(lines, *this, m_checkStatus, m_errorCode, m_description, reportedTime());
  wxString xml = lines.take();
  VLOG_INFO(m_logger, "XMLized result=" << xml);
  return xml;
}

void CCertificateVerificationResult::appendToXMLWriter(CXMLWriter* writer) {
  VLOG_INFO(m_logger, "entering CCertificateVerificationResult::appendToXMLWriter");
  if (!writer) return;
  detail::WriterSink sink(writer);
  detail::openReport(sink, *this);
  certificateReport(sink, *this, m_checkStatus, m_errorCode, m_description, reportedTime());
}

}  // namespace veskapi::core
