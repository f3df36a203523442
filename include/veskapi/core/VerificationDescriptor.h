#ifndef VESKAPI_CORE_VERIFICATIONDESCRIPTOR_H
#define VESKAPI_CORE_VERIFICATIONDESCRIPTOR_H

#include <veskapi/Export.h>
#include <veskapi/core/VerificationTypes.h>

#include <log4cxx/logger.h>
#include <wx/list.h>
#include <wx/string.h>

namespace veskapi::core {

class CReportSettings;

// The settings of one verification run, read by the signature provider's checks and partly copied
// into the results they return. The descriptor checks nothing and validates no value.
//
// Defaults: SSL family off, no CA path or file; steps 15 (integrity, signer name, chain, validity
// time; no revocation); method 1 (CRL from the key store); shell model; no URL, no OCSP responder
// rows, no credentials; time-out 15000; OCSP cache off with validity 300; proxy off, port 0; no
// items; all signatures checked; no report settings.
//
// The download password is held as given and handed to the revocation check; it is never logged.
// The descriptor owns the rows of its responder table and cannot be copied. The report settings
// are borrowed.
class VESKAPI_EXPORT CVerificationDescriptor {
 public:
  CVerificationDescriptor();
  ~CVerificationDescriptor();
  CVerificationDescriptor(const CVerificationDescriptor&) = delete;
  CVerificationDescriptor& operator=(const CVerificationDescriptor&) = delete;

  bool isSSLActive() const;
  void setSSLActive(bool active);
  wxString getSslCaPath() const;
  void setSslCaPath(wxString path);
  wxString getSslCaFile() const;
  void setSslCaFile(wxString file);

  // VerificationObject step bits.
  int getVerificationObject() const;
  void setVerificationObject(int steps);
  // True when every bit of `mask` is set in the steps; a mask of 0 gives true.
  bool hasVerificationObject(int mask) const;
  // The revocation step bit alone; the method is not looked at.
  bool isCRLCheck() const;
  // Presets of steps and method: true gives all five steps with CRLs from the distribution
  // points, false the four steps without revocation and the key-store method.
  void setCRLCheck(bool on);
  // Presets: true gives all five steps with OCSP, false the four steps without revocation and the
  // key-store method.
  void setOCSPCheck(bool on);

  int getVerificationMethod() const;
  void setVerificationMethod(int method);
  int getVerificationModel() const;
  void setVerificationModel(int model);
  // The explicit revocation URL, used while the responder table is empty.
  wxString getURL() const;
  void setURL(wxString url);

  // Appends copies of the COcspURLTable rows of `rows`, in list order, behind those held; a null
  // element becomes an empty, disabled row. Nothing is ever removed. The caller keeps its list.
  void setOcspUrl(wxList* rows);
  // Rows held, enabled or not.
  int getOcspUrlCount();
  // The URL of the first enabled row whose issuer equals `issuer` ignoring case (whole text, no
  // trimming), also when that URL is empty; the empty text when no row matches.
  wxString findOcspUrl(wxString issuer);
  // The same, with the serial compared ignoring case as well.
  wxString findOcspUrl(wxString issuer, wxString serial);

  wxString getAuthUser();
  void setAuthUser(wxString user);
  wxString getAuthPassword();
  void setAuthPassword(wxString password);
  wxString getAuthDomain();
  void setAuthDomain(wxString domain);
  unsigned int getTimeOut();
  void setTimeOut(unsigned int timeOut);

  // Carried for the client; the checks use the provider's cache and proxy settings.
  bool isOcspCacheEnabled() const;
  void setOcspCacheEnabled(bool enabled);
  int getOcspCacheValidity() const;
  void setOcspCacheValidity(int validity);
  bool IsZarnProxyEnabled() const;
  void setZarnProxyEnabled(bool enabled);
  wxString getZarnProxyAddr() const;
  void setZarnProxyAddr(wxString addr);
  int getZarnProxyPort() const;
  void setZarnProxyPort(int port);

  // Progress numbering of a run over several items (mailbox parts): the item count (0 for a single
  // document) and the index of the item being checked.
  int getItemsCount();
  void setItemsCount(int count);
  int getCurrItemIdx();
  void setCurrItemIdx(int index);
  // The number of the five step bits set, times the item count when that is above 0.
  int getVerificationStepsCount() const;
  // Where the current item's steps begin: steps count x index / item count, or 0 when either is
  // 0 or less.
  int getVerificationStepsStart() const;

  bool isCheckOnlyLastSignature() const;
  void setCheckOnlyLastSignature(bool only);

  CReportSettings* getReportSettings() const;
  void setReportSettings(CReportSettings* settings);

  static log4cxx::LoggerPtr m_logger;

 private:
  bool m_sslActive;
  wxString m_sslCaPath;
  wxString m_sslCaFile;
  int m_verificationObject;
  int m_verificationMethod;
  int m_verificationModel;
  wxString m_url;
  wxList m_ocspUrls;
  wxString m_authUser;
  wxString m_authPassword;
  wxString m_authDomain;
  unsigned int m_timeOut;
  bool m_ocspCacheEnabled;
  int m_ocspCacheValidity;
  bool m_proxyEnabled;
  wxString m_proxyAddr;
  int m_proxyPort;
  int m_itemsCount;
  int m_currItemIdx;
  bool m_checkOnlyLastSignature;
  CReportSettings* m_reportSettings;
};

}  // namespace veskapi::core

#endif
