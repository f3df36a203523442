#include <veskapi/core/VerificationResultItem.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/XMLTools.h>
#include <veskapi/core/XMLWriter.h>

#include "foundation/DateText.h"
#include "foundation/Log.h"
#include "result/SignElements.h"

namespace veskapi::core {

namespace {

wxString without(wxString text, wxUniChar c) {
  text.Replace(wxString(c), wxString());
  return text;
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
  wxString xml;
  xml << wxString::Format(wxS("\t\t<signature id=\"%d\">\n"), number);
  xml << detail::signStatusText(2, m_result, static_cast<int>(m_code), m_description, true, m_coversDoc);
  if (!m_si) {
    xml << wxS("\t\t\t<details/>\n");
    xml << wxS("\t\t\t<certchain/>\n");
    xml << wxS("\t\t</signature>\n");
    return xml;
  }
  // Every value is escaped: the sub-filter, the hashes and the algorithm names come from the
  // document, and markup in them could hide the status of a failing signature.
  detail::TextLines details(3);
  details.open(wxS("details"));
  details.raw(wxS("timestamp"), timestampText(settings, true));
  details.valueOrEmpty(wxS("signer"), getSignerName());
  if (m_certificate) details.value(wxS("issuer"), m_certificate->getIssuerCN());
  details.valueOrEmpty(wxS("location"), m_location);
  details.valueOrEmpty(wxS("reason"), m_reason);
  details.value(wxS("signedhash"), without(m_si->getSignedHashStr(), wxUniChar(' ')));
  details.value(wxS("calculatedhash"), without(m_si->getCalculatedHashStr(), wxUniChar(' ')));
  details.value(wxS("subfilter"), without(m_si->getSubFilter(), wxUniChar('/')));
  details.open(wxS("algorithms"));
  detail::algorithmText(details, wxS("digest"), m_digestAlgoName, m_digestAlgoSuitability,
                        m_digestAlgoSuitabilityVerify, settings);
  detail::algorithmText(details, wxS("cipher"), m_cipherAlgoName, m_cipherAlgoSuitability,
                        m_cipherAlgoSuitabilityVerify, settings);
  details.close();
  details.close();
  xml << details.text();

  CPkcs7info* pkcs7 = m_si->getPkcs7Info();
  if (!pkcs7 && !m_si->getPkcs1Info()) {
    xml << wxS("\t\t\t<certchain/>\n");
  } else {
    detail::TextLines chain(3);
    chain.open(wxS("certchain"));
    detail::certChainContentText(chain, detail::recordSigner(m_si), pkcs7, settings, true);
    chain.close();
    xml << chain.text();
  }
  xml << wxS("\t\t</signature>\n");
  return xml;
}

void CVerificationResultItem::appendToXMLWriter(CXMLWriter* writer, int number, CReportSettings* settings) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultItem::appendToXMLWriter: " << number);
  if (!writer) return;
  writer->addIntProperty(wxS("id"), number);
  writer->addOpenTagVars(wxS("signature"));
  appendSignStatusToXMLWriter(writer, m_result, static_cast<int>(m_code), m_description, true, m_coversDoc);
  if (m_si) {
    writer->addOpenTag(wxS("details"), wxString());
    writer->addStrTag(wxS("timestamp"), timestampText(settings, false));
    writer->addStrTag(wxS("signer"), getSignerName());
    writer->addStrTag(wxS("issuer"), getIssuerName());
    writer->addStrTag(wxS("location"), m_location);
    writer->addStrTag(wxS("reason"), m_reason);
    writer->addStrTag(wxS("signedhash"), without(m_si->getSignedHashStr(), wxUniChar(' ')));
    writer->addStrTag(wxS("calculatedhash"), without(m_si->getCalculatedHashStr(), wxUniChar(' ')));
    writer->addStrTag(wxS("subfilter"), without(m_si->getSubFilter(), wxUniChar('/')));
    writer->addOpenTag(wxS("algorithms"), wxString());
    appendAlgorithmToXMLWriter(writer, wxS("digest"), m_digestAlgoName, m_digestAlgoSuitability,
                               m_digestAlgoSuitabilityVerify, settings);
    appendAlgorithmToXMLWriter(writer, wxS("cipher"), m_cipherAlgoName, m_cipherAlgoSuitability,
                               m_cipherAlgoSuitabilityVerify, settings);
    writer->addCloseTag(wxString());
    appendSignQualificationToXMLWriter(writer, m_result, m_certificate);
    writer->addCloseTag(wxString());
    appendCertChainToXMLWriter(writer, m_certificate, m_si->getPkcs7Info(), settings);
  }
  writer->addCloseTag(wxString());
}

}  // namespace veskapi::core
