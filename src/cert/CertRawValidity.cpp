// CCertRaw: validity at a time, EU qualification and restriction.

#include <veskapi/core/CertRaw.h>

#include <veskapi/core/CertAttribute.h>
#include <veskapi/core/CertExtension.h>

#include "cert/CertRawOids.h"
#include "cert/CertRawParts.h"
#include "cert/ValidityMessage.h"
#include "foundation/AsciiCase.h"
#include "foundation/Log.h"

#include <climits>
#include <ctime>
#include <memory>
#include <vector>

namespace veskapi::core {

namespace {

// OIDs that the qualification and restriction checks compare extension and attribute OIDs and
// qcStatements tokens with, ignoring case.
const wxString OID_QC_STATEMENTS(wxS("1.3.6.1.5.5.7.1.3"));
const wxString OID_EU_QCT_ESIGN(wxS("0.4.0.1862.1.6.1"));
const wxString OID_EU_QCT_ESEAL(wxS("0.4.0.1862.1.6.2"));
const wxString OID_RESTRICTION(wxS("1.3.36.8.3.8"));
const wxString OID_EU_QCT_SSCD(wxS("0.4.0.1862.1.4"));
// The statement by which a certificate claims to be qualified under EU rules (QcCompliance).
const wxString OID_EU_QC_COMPLIANCE(wxS("0.4.0.1862.1.1"));

using detail::descriptionOf;

// Millisecond value of a date for the validity comparisons; a date that is not set is earlier
// than every other.
long long millisOf(const wxDateTime& date) {
  return date.IsValid() ? static_cast<long long>(date.GetValue().GetValue()) : LLONG_MIN;
}

}  // namespace

// Inclusive on both ends, in milliseconds: with from at 1000 and to at 2000, t at 2000 is within
// and t at 2001 is not. An unset date maps to LLONG_MIN, so an unset t fails unless from is unset
// too, and an unset to leaves no set time within the period. Three unset dates give true.
bool detail::within(const wxDateTime& t, const wxDateTime& from, const wxDateTime& to) {
  const long long v = millisOf(t);
  return millisOf(from) <= v && v <= millisOf(to);
}

namespace {

using detail::within;

}  // namespace

bool CCertRaw::isExpired() {
  const std::time_t seconds = std::time(nullptr);
  // time_t counts seconds and this wxDateTime constructor takes milliseconds, hence the factor
  // 1000. If the clock cannot be read, now stays unset and within() fails, so the certificate
  // counts as expired unless m_validFrom is unset too.
  const wxDateTime now = seconds == static_cast<std::time_t>(-1)
                             ? wxDateTime()
                             : wxDateTime(wxLongLong(static_cast<wxLongLong_t>(seconds)) * 1000);
  return !within(now, m_validFrom, m_validTo);
}

// Judged on the validity period alone; nothing else about the certificate is checked here.
bool CCertRaw::isValid() { return !isExpired(); }

bool CCertRaw::isValidSigningTime(wxDateTime time, wxString* msg) {
  VLOG_DEBUG(m_logger, "entering CCertRaw::isValidSigningTime()");
  // Any unset date refuses the time outright and leaves *msg untouched, unlike the out-of-period
  // case below.
  if (!time.IsValid() || !m_validFrom.IsValid() || !m_validTo.IsValid()) return false;
  if (within(time, m_validFrom, m_validTo)) return true;
  // msg is optional. It is written only when all three dates are set and the time falls outside
  // the period.
  if (msg) *msg = ::veskapi::detail::validityMessage(m_validFrom, m_validTo, time);
  return false;
}

// ---------------------------------------------------------------------------------------------
// EU qualification

namespace {

// Issuers whose certificates count as qualified without a qcStatements extension, as DN texts.
const wxChar* const kQualifiedIssuers[] = {
    wxS("countryName=DE, organizationName=Deutsche Telekom AG, organizationalUnitName=Produktzentrum "
        "TeleSec, "
        "nameDistinguisher=1, commonName=TeleSec PKS SigG CA 1:PN"),
    wxS("countryName=DE, organizationName=Deutsche Telekom AG, organizationalUnitName=Produktzentrum "
        "TeleSec, "
        "nameDistinguisher=1, commonName=TeleSec PKS SigG CA 1 1:PN"),
    wxS("countryName=DE, organizationName=Deutsche Telekom AG, organizationalUnitName=Produktzentrum "
        "TeleSec, "
        "nameDistinguisher=1, commonName=TeleSec PKS SigG CA 2:PN"),
    wxS("countryName=DE, organizationName=Deutsche Telekom AG, organizationalUnitName=Produktzentrum "
        "TeleSec, "
        "nameDistinguisher=1, commonName=TeleSec PKS SigG CA 2 1:PN"),
    wxS("countryName=DE, organizationName=Deutsche Telekom AG, organizationalUnitName=Produktzentrum "
        "TeleSec, "
        "nameDistinguisher=1, commonName=TeleSec PKS SigG CA 3 1:PN"),
    wxS("countryName=DE, organizationName=Deutsche Telekom AG, organizationalUnitName=Produktzentrum "
        "TeleSec, "
        "nameDistinguisher=1, commonName=TeleSec PKS SigG CA 13:PN"),
    wxS("countryName=DE, organizationName=Deutsche Telekom AG, organizationalUnitName=Produktzentrum "
        "TeleSec, "
        "nameDistinguisher=1, commonName=TeleSec PKS SigG CA 14:PN"),
    wxS("countryName=DE, organizationName=Deutsche Telekom AG, organizationalUnitName=Produktzentrum "
        "TeleSec, "
        "nameDistinguisher=1, commonName=TeleSec PKS SigG CA 15:PN"),
    wxS("countryName=DE, organizationName=Deutsche Telekom AG, organizationalUnitName=Produktzentrum "
        "TeleSec, "
        "nameDistinguisher=1, commonName=TeleSec PKS SigG CA 16:PN"),
    wxS("countryName=DE, organizationName=Deutsche Telekom AG, organizationalUnitName=Produktzentrum "
        "TeleSec, "
        "commonName=TeleSec PKS SigG CA 17 1:PN"),
    wxS("countryName=DE, organizationName=Deutsche Telekom AG, organizationalUnitName=Produktzentrum "
        "TeleSec, "
        "commonName=TeleSec PKS SigG CA 18 1:PN"),
    wxS("countryName=DE, organizationName=Deutsche Telekom AG, organizationalUnitName=Produktzentrum "
        "TeleSec, "
        "commonName=TeleSec PKS SigG CA 19 1:PN"),
};

}  // namespace

// The qcStatements value text (of the first such extension) holds the statement as a token, by
// OID or by description. Tokens are separated by "," and "-" and trimmed.
bool CCertRaw::namesQcStatement(const wxString& statementOid) const {
  wxString value;
  bool found = false;
  // Only the first qcStatements extension is read; later extensions with the same OID are ignored.
  for (wxList::compatibility_iterator node = m_extensions.GetFirst(); node; node = node->GetNext()) {
    const CCertExtension* extension = static_cast<CCertExtension*>(node->GetData());
    if (veskapi::detail::sameIgnoringAsciiCase(extension->getOID(), OID_QC_STATEMENTS)) {
      value = extension->getValue();
      found = true;
      break;
    }
  }
  // No qcStatements extension, or an empty value, names no statement.
  if (!found || value.empty()) return false;
  // The descriptive text for the OID. Because it is compared only when non-empty, a token may give
  // either the OID or this text.
  const wxString description = descriptionOf(statementOid);
  size_t start = 0;
  // Each round takes the text up to the next ',' or '-'. For "a, b-c" the tokens are "a", "b" and
  // "c". For "a," the round after "a" starts at the end and stops, so no empty last token is
  // compared.
  while (start <= value.length()) {
    const size_t end = value.find_first_of(wxS(",-"), start);
    if (end == wxString::npos && start == value.length()) break;  // a delimiter at the very end
    // With no delimiter left, the token runs to the end of the value.
    wxString token = value.substr(start, end == wxString::npos ? wxString::npos : end - start);
    token.Trim(true).Trim(false);
    // An empty token must not match a missing description.
    if (veskapi::detail::sameIgnoringAsciiCase(token, statementOid) ||
        (!description.empty() && veskapi::detail::sameIgnoringAsciiCase(token, description)))
      return true;
    if (end == wxString::npos) break;
    // Skip the delimiter itself. start may now equal the length, which the check at the top of the
    // loop handles.
    start = end + 1;
  }
  return false;
}

bool CCertRaw::isQualified() const {
  // A qcStatements extension alone proves nothing: the certificate claims qualified status only
  // with the QcCompliance statement.
  if (namesQcStatement(OID_EU_QC_COMPLIANCE)) return true;
  // The whole issuer DN text must equal a listed entry, ignoring ASCII case; a partial match does
  // not count.
  const wxString issuer = getIssuer();
  for (const wxChar* qualified : kQualifiedIssuers) {
    if (!veskapi::detail::sameIgnoringAsciiCase(issuer, qualified)) continue;
    // Any CA can copy a name: the listed CA counts only when its certificate is in a trusted store
    // and signed this certificate.
    std::unique_ptr<CCertRaw> ca(GetCaCert(const_cast<CCertRaw*>(this)));
    // All three must hold: a CA certificate was found, its subject is the same listed name, and it
    // verifies this certificate's signature.
    const bool trusted = ca && veskapi::detail::sameIgnoringAsciiCase(ca->getSubject(), qualified) &&
                         issuerSignatureVerifies(*this, *ca, m_sslActive);
    VLOG_DEBUG(m_logger, "built-in qualified issuer " << issuer << (trusted ? " found" : " not trusted"));
    // The first listed name that matches decides the result; the loop does not go on to later
    // entries.
    return trusted;
  }
  return false;
}

// These three only look for their token in qcStatements. They do not require isQualified(), which
// getEUQualificationLevel checks first.
bool CCertRaw::isEU_QCT_eSign() const { return namesQcStatement(OID_EU_QCT_ESIGN); }
bool CCertRaw::isEU_QCT_eSeal() const { return namesQcStatement(OID_EU_QCT_ESEAL); }
bool CCertRaw::isEU_QCT_SSCD() const { return namesQcStatement(OID_EU_QCT_SSCD); }

// Without qualification the level is EU_AES, whatever tokens are present. eSeal is checked before
// eSign, so a certificate naming both gets a seal level. With QcCompliance, eSign and SSCD the
// result is EU_QESIG; QcCompliance alone gives EU_QES. EU_NONE is never returned.
int CCertRaw::getEUQualificationLevel() const {
  if (!isQualified()) return EU_AES;
  if (isEU_QCT_eSeal()) return isEU_QCT_SSCD() ? EU_QESEAL : EU_AESEAL_QC;
  if (isEU_QCT_eSign()) return isEU_QCT_SSCD() ? EU_QESIG : EU_AESIG_QC;
  return EU_QES;
}

bool CCertRaw::hasEUQESQualificationLevel() const {
  const int level = getEUQualificationLevel();
  // True for EU_QES, EU_QESIG and EU_QESEAL only; EU_AES and the two -QC levels give false.
  return level == EU_QES || level == EU_QESIG || level == EU_QESEAL;
}

// Maps a level to its short name; a value outside the known levels gives "?".
wxString CCertRaw::getEUQualificationLevelDesc(int level) {
  switch (level) {
    case EU_NONE:
      return wxS("NONE");
    case EU_AES:
      return wxS("AES");
    case EU_AESIG_QC:
      return wxS("AESig-QC");
    case EU_AESEAL_QC:
      return wxS("AESeal-QC");
    case EU_QES:
      return wxS("QES");
    case EU_QESIG:
      return wxS("QESig");
    case EU_QESEAL:
      return wxS("QESeal");
    default:
      return wxS("?");
  }
}

// Each matching extension overwrites the result, so only the last one counts. Every matching
// attribute value is then appended with no separator. With extension value X and attributes A and
// B the result is XAB; with no match it is empty.
wxString CCertRaw::getRestriction() const {
  wxString restriction;
  for (wxList::compatibility_iterator node = m_extensions.GetFirst(); node; node = node->GetNext()) {
    const CCertExtension* extension = static_cast<CCertExtension*>(node->GetData());
    if (!veskapi::detail::sameIgnoringAsciiCase(extension->getOID(), OID_RESTRICTION)) continue;
    VLOG_DEBUG(m_logger, "found extension: " << extension->getOID());
    VLOG_DEBUG(m_logger, "extension value: " << extension->getValue());
    restriction = extension->getValue();
  }
  for (wxList::compatibility_iterator node = m_attributes.GetFirst(); node; node = node->GetNext()) {
    const CCertAttribute* attribute = static_cast<CCertAttribute*>(node->GetData());
    if (!veskapi::detail::sameIgnoringAsciiCase(attribute->getOID(), OID_RESTRICTION)) continue;
    VLOG_DEBUG(m_logger, "found attribute: " << attribute->getOID());
    VLOG_DEBUG(m_logger, "attribute value: " << attribute->getValue());
    restriction += attribute->getValue();
  }
  VLOG_DEBUG(m_logger, "leaving getRestriction: " << restriction);
  return restriction;
}

}  // namespace veskapi::core

namespace veskapi::core::detail {

// The five OID texts defined at the top of the file, in declaration order; the QcCompliance OID is
// not among them.
std::vector<wxString> certRawOidTexts() {
  return {OID_QC_STATEMENTS, OID_EU_QCT_ESIGN, OID_EU_QCT_ESEAL, OID_RESTRICTION, OID_EU_QCT_SSCD};
}

}  // namespace veskapi::core::detail
