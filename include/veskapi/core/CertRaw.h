#ifndef VESKAPI_CORE_CERTRAW_H
#define VESKAPI_CORE_CERTRAW_H

#include <veskapi/Export.h>
#include <veskapi/core/EUQualificationLevel.h>
#include <veskapi/core/KeyUsageFlag.h>
#include <veskapi/core/VerificationTypes.h>

#include <log4cxx/logger.h>
#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/list.h>
#include <wx/object.h>
#include <wx/string.h>

#include <string>
#include <vector>

namespace veskapi::core {

class CCertAttribute;
class CCertExtension;
class COcspRequestCacheEntry;
class CReportSettings;
class CRevokation;
class CRevokationCache;
class CXMLWriter;

// A certificate (or a certificate-like record of a signed or encrypted message) built from its
// DER bytes and its identity in a key store. The platform parses every field once, when the
// object is built; afterwards the object answers from its own fields. Copies are deep: every
// holder owns its copy, and copies share only the attached OCSP answer cache.
//
// Dates are true UTC instants: a date the platform gives as seconds since 1970 UTC is that
// instant, whatever the local time zone.
class VESKAPI_EXPORT CCertRaw : public wxObject {
 public:
  // What the bytes hold. Any other value (3 included) parses nothing.
  enum CertType { CERT = 0, SIGNER = 1, ATTRIBUTE = 2, CIPHER = 4 };

  // Copies `certsize` bytes and parses them by `certtype`; keeps a duplicate of `x509` when it is
  // given. The caller keeps its bytes and its handle. A NULL buffer, a negative size or one
  // above what an int holds gives an object without bytes.
  CCertRaw(unsigned char* certblob, long certsize, int certtype, int sslReaderID = -1, int sslSlotID = -1,
           wxString sslCertID = wxEmptyString, bool sslActive = false, int cryptoApiID = -1,
           void* x509 = NULL);
  // A deep copy of `cert`; NULL gives the empty certificate.
  explicit CCertRaw(CCertRaw* cert);
  CCertRaw(const CCertRaw& cert);
  CCertRaw& operator=(const CCertRaw& cert);
  virtual ~CCertRaw();

  // Releases what the object owns and makes it the empty certificate: no bytes, kind CERT,
  // dates 1970-01-01 00:00 UTC, empty texts, reader, slot and key-store id -1.
  void init();

  // ---- bytes and kind
  unsigned char* getCertblob() const;  // borrowed while the object lives
  int getCertsize() const;
  int getCerttype() const;

  // ---- parsed fields
  wxString getVersion() const;
  wxDateTime getValidFrom() const;
  wxDateTime getValidTo() const;
  wxString getSubjectSerial() const;
  wxString getSerialNum() const;
  wxString getHashOID() const;  // always empty
  wxString getHashMD5() const;
  wxString getHashRIPEMD() const;
  wxString getHashSHA1() const;
  wxString getHashSHA256() const;
  wxString getPublicKeyOID() const;
  wxString getPublicKeyOIDdesc() const;
  wxString getPublicKeyExpo() const;
  wxString getPublicKeyMod() const;
  int getPublicKeyLen() const;
  bool isPkEcc() const;
  wxString getSignaturOID() const;
  wxString getSignaturOIDdesc() const;
  wxString getSignatur() const;  // always empty
  wxString getCertsigOID() const;
  wxString getCertsigValue() const;
  wxString getCertsigOIDdesc() const;
  wxString getSignedHash() const;  // always empty
  int getAttributeNum() const;
  int getExtensionNum() const;
  // Element `i` (borrowed), NULL outside 0 .. count-1.
  CCertAttribute* getAttribute(int i) const;
  CCertExtension* getExtension(int i) const;

  // ---- key usage
  wxString getKeyUsage() const;
  int getKeyUsageRaw() const;
  wxArrayString* getKeyUsageList() const;  // borrowed, NULL without a key-usage extension
  // Every bit of `mask` is set (a mask of 0 is always true).
  bool hasKeyUsage(int mask) const;
  // keyCertSign or cRLSign is set.
  bool isCaCert() const;
  // The message text of one KeyUsageFlag bit, message 14 ("<unknown>") for anything else.
  wxString getKeyUsageText(int flag) const;
  // A new vector (the caller deletes it) of the key-usage texts in UTF-8.
  std::vector<std::string>* getKeyUsageVector() const;
  // Stores `flags`, rebuilds the key-usage list and returns the texts joined by ", ".
  wxString transKeyUsage(int flags);
  // Two lower-case hexadecimal digits per byte.
  wxString BinaryToAsc(const char* data, int len) const;

  // ---- names
  // Every value of attribute `name` in `dn`, joined by ", "; `dn` itself for an empty name.
  wxString GetDNPart(wxString dn, wxString name) const;
  // The value of the first occurrence only.
  wxString GetDNPartFirst(wxString dn, wxString name) const;
  wxString getSubject(wxString name = wxEmptyString) const;
  wxString getIssuer(wxString name = wxEmptyString) const;
  wxString getDisplayname() const;
  wxString getIssuerCN() const;
  // The first common name of the subject, cut at its first ", ".
  wxString getSignerCN() const;
  // `text` begins with a reserved attribute name (letter case ignored).
  bool isReserved(wxString text) const;
  // `text` with "&", "<", ">", '"' and "'" written as entities.
  wxString ConvertToISO(wxString text) const;

  // ---- revocation record (owned)
  CRevokation* getRevokation() const;
  // Deletes the record held so far and owns `revokation` (NULL detaches); the record already
  // held changes nothing.
  void setRevokation(CRevokation* revokation);

  // ---- key-store identity
  void* getSSLx509Cert() const;     // borrowed
  void* getSSLx509CertDup() const;  // new; release with FreeCertX509
  bool getSSLActive() const;
  void setSSLActive(bool active);
  wxString getSSLCertID() const;
  void setSSLCertID(wxString id);
  int getSSLSlotID() const;
  void setSSLSlotID(int id);
  int getSSLReaderID() const;
  void setSSLReaderID(int id);
  int getCryptoApiID() const;
  void setCryptoApiID(int id);
  wxString getSSLCaPath() const;
  void setSSLCaPath(wxString path);

  // ---- stored OCSP requests (owned) and the attached OCSP answer cache (not owned)
  // A new list holding the same entry pointers; the entries stay the certificate's.
  wxList getOcspCache() const;
  // Keeps copies of the entries of `list` (which may come from getOcspCache of this object).
  void setOcspCache(wxList list);
  wxTimeSpan getOcspCacheValidity() const;
  void setOcspCacheValidity(wxTimeSpan validity);
  void setRevocationList(CRevokationCache* cache);
  CRevokationCache* getRevocationList() const;
  void setSignatureTime(wxDateTime time);
  wxDateTime getSignatureTime() const;

  // ---- validity
  // Outside, inside the validity period now (both ends belong to it). A date that is not set
  // counts as earlier than any other.
  bool isExpired();
  bool isValid();
  // `time` lies in the validity period. Otherwise, when `msg` is given, it receives the localized
  // explanation naming the period and `time` in local time. A time or validity date that is not
  // set gives false and leaves `msg` alone.
  bool isValidSigningTime(wxDateTime time, wxString* msg);

  // ---- EU qualification (regulation 910/2014)
  // Qualified: the qcStatements extension states QcCompliance, or the issuer is one of the
  // built-in qualified CAs and that CA's certificate was found in a trusted store and verifies
  // this certificate's signature.
  bool isQualified() const;
  // The qcStatements extension names the statement: QcType eSign, QcType eSeal, QcSSCD.
  bool isEU_QCT_eSign() const;
  bool isEU_QCT_eSeal() const;
  bool isEU_QCT_SSCD() const;
  // An EUQualificationLevel: 1 when not qualified, else 8/5 (eSeal with/without SSCD), 7/3
  // (eSign with/without SSCD) or 6 (no type statement).
  int getEUQualificationLevel() const;
  // Level 6, 7 or 8.
  bool hasEUQESQualificationLevel() const;
  // "NONE", "AES", "AESig-QC", "AESeal-QC", "QES", "QESig", "QESeal"; "?" for other values.
  static wxString getEUQualificationLevelDesc(int level);
  // The value of the last restriction extension followed by the values of the restriction
  // attributes.
  wxString getRestriction() const;

  // ---- chain
  // Issuers are never stored: every operation asks the platform anew, which finds them only in
  // the trusted store of the certificate's family (the CA directory when the SSL flag is set,
  // else the key store's ca/ folder). A chain counts only when it ends at a trust anchor of that
  // store (a self-signed certificate held there) and the platform finds its structure sound: CA
  // status, path length, key usage of issuers, critical extensions, name and policy constraints.
  //
  // The platform's one definition (vesk/chain.h, CERT_isSelfSigned; the family follows the SSL
  // flag): issuer and subject names are equal, the key identifiers agree with the certificate's
  // own key (an authority key identifier naming another key rules it out), and the signature
  // verifies with the certificate's own key. A self-issued CA certificate of a key rollover
  // (equal names, signed by the CA's other key) is therefore not self-signed, and the walk to
  // its issuer goes on above it.
  bool isSelfsigned();
  // The platform's count of issuers above this certificate; 0 or less when none is found.
  int GetChainSize() const;
  // A new object (the caller deletes it) for the issuer of `cert`, with the SSL flag and CA path
  // of `cert`; NULL for NULL or when no issuer is found. This object plays no part.
  CCertRaw* GetCaCert(CCertRaw* cert) const;
  // The signature of `cert` verifies with the key of `issuer`; the family follows this object's
  // SSL flag.
  bool CheckCertSignature(CCertRaw* cert, CCertRaw* issuer);
  // The chain at `time` under a VerificationModel: 0, or the OR of 0x80008000 (a link is not
  // valid at its test time), 0x80000008 (a link's signature fails) and 0x80010000 (an issuer is
  // missing, the walk does not end at a trust anchor, or the path's structure is refused). Under
  // SHELL_MODEL every link, the anchor included, is tested at `time`; under CHAIN_MODEL this
  // certificate at `time` and each issuer, the anchor included, at the begin of validity of the
  // certificate it issued. A certificate that is itself the anchor is tested at `time`. Any model
  // other than CHAIN_MODEL is SHELL_MODEL.
  int CheckChain(int model, wxDateTime time);
  // The walk ends at a trust anchor and the path's structure is sound (no times, no signatures).
  bool CheckChain();
  // Every link's signature and the last certificate's self-signature verify.
  bool CheckChainSignatures();
  // A new non-owning list of new issuer objects, nearest first, that the caller deletes. With
  // `withoutRoot` false: the whole chain up to and including the trust anchor, or an empty list
  // when the walk breaks off. With true: the issuers below the anchor, or those found before the
  // walk broke off. The walk breaks off at a missing issuer, at a self-signed issuer that is no
  // trust anchor, at a certificate seen before and after 16 issuers.
  wxList* GetCertChain(bool withoutRoot);
  // The same certificates in a new vector; the caller deletes the vector and its elements.
  std::vector<CCertRaw*>* GetCertChainVector(bool withoutRoot);

  // ---- report element "certificate"
  // The element as text, tab-indented (indent - 1 extra tabs for an indent of 2 or more), every
  // value escaped. `settings` (may be NULL) fix the dates.
  wxString toXML(int indent, CReportSettings* settings) const;
  // The elements of the issuers, nearest first.
  wxString ChainToXML(int indent, CReportSettings* settings) const;
  // The same element, or the issuers' elements, written into `writer` (NULL writes nothing).
  void appendToXMLWriter(CXMLWriter* writer, CReportSettings* settings);
  void appendChainToXMLWriter(CXMLWriter* writer, CReportSettings* settings);
  // A report date: `pattern`, or "%d.%m.%Y, %H:%M:%S" when it is empty, unless the settings give
  // a date-time pattern; the settings' offset and UTC marking apply; escaped for XML.
  wxString DateTimeToXML(wxDateTime date, CReportSettings* settings, wxString pattern) const;

  // ---- revocation sources, read from the extension texts
  // The number of CRL distribution point addresses over all distribution point extensions.
  int GetCrlNum();
  // Address `index` (0-based, counted over all distribution point extensions); "" outside
  // 0 .. GetCrlNum()-1.
  wxString GetCrlUri(int index);
  // The OCSP responder address of the first authority information access extension that names
  // one; "" when none does.
  wxString GetOcspUri();

  // ---- revocation check
  // Checks whether the certificate is revoked by `method` (VerificationMethod: 0 none, 1 the key
  // store's CRL, 2 the distribution points, 4, 16 or 32 the CRL at `url`, 8 OCSP at `url` or at
  // the certificate's responder, falling back to CRLs). Writes the revocation time (1970-01-01
  // when none is known, unset for a revocation without a time), attaches a CRevokation record
  // and returns 0, 0x80000004 (revoked) or the masks that say why no answer was found. 0 means
  // a CRL or OCSP answer that passed every check does not list the certificate: a key store (or
  // CA directory) without a usable CRL of the issuer gives 0x80000080 under method 1, and a log
  // line at info level says whether it held no CRL, only other issuers' CRLs, or files that do
  // not parse.
  // `user`, `password` and `domain` log in at the server of `url` (methods 4, 16, 32) only.
  // `timeout` (milliseconds) goes to the SSL family; `noOpenSSL` keeps every call in the plain
  // family.
  int CheckRevocation(int method, wxString url, wxDateTime* revocationTime, wxString user, wxString password,
                      wxString domain, unsigned int timeout, bool noOpenSSL);
  // The pause between the two OCSP attempts of a revocation check, process-wide; 1000 ms unless
  // set.
  static void setOcspRetryPause(unsigned int milliseconds);
  static unsigned int getOcspRetryPause();

  // ---- output
  // The DER bytes as standard Base64.
  wxString getCertBase64() const;
  // Writes the DER bytes to `path` (created or overwritten, 0666 less the umask); true when all
  // bytes were written.
  bool saveToFile(wxString path) const;

  static log4cxx::LoggerPtr m_logger;

 private:
  void release();
  void copyFrom(const CCertRaw& cert);
  void copyParsedFields(const CCertRaw& parsed);
  bool takeRecentParse();
  void rememberParse() const;
  void parseCertificate();
  void parseRecord();
  void parseAttributeCertificate();
  void computeFingerprints();
  bool namesQcStatement(const wxString& statementOid) const;
  bool isTrustAnchor() const;
  bool chainStructureHolds() const;
  bool issuerSignatureVerifies(const CCertRaw& cert, const CCertRaw& issuer, bool ssl) const;
  wxString reportDate(wxDateTime date, CReportSettings* settings, bool escape) const;

  unsigned char* m_certblob = nullptr;
  int m_certsize = 0;
  int m_certtype = CERT;
  wxString m_version;
  wxDateTime m_validFrom;
  wxDateTime m_validTo;
  wxString m_subject;
  wxString m_subjectSerial;
  wxString m_issuer;
  wxString m_hashOID;
  wxString m_hashMD5;
  wxString m_hashRIPEMD;
  wxString m_hashSHA1;
  wxString m_hashSHA256;
  wxString m_serialNum;
  wxString m_publicKeyOID;
  wxString m_publicKeyOIDdesc;
  wxString m_publicKeyExpo;
  wxString m_publicKeyMod;
  int m_publicKeyLen = 0;
  bool m_pkEcc = false;
  wxString m_signaturOID;
  wxString m_signaturOIDdesc;
  wxString m_signatur;
  int m_attributeNum = 0;
  wxList m_attributes;  // of CCertAttribute*, owned
  int m_extensionNum = 0;
  wxList m_extensions;  // of CCertExtension*, owned
  wxString m_certsigOID;
  wxString m_certsigValue;
  wxString m_certsigOIDdesc;
  wxString m_signedHash;
  wxString m_keyUsage;
  wxArrayString* m_keyUsageList = nullptr;
  int m_keyUsageFlags = 0;
  int m_keyUsageRaw = 0;
  CRevokation* m_revokation = nullptr;
  void* m_x509 = nullptr;
  bool m_sslActive = false;
  wxString m_sslCertID;
  int m_sslSlotID = -1;
  int m_sslReaderID = -1;
  int m_cryptoApiID = -1;
  wxString m_sslCaPath;
  wxList m_ocspCache;  // of COcspRequestCacheEntry*, owned
  wxTimeSpan m_ocspCacheValidity;
  CRevokationCache* m_revocationCache = nullptr;
  wxDateTime m_signatureTime;
};

}  // namespace veskapi::core

#endif
