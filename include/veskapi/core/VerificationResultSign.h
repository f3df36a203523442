#ifndef VESKAPI_CORE_VERIFICATIONRESULTSIGN_H
#define VESKAPI_CORE_VERIFICATIONRESULTSIGN_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/string.h>

namespace veskapi::core {

class CCertRaw;
class CPkcs7info;
class CReportSettings;
class CXMLWriter;

// The elements every reported signature carries, written through a client's CXMLWriter: "status"
// (verdict, code, its text and nineteen check flags), the signer pair, one algorithm element with
// its suitability dates, and "certchain". The results that report signatures inherit this empty
// class beside their main base; it adds no storage and no virtual function.
//
// Every writer takes its objects as borrowed, keeps nothing, writes nothing for a null writer and
// closes every element it opens.
class VESKAPI_EXPORT CVerificationResultSign {
 public:
  // "status": "signature" ("INVALID" for status 2, else "VALID"), "checkresult" ("SUCCESS",
  // "WARNING", "FAILURE", "UNKNOWN" for any other status), "resultcode" ("0x%X" of the code as 32
  // bits), "resultdescription" (trimmed at both ends) and "checkflags" with the flag groups
  // "integrity", "certificatechain" and "revocation" (with "crl" and "ocsp"). With `withCoversDoc`,
  // "sigcoversdoc" with `coversDoc` closes "checkflags".
  static void appendSignStatusToXMLWriter(CXMLWriter* writer, int checkStatus, int code, wxString description,
                                          bool withCoversDoc, bool coversDoc);
  // "signer" and "issuer": the certificate's subject and issuer common names, both empty without
  // a certificate.
  static void appendSignerInfoToXMLWriter(CXMLWriter* writer, CCertRaw* cert);
  // An algorithm element named `element` ("digest", "cipher") holding "name",
  // "securitysuitable" and "securitysuitableverify"; a date that is null or not set is empty.
  static void appendAlgorithmToXMLWriter(CXMLWriter* writer, wxString element, wxString name,
                                         wxDateTime* suitableForSigning, wxDateTime* suitableForVerifying,
                                         CReportSettings* settings);
  // Writes nothing: no report carries the qualification word.
  static void appendSignQualificationToXMLWriter(CXMLWriter* writer, int checkStatus, CCertRaw* cert);
  // "certchain": the certificate's own element; with a PKCS#7 record one "attrcerts" per attribute
  // certificate and, when the certificate has issuers, "cacerts" with their elements. Nothing at
  // all without a certificate.
  static void appendCertChainToXMLWriter(CXMLWriter* writer, CCertRaw* cert, CPkcs7info* pkcs7,
                                         CReportSettings* settings);
  // The certificate's EU qualification word ("AES", "QESig", ...); "NONE" for a status other
  // than 0 or without a certificate.
  static wxString qualificationLevelToXML(int checkStatus, CCertRaw* cert);

  // Report dates with the settings (null allowed) applied, never escaped. An empty pattern means
  // "%d.%m.%Y, %H:%M:%S" or "%d.%m.%Y" unless the settings give one. A date that is not set gives
  // the empty text.
  static wxString dateTimeToXML(wxDateTime date, CReportSettings* settings, wxString pattern);
  static wxString dateToXML(wxDateTime date, CReportSettings* settings, wxString pattern);
  // A suitability date, escaped when `escape` is set; the settings' offset and UTC flag apply.
  static wxString suitabilityDateToXML(wxDateTime date, CReportSettings* settings, wxString pattern,
                                       bool escape);

  static log4cxx::LoggerPtr m_logger;
};

}  // namespace veskapi::core

#endif
