/*
 * Describes a remote signing certificate by stored subject and issuer fields, serial number,
 * fingerprint and validity dates, and optionally by an owned CCertRaw. Each getSubject*,
 * getIssuer* and getCert* accessor reads the parsed certificate when one is held and the stored
 * field otherwise. Setting a raw certificate therefore overrides the stored values without erasing
 * them. adopt is where the held certificate is replaced and the old one deleted.
 */
#include <veskapi/core/RemoteSignCertificate.h>

#include <veskapi/core/CertRaw.h>

#include "cert/ValidityMessage.h"
#include "foundation/Log.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CRemoteSignCertificate::m_logger, "CRemoteSignCertificate");

CRemoteSignCertificate::CRemoteSignCertificate() {
  VLOG_INFO(m_logger, "entering CRemoteSignCertificate::CRemoteSignCertificate()");
  init();
}

CRemoteSignCertificate::CRemoteSignCertificate(CCertRaw* pCertRaw) {
  VLOG_INFO(m_logger, "entering CRemoteSignCertificate::CRemoteSignCertificate(CCertRaw* pCertRaw)");
  init();
  // The certificate is copied, so the caller keeps ownership of `pCertRaw`.
  if (pCertRaw) m_certRaw = new CCertRaw(pCertRaw);
}

CRemoteSignCertificate::CRemoteSignCertificate(CRemoteSignCertificate* src) {
  VLOG_INFO(m_logger, "entering CRemoteSignCertificate::CRemoteSignCertificate(CRemoteSignCertificate *src)");
  init();
  if (!src) return;
  // The stored fields come through src's plain getters, not the certificate-backed ones. Both the
  // fields and a deep copy of the certificate carry over unchanged.
  m_country = src->getCountry();
  m_state = src->getState();
  m_location = src->getLocation();
  m_organization = src->getOrganization();
  m_organizationalUnit = src->getOrganizationalUnit();
  m_commonName = src->getCommonName();
  m_email = src->getEmail();
  m_displayName = src->getDisplayName();
  m_issuerName = src->getIssuerName();
  m_serialNumber = src->getSerialNumber();
  m_fingerPrint = src->getFingerPrint();
  m_validFrom = src->getValidFrom();
  m_validTo = src->getValidTo();
  m_checkCertExpired = src->getCheckCertExpired();
  if (src->hasCertRaw()) m_certRaw = new CCertRaw(src->getCertRaw());
  m_signingTimeOffsetSecs = src->getSigningTimeOffsetSecs();
}

CRemoteSignCertificate::~CRemoteSignCertificate() {
  VLOG_INFO(m_logger, "entering CRemoteSignCertificate::~CRemoteSignCertificate()");
  delete m_certRaw;
}

void CRemoteSignCertificate::init() {
  VLOG_INFO(m_logger, "entering CRemoteSignCertificate::init()");
  // Releases any held certificate. The validity dates become wxDefaultDateTime, which is invalid,
  // so isValidSigningTime returns false until bounds are set.
  adopt(nullptr);
  m_country.clear();
  m_state.clear();
  m_location.clear();
  m_organization.clear();
  m_organizationalUnit.clear();
  m_commonName.clear();
  m_email.clear();
  m_displayName.clear();
  m_issuerName.clear();
  m_serialNumber.clear();
  m_fingerPrint.clear();
  m_validFrom = wxDefaultDateTime;
  m_validTo = wxDefaultDateTime;
  m_checkCertExpired = false;
  m_signingTimeOffsetSecs = 0;
}

void CRemoteSignCertificate::adopt(CCertRaw* copy) {
  delete m_certRaw;
  m_certRaw = copy;
}

void CRemoteSignCertificate::setCertRaw(CCertRaw* cert) {
  // Copied before the held certificate goes: `cert` may be that certificate.
  adopt(cert ? new CCertRaw(cert) : nullptr);
}

void CRemoteSignCertificate::setCertRaw(unsigned char* data, long length, int certType) {
  // Null data or a length of 0 or less clears the held certificate instead of building an empty
  // one.
  adopt(data && length > 0 ? new CCertRaw(data, length, certType, -1, -1, wxEmptyString, false, -1, nullptr)
                           : nullptr);
}

wxString CRemoteSignCertificate::getSubjectDisplayname() const {
  return m_certRaw ? m_certRaw->getDisplayname() : m_displayName;
}
wxString CRemoteSignCertificate::getSubjectCommonName() const {
  return m_certRaw ? m_certRaw->getSubject(wxS("commonName")) : m_commonName;
}
wxString CRemoteSignCertificate::getSubjectOrganization() const {
  return m_certRaw ? m_certRaw->getSubject(wxS("organizationName")) : m_organization;
}
wxString CRemoteSignCertificate::getSubjectOrganizationalUnit() const {
  return m_certRaw ? m_certRaw->getSubject(wxS("organizationalUnitName")) : m_organizationalUnit;
}
wxString CRemoteSignCertificate::getSubjectEMail() const {
  return m_certRaw ? m_certRaw->getSubject(wxS("emailAddress")) : m_email;
}
wxString CRemoteSignCertificate::getIssuerCommonName() const {
  return m_certRaw ? m_certRaw->getIssuer(wxS("commonName")) : m_issuerName;
}
wxString CRemoteSignCertificate::getCertSerialNum() const {
  return m_certRaw ? m_certRaw->getSerialNum() : m_serialNumber;
}
wxString CRemoteSignCertificate::getCertFingerPrint() const {
  return m_certRaw ? m_certRaw->getHashSHA1() : m_fingerPrint;
}
wxDateTime CRemoteSignCertificate::getCertValidFrom() const {
  return m_certRaw ? m_certRaw->getValidFrom() : m_validFrom;
}
wxDateTime CRemoteSignCertificate::getCertValidTo() const {
  return m_certRaw ? m_certRaw->getValidTo() : m_validTo;
}

bool CRemoteSignCertificate::isValidSigningTime(wxDateTime time, bool useCertificate, int toleranceMinutes,
                                                wxString* message) {
  // An invalid time or bound returns false and leaves `message` untouched. With useCertificate the
  // bounds come from getCertValidFrom and getCertValidTo, which fall back to the stored dates when
  // no certificate is held. Without it, only the stored dates count.
  if (!time.IsValid()) return false;
  wxDateTime from = useCertificate ? getCertValidFrom() : m_validFrom;
  wxDateTime to = useCertificate ? getCertValidTo() : m_validTo;
  if (!from.IsValid() || !to.IsValid()) return false;
  if (toleranceMinutes > 0) {
    // The minutes become a 64-bit millisecond count, so 40000 minutes (2.4e9 ms) does not overflow
    // an int. Example: bounds 10:00–12:00 with a tolerance of 5 become 09:55–12:05, so 12:03
    // passes. A tolerance of 0 or less widens nothing.
    const wxTimeSpan tolerance = wxTimeSpan::Milliseconds(wxLongLong(toleranceMinutes) * 60000);
    from -= tolerance;
    to += tolerance;
  }
  // Both ends are inclusive. The message for a time outside is built from the widened bounds, not
  // the certificate's own dates.
  if (from.GetValue() <= time.GetValue() && time.GetValue() <= to.GetValue()) return true;
  if (message) *message = ::veskapi::detail::validityMessage(from, to, time);
  return false;
}

}  // namespace veskapi::core
