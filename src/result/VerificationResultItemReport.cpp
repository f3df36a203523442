#include <veskapi/core/VerificationResultItem.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/XMLTools.h>
#include <veskapi/core/XMLWriter.h>

#include "foundation/Log.h"
#include "result/SignElements.h"

namespace veskapi::core {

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
  wxString text = m_signatureTime.Format(detail::kReportDateTimePattern, wxDateTime::TimeZone::Make(east));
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
  xml << wxS("\t\t\t<details/>\n");
  xml << wxS("\t\t\t<certchain/>\n");
  xml << wxS("\t\t</signature>\n");
  return xml;
}

void CVerificationResultItem::appendToXMLWriter(CXMLWriter* writer, int number, CReportSettings* settings) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultItem::appendToXMLWriter: " << number);
  if (!writer) return;
  writer->addIntProperty(wxS("id"), number);
  writer->addOpenTagVars(wxS("signature"));
  appendSignStatusToXMLWriter(writer, m_result, static_cast<int>(m_code), m_description, true, m_coversDoc);
  (void)settings;
  writer->addCloseTag(wxString());
}

}  // namespace veskapi::core
