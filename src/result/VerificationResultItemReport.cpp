#include <veskapi/core/VerificationResultItem.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/XMLTools.h>

#include "foundation/DateText.h"
#include "foundation/Log.h"
#include "foundation/TextLines.h"
#include "foundation/WriterSink.h"
#include "result/SignElements.h"

namespace veskapi::core {

namespace {

using detail::TextEscape;

wxString without(wxString text, wxUniChar c) {
  text.Replace(wxString(c), wxString());
  return text;
}

// The item's "signature" element. The item's code, description and signing time are private to
// it: its toXML and appendToXMLWriter hand them over, the time formatted for their form.
void signatureElement(detail::ReportSink& sink, CVerificationResultItem& item, int number, unsigned int code,
                      const wxString& description, const wxString& timestamp, CReportSettings* settings) {
  const bool text = sink.isText();
  sink.open(wxS("signature"), wxS("id"), wxString::Format(wxS("%d"), number));
  detail::signStatus(sink, detail::StatusText::Plain, item.getResult(), static_cast<int>(code),
                     static_cast<int>(code), description, true, item.sigCoversDoc());
  CSignatureInfoItem* si = item.getSI();
  if (!si) {
    // The text form has always written both elements empty, the writer form neither.
    if (text) {
      sink.emptyParent(wxS("details"));
      sink.emptyParent(wxS("certchain"));
    }
    sink.close();
    return;
  }
  // Every value is escaped: the sub-filter, the hashes and the algorithm names come from the
  // document, and markup in them could hide the status of a failing signature.
  sink.open(wxS("details"));
  sink.value(wxS("timestamp"), timestamp, TextEscape::None);
  sink.valueOrEmpty(wxS("signer"), item.getSignerName(), TextEscape::Narrowed);
  // The text form has always named the issuer only beside a certificate.
  if (item.getCertificate() || !text) sink.value(wxS("issuer"), item.getIssuerName(), TextEscape::Narrowed);
  sink.valueOrEmpty(wxS("location"), item.getLocation(), TextEscape::Narrowed);
  sink.valueOrEmpty(wxS("reason"), item.getReason(), TextEscape::Narrowed);
  sink.value(wxS("signedhash"), without(si->getSignedHashStr(), wxUniChar(' ')), TextEscape::Narrowed);
  sink.value(wxS("calculatedhash"), without(si->getCalculatedHashStr(), wxUniChar(' ')),
             TextEscape::Narrowed);
  sink.value(wxS("subfilter"), without(si->getSubFilter(), wxUniChar('/')), TextEscape::Narrowed);
  sink.open(wxS("algorithms"));
  detail::algorithmElement(sink, wxS("digest"), item.getDigestAlgoName(), item.getDigestAlgoSuitability(),
                           item.getDigestAlgoSuitabilityVerify(), settings);
  detail::algorithmElement(sink, wxS("cipher"), item.getCipherAlgoName(), item.getCipherAlgoSuitability(),
                           item.getCipherAlgoSuitabilityVerify(), settings);
  sink.close();
  sink.close();
  if (text) {
    // The text form shows the record's own signer and its issuers also beside a PKCS#1 record;
    // the writer form the item's certificate, with issuers only beside a PKCS#7 record.
    CPkcs7info* pkcs7 = si->getPkcs7Info();
    if (!pkcs7 && !si->getPkcs1Info()) {
      sink.emptyParent(wxS("certchain"));
    } else {
      sink.open(wxS("certchain"));
      detail::certChainContent(sink, detail::recordSigner(si), pkcs7, settings, true, 1);
      sink.close();
    }
  } else {
    detail::certChain(sink, item.getCertificate(), si->getPkcs7Info(), settings, false, 1);
  }
  sink.close();
}

}  // namespace

// Without report settings the signing time is shown as its signer stated it: the clock reading
// of the stated zone, followed by that zone. Formatting the instant in the process's own zone
// with the stated zone behind it would name a time that never was.
wxString CVerificationResultItem::timestampText(CReportSettings* settings, bool escape) const {
  if (!m_signatureTime.IsValid()) return wxString();
  if (settings) {
    return escape ? DateTimeToXML(m_signatureTime, settings, wxString())
                  : CVerificationResultSign::dateTimeToXML(m_signatureTime, settings, wxString());
  }
  const long east = (static_cast<long>(m_offsetHours) * 3600 + static_cast<long>(m_offsetMinutes) * 60) *
                    (m_offsetSign != 0 ? -1 : 1);
  wxString text =
      detail::formatDate(m_signatureTime, detail::kReportDateTimePattern, wxDateTime::TimeZone::Make(east));
  if (escape) text = XMLTools::replaceSpecialChars(text);
  text << wxString::Format(wxS(" %c%02d'%02d\""), m_offsetSign != 0 ? '-' : '+', m_offsetHours,
                           m_offsetMinutes);
  return text;
}

wxString CVerificationResultItem::toXML(int number, CReportSettings* settings) {
  VLOG_INFO(m_logger, "entering CVerificationResultItem::toXML()");
  m_description = detail::trimmed(m_description);
  detail::TextLines lines(2);
  // Formatted only for an element that shows it.
  signatureElement(lines, *this, number, m_code, m_description,
                   m_si ? timestampText(settings, true) : wxString(), settings);
  return lines.take();
}

void CVerificationResultItem::appendToXMLWriter(CXMLWriter* writer, int number, CReportSettings* settings) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultItem::appendToXMLWriter: " << number);
  if (!writer) return;
  detail::WriterSink sink(writer);
  signatureElement(sink, *this, number, m_code, m_description,
                   m_si ? timestampText(settings, false) : wxString(), settings);
}

}  // namespace veskapi::core
