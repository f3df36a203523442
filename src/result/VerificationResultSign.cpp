#include <veskapi/core/VerificationResultSign.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/XMLTools.h>
#include <veskapi/core/XMLWriter.h>

#include "foundation/Log.h"
#include "result/SignElements.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CVerificationResultSign::m_logger, "CVerificationResultSign");

namespace {

// The status walk as writer calls.
class WriterSink {
 public:
  explicit WriterSink(CXMLWriter* writer) : m_writer(writer) {}
  void open(const wxString& name) { m_writer->addOpenTag(name, wxString()); }
  void close() { m_writer->addCloseTag(wxString()); }
  void value(const wxString& name, const wxString& text) { m_writer->addStrTag(name, text); }
  void flag(const wxString& name, bool on) { m_writer->addBoolTag(name, on); }

 private:
  CXMLWriter* m_writer;
};

}  // namespace

void CVerificationResultSign::appendSignStatusToXMLWriter(CXMLWriter* writer, int checkStatus, int code,
                                                          wxString description, bool withCoversDoc,
                                                          bool coversDoc) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultSign::appendSignStatusToXMLWriter: " << description);
  if (!writer) return;
  WriterSink sink(writer);
  detail::walkSignStatus(sink, checkStatus, code, description, withCoversDoc, coversDoc);
}

void CVerificationResultSign::appendSignerInfoToXMLWriter(CXMLWriter* writer, CCertRaw* cert) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultSign::appendSignerInfoToXMLWriter");
  if (!writer) return;
  writer->addStrTag(wxS("signer"), cert ? cert->getDisplayname() : wxString());
  writer->addStrTag(wxS("issuer"), cert ? cert->getIssuerCN() : wxString());
}

// The dates are written as the text form writes them: as the end of a validity, a calendar day
// that neither the hour offset nor UTC marking moves (under UTC a suitability ending at local
// midnight would otherwise read as the day before), and unescaped, because the writer escapes
// every element text itself.
void CVerificationResultSign::appendAlgorithmToXMLWriter(CXMLWriter* writer, wxString element, wxString name,
                                                         wxDateTime* suitableForSigning,
                                                         wxDateTime* suitableForVerifying,
                                                         CReportSettings* settings) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultSign::appendAlgorithmToXMLWriter: " << element);
  if (!writer) return;
  const auto date = [settings](const wxDateTime* d) { return detail::suitabilityText(d, settings, false); };
  writer->addOpenTag(element, wxString());
  writer->addStrTag(wxS("name"), name);
  writer->addStrTag(wxS("securitysuitable"), date(suitableForSigning));
  writer->addStrTag(wxS("securitysuitableverify"), date(suitableForVerifying));
  writer->addCloseTag(wxString());
}

void CVerificationResultSign::appendSignQualificationToXMLWriter(CXMLWriter*, int, CCertRaw*) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultSign::appendSignQualificationToXMLWriter");
}

void CVerificationResultSign::appendCertChainToXMLWriter(CXMLWriter* writer, CCertRaw* cert,
                                                         CPkcs7info* pkcs7, CReportSettings* settings) {
  VLOG_DEBUG(m_logger, "entering CVerificationResultSign::appendCertChainToXMLWriter");
  if (!writer || !cert) return;
  writer->addOpenTag(wxS("certchain"), wxString());
  cert->appendToXMLWriter(writer, settings);
  if (pkcs7) {
    for (CCertRaw* attr : detail::attributeCertificates(pkcs7)) {
      writer->addOpenTag(wxS("attrcerts"), wxString());
      attr->appendToXMLWriter(writer, settings);
      writer->addCloseTag(wxString());
    }
    if (cert->GetChainSize() > 0) {
      writer->addOpenTag(wxS("cacerts"), wxString());
      cert->appendChainToXMLWriter(writer, settings);
      writer->addCloseTag(wxString());
    }
  }
  writer->addCloseTag(wxString());
}

wxString CVerificationResultSign::qualificationLevelToXML(int checkStatus, CCertRaw* cert) {
  const int level = checkStatus == 0 && cert ? cert->getEUQualificationLevel() : static_cast<int>(EU_NONE);
  return CCertRaw::getEUQualificationLevelDesc(level);
}

wxString CVerificationResultSign::dateTimeToXML(wxDateTime date, CReportSettings* settings,
                                                wxString pattern) {
  return XMLTools::DateTimeToXML(date, detail::patternOr(pattern, detail::kReportDateTimePattern), settings,
                                 false);
}

wxString CVerificationResultSign::dateToXML(wxDateTime date, CReportSettings* settings, wxString pattern) {
  return XMLTools::DateToXML(date, detail::patternOr(pattern, detail::kReportDatePattern), settings, false,
                             false);
}

wxString CVerificationResultSign::suitabilityDateToXML(wxDateTime date, CReportSettings* settings,
                                                       wxString pattern, bool escape) {
  return XMLTools::DateToXML(date, detail::patternOr(pattern, detail::kReportDatePattern), settings, escape,
                             false);
}

}  // namespace veskapi::core
