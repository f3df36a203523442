/*
 * Holds the outcome of checking one detached PKCS#7 signature and writes it as a report in two
 * forms. The constructor turns the check's code into a verdict and a trimmed description. The
 * setters pass the certificate, the PKCS#7 record and the four suitability dates to
 * replaceWithCopy, and the destructor deletes whatever those members hold. toXML fills text lines
 * and appendToXMLWriter fills an XML writer; both call openReport and then signatureReport on a
 * sink, so the two forms get the same elements in the same order and differ only in how texts are
 * escaped.
 */
#include <veskapi/core/DetachedVerificationResult.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/VerificationError.h>

#include "foundation/Log.h"
#include "foundation/TextLines.h"
#include "foundation/WriterSink.h"
#include "result/ReportOpening.h"
#include "result/SignElements.h"
#include "result/SingleSignatureReport.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CDetachedVerificationResult::m_logger, "CDetachedVerificationResult");

namespace {

using detail::TextEscape;

// The report after its opening: the one signature, closed with the root. The signing time reaches
// the writer unescaped: it escapes every text itself.
void signatureReport(detail::ReportSink& sink, CDetachedVerificationResult& result, int checkStatus, int code,
                     const wxString& description) {
  CReportSettings* settings = result.getReportSettings();
  CCertRaw* cert = result.getCertificate();
  // The single signature of a detached check is reported with id 1.
  detail::openSignature(sink, 1, checkStatus, code, description);
  sink.open(wxS("details"));
  // The time is taken from the PKCS#7 record and escaped only for the text form, because the
  // writer escapes every text itself; TextEscape::None stops the sink from escaping it a second
  // time.
  sink.valueOrEmpty(
      wxS("timestamp"),
      result.DateTimeToXML(detail::recordTimestamp(result.getPKCS7()), wxString(), sink.isText()),
      TextEscape::None);
  detail::signerPair(sink, cert);
  sink.valueOrEmpty(wxS("location"), wxString(), TextEscape::None);
  sink.valueOrEmpty(wxS("reason"), wxString(), TextEscape::None);
  sink.open(wxS("algorithms"));
  // The digest's verification-time date comes from getDigestAlgoSuitabilityVeify, which returns
  // m_digestAlgoSuitabilityVerify.
  detail::algorithmElement(sink, wxS("digest"), result.getDigestAlgoName(), result.getDigestAlgoSuitability(),
                           result.getDigestAlgoSuitabilityVeify(), settings);
  detail::algorithmElement(sink, wxS("cipher"), result.getCipherAlgoName(), result.getCipherAlgoSuitability(),
                           result.getCipherAlgoSuitabilityVerify(), settings);
  sink.close();
  sink.close();
  // With caCertsWithoutPkcs7 false, the issuers are listed only while a PKCS#7 record is set.
  // Without a certificate this writes no certchain element at all.
  detail::certChain(sink, cert, result.getPKCS7(), settings, false, 1);
  // These three closes end the elements that openSignature and openReport left open, with the root
  // closed last.
  for (int i = 0; i < 3; ++i) sink.close();
}

}  // namespace

CDetachedVerificationResult::CDetachedVerificationResult(CInputDescriptor* input, int code, wxString)
    : CVerificationResultBase(input), m_errorCode(code) {
  VLOG_INFO(m_logger, "entering CDetachedVerificationResult::CDetachedVerificationResult()");
  VLOG_INFO(m_logger, "CDetachedVerificationResult.version = $Id:$");
  // Sets m_checkStatus: 0 for code 0, 1 for the two warning codes, and 2 for any other code.
  processResult(code);
  // Only trailing whitespace is cut here; toXML trims both ends before it writes the report.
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

// Whether a signature exists depends only on a PKCS#7 record being set, not on the code.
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

// An empty note is ignored, and a note is joined to an existing description with "; ". Example:
// "A" followed by "B" gives "A; B"; an empty description followed by "B" gives "B".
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
  // The trimmed text is stored back, so a later appendToXMLWriter also writes the trimmed
  // description; appendToXMLWriter does not trim it itself.
  m_description = detail::trimmed(m_description);
  detail::TextLines lines(0);
  detail::openReport(lines, *this);
  signatureReport(lines, *this, m_checkStatus, m_errorCode, m_description);
  wxString xml = lines.take();
  VLOG_INFO(m_logger, "XMLized result=" << xml);
  return xml;
}

void CDetachedVerificationResult::appendToXMLWriter(CXMLWriter* writer) {
  VLOG_INFO(m_logger, "entering CDetachedVerificationResult::appendToXMLWriter()");
  // A NULL writer gets nothing written to it.
  if (!writer) return;
  detail::WriterSink sink(writer);
  detail::openReport(sink, *this);
  signatureReport(sink, *this, m_checkStatus, m_errorCode, m_description);
}

}  // namespace veskapi::core
