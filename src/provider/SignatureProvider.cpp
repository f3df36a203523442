// The provider's core: defaults, attachments, sign modes and the family rule, key-store settings,
// signing flags, the timestamp signer, language, version and status texts.

#include <veskapi/core/SignatureProvider.h>

#include <vesk/chain.h>
#include <vesk/version.h>
#include <veskapi/Msg.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/IErrorCodeResolver.h>
#include <veskapi/core/ProxySettings.h>
#include <veskapi/myexception.h>

#include "foundation/AsciiCase.h"
#include "foundation/Log.h"
#include "foundation/PlatformText.h"
#include "provider/VisibleSignatureContent.h"

#include <memory>

// Every myexception reports this same fixed text, whatever raised it.
const char* myexception::what() const noexcept { return "My exception happened"; }

myexception myex;

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CSignatureProvider::m_logger, "CSignatureProvider");

// The defaults agree with each other: SSL and softcert are off, which is the Plain family,
// matching the stored SIGN_CSP_WINDOWS mode. Reader and slot start at -1 and the certificate id at
// 1.
CSignatureProvider::CSignatureProvider(wxString clientName)
    : m_strClientName(clientName),
      m_pErrorCodeResolver(nullptr),
      m_pAlgorithmSuitability(nullptr),
      m_iSignHashAlgo(0),
      m_iSSLReaderID(-1),
      m_iSSLSlotID(-1),
      m_iSSLCertID(1),
      m_strSSLDirName(wxS(".")),
      m_bSSLActive(false),
      m_bSSLSoftcertActive(false),
      m_pRevocationList(nullptr),
      m_bAddCertChainToSignature(false),
      m_uiDefReservedSignContentSize(30720),
      m_bAddDSSInformationToPDF(false),
      m_bAddCACertDSSInformationToPDF(false),
      m_pTimeStampSignCert(nullptr),
      m_bUseProxy(false),
      m_pProxySettings(nullptr),
      m_iSignCSPMode(SIGN_CSP_WINDOWS) {
  VLOG_INFO(m_logger, "Creating a SignatureProvider object");
}

// The CA store is cleaned up only while SSL is active. Only the timestamp certificate and the
// proxy settings are deleted here; the attached resolver, catalogue and revocation cache are not.
CSignatureProvider::~CSignatureProvider() {
  ResetProxySettings();
  if (m_bSSLActive) sslCleanUpCAStore();
  delete m_pTimeStampSignCert;
  delete m_pProxySettings;
  VLOG_INFO(m_logger, "Deleting a SignatureProvider object");
}

// ---- client, host and attachments

void CSignatureProvider::SetClientName(wxString name) { m_strClientName = name; }
void CSignatureProvider::SetHostName(wxString name) { m_strHostName = name; }

bool CSignatureProvider::AttachErrorCodeResolver(IErrorCodeResolver* resolver) {
  // The provider keeps only the pointer and never deletes it, so the resolver has to live as long
  // as the provider uses it. Attaching always succeeds, and null detaches.
  m_pErrorCodeResolver = resolver;
  return true;
}

bool CSignatureProvider::AttachAlgorithmSuitability(CAlgorithmSuitability* catalogue) {
  // Kept the same way as the resolver: not owned and never deleted here.
  m_pAlgorithmSuitability = catalogue;
  return true;
}

// The cache is not owned. Each verification gives it to the certificates it checks.
void CSignatureProvider::setRevocationList(CRevokationCache* cache) { m_pRevocationList = cache; }
CRevokationCache* CSignatureProvider::getRevocationList() const { return m_pRevocationList; }

// ---- sign modes and the family rule

bool CSignatureProvider::SetSignCSPMode(int mode) {
  if (mode != SIGN_CSP_WINDOWS && !SSLSupport()) {
    m_iSignCSPMode = SIGN_CSP_WINDOWS;
    setSSLActive(false);
    setSSLSoftcertActive(false);
    return false;
  }
  // The mode sets both switches, so signFamily reads it back. Windows gives Plain, PKCS12 gives
  // SslPkcs12, and any other value gives SslCard. An unknown value such as 7 is stored as given,
  // yet ComputeSignCSPMode reports SIGN_CSP_SMARTCARD for it.
  m_iSignCSPMode = mode;
  setSSLActive(mode != SIGN_CSP_WINDOWS);
  setSSLSoftcertActive(mode == SIGN_CSP_PKCS12);
  return true;
}

bool CSignatureProvider::SetSignCSPMode_Windows_CSP() { return SetSignCSPMode(SIGN_CSP_WINDOWS); }

bool CSignatureProvider::SetSignCSPMode_TalvoreCSP(int reader, int slot, int cert) {
  const bool accepted = SetSignCSPMode(SIGN_CSP_SMARTCARD);
  // Reader, slot and certificate ids change only when the mode is accepted.
  if (accepted) {
    m_iSSLReaderID = reader;
    m_iSSLSlotID = slot;
    m_iSSLCertID = cert;
  }
  return accepted;
}

bool CSignatureProvider::SetSignCSPMode_PKCS12File(wxString p12File, wxString password) {
  const bool accepted = SetSignCSPMode(SIGN_CSP_PKCS12);
  if (accepted) {
    m_strSoftcertP12File = p12File;
    m_strSoftcertPassword = password;
    // A PKCS12 file uses no card reader, so the reader id goes back to -1.
    m_iSSLReaderID = -1;
  }
  return accepted;
}

// Returns the stored mode. ComputeSignCSPMode derives the mode from the switches instead, so the
// two differ after an unknown mode or a direct call to setSSLActive or setSSLSoftcertActive.
int CSignatureProvider::GetSignCSPMode() const { return m_iSignCSPMode; }

CSignatureProvider::SignFamily CSignatureProvider::signFamily() const {
  // The softcert switch counts only while SSL is active. SSL off with softcert on is still Plain.
  if (!m_bSSLActive) return SignFamily::Plain;
  return m_bSSLSoftcertActive ? SignFamily::SslPkcs12 : SignFamily::SslCard;
}

int CSignatureProvider::ComputeSignCSPMode() const {
  // SSLSupport() always answers true, so the switches alone decide.
  switch (signFamily()) {
    case SignFamily::Plain:
      // Example: after setSSLActive(true) and setSSLSoftcertActive(false), this reports
      // SIGN_CSP_SMARTCARD whatever the stored mode is.
      return SIGN_CSP_WINDOWS;
    case SignFamily::SslCard:
      return SIGN_CSP_SMARTCARD;
    case SignFamily::SslPkcs12:
      return SIGN_CSP_PKCS12;
  }
  return SIGN_CSP_WINDOWS;
}

bool CSignatureProvider::SSLSupport() { return true; }
bool CSignatureProvider::getSSLActive() const { return m_bSSLActive; }
void CSignatureProvider::setSSLActive(bool active) { m_bSSLActive = active; }
bool CSignatureProvider::getSSLSoftcertActive() const { return m_bSSLSoftcertActive; }
void CSignatureProvider::setSSLSoftcertActive(bool active) { m_bSSLSoftcertActive = active; }

// ---- key-store settings

int CSignatureProvider::getSSLReaderID() const { return m_iSSLReaderID; }
void CSignatureProvider::setSSLReaderID(int id) { m_iSSLReaderID = id; }
int CSignatureProvider::getSSLSlotID() const { return m_iSSLSlotID; }
void CSignatureProvider::setSSLSlotID(int id) { m_iSSLSlotID = id; }
int CSignatureProvider::getSSLCertID() const { return m_iSSLCertID; }
void CSignatureProvider::setSSLCertID(int id) { m_iSSLCertID = id; }
void CSignatureProvider::setSSLDirName(wxString name) { m_strSSLDirName = name; }
wxString CSignatureProvider::getSoftcertFile() const { return m_strSoftcertFile; }
void CSignatureProvider::setSoftcertFile(wxString file) { m_strSoftcertFile = file; }
wxString CSignatureProvider::getSoftcertKey() const { return m_strSoftcertKey; }
void CSignatureProvider::setSoftcertKey(wxString file) { m_strSoftcertKey = file; }
wxString CSignatureProvider::getSoftcertP12File() const { return m_strSoftcertP12File; }
void CSignatureProvider::setSoftcertP12File(wxString file) { m_strSoftcertP12File = file; }
wxString CSignatureProvider::getSoftcertPassword() const { return m_strSoftcertPassword; }
void CSignatureProvider::setSoftcertPassword(wxString password) { m_strSoftcertPassword = password; }
wxString CSignatureProvider::getCApath() const { return m_strCApath; }
void CSignatureProvider::setCApath(wxString path) { m_strCApath = path; }
wxString CSignatureProvider::getCAfile() const { return m_strCAfile; }
void CSignatureProvider::setCAfile(wxString file) { m_strCAfile = file; }
int CSignatureProvider::getSignHashAlgo() const { return m_iSignHashAlgo; }
void CSignatureProvider::setSignHashAlgo(int algo) { m_iSignHashAlgo = algo; }

// ---- signing flags

bool CSignatureProvider::IsAddCertChainToSignature() const { return m_bAddCertChainToSignature; }
void CSignatureProvider::SetAddCertChainToSignature(bool add) { m_bAddCertChainToSignature = add; }
bool CSignatureProvider::IsAddDSSInformationToPDF() const { return m_bAddDSSInformationToPDF; }
void CSignatureProvider::SetAddDSSInformationToPDF(bool add) { m_bAddDSSInformationToPDF = add; }
bool CSignatureProvider::IsAddCACertDSSInformationToPDF() const { return m_bAddCACertDSSInformationToPDF; }
void CSignatureProvider::SetAddCACertDSSInformationToPDF(bool add) { m_bAddCACertDSSInformationToPDF = add; }
unsigned int CSignatureProvider::GetDefReservedSignContentSize() const {
  return m_uiDefReservedSignContentSize;
}
void CSignatureProvider::SetDefReservedSignContentSize(unsigned int size) {
  m_uiDefReservedSignContentSize = size;
}

// ---- timestamp signer

CCertRaw* CSignatureProvider::GetTimeStampSignCert() const { return m_pTimeStampSignCert; }

// Null clears the held certificate. The provider owns the copy and deletes it on the next call or
// in the destructor.
void CSignatureProvider::SetTimeStampSignCert(CCertRaw* cert) {
  // Copied before the held certificate goes: `cert` may be that certificate.
  CCertRaw* copy = cert ? new CCertRaw(cert) : nullptr;
  delete m_pTimeStampSignCert;
  m_pTimeStampSignCert = copy;
}

// ---- language, version and status texts

void CSignatureProvider::SetLanguage(wxString language) {
  // The position in this table becomes the message language: de is 0, en is 1, sv is 2.
  static const wxChar* const kLanguages[] = {wxS("de"), wxS("en"), wxS("sv")};
  for (int i = 0; i < 3; ++i) {
    if (veskapi::detail::sameIgnoringAsciiCase(language, kLanguages[i])) {
      // The language is set on the message class, not on this provider, so it holds for every
      // provider. A text that matches no entry leaves the language as it was.
      I18N::CMsg::iLanguage = i;
      return;
    }
  }
}

wxString CSignatureProvider::getVersion() {
  VLOG_DEBUG(m_logger, "entering CSignatureProvider::getVersion()");
  // The buffer starts zero-filled, so even an unwritten buffer reads as an empty, terminated text.
  std::unique_ptr<char[]> buffer(new char[VESK_VERSION_CAPACITY]());
  const char* text = GetVeskAPIVersion(buffer.get());
  // A text inside the buffer is read no further than the buffer's end; one of the library's own
  // no further than a buffer's length.
  const char* begin = buffer.get();
  const bool inBuffer = text >= begin && text < begin + VESK_VERSION_CAPACITY;
  // Example: a text that starts 10 bytes into the buffer may be read for at most the capacity less
  // 10 bytes.
  const size_t capacity = inBuffer ? static_cast<size_t>(begin + VESK_VERSION_CAPACITY - text)
                                   : static_cast<size_t>(VESK_VERSION_CAPACITY);
  // The version bytes are read as ISO-8859-1.
  const wxString version = detail::textInCapacity(text, capacity, wxConvISO8859_1);
  VLOG_DEBUG(m_logger, "leaving CSignatureProvider::getVersion, result=" << version);
  return version;
}

wxString CSignatureProvider::getErrorMessage(int code) {
  // Without a resolver every code gets an empty message.
  return m_pErrorCodeResolver ? m_pErrorCodeResolver->getMessage(code) : wxString();
}

int CSignatureProvider::getErrorSeverity(int code) {
  // Without a resolver every code gets severity 3.
  return m_pErrorCodeResolver ? m_pErrorCodeResolver->getSeverity(code) : 3;
}

CSignatureStatus CSignatureProvider::statusOf(int code) {
  return CSignatureStatus(code, getErrorMessage(code), getErrorSeverity(code));
}

// Returns what follows the first colon, with only trailing whitespace trimmed. "E12: bad input  "
// gives " bad input", keeping its leading space. A text without a colon comes back unchanged.
wxString CSignatureProvider::parseErrorCode(wxString text) {
  VLOG_INFO(m_logger, "entering parseErrorCode");
  const int colon = text.Find(wxS(':'));
  if (colon == wxNOT_FOUND) return text;
  wxString rest = text.Mid(static_cast<size_t>(colon) + 1);
  rest.Trim(true);
  return rest;
}

wxString CSignatureProvider::DecodeFromUTF8(wxString text) const { return detail::decodeFromUTF8(text); }

}  // namespace veskapi::core
