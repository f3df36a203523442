// The De-Mail report: the whole report and the body that a mailbox part writes, as text and
// through a CXMLWriter.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/MailBoxItem.h>
#include <veskapi/core/Pkcs1info.h>

#include "demail/DeMailHeaders.h"
#include "foundation/Log.h"
#include "foundation/TextLines.h"
#include "foundation/WriterSink.h"
#include "result/ReportOpening.h"
#include "result/SignElements.h"

#include <utility>

namespace veskapi::core {

namespace {

using detail::ReportSink;
using detail::TextEscape;

// A value of this report's own elements: in the text form as CVerificationResultBase::buildXMLTag
// writes it ("<name/>" when empty).
void messageValue(ReportSink& sink, const wxChar* name, wxString text) {
  sink.valueOrEmpty(name, std::move(text), TextEscape::Special);
}

void headerElement(ReportSink& sink, CDeMailVerificationResult& result, const wxString& name) {
  messageValue(sink, name.wx_str(), result.getDeMailHeader(name));
}

// "signatures" with the one signature of the message's header. Dates reach the writer unescaped:
// it escapes every text itself.
void signaturesElement(ReportSink& sink, CDeMailVerificationResult& result, int checkCode, int level) {
  const bool text = sink.isText();
  CReportSettings* settings = result.getReportSettings();
  CCertRaw* cert = result.getCertificate();
  sink.open(wxS("signatures"));
  sink.open(wxS("signature"), wxS("id"), wxS("1"));
  detail::signStatus(sink, detail::StatusText::Message, result.getCheckResult(), checkCode, checkCode,
                     result.getDescription(), false, false);
  sink.open(wxS("details"));
  const wxDateTime signingTime = result.getPKCS1()->getSigningTime();
  // A De-Mail record holds no signing time: the invalid date, written as the empty element.
  const bool timed = signingTime.IsValid() && signingTime.GetValue() != 0;
  sink.valueOrEmpty(wxS("timestamp"),
                    timed ? result.DateTimeToXML(signingTime, wxString(), text) : wxString(),
                    TextEscape::None);
  messageValue(sink, wxS("signer"), cert ? cert->getDisplayname() : wxString());
  messageValue(sink, wxS("issuer"), cert ? cert->getIssuerCN() : wxString());
  messageValue(sink, wxS("location"), wxString());
  messageValue(sink, wxS("reason"), wxString());
  sink.open(wxS("algorithms"));
  const auto algorithm = [&sink, settings, text](const wxChar* element, const wxString& name,
                                                 const wxDateTime* signing, const wxDateTime* verifying) {
    sink.open(element);
    messageValue(sink, wxS("name"), name);
    sink.valueOrEmpty(wxS("securitysuitable"), detail::suitabilityText(signing, settings, text),
                      TextEscape::None);
    // The text form of this report has never carried the verification-time suitability.
    if (!text) {
      sink.valueOrEmpty(wxS("securitysuitableverify"), detail::suitabilityText(verifying, settings, false),
                        TextEscape::None);
    }
    sink.close();
  };
  algorithm(wxS("digest"), result.getDigestAlgoName(), result.getDigestAlgoSuitability(),
            result.getDigestAlgoSuitabilityVerify());
  algorithm(wxS("cipher"), result.getCipherAlgoName(), result.getCipherAlgoSuitability(),
            result.getCipherAlgoSuitabilityVerify());
  sink.close();
  sink.close();
  // With the issuers whenever the certificate has some: a De-Mail signature has no PKCS#7 record,
  // beside which alone the other reports list them.
  detail::certChain(sink, cert, nullptr, settings, true, level);
  sink.close();
  sink.close();
}

// The body ("mailbox", "demail", "signatures") with its top elements at the sink's depth, which in
// the text form is `level`. The two codes are the result's own; the flags are "1" and "0" in the text
// form.
void bodyElements(ReportSink& sink, CDeMailVerificationResult& result, int checkCode, int deMailCode,
                  bool withSignatures, int level) {
  const bool text = sink.isText();
  if (CMailBoxItem* part = result.getMailBoxItem()) {
    sink.open(wxS("mailbox"));
    sink.number(wxS("partindex"), part->getIndex() + 1);
    messageValue(sink, wxS("partheader"), part->getFrom());
    sink.number(wxS("partbegin"), part->getPartBegin());
    sink.number(wxS("partend"), part->getPartEnd());
    sink.close();
  }
  sink.open(wxS("demail"));
  messageValue(sink, wxS("checkresult"), result.decodeResult(result.getDeMailResult()));
  messageValue(sink, wxS("resultcode"), detail::resultCodeText(deMailCode));
  messageValue(sink, wxS("resultdescription"), result.getAllDescription());
  messageValue(sink, wxS("version"), result.getDeMailVersion());
  detail::messageFlag(sink, wxS("mustbesigned"), result.getDeMailMustBeSigned());
  messageValue(sink, wxS("sendtime"), result.getDeMailDateFormat(detail::kReportDateTimePattern));
  for (const char* name : detail::kReportedDeMailHeaders)
    headerElement(sink, result, wxString::FromAscii(name));
  sink.open(wxS("algorithm"));
  sink.open(wxS("digest"));
  messageValue(sink, wxS("name"), result.getHashAlgo());
  sink.valueOrEmpty(
      wxS("securitysuitable"),
      detail::suitabilityText(result.getHashAlgoSuitability(), result.getReportSettings(), text),
      TextEscape::None);
  sink.open(wxS("headerhash"));
  messageValue(sink, wxS("value"), result.getHeaderHash());
  messageValue(sink, wxS("calculated"), result.getCalculatedHeaderHash());
  sink.close();
  sink.open(wxS("bodyhash"));
  messageValue(sink, wxS("value"), result.getBodyHash());
  messageValue(sink, wxS("calculated"), result.getCalculatedBodyHash());
  sink.close();
  sink.close();
  sink.close();
  sink.close();
  if (withSignatures) signaturesElement(sink, result, checkCode, level);
}

}  // namespace

bool CDeMailVerificationResult::writesSignatures() const { return m_mustBeSigned && getSignatureCount() > 0; }

wxString CDeMailVerificationResult::toXML() {
  VLOG_INFO(m_logger, "entering CVerificationResult::toXML()");
  detail::TextLines lines(0);
  detail::openReport(lines, *this);
  bodyElements(lines, *this, m_checkCode, m_deMailCode, writesSignatures(), 1);
  lines.close();
  wxString xml = lines.take();
  VLOG_INFO(m_logger, "XMLized result=" << xml);
  return xml;
}

void CDeMailVerificationResult::appendToXMLWriter(CXMLWriter* writer) {
  VLOG_INFO(m_logger, "entering CDeMailVerificationResult::appendToXMLWriter()");
  if (!writer) return;
  detail::WriterSink sink(writer);
  detail::openReport(sink, *this);
  bodyElements(sink, *this, m_checkCode, m_deMailCode, writesSignatures(), 1);
  sink.close();
}

wxString CDeMailVerificationResult::buildDeMailHeaderXMLStr(wxString name, int level) {
  detail::TextLines lines(level);
  headerElement(lines, *this, name);
  return lines.take();
}

void CDeMailVerificationResult::appendDeMailHeaderToXMLWriter(CXMLWriter* writer, wxString name) {
  if (!writer) return;
  detail::WriterSink sink(writer);
  headerElement(sink, *this, name);
}

wxString CDeMailVerificationResult::toXMLElem(int level) {
  VLOG_INFO(m_logger, "entering CVerificationResult::toXML()");
  detail::TextLines lines(level);
  bodyElements(lines, *this, m_checkCode, m_deMailCode, writesSignatures(), level);
  wxString xml = lines.take();
  VLOG_INFO(m_logger, "XMLElem result=" << xml);
  return xml;
}

wxString CDeMailVerificationResult::signaturesXML(int level) {
  detail::TextLines lines(level);
  signaturesElement(lines, *this, m_checkCode, level);
  return lines.take();
}

void CDeMailVerificationResult::appendElemToXMLWriter(CXMLWriter* writer) {
  VLOG_INFO(m_logger, "entering CVerificationResult::appendElemToXMLWriter()");
  if (!writer) return;
  detail::WriterSink sink(writer);
  bodyElements(sink, *this, m_checkCode, m_deMailCode, writesSignatures(), 1);
}

void CDeMailVerificationResult::appendSignaturesToXMLWriter(CXMLWriter* writer) {
  detail::WriterSink sink(writer);
  signaturesElement(sink, *this, m_checkCode, 1);
}

}  // namespace veskapi::core
