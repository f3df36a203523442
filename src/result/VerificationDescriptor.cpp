/*
 * Holds the settings of one verification run. They cover which check steps run (a bit mask), how
 * revocation is checked, the SSL, authentication, proxy and OCSP cache options, a table of OCSP
 * responder URLs, and the progress data of a multi-item check. The CRL and OCSP switches set the
 * step mask and the method together, overwriting both. The OCSP table owns copies of the rows it
 * is given. The progress methods derive a step total and a start offset from the mask, the item
 * count and the current index.
 */
#include <veskapi/core/VerificationDescriptor.h>

#include <veskapi/core/OcspURLTable.h>

#include "foundation/AsciiCase.h"
#include "foundation/Log.h"

#include <climits>
#include <cstdint>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CVerificationDescriptor::m_logger, "CVerificationDescriptor");

namespace {

// The preset used when no revocation source is chosen: every step in it except revocation.
constexpr int kDefaultSteps = VO_INTEGRITY | VO_SIGNER_NAME | VO_CERT_CHAIN | VO_CERT_VALIDITY;

// Clamps a 64-bit product to int. For example, 5 steps times INT_MAX items gives INT_MAX instead
// of wrapping.
int saturate(std::int64_t v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

// The report settings start null and are only borrowed: the destructor never frees them.
CVerificationDescriptor::CVerificationDescriptor()
    : m_sslActive(false),
      m_verificationObject(kDefaultSteps),
      m_verificationMethod(CSP_CHECK),
      m_verificationModel(SHELL_MODEL),
      m_timeOut(15000),
      m_ocspCacheEnabled(false),
      m_ocspCacheValidity(300),
      m_proxyEnabled(false),
      m_proxyPort(0),
      m_itemsCount(0),
      m_currItemIdx(0),
      m_checkOnlyLastSignature(false),
      m_reportSettings(nullptr) {}

// Only the OCSP rows are owned, each a copy made by setOcspUrl. The list is cleared after they are
// deleted.
CVerificationDescriptor::~CVerificationDescriptor() {
  VLOG_DEBUG(m_logger, "destroying VerificationDescriptor");
  for (wxList::compatibility_iterator node = m_ocspUrls.GetFirst(); node; node = node->GetNext()) {
    delete static_cast<COcspURLTable*>(node->GetData());
  }
  m_ocspUrls.Clear();
}

bool CVerificationDescriptor::isSSLActive() const { return m_sslActive; }
void CVerificationDescriptor::setSSLActive(bool active) { m_sslActive = active; }
wxString CVerificationDescriptor::getSslCaPath() const { return m_sslCaPath; }
void CVerificationDescriptor::setSslCaPath(wxString path) { m_sslCaPath = path; }
wxString CVerificationDescriptor::getSslCaFile() const { return m_sslCaFile; }
void CVerificationDescriptor::setSslCaFile(wxString file) { m_sslCaFile = file; }

int CVerificationDescriptor::getVerificationObject() const { return m_verificationObject; }
void CVerificationDescriptor::setVerificationObject(int steps) { m_verificationObject = steps; }

// True only when every bit of `mask` is set. A mask of 0 is always true.
bool CVerificationDescriptor::hasVerificationObject(int mask) const {
  return (m_verificationObject & mask) == mask;
}

// Reads only the revocation bit, so this is also true after setOCSPCheck(true).
bool CVerificationDescriptor::isCRLCheck() const { return (m_verificationObject & VO_REVOCATION) != 0; }

// Replaces the whole step mask, not just the revocation bit, so steps set earlier through
// setVerificationObject are lost. Turning it off resets the method to CSP_CHECK, even after
// setOCSPCheck(true).
void CVerificationDescriptor::setCRLCheck(bool on) {
  m_verificationObject = on ? VO_ALL_STEPS : kDefaultSteps;
  m_verificationMethod = on ? X509_CHECK : CSP_CHECK;
}

// Both presets keep the signer-name step: choosing a revocation source must not silently stop
// checking that the signer named in the document holds the certificate.
void CVerificationDescriptor::setOCSPCheck(bool on) {
  // setOCSPCheck(false) and setCRLCheck(false) leave the same state.
  m_verificationObject = on ? VO_ALL_STEPS : kDefaultSteps;
  m_verificationMethod = on ? OCSP_CHECK : CSP_CHECK;
}

int CVerificationDescriptor::getVerificationMethod() const { return m_verificationMethod; }
void CVerificationDescriptor::setVerificationMethod(int method) { m_verificationMethod = method; }
int CVerificationDescriptor::getVerificationModel() const { return m_verificationModel; }
void CVerificationDescriptor::setVerificationModel(int model) { m_verificationModel = model; }
wxString CVerificationDescriptor::getURL() const { return m_url; }
void CVerificationDescriptor::setURL(wxString url) { m_url = url; }

// Appends a copy of each row to those already held: repeated calls add rows and do not replace
// them. The caller keeps ownership of its list. A null list does nothing.
void CVerificationDescriptor::setOcspUrl(wxList* rows) {
  VLOG_DEBUG(m_logger, "entering CVerificationDescriptor::setOcspUrl");
  if (!rows) return;
  for (wxList::compatibility_iterator node = rows->GetFirst(); node; node = node->GetNext()) {
    m_ocspUrls.Append(new COcspURLTable(static_cast<COcspURLTable*>(node->GetData())));
  }
}

int CVerificationDescriptor::getOcspUrlCount() {
  VLOG_DEBUG(m_logger, "entering CVerificationDescriptor::getOcspUrlCount");
  return static_cast<int>(m_ocspUrls.GetCount());
}

// Rows are searched in the order they were added. The first enabled row whose issuer matches,
// ignoring ASCII case, wins. An empty text means no row matched.
wxString CVerificationDescriptor::findOcspUrl(wxString issuer) {
  VLOG_DEBUG(m_logger, "entering CVerificationDescriptor::findOcspUrl");
  for (wxList::compatibility_iterator node = m_ocspUrls.GetFirst(); node; node = node->GetNext()) {
    const auto* row = static_cast<const COcspURLTable*>(node->GetData());
    if (row && row->isEnabled() && veskapi::detail::sameIgnoringAsciiCase(row->getIssuer(), issuer))
      return row->getUrl();
  }
  return wxString();
}

// Both issuer and serial must match, each ignoring ASCII case. A row found by issuer alone is not
// used here.
wxString CVerificationDescriptor::findOcspUrl(wxString issuer, wxString serial) {
  VLOG_DEBUG(m_logger, "entering CVerificationDescriptor::findOcspUrl");
  for (wxList::compatibility_iterator node = m_ocspUrls.GetFirst(); node; node = node->GetNext()) {
    const auto* row = static_cast<const COcspURLTable*>(node->GetData());
    if (row && row->isEnabled() && veskapi::detail::sameIgnoringAsciiCase(row->getIssuer(), issuer) &&
        veskapi::detail::sameIgnoringAsciiCase(row->getSerial(), serial)) {
      return row->getUrl();
    }
  }
  return wxString();
}

wxString CVerificationDescriptor::getAuthUser() { return m_authUser; }
void CVerificationDescriptor::setAuthUser(wxString user) { m_authUser = user; }
wxString CVerificationDescriptor::getAuthPassword() { return m_authPassword; }
void CVerificationDescriptor::setAuthPassword(wxString password) { m_authPassword = password; }
wxString CVerificationDescriptor::getAuthDomain() { return m_authDomain; }
void CVerificationDescriptor::setAuthDomain(wxString domain) { m_authDomain = domain; }
unsigned int CVerificationDescriptor::getTimeOut() { return m_timeOut; }
void CVerificationDescriptor::setTimeOut(unsigned int timeOut) { m_timeOut = timeOut; }

bool CVerificationDescriptor::isOcspCacheEnabled() const { return m_ocspCacheEnabled; }
void CVerificationDescriptor::setOcspCacheEnabled(bool enabled) { m_ocspCacheEnabled = enabled; }
int CVerificationDescriptor::getOcspCacheValidity() const { return m_ocspCacheValidity; }
void CVerificationDescriptor::setOcspCacheValidity(int validity) { m_ocspCacheValidity = validity; }
bool CVerificationDescriptor::IsZarnProxyEnabled() const { return m_proxyEnabled; }
void CVerificationDescriptor::setZarnProxyEnabled(bool enabled) { m_proxyEnabled = enabled; }
wxString CVerificationDescriptor::getZarnProxyAddr() const { return m_proxyAddr; }
void CVerificationDescriptor::setZarnProxyAddr(wxString addr) { m_proxyAddr = addr; }
int CVerificationDescriptor::getZarnProxyPort() const { return m_proxyPort; }
void CVerificationDescriptor::setZarnProxyPort(int port) { m_proxyPort = port; }

int CVerificationDescriptor::getItemsCount() { return m_itemsCount; }
void CVerificationDescriptor::setItemsCount(int count) { m_itemsCount = count; }
int CVerificationDescriptor::getCurrItemIdx() { return m_currItemIdx; }
void CVerificationDescriptor::setCurrItemIdx(int index) { m_currItemIdx = index; }

// Counts and products stay in range for any stored value: a client's count or index is not checked.
int CVerificationDescriptor::getVerificationStepsCount() const {
  int steps = 0;
  // Counts each set bit from VO_INTEGRITY up to VO_REVOCATION by doubling. Bits of the mask
  // outside that range are not counted.
  for (int bit = VO_INTEGRITY; bit <= VO_REVOCATION; bit <<= 1) {
    if (m_verificationObject & bit) ++steps;
  }
  // With a positive item count the total covers every item. For example, 5 steps and 3 items give
  // 15. A count of 0 or below gives the steps of one item.
  if (m_itemsCount > 0) return saturate(static_cast<std::int64_t>(steps) * m_itemsCount);
  return steps;
}

// Scales the total by the share of items done, multiplying in 64 bits before dividing. For
// example, a total of 15 with index 2 of 3 items gives 15 * 2 / 3 = 10. An index of 0 starts at 0.
int CVerificationDescriptor::getVerificationStepsStart() const {
  if (m_itemsCount <= 0 || m_currItemIdx <= 0) return 0;
  return saturate(static_cast<std::int64_t>(getVerificationStepsCount()) * m_currItemIdx / m_itemsCount);
}

bool CVerificationDescriptor::isCheckOnlyLastSignature() const { return m_checkOnlyLastSignature; }
void CVerificationDescriptor::setCheckOnlyLastSignature(bool only) { m_checkOnlyLastSignature = only; }
CReportSettings* CVerificationDescriptor::getReportSettings() const { return m_reportSettings; }
void CVerificationDescriptor::setReportSettings(CReportSettings* settings) { m_reportSettings = settings; }

}  // namespace veskapi::core
