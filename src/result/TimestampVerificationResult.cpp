/*
 * Holds the outcome of checking one timestamp and writes it as a text report. The constructor
 * turns the check's code into a verdict and a description. Setters then store owned copies of the
 * certificate, the PKCS#7 record and the two suitability dates, and the destructor frees them.
 * Once a PKCS#7 record is set, the result counts one signature. Status and code give way to the
 * base whenever it reports an application error.
 */
#include <veskapi/core/TimestampVerificationResult.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/VerificationError.h>
#include <veskapi/core/VerificationResultSign.h>

#include "foundation/Log.h"
#include "foundation/TextLines.h"
#include "result/ReportOpening.h"
#include "result/SignElements.h"
#include "result/SingleSignatureReport.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CTimestampVerificationResult::m_logger, "CTimestampVerificationResult");

// The unnamed text argument is not used. The description is the resolver-independent error text of
// `code`, trimmed only on the right here. processResult maps the code to a verdict, so code 0
// gives verdict 0.
CTimestampVerificationResult::CTimestampVerificationResult(CInputDescriptor* input, int code, wxString)
    : CVerificationResultBase(input), m_errorCode(code) {
  VLOG_INFO(m_logger, "entering CTimestampVerificationResult::CTimestampVerificationResult()");
  VLOG_INFO(m_logger, "CTimestampVerificationResult.version = $Id:$");
  processResult(code);
  m_description = CVerificationError::GetErrorString(code, 0, false, false);
  m_description.Trim(true);
}

CTimestampVerificationResult::~CTimestampVerificationResult() {
  VLOG_INFO(m_logger, "entering CTimestampVerificationResult::~CTimestampVerificationResult()");
  delete m_certificate;
  delete m_pkcs7;
  delete m_cipherAlgoSuitability;
  delete m_digestAlgoSuitability;
}

// Only a set PKCS#7 record makes a signature. Setting only a certificate still reports zero
// signatures.
bool CTimestampVerificationResult::hasSignatures() const { return m_pkcs7 != nullptr; }
int CTimestampVerificationResult::getSignatureCount() const { return m_pkcs7 ? 1 : 0; }

// m_checkStatus comes from the constructor's code. The base's error code overrides it with 2
// whenever it is not 0.
int CTimestampVerificationResult::getCheckStatus() const {
  return detail::verdictWithBaseError(CVerificationResultBase::getErrorCode(), m_checkStatus);
}

int CTimestampVerificationResult::getResult() { return getCheckStatus(); }
wxString CTimestampVerificationResult::getSigtype() const { return wxS("PKCS#7"); }

// m_errorCode is the constructor's raw code. It is reported only while the base has no error code
// of its own.
int CTimestampVerificationResult::getErrorCode() const {
  return detail::codeWithBaseError(CVerificationResultBase::getErrorCode(), m_errorCode);
}

void CTimestampVerificationResult::processResult(int code) {
  m_checkStatus = detail::verdictOfCode(static_cast<unsigned int>(code));
}

wxString CTimestampVerificationResult::getDescription() { return m_description; }

void CTimestampVerificationResult::setCertificate(CCertRaw* cert) {
  VLOG_INFO(m_logger, "entering appendCertificate");
  detail::replaceWithCopy(m_certificate, cert);
}

CCertRaw* CTimestampVerificationResult::getCertificate() { return m_certificate; }

void CTimestampVerificationResult::setPKCS7(CPkcs7info* pkcs7) {
  VLOG_INFO(m_logger, "entering setPKCS7");
  detail::replaceWithCopy(m_pkcs7, pkcs7);
}

CPkcs7info* CTimestampVerificationResult::getPKCS7() { return m_pkcs7; }
void CTimestampVerificationResult::setCipherAlgoName(wxString name) { m_cipherAlgoName = name; }
void CTimestampVerificationResult::setDigestAlgoName(wxString name) { m_digestAlgoName = name; }

void CTimestampVerificationResult::setCipherAlgoSuitability(wxDateTime* date) {
  detail::replaceWithCopy(m_cipherAlgoSuitability, date);
}

void CTimestampVerificationResult::setDigestAlgoSuitability(wxDateTime* date) {
  detail::replaceWithCopy(m_digestAlgoSuitability, date);
}

// Dates in the fixed patterns and local time and certificates without report settings, whatever
// settings are attached; no verification-time suitability.
wxString CTimestampVerificationResult::toXML() {
  VLOG_INFO(m_logger, "entering CTimestampVerificationResult::toXML()");
  using detail::TextEscape;
  // The description is trimmed again, now at both ends, because the constructor trimmed only its
  // right end.
  m_description = detail::trimmed(m_description);
  detail::TextLines lines(0);
  detail::openReport(lines, *this);
  // m_checkStatus and m_errorCode are written as they are, not through getCheckStatus or
  // getErrorCode, so an application error of the base does not change the status element.
  detail::openSignature(lines, 1, m_checkStatus, m_errorCode, m_description);
  lines.open(wxS("details"));
  lines.valueOrEmpty(
      wxS("timestamp"),
      CVerificationResultSign::dateTimeToXML(detail::recordTimestamp(m_pkcs7), nullptr, wxString()),
      TextEscape::None);
  detail::signerPair(lines, m_certificate);
  // Timestamps have no location or reason, so both elements are always written empty.
  lines.valueOrEmpty(wxS("location"), wxString(), TextEscape::None);
  lines.valueOrEmpty(wxS("reason"), wxString(), TextEscape::None);
  lines.open(wxS("algorithms"));
  // Unlike algorithmElement, this ignores report settings. A null suitability date gives an empty
  // "securitysuitable" element.
  const auto algorithm = [&lines](const wxChar* element, const wxString& name, const wxDateTime* suitable) {
    lines.open(element);
    lines.value(wxS("name"), name, TextEscape::Narrowed);
    lines.valueOrEmpty(
        wxS("securitysuitable"),
        suitable ? CVerificationResultSign::dateToXML(*suitable, nullptr, wxString()) : wxString(),
        TextEscape::None);
    lines.close();
  };
  algorithm(wxS("digest"), m_digestAlgoName, m_digestAlgoSuitability);
  algorithm(wxS("cipher"), m_cipherAlgoName, m_cipherAlgoSuitability);
  // The first close ends "algorithms" and the second ends "details", before the chain is written
  // as their sibling.
  lines.close();
  lines.close();
  // Without settings and with caCertsWithoutPkcs7 false, "cacerts" appears only when a PKCS#7
  // record was set. Without a certificate, nothing is written.
  detail::certChain(lines, m_certificate, m_pkcs7, nullptr, false, 1);
  // These close "signature", "signatures" and "verification" in that order.
  for (int i = 0; i < 3; ++i) lines.close();
  wxString xml = lines.take();
  VLOG_INFO(m_logger, "XMLized result=" << xml);
  return xml;
}

}  // namespace veskapi::core
