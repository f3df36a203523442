// CCertRaw: the issuers above the certificate and the checks of the chain they form.

#include <veskapi/core/CertRaw.h>

#include <vesk/chain.h>

#include "cert/CertRawParts.h"
#include "cert/IssuerDer.h"
#include "cert/IssuerWalk.h"
#include "foundation/Log.h"

#include <memory>
#include <string>
#include <vector>

namespace veskapi::core {

namespace {

using detail::within;

constexpr int kNotInCaTime = static_cast<int>(0x80008000u);
constexpr int kChainSignatureFailed = static_cast<int>(0x80000008u);
constexpr int kCaCertNotFound = static_cast<int>(0x80010000u);

// The CA path as the ssl family takes it.
std::string caPathOf(const CCertRaw& cert) { return std::string(cert.getSSLCaPath().utf8_str().data()); }

}  // namespace

bool CCertRaw::isSelfsigned() {
  if (m_sslActive) return sslCERT_isSelfSigned(m_certblob, m_certsize, caPathOf(*this).c_str()) == 0;
  return CERT_isSelfSigned(m_certblob, m_certsize) == 0;
}

int CCertRaw::GetChainSize() const {
  VLOG_DEBUG(m_logger, "entering CCertRaw::GetChainSize()");
  if (m_sslActive) return sslCERT_getChainSize(m_certblob, m_certsize, caPathOf(*this).c_str());
  return CERT_getChainSize(m_certblob, m_certsize);
}

}  // namespace veskapi::core

namespace veskapi::detail {

std::vector<unsigned char> issuerDerOf(const core::CCertRaw& cert) {
  std::vector<unsigned char> buffer(VESK_CHAIN_CERT_CAPACITY);
  unsigned char* received = buffer.data();
  int length = 0;
  const int rc = cert.getSSLActive()
                     ? sslCERT_getNextChainCert(cert.getCertblob(), cert.getCertsize(), &received, &length,
                                                core::caPathOf(cert).c_str())
                     : CERT_getNextChainCert(cert.getCertblob(), cert.getCertsize(), &received, &length);
  if (rc == VESK_E_CAPACITY) {
    // An issuer longer than the buffer (a CA certificate with thousands of extensions, say): the
    // platform holds it for this thread instead.
    const unsigned char* held = nullptr;
    int heldLength = 0;
    const int again =
        cert.getSSLActive()
            ? sslCERT_getNextChainCertAnySize(cert.getCertblob(), cert.getCertsize(), &held, &heldLength,
                                              core::caPathOf(cert).c_str())
            : CERT_getNextChainCertAnySize(cert.getCertblob(), cert.getCertsize(), &held, &heldLength);
    if (again != 0 || !held || heldLength <= 0) {
      VLOG_DEBUG(core::CCertRaw::m_logger, "no issuer found (" << again << ")");
      return {};
    }
    return std::vector<unsigned char>(held, held + heldLength);
  }
  // The platform writes into our buffer and never elsewhere; anything else is no issuer.
  if (rc != 0 || received != buffer.data() || length <= 0 || length > VESK_CHAIN_CERT_CAPACITY) {
    VLOG_DEBUG(core::CCertRaw::m_logger, "no issuer found (" << rc << ")");
    return {};
  }
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

}  // namespace veskapi::detail

namespace veskapi::core {

CCertRaw* CCertRaw::GetCaCert(CCertRaw* cert) const {
  VLOG_DEBUG(m_logger, "entering CCertRaw::GetCaCert()");
  if (!cert) return nullptr;
  std::vector<unsigned char> der = veskapi::detail::issuerDerOf(*cert);
  if (der.empty()) return nullptr;
  CCertRaw* issuer =
      new CCertRaw(der.data(), static_cast<long>(der.size()), CERT, -1, -1, wxEmptyString, false, -1, NULL);
  issuer->setSSLActive(cert->getSSLActive());
  if (cert->getSSLActive()) issuer->setSSLCaPath(cert->getSSLCaPath());
  return issuer;
}

bool CCertRaw::issuerSignatureVerifies(const CCertRaw& cert, const CCertRaw& issuer, bool ssl) const {
  if (ssl)
    return sslCERT_checkCertSignature(cert.getCertblob(), cert.getCertsize(), issuer.getCertblob(),
                                      issuer.getCertsize(), caPathOf(cert).c_str()) == 0;
  return CERT_checkCertSignature(cert.getCertblob(), cert.getCertsize(), issuer.getCertblob(),
                                 issuer.getCertsize()) == 0;
}

bool CCertRaw::CheckCertSignature(CCertRaw* cert, CCertRaw* issuer) {
  VLOG_DEBUG(m_logger, "entering CCertRaw::CheckCertSignature()");
  if (!cert || !issuer) return false;
  return issuerSignatureVerifies(*cert, *issuer, m_sslActive);
}

// A chain may end only here: a self-signed certificate that the family's trusted store holds and
// whose self-signature verifies.
bool CCertRaw::isTrustAnchor() const {
  if (m_issuer != m_subject) return false;
  if (m_sslActive) return sslCERT_isTrustAnchor(m_certblob, m_certsize, caPathOf(*this).c_str()) == 0;
  return CERT_isTrustAnchor(m_certblob, m_certsize) == 0;
}

// The platform judges the structure of the whole path it walks from this certificate to its
// anchor once (CA status, path length, critical extensions, name and policy constraints).
bool CCertRaw::chainStructureHolds() const {
  const char* reason = nullptr;
  const int rc = m_sslActive
                     ? sslCERT_checkChainStructure(m_certblob, m_certsize, &reason, caPathOf(*this).c_str())
                     : CERT_checkChainStructure(m_certblob, m_certsize, &reason);
  if (rc == 0) return true;
  VLOG_WARN(m_logger,
            "chain of " << m_subject << " refused: "
                        << (reason ? wxString::FromUTF8(reason) : wxString::Format(wxS("code %d"), rc)));
  return false;
}

int CCertRaw::CheckChain(int model, wxDateTime time) {
  VLOG_DEBUG(m_logger, "entering CCertRaw::CheckChain(model=" << model << ")");
  int result = 0;
  wxDateTime t = time;
  detail::IssuerWalk walk(*this);
  while (walk.next()) {
    CCertRaw& link = walk.below();
    if (!within(t, link.getValidFrom(), link.getValidTo())) result |= kNotInCaTime;
    if (!CheckCertSignature(&link, &walk.link())) result |= kChainSignatureFailed;
    // Under the chain model an issuer had to be valid when it issued the link below it.
    t = model == CHAIN_MODEL ? link.getValidFrom() : time;
  }
  CCertRaw& top = walk.link();
  if (walk.broken()) {
    // The link whose issuer is missing is judged like every link below an issuer.
    if (!within(t, top.getValidFrom(), top.getValidTo())) result |= kNotInCaTime;
    result |= kCaCertNotFound;
  } else if (!top.isTrustAnchor()) {
    result |= kCaCertNotFound;
  } else {
    // The anchor counts like every link.
    if (!within(t, top.getValidFrom(), top.getValidTo())) result |= kNotInCaTime;
    if (!chainStructureHolds()) result |= kCaCertNotFound;
  }
  VLOG_DEBUG(m_logger, "leaving CCertRaw::CheckChain: " << veskapi::detail::hex(result));
  return result;
}

bool CCertRaw::CheckChain() {
  VLOG_DEBUG(m_logger, "entering CCertRaw::CheckChain()");
  detail::IssuerWalk walk(*this);
  while (walk.next()) {
  }
  return !walk.broken() && walk.link().isTrustAnchor() && chainStructureHolds();
}

bool CCertRaw::CheckChainSignatures() {
  VLOG_DEBUG(m_logger, "entering CCertRaw::CheckChainSignatures()");
  detail::IssuerWalk walk(*this);
  while (walk.next())
    if (!CheckCertSignature(&walk.below(), &walk.link())) return false;
  if (walk.broken()) return false;
  CCertRaw& top = walk.link();
  return top.isSelfsigned() && CheckCertSignature(&top, &top);
}

wxList* CCertRaw::GetCertChain(bool withoutRoot) {
  VLOG_DEBUG(m_logger, "entering CCertRaw::GetCertChain(" << withoutRoot << ")");
  wxList* chain = new wxList();
  bool reachedRoot = false;
  try {
    detail::IssuerWalk walk(*this);
    while (walk.next()) {
      CCertRaw& issuer = walk.link();
      // A self-signed issuer is the top of the walk; the chain holds it only as a trust anchor.
      if (issuer.isSelfsigned()) {
        if (!issuer.isTrustAnchor()) break;
        reachedRoot = true;
        if (!withoutRoot) chain->Append(walk.release());
        break;
      }
      chain->Append(walk.release());
    }
    if (!reachedRoot && !withoutRoot) {
      for (wxList::compatibility_iterator node = chain->GetFirst(); node; node = node->GetNext())
        delete static_cast<CCertRaw*>(node->GetData());
      chain->Clear();
    }
  } catch (...) {
    for (wxList::compatibility_iterator node = chain->GetFirst(); node; node = node->GetNext())
      delete static_cast<CCertRaw*>(node->GetData());
    delete chain;
    throw;
  }
  return chain;
}

std::vector<CCertRaw*>* CCertRaw::GetCertChainVector(bool withoutRoot) {
  VLOG_DEBUG(m_logger, "entering CCertRaw::GetCertChainVector()");
  std::unique_ptr<std::vector<CCertRaw*>> certs(new std::vector<CCertRaw*>());
  std::unique_ptr<wxList> chain(GetCertChain(withoutRoot));
  certs->reserve(chain->GetCount());
  VLOG_DEBUG(m_logger, "wxNode* node = certs->GetFirst()");
  for (wxList::compatibility_iterator node = chain->GetFirst(); node; node = node->GetNext()) {
    VLOG_DEBUG(m_logger, "CCertRaw* data = (CCertRaw*)node->GetData()");
    if (CCertRaw* data = static_cast<CCertRaw*>(node->GetData())) certs->push_back(data);
  }
  return certs.release();
}

}  // namespace veskapi::core
