#ifndef VESKAPI_CORE_REMOTESIGNCERTIFICATE_H
#define VESKAPI_CORE_REMOTESIGNCERTIFICATE_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

class CCertRaw;

// The client's description of a signer whose signature value is made outside the library: texts
// of the subject and issuer, validity dates, a signing-time offset and, optionally, the
// certificate itself. With a held certificate the certificate-preferring getters (getSubject...,
// getIssuerCommonName, getCert...) answer from it, even where its value is empty; without one they
// answer the stored texts and dates. The plain getters always answer what was stored.
//
// The object owns its certificate: always a copy made by itself, released when it is replaced or
// the object dies. Copies are made with the pointer constructor; copying by value is not offered.
class VESKAPI_EXPORT CRemoteSignCertificate : public wxObject {
 public:
  CRemoteSignCertificate();
  // Holds a deep copy of `pCertRaw` when it is given; the texts stay empty.
  explicit CRemoteSignCertificate(CCertRaw* pCertRaw);
  // Everything of `src`, the certificate copied deeply; NULL gives a default object.
  explicit CRemoteSignCertificate(CRemoteSignCertificate* src);
  CRemoteSignCertificate(const CRemoteSignCertificate&) = delete;
  CRemoteSignCertificate& operator=(const CRemoteSignCertificate&) = delete;
  virtual ~CRemoteSignCertificate();

  // Every field back to its default; a held certificate is released.
  void init();

  wxString getCountry() const { return m_country; }
  void setCountry(wxString v) { m_country = v; }
  wxString getState() const { return m_state; }
  void setState(wxString v) { m_state = v; }
  wxString getLocation() const { return m_location; }
  void setLocation(wxString v) { m_location = v; }
  wxString getOrganization() const { return m_organization; }
  void setOrganization(wxString v) { m_organization = v; }
  wxString getOrganizationalUnit() const { return m_organizationalUnit; }
  void setOrganizationalUnit(wxString v) { m_organizationalUnit = v; }
  wxString getCommonName() const { return m_commonName; }
  void setCommonName(wxString v) { m_commonName = v; }
  wxString getEmail() const { return m_email; }
  void setEmail(wxString v) { m_email = v; }
  wxString getDisplayName() const { return m_displayName; }
  void setDisplayName(wxString v) { m_displayName = v; }
  wxString getIssuerName() const { return m_issuerName; }
  void setIssuerName(wxString v) { m_issuerName = v; }
  wxString getSerialNumber() const { return m_serialNumber; }
  void setSerialNumber(wxString v) { m_serialNumber = v; }
  wxString getFingerPrint() const { return m_fingerPrint; }
  void setFingerPrint(wxString v) { m_fingerPrint = v; }
  wxDateTime getValidFrom() const { return m_validFrom; }
  void setValidFrom(wxDateTime v) { m_validFrom = v; }
  wxDateTime getValidTo() const { return m_validTo; }
  void setValidTo(wxDateTime v) { m_validTo = v; }
  // Kept for the client; the library does not consult it.
  bool getCheckCertExpired() const { return m_checkCertExpired; }
  void setCheckCertExpired(bool v) { m_checkCertExpired = v; }
  // Seconds added to the current time to form the signing time of a remote signature (when > 0).
  int getSigningTimeOffsetSecs() const { return m_signingTimeOffsetSecs; }
  void setSigningTimeOffsetSecs(int v) { m_signingTimeOffsetSecs = v; }

  // The held certificate (lent: it dies with its replacement or the object), NULL when none.
  CCertRaw* getCertRaw() const { return m_certRaw; }
  bool hasCertRaw() const { return m_certRaw != nullptr; }
  // Holds a deep copy of `cert` in place of the held certificate (NULL: none). `cert` may be the
  // held certificate itself.
  void setCertRaw(CCertRaw* cert);
  // Holds a plain certificate built from a copy of the DER bytes; NULL data or a length of 0 or
  // less releases the held certificate and leaves none.
  void setCertRaw(unsigned char* data, long length, int certType);

  wxString getSubjectDisplayname() const;
  wxString getSubjectCommonName() const;
  wxString getSubjectOrganization() const;
  wxString getSubjectOrganizationalUnit() const;
  wxString getSubjectEMail() const;
  wxString getIssuerCommonName() const;
  wxString getCertSerialNum() const;
  wxString getCertFingerPrint() const;
  wxDateTime getCertValidFrom() const;
  wxDateTime getCertValidTo() const;

  // `time` lies within the validity (the certificate-preferring dates with `useCertificate`, else
  // the stored ones), widened at both ends by `toleranceMinutes` when that is positive; both ends
  // belong to it. An unset time or bound gives false and leaves `message` alone; any other
  // failure writes the localized sentence naming the widened bounds and `time` into `message`.
  bool isValidSigningTime(wxDateTime time, bool useCertificate, int toleranceMinutes, wxString* message);

  static log4cxx::LoggerPtr m_logger;

 private:
  void adopt(CCertRaw* copy);

  wxString m_country;
  wxString m_state;
  wxString m_location;
  wxString m_organization;
  wxString m_organizationalUnit;
  wxString m_commonName;
  wxString m_email;
  wxString m_displayName;
  wxString m_issuerName;
  wxString m_serialNumber;
  wxString m_fingerPrint;
  wxDateTime m_validFrom;
  wxDateTime m_validTo;
  bool m_checkCertExpired = false;
  CCertRaw* m_certRaw = nullptr;
  int m_signingTimeOffsetSecs = 0;
};

}  // namespace veskapi::core

#endif
