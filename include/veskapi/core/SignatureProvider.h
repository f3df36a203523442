#ifndef VESKAPI_CORE_SIGNATUREPROVIDER_H
#define VESKAPI_CORE_SIGNATUREPROVIDER_H

#include <veskapi/Export.h>
#include <veskapi/core/SignatureStatus.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/object.h>
#include <wx/string.h>

// The key store a provider signs with: 0 the operating system's key store (the plain function
// family, certificates addressed by their key-store index), 1 a smart card through the card layer
// (the SSL family, certificates addressed by reader, slot and id), 2 a PKCS#12 file (the SSL
// family with the PKCS#12 switch).
typedef int SignCSPMode;

namespace veskapi::core {

class CAlgorithmSuitability;
class CCertRaw;
class CProxySettings;
class CRemoteSignCertificate;
class CRevokationCache;
class CSignatureDescriptor;
class IErrorCodeResolver;

constexpr SignCSPMode SIGN_CSP_WINDOWS = 0;
constexpr SignCSPMode SIGN_CSP_SMARTCARD = 1;
constexpr SignCSPMode SIGN_CSP_PKCS12 = 2;

// The façade that client programs drive: key-store settings, certificates, sign sessions,
// signing, timestamps, DSS data and verification.
//
// Families. Every operation that calls the signing libraries picks the function family by the
// SSL switch (getSSLActive), never by the stored mode number: set, the SSL family; clear, the
// plain family. Within the SSL family the PKCS#12 switch tells a PKCS#12 file from a card. The
// mode presets set both switches; setting a switch directly changes the family just the same.
//
// Ownership. The resolver, the algorithm catalogue and the OCSP answer cache are borrowed and must
// outlive their use. The timestamp signer certificate and the proxy settings are the provider's
// own copies, which is why a provider cannot be copied. Objects that operations return belong to
// the caller.
//
// Threads. One provider is used by one thread at a time. SetLanguage writes the process-wide
// message language without a lock; the CA-store release of the destructor and the proxy push act
// on process-wide settings of the signing libraries.
class VESKAPI_EXPORT CSignatureProvider : private wxObject {
 public:
  // Records the defaults and the client name; reads no file and calls no signing library.
  explicit CSignatureProvider(wxString clientName);
  // Withdraws the proxy this provider's settings describe (even one another provider pushed
  // since), releases the SSL family's loaded CA store when the SSL switch is set, and deletes the
  // timestamp signer certificate and the proxy settings.
  virtual ~CSignatureProvider();
  CSignatureProvider(const CSignatureProvider&) = delete;
  CSignatureProvider& operator=(const CSignatureProvider&) = delete;

  // ---- client, host and attachments (borrowed; null detaches)
  void SetClientName(wxString name);
  void SetHostName(wxString name);
  bool AttachErrorCodeResolver(IErrorCodeResolver* resolver);         // always true
  bool AttachAlgorithmSuitability(CAlgorithmSuitability* catalogue);  // always true
  void setRevocationList(CRevokationCache* cache);
  CRevokationCache* getRevocationList() const;

  // ---- sign modes and switches
  // Stores `mode` and sets the switches: SSL for every mode but 0, PKCS#12 for mode 2. There is
  // no range check: any other int is stored unchanged and acts like 1. Always true.
  bool SetSignCSPMode(int mode);
  // SetSignCSPMode(0); stored ids, files and password stay.
  bool SetSignCSPMode_Windows_CSP();
  // SetSignCSPMode(1), then stores the card's reader, slot and certificate id.
  bool SetSignCSPMode_TalvoreCSP(int reader, int slot, int cert);
  // SetSignCSPMode(2), then stores file and password and sets the reader id to -1.
  bool SetSignCSPMode_PKCS12File(wxString p12File, wxString password);
  // The mode last set.
  int GetSignCSPMode() const;
  // The mode the switches select: 0 plain, 1 card, 2 PKCS#12. Differs from GetSignCSPMode after a
  // switch was set directly or a mode above 2 was given.
  int ComputeSignCSPMode() const;
  // The SSL family is always available.
  bool SSLSupport();
  bool getSSLActive() const;
  void setSSLActive(bool active);
  bool getSSLSoftcertActive() const;
  void setSSLSoftcertActive(bool active);

  // ---- key-store settings (stored unchecked)
  int getSSLReaderID() const;  // -1 also marks the PKCS#12 preset
  void setSSLReaderID(int id);
  int getSSLSlotID() const;
  void setSSLSlotID(int id);
  int getSSLCertID() const;
  void setSSLCertID(int id);
  void setSSLDirName(wxString name);
  wxString getSoftcertFile() const;
  void setSoftcertFile(wxString file);
  wxString getSoftcertKey() const;
  void setSoftcertKey(wxString file);
  wxString getSoftcertP12File() const;
  void setSoftcertP12File(wxString file);
  // Held as given; never logged.
  wxString getSoftcertPassword() const;
  void setSoftcertPassword(wxString password);
  wxString getCApath() const;
  void setCApath(wxString path);
  wxString getCAfile() const;
  void setCAfile(wxString file);
  // SignatureHashAlgo of plain-family sessions.
  int getSignHashAlgo() const;
  void setSignHashAlgo(int algo);

  // ---- signing flags
  bool IsAddCertChainToSignature() const;
  void SetAddCertChainToSignature(bool add);
  bool IsAddDSSInformationToPDF() const;
  void SetAddDSSInformationToPDF(bool add);
  bool IsAddCACertDSSInformationToPDF() const;
  void SetAddCACertDSSInformationToPDF(bool add);
  unsigned int GetDefReservedSignContentSize() const;
  void SetDefReservedSignContentSize(unsigned int size);

  // ---- timestamp signer of the last timestamped signing or timestamping
  // Owned by the provider; valid until the next SetTimeStampSignCert or the provider's end.
  CCertRaw* GetTimeStampSignCert() const;
  // Holds a deep copy of `cert` (null holds nothing) in place of the certificate held so far;
  // `cert` may be that certificate.
  void SetTimeStampSignCert(CCertRaw* cert);

  // ---- language, version and status texts
  // "de", "en" or "sv" (letter case ignored) select German, English or Swedish for the whole
  // process; any other text changes nothing. Not guarded: call it while no other thread renders
  // texts.
  static void SetLanguage(wxString language);
  // The signing core library's version text.
  static wxString getVersion();
  // The resolver's text and severity of `code`; "" and 3 (ERROR) without a resolver.
  wxString getErrorMessage(int code);
  int getErrorSeverity(int code);
  // The part after the first ':' without trailing white space; a text without ':' unchanged.
  wxString parseErrorCode(wxString text);
  // `text` cut at its first NUL character; `text` itself when that leaves nothing.
  wxString DecodeFromUTF8(wxString text) const;

  // ---- proxy (SignatureProviderProxy.cpp)
  // The use-proxy switch of revocation checks, stored only. The verification steps pass it to
  // CCertRaw::CheckRevocation as `noOpenSSL`: with "use proxy" every revocation check goes through
  // the plain family (the one SetProxy configures), whose trusted store is the key store's ca/
  // folder, whatever the certificate's own SSL flag says.
  void SetUseProxy(bool use);
  bool IsUseProxy() const;
  // Withdraws the settings held so far from the signing libraries, then holds a copy of
  // `settings` (which stays the caller's and may be the object GetProxySettings returned) and
  // pushes it; null holds and pushes nothing.
  void SetProxySettings(CProxySettings* settings);
  // The held copy (still the provider's), or null. Changes to it reach the libraries with the
  // next AssignProxySettings.
  CProxySettings* GetProxySettings();
  bool HasProxySettings();
  // A new copy of the held settings for the caller, or null.
  CProxySettings* CloneProxySettings();
  // The held settings' values; false, 0, false, false and "" without settings.
  bool IsProxyActivated();
  int GetProxyPort();
  bool IsProxyForOpenSSL();
  bool IsProxyForWindows();
  wxString GetProxyHost();
  // Pushes activated settings into the libraries: "http://host:port" to the plain family unless
  // the type is 1, host:port with user name, password and user agent to the SSL family unless
  // the type is 2. Results are not examined; a refused push (a control character in host, user
  // name or user agent) leaves that family failing its requests until a valid push or a reset.
  void AssignProxySettings();
  // Withdraws the families that the held settings name, as the held object stands now, when they
  // are activated. The proxy is process-wide: this withdraws it even if another provider pushed
  // it since.
  void ResetProxySettings();

  // The other areas, each defined in its own source file and declared in its own block below.

  // ---- certificates, card readers, sign sessions, smart-card module (SignatureProviderKeys.cpp)

  // ---- document, hash and data signing, decryption, remote signing (SignatureProviderSigning.cpp)

  // ---- texts of visible-signature elements (SignatureProviderFormFields.cpp)
  // The display text of an element with content id `contentId` (CSignatureFormFieldElement::
  // getContentId): the certificate keywords from `signer`, reason and location from `descriptor`
  // ("" for a null signer or descriptor), the date keywords from `date` moved by `offsetHours`
  // (AddTimeOffset) under `pattern`, else `content` itself. With an empty pattern the language's
  // date-time pattern applies, "SIG:DATETZ" adds the zone label and "SIG:DATEUTC" the UTC label;
  // "SIG:DATEUTC" shows the UTC clock of the instant.
  wxString decodeFormFieldEntry(int contentId, wxString content, CSignatureDescriptor* descriptor,
                                CCertRaw* signer, wxDateTime date, wxString pattern,
                                double offsetHours) const;
  // The same with the certificate-preferring getters of a remote signer.
  wxString decodeFormFieldEntryRemoteSign(int contentId, wxString content, CSignatureDescriptor* descriptor,
                                          CRemoteSignCertificate* signer, wxDateTime date, wxString pattern,
                                          double offsetHours) const;
  // XMLTools::formatDateTime, removeLeadingZero and getTimeZoneString ("[CET]" or "[CEST]").
  wxString formatDateTime(wxDateTime date, wxString pattern) const;
  wxString removeLeadingZero(wxString text) const;
  wxString getTimeZoneString() const;
  // Clears the first 128 bytes of `buffer` and writes the current moment as a PDF date text in
  // local time with the local offset; nothing for a null buffer.
  void PDFnow(char* buffer) const;

  // ---- verification steps and entry points (SignatureProviderVerification.cpp)

  // ---- DSS data (SignatureProviderDSS.cpp)

  // ---- timestamps (SignatureProviderTimestamps.cpp)

  // ---- De-Mail and mailbox checks (SignatureProviderDeMail.cpp)

  // ---- PDF and file utilities (SignatureProviderUtilities.cpp)

  static log4cxx::LoggerPtr m_logger;

 private:
  // The key store the switches select. Every operation that calls a signing library asks this,
  // never the stored mode number: Plain means the plain family; both others the SSL family.
  enum class SignFamily { Plain, SslCard, SslPkcs12 };
  SignFamily signFamily() const;
  // The status every status-returning operation hands back: `code` with the resolver's text and
  // severity ("" and 3 without a resolver).
  CSignatureStatus statusOf(int code);

  // Helpers of the other areas, in the order of the blocks above.

  wxString m_strClientName;
  wxString m_strHostName;
  IErrorCodeResolver* m_pErrorCodeResolver;
  CAlgorithmSuitability* m_pAlgorithmSuitability;
  int m_iSignHashAlgo;
  int m_iSSLReaderID;
  int m_iSSLSlotID;
  int m_iSSLCertID;
  wxString m_strSSLDirName;
  bool m_bSSLActive;
  bool m_bSSLSoftcertActive;
  wxString m_strSoftcertFile;
  wxString m_strSoftcertKey;
  wxString m_strSoftcertP12File;
  wxString m_strSoftcertPassword;
  wxString m_strCApath;
  wxString m_strCAfile;
  CRevokationCache* m_pRevocationList;
  bool m_bAddCertChainToSignature;
  unsigned int m_uiDefReservedSignContentSize;
  bool m_bAddDSSInformationToPDF;
  bool m_bAddCACertDSSInformationToPDF;
  CCertRaw* m_pTimeStampSignCert;
  bool m_bUseProxy;
  CProxySettings* m_pProxySettings;
  int m_iSignCSPMode;
};

}  // namespace veskapi::core

#endif
