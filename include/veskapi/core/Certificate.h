#ifndef VESKAPI_CORE_CERTIFICATE_H
#define VESKAPI_CORE_CERTIFICATE_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

class CCertEntry;

// A certificate described by plain texts rather than DER: owner and issuer names as
// "key=value" pairs (CN=John Smith, O=Firm, C=DE), a display name, the validity period as
// "year.month.day hour:minute:second" texts in local time, fingerprint and serial number, and
// for the SSL family an OpenSSL certificate handle (never owned) with card reader, slot and
// certificate id. Texts passed in are read as ISO-8859-1; a NULL text counts as empty.
//
// Status: checkPrivateKey asks the plain family whether a sign session opens for the id;
// signing permission is granted to SSL-family records only, so a plain-family record is never
// valid; the expired flag, once set, stays set.
class VESKAPI_EXPORT CCertificate : public wxObject {
 public:
  // The values of `nFieldID`: which part a parsing operation fills.
  enum CertificateFieldId { FIELD_USER = 1, FIELD_ISSUER = 2, FIELD_VALID_TO = 3, FIELD_VALID_FROM = 4 };

  // A plain-family record with its key-store id. With `bCheck`, checkCertStatus runs.
  CCertificate(int nID, char* szUser, char* szDisplayName, char* szIssuer, char* szValidFrom, char* szValidTo,
               char* szFingerprint, char* szSerialNumber, bool bCheck);
  // An SSL-family record (id 0) of the handle `pX509` on reader `nReaderID`, slot `nSlotID`.
  CCertificate(void* pX509, int nReaderID, int nSlotID, char* szCertID, char* szUser, char* szDisplayName,
               char* szIssuer, char* szValidFrom, char* szValidTo, char* szFingerprint, char* szSerialNumber,
               bool bCheck);
  // A deep copy, but the key-usage texts are built afresh in the language in force now and the
  // X509 handle is shared. NULL gives a record with two empty entries and nothing else.
  explicit CCertificate(CCertificate* pSource);
  CCertificate(const CCertificate& other);
  CCertificate& operator=(const CCertificate& other);
  virtual ~CCertificate();

  int getID() const;
  wxString getDisplayname() const;
  // The record's own entries and dates (not to be deleted); a date is NULL while not set.
  CCertEntry* getUser() const;
  CCertEntry* getIssuer() const;
  wxDateTime* getValidFrom() const;
  wxDateTime* getValidTo() const;
  wxString getFingerprint() const;
  wxString getSerialNumber() const;
  bool hasPrivateKey() const;
  bool isExpired() const;
  bool isSigningPermitted() const;
  // Not expired and signing permitted.
  bool isValid() const;
  int getKeyusageId() const;
  // The record's own list of localized key-usage names (not to be deleted).
  wxArrayString* getKeyusage() const;

  int getSSLReaderID();
  int getSSLSlotID();
  wxString getSSLCertID();
  void* getSSLx509Cert();
  bool getSSLActive();
  void setSSLReaderID(int nReaderID);
  void setSSLSlotID(int nSlotID);
  void setSSLCertID(wxString strCertID);

  // Parses a distinguished-name text into the owner (FIELD_USER) or issuer (FIELD_ISSUER)
  // entry. Pairs are split at the "=" signs and separated by commas and blanks; a value may hold
  // blanks, commas and "="; a value wholly in double quotes loses them.
  void decode(char* szInput, int nFieldID);
  // Hands the pair to the owner (1) or issuer (2) entry; other ids name no entry.
  void saveEntry(wxString strKey, wxString strValue, int nFieldID);
  // Parses "year.month.day hour:minute:second" (local time, leading zeros optional) into the end
  // (FIELD_VALID_TO) or start (FIELD_VALID_FROM) of validity. A text that is empty, has no
  // blank, or names no existing date and time leaves the date as it was.
  void decodeDate(char* szInput, int nFieldID);
  // Split a date or time text at its first and last "." or ":" into three numbers; a missing
  // separator repeats a number ("12:30" gives 12, 30, 30; "12" gives 12, 12, 12).
  void decodeDatePart(wxString strDatePart, int& year, int& month, int& day);
  void decodeTimePart(wxString strTimePart, int& hour, int& minute, int& second);
  // Sets the key-usage bits (KeyUsageFlag) and rebuilds their localized names.
  void setKeyusage(int nKeyusage);

  // Has private key: always for the SSL family; else whether a sign session opens for the id.
  void checkPrivateKey();
  // Grants signing permission to SSL-family records; changes nothing for the plain family.
  void checkSigningPermitted();
  // Sets expired when the end of validity has passed (never resets it), then checks signing
  // permission.
  void checkCertStatus();
  // The "certificate" element as tab-indented text; every value is escaped for XML.
  wxString toXML();

  static log4cxx::LoggerPtr m_logger;

 private:
  void init(int nID, char* szUser, char* szDisplayName, char* szIssuer, char* szValidFrom, char* szValidTo,
            char* szFingerprint, char* szSerialNumber);
  void copyFrom(const CCertificate& source);
  void swap(CCertificate& other) noexcept;

  int m_id = 0;
  wxString m_displayName;
  CCertEntry* m_user = nullptr;
  CCertEntry* m_issuer = nullptr;
  wxDateTime* m_validFrom = nullptr;
  wxDateTime* m_validTo = nullptr;
  wxString m_fingerprint;
  wxString m_serialNumber;
  wxArrayString* m_keyusage = nullptr;
  bool m_signingPermitted = false;
  bool m_expired = false;
  bool m_hasPrivateKey = false;
  int m_keyusageId = 0;
  void* m_x509 = nullptr;
  bool m_sslActive = false;
  wxString m_sslCertID;
  int m_sslSlotID = -1;
  int m_sslReaderID = -1;
};

}  // namespace veskapi::core

#endif
