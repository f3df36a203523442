/*
 * Writes the signature parts of a verification report into a CXMLWriter and formats the values
 * they hold. The append methods wrap the writer in a detail::WriterSink and leave the element
 * layout to the builders of result/SignElements, so this class only forwards its arguments. A null
 * writer makes them return without writing anything. The ToXML methods return text: the EU
 * qualification level description of a certificate, and dates run through XMLTools with the
 * report's default pattern wherever the caller passes none.
 */
#include <veskapi/core/VerificationResultSign.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/XMLTools.h>

#include "foundation/Log.h"
#include "foundation/WriterSink.h"
#include "result/SignElements.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CVerificationResultSign::m_logger, "CVerificationResultSign");

void CVerificationResultSign::appendSignStatusToXMLWriter(CXMLWriter* writer, int checkStatus, int code,
                                                          wxString description, bool withCoversDoc,
                                                          bool coversDoc) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultSign::appendSignStatusToXMLWriter: " << description);
  // Without a writer there is nowhere to write, so the call quietly does nothing rather than
  // reporting an error.
  if (!writer) return;
  detail::WriterSink sink(writer);
  detail::signStatus(sink, detail::StatusText::Plain, checkStatus, code, code, description, withCoversDoc,
                     coversDoc);
}

void CVerificationResultSign::appendSignerInfoToXMLWriter(CXMLWriter* writer, CCertRaw* cert) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultSign::appendSignerInfoToXMLWriter");
  if (!writer) return;
  detail::WriterSink sink(writer);
  // The certificate is handed on as given, null included; what is written for it is decided by
  // signerPair.
  detail::signerPair(sink, cert);
}

// The dates are written as the text form writes them: as the end of a validity, a calendar day
// that neither the hour offset nor UTC marking moves (under UTC a suitability ending at local
// midnight would otherwise read as the day before).
void CVerificationResultSign::appendAlgorithmToXMLWriter(CXMLWriter* writer, wxString element, wxString name,
                                                         wxDateTime* suitableForSigning,
                                                         wxDateTime* suitableForVerifying,
                                                         CReportSettings* settings) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultSign::appendAlgorithmToXMLWriter: " << element);
  if (!writer) return;
  detail::WriterSink sink(writer);
  detail::algorithmElement(sink, element.wx_str(), name, suitableForSigning, suitableForVerifying, settings);
}

void CVerificationResultSign::appendSignQualificationToXMLWriter(CXMLWriter*, int, CCertRaw*) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultSign::appendSignQualificationToXMLWriter");
}

void CVerificationResultSign::appendCertChainToXMLWriter(CXMLWriter* writer, CCertRaw* cert,
                                                         CPkcs7info* pkcs7, CReportSettings* settings) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultSign::appendCertChainToXMLWriter");
  if (!writer) return;
  detail::WriterSink sink(writer);
  detail::certChain(sink, cert, pkcs7, settings, false, 1);
}

wxString CVerificationResultSign::qualificationLevelToXML(int checkStatus, CCertRaw* cert) {
  // Only a check that ended with status 0 and has a certificate reports that certificate's level;
  // any other status, or a null certificate, reads as EU_NONE.
  const int level = checkStatus == 0 && cert ? cert->getEUQualificationLevel() : static_cast<int>(EU_NONE);
  return CCertRaw::getEUQualificationLevelDesc(level);
}

wxString CVerificationResultSign::dateTimeToXML(wxDateTime date, CReportSettings* settings,
                                                wxString pattern) {
  // patternOr chooses between the caller's pattern and the report's date-time default; the
  // settings reach XMLTools unchanged.
  return XMLTools::DateTimeToXML(date, detail::patternOr(pattern, detail::kReportDateTimePattern), settings,
                                 false);
}

wxString CVerificationResultSign::dateToXML(wxDateTime date, CReportSettings* settings, wxString pattern) {
  return XMLTools::DateToXML(date, detail::patternOr(pattern, detail::kReportDatePattern), settings, false,
                             false);
}

wxString CVerificationResultSign::suitabilityDateToXML(wxDateTime date, CReportSettings* settings,
                                                       wxString pattern, bool escape) {
  // Same as dateToXML, except that the caller chooses the escape flag, which dateToXML always
  // passes as false.
  return XMLTools::DateToXML(date, detail::patternOr(pattern, detail::kReportDatePattern), settings, escape,
                             false);
}

}  // namespace veskapi::core
