/*
 * Tracks one platform signing session: its handle, the certificate it signs with, its start time,
 * its signature count and the certificate chain built for it. openSession records these and, when
 * asked, builds the chain. A chain that cannot be built closes the session but leaves the error
 * flag set for callers. The chain is held twice: as an owned wxList of CCertRaw, and as an array
 * of blob pointers and lengths that borrow from those list elements, so the two are always cleared
 * together.
 */
#include <veskapi/core/SignSession.h>

#include <veskapi/core/CertRaw.h>

#include "foundation/Log.h"

#include <vesk/signsession.h>

#include <wx/dir.h>
#include <wx/filefn.h>

#include <ctime>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CSignSession::m_logger, "CSignSession");

namespace {

// A chain list does not own its elements: they go one by one, then the list.
void deleteChain(wxList* chain) {
  if (!chain) return;
  for (wxList::compatibility_iterator node = chain->GetFirst(); node; node = node->GetNext())
    delete node->GetData();
  delete chain;
}

}  // namespace

CSignSession::CSignSession() = default;

CSignSession::~CSignSession() {
  // A handle that is still set is closed through closeSession. The chain is cleared even when no
  // handle was ever set.
  if (m_sessionHandle) closeSession();
  clearCertificateChain();
}

void CSignSession::openSession(CCertRaw* cert, uint32_t* handle, bool addChain, wxString caPath) {
  VLOG_DEBUG(m_logger, "entering CSignSession::openSession");
  // The certificate is only referenced: closing sets it to null but never deletes it.
  m_certificate = cert;
  m_sessionHandle = handle;
  const std::time_t now = std::time(nullptr);
  // std::time returns -1 on failure. That case leaves the start time invalid instead of one second
  // before the epoch.
  m_startedAt = now == static_cast<std::time_t>(-1) ? wxDateTime() : wxDateTime(now);
  m_signatureCount = 0;
  m_errorOnBuildCertificateChain = false;
  // No chain is built without addChain or without a handle, and the error flag then stays false.
  if (!addChain || !handle) return;
  if (cert && !caPath.IsEmpty()) {
    // A provider CA directory makes the chain come from that directory, whatever the sign mode.
    CCertRaw copy(cert);
    // The copy lives only for this call. The session keeps only the list that GetCertChain
    // returns, and deletes that list's elements itself.
    copy.setSSLActive(true);
    copy.setSSLCaPath(caPath);
    m_errorOnBuildCertificateChain = !buildChertPath(&copy, caPath);
  } else {
    m_errorOnBuildCertificateChain = !buildChertPath(cert, caPath);
  }
  // Closing here drops the handle and the certificate. isSessionOpen then returns false while
  // hasErrorOnBuildCertificateChain stays true.
  if (m_errorOnBuildCertificateChain) closeSession();
}

bool CSignSession::buildChertPath(CCertRaw* cert, wxString caPath) {
  VLOG_DEBUG(m_logger, "entering CSignSession::buildChertPath");
  // The old chain goes first, so every failing return below leaves no chain.
  clearCertificateChain();
  if (!cert) return false;
  if (cert->getSSLActive()) {
    // An SSL-active certificate with no CA path of its own takes `caPath`. That path must then
    // name an existing directory.
    if (cert->getSSLCaPath().IsEmpty()) cert->setSSLCaPath(caPath);
    const wxString path = cert->getSSLCaPath();
    if (path.IsEmpty() || !wxDirExists(path)) return false;
  }
  wxList* chain = cert->GetCertChain(false);
  if (!chain || chain->IsEmpty()) {
    deleteChain(chain);
    return false;
  }
  m_pCertificateChain = chain;
  m_certificateChainListSize = static_cast<int>(chain->GetCount());
  // Each entry points into a certificate of the list and stays valid only until
  // clearCertificateChain.
  m_certificateChainList = new CertificateChainEntry[static_cast<size_t>(m_certificateChainListSize)];
  int i = 0;
  for (wxList::compatibility_iterator node = chain->GetFirst(); node; node = node->GetNext()) {
    CCertRaw* link = static_cast<CCertRaw*>(node->GetData());
    m_certificateChainList[i].data = link->getCertblob();
    m_certificateChainList[i].length = static_cast<std::uint32_t>(link->getCertsize());
    ++i;
    VLOG_DEBUG(m_logger, "adding cert to certchainlist: " << link->getSubject());
  }
  return true;
}

int CSignSession::closeSession() {
  VLOG_DEBUG(m_logger, "entering CSignSession::closeSession");
  // The decision uses the stored certificate's SSL flag. With no handle set, the SSL close returns
  // -1 and the plain close returns 0.
  if (m_certificate && m_certificate->getSSLActive()) return closeSessionSSL();
  int result = 0;
  if (m_sessionHandle) {
    result = CloseSignSession(m_sessionHandle);
    m_sessionHandle = nullptr;
  }
  clearCertificateChain();
  m_certificate = nullptr;
  return result;
}

int CSignSession::closeSessionSSL() {
  VLOG_DEBUG(m_logger, "entering CSignSession::closeSessionSSL");
  int result = -1;
  if (m_sessionHandle) {
    result = CloseSignSessionSSL(m_sessionHandle);
    m_sessionHandle = nullptr;
  }
  clearCertificateChain();
  m_certificate = nullptr;
  return result;
}

void CSignSession::clearCertificateChain() {
  deleteChain(m_pCertificateChain);
  m_pCertificateChain = nullptr;
  delete[] m_certificateChainList;
  m_certificateChainList = nullptr;
  m_certificateChainListSize = 0;
}

void CSignSession::incSignatureCount() {
  VLOG_DEBUG(m_logger, "entering CSignSession::incSignatureCount");
  ++m_signatureCount;
}

uint32_t* CSignSession::getSessionHandle() const { return m_sessionHandle; }
bool CSignSession::isSessionOpen() const { return m_sessionHandle != nullptr; }
CCertRaw* CSignSession::getCertificate() const { return m_certificate; }
int CSignSession::getSignatureCount() const { return m_signatureCount; }
wxDateTime CSignSession::getStartedAt() const { return m_startedAt; }
wxList* CSignSession::getCertificateChain() const { return m_pCertificateChain; }
CertificateChainEntry* CSignSession::getCertificateChainList() const { return m_certificateChainList; }
int CSignSession::getCertificateChainListSize() const { return m_certificateChainListSize; }
bool CSignSession::hasErrorOnBuildCertificateChain() const { return m_errorOnBuildCertificateChain; }

std::vector<CCertRaw*>* CSignSession::getCertificateChainVector() {
  VLOG_INFO(m_logger, "entering CSignSession::getCertificateChainVector()");
  // The caller owns the returned vector and each CCertRaw in it. Each non-null chain element is
  // copied. The vector is empty when no chain was built.
  auto* result = new std::vector<CCertRaw*>();
  if (!m_pCertificateChain) {
    VLOG_DEBUG(m_logger, "NULL == m_pCertificateChain");
    return result;
  }
  for (wxList::compatibility_iterator node = m_pCertificateChain->GetFirst(); node; node = node->GetNext()) {
    if (node->GetData()) result->push_back(new CCertRaw(static_cast<CCertRaw*>(node->GetData())));
  }
  return result;
}

void CSignSession::Deflate(unsigned char*, unsigned int, unsigned char*, unsigned int*) {}

}  // namespace veskapi::core
