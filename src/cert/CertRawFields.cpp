// CCertRaw: the fields as the object holds them, the key-usage flags and their texts, and the parts
// of subject and issuer names.

#include <veskapi/core/CertRaw.h>

#include <vesk/x509handles.h>
#include <veskapi/Msg.h>
#include <veskapi/core/CertAttribute.h>
#include <veskapi/core/CertExtension.h>
#include <veskapi/core/OcspRequestCacheEntry.h>
#include <veskapi/core/Revokation.h>

#include "foundation/AsciiCase.h"
#include "foundation/TextLines.h"

#include <string>
#include <vector>

namespace veskapi::core {

namespace {

// The reserved attribute names of a DN text, in the order they are tested. A value segment that
// begins with one of them starts the next attribute. "knowldgeinformation" and "givenname" are
// matched ignoring case, as every name here.
const wxChar* const kReservedNames[] = {
    wxS("emailAddress"),  wxS("aliasedEntryName"),  wxS("knowldgeinformation"),
    wxS("commonName"),    wxS("surname"),           wxS("serialNumber"),
    wxS("countryName"),   wxS("localityName"),      wxS("stateOrProvinceName"),
    wxS("streetAddress"), wxS("organizationName"),  wxS("organizationalUnitName"),
    wxS("title"),         wxS("description"),       wxS("postalAddress"),
    wxS("givenname"),     wxS("pseudonym"),         wxS("subjectAltName"),
    wxS("issuerAltName"), wxS("nameDistinguisher"),
};

// Joins and splits both DN attributes and the key-usage texts. GetDNPart, GetDNPartFirst and
// getSignerCN cut segments at it, and transKeyUsage joins flag texts with it.
const wxString kSeparator(wxS(", "));
}  // namespace

// ---------------------------------------------------------------------------------------------
// Accessors

unsigned char* CCertRaw::getCertblob() const { return m_certblob; }
int CCertRaw::getCertsize() const { return m_certsize; }
int CCertRaw::getCerttype() const { return m_certtype; }
wxString CCertRaw::getVersion() const { return m_version; }
wxDateTime CCertRaw::getValidFrom() const { return m_validFrom; }
wxDateTime CCertRaw::getValidTo() const { return m_validTo; }
wxString CCertRaw::getSubjectSerial() const { return m_subjectSerial; }
wxString CCertRaw::getSerialNum() const { return m_serialNum; }
wxString CCertRaw::getHashOID() const { return m_hashOID; }
wxString CCertRaw::getHashMD5() const { return m_hashMD5; }
wxString CCertRaw::getHashRIPEMD() const { return m_hashRIPEMD; }
wxString CCertRaw::getHashSHA1() const { return m_hashSHA1; }
wxString CCertRaw::getHashSHA256() const { return m_hashSHA256; }
wxString CCertRaw::getPublicKeyOID() const { return m_publicKeyOID; }
wxString CCertRaw::getPublicKeyOIDdesc() const { return m_publicKeyOIDdesc; }
wxString CCertRaw::getPublicKeyExpo() const { return m_publicKeyExpo; }
wxString CCertRaw::getPublicKeyMod() const { return m_publicKeyMod; }
int CCertRaw::getPublicKeyLen() const { return m_publicKeyLen; }
bool CCertRaw::isPkEcc() const { return m_pkEcc; }
wxString CCertRaw::getSignaturOID() const { return m_signaturOID; }
wxString CCertRaw::getSignaturOIDdesc() const { return m_signaturOIDdesc; }
wxString CCertRaw::getSignatur() const { return m_signatur; }
wxString CCertRaw::getCertsigOID() const { return m_certsigOID; }
wxString CCertRaw::getCertsigValue() const { return m_certsigValue; }
wxString CCertRaw::getCertsigOIDdesc() const { return m_certsigOIDdesc; }
wxString CCertRaw::getSignedHash() const { return m_signedHash; }
int CCertRaw::getAttributeNum() const { return m_attributeNum; }
int CCertRaw::getExtensionNum() const { return m_extensionNum; }

// The index is checked against the list itself, not m_attributeNum, and anything outside gives
// null. The pointer stays owned by this object and dies with release.
CCertAttribute* CCertRaw::getAttribute(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= m_attributes.GetCount()) return nullptr;
  return static_cast<CCertAttribute*>(m_attributes.Item(static_cast<size_t>(i))->GetData());
}

// The same bounds rule as getAttribute: out of range gives null, and the object keeps ownership.
CCertExtension* CCertRaw::getExtension(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= m_extensions.GetCount()) return nullptr;
  return static_cast<CCertExtension*>(m_extensions.Item(static_cast<size_t>(i))->GetData());
}

CRevokation* CCertRaw::getRevokation() const { return m_revokation; }

// Takes ownership of the argument and deletes the previous one, and null just clears it. Passing
// the held pointer again keeps it rather than deleting it.
void CCertRaw::setRevokation(CRevokation* revokation) {
  if (revokation == m_revokation) return;
  delete m_revokation;
  m_revokation = revokation;
}

void* CCertRaw::getSSLx509Cert() const { return m_x509; }
// Each call yields a separate handle from GetCertX509Dup, the same kind copyFrom stores.
// getSSLx509Cert hands out the held handle, which release frees.
void* CCertRaw::getSSLx509CertDup() const { return m_x509 ? GetCertX509Dup(m_x509) : nullptr; }
bool CCertRaw::getSSLActive() const { return m_sslActive; }
void CCertRaw::setSSLActive(bool active) { m_sslActive = active; }
wxString CCertRaw::getSSLCertID() const { return m_sslCertID; }
void CCertRaw::setSSLCertID(wxString id) { m_sslCertID = id; }
int CCertRaw::getSSLSlotID() const { return m_sslSlotID; }
void CCertRaw::setSSLSlotID(int id) { m_sslSlotID = id; }
int CCertRaw::getSSLReaderID() const { return m_sslReaderID; }
void CCertRaw::setSSLReaderID(int id) { m_sslReaderID = id; }
int CCertRaw::getCryptoApiID() const { return m_cryptoApiID; }
void CCertRaw::setCryptoApiID(int id) { m_cryptoApiID = id; }
wxString CCertRaw::getSSLCaPath() const { return m_sslCaPath; }
void CCertRaw::setSSLCaPath(wxString path) { m_sslCaPath = path; }

// The returned list shares this object's entry pointers. release and the next setOcspCache delete
// them, so the caller must neither delete nor outlive them.
wxList CCertRaw::getOcspCache() const {
  wxList list;
  for (wxList::compatibility_iterator node = m_ocspCache.GetFirst(); node; node = node->GetNext())
    list.Append(node->GetData());
  return list;
}

// Only copies are kept, so the entries in `list` remain the caller's to free.
void CCertRaw::setOcspCache(wxList list) {
  // The copies are made before the held entries go: `list` may hold exactly those entries.
  wxList copies;
  for (wxList::compatibility_iterator node = list.GetFirst(); node; node = node->GetNext())
    copies.Append(new COcspRequestCacheEntry(static_cast<COcspRequestCacheEntry*>(node->GetData())));
  for (wxList::compatibility_iterator node = m_ocspCache.GetFirst(); node; node = node->GetNext())
    delete static_cast<COcspRequestCacheEntry*>(node->GetData());
  m_ocspCache.Clear();
  for (wxList::compatibility_iterator node = copies.GetFirst(); node; node = node->GetNext())
    m_ocspCache.Append(node->GetData());
}

wxTimeSpan CCertRaw::getOcspCacheValidity() const { return m_ocspCacheValidity; }
void CCertRaw::setOcspCacheValidity(wxTimeSpan validity) { m_ocspCacheValidity = validity; }
// Stored without ownership: release never deletes it, and copyFrom shares the same pointer.
void CCertRaw::setRevocationList(CRevokationCache* cache) { m_revocationCache = cache; }
CRevokationCache* CCertRaw::getRevocationList() const { return m_revocationCache; }
void CCertRaw::setSignatureTime(wxDateTime time) { m_signatureTime = time; }
wxDateTime CCertRaw::getSignatureTime() const { return m_signatureTime; }

// ---------------------------------------------------------------------------------------------
// Key usage

wxString CCertRaw::getKeyUsage() const { return m_keyUsage; }
int CCertRaw::getKeyUsageRaw() const { return m_keyUsageRaw; }
// Null until transKeyUsage first runs, and stays owned by this object. copyFrom and rememberParse
// treat non-null as meaning a key-usage extension was seen.
wxArrayString* CCertRaw::getKeyUsageList() const { return m_keyUsageList; }

// Every bit of the mask must be set, so a mask of 0 always holds. With flags 0x05, mask 0x04 is
// true but 0x06 is false.
bool CCertRaw::hasKeyUsage(int mask) const { return (m_keyUsageFlags & mask) == mask; }

// Either bit on its own is enough.
bool CCertRaw::isCaCert() const { return hasKeyUsage(cRLSign) || hasKeyUsage(keyCertSign); }

// Only a single known flag gets its own message. Any other value, including several bits together,
// gets the fallback message.
wxString CCertRaw::getKeyUsageText(int flag) const {
  switch (flag) {
    case digitalSignature:
      return I18N::CMsg::GetRessString(6);
    case nonRepudiation:
      return I18N::CMsg::GetRessString(5);
    case keyEncipherment:
      return I18N::CMsg::GetRessString(7);
    case dataEncipherment:
      return I18N::CMsg::GetRessString(8);
    case keyAgreement:
      return I18N::CMsg::GetRessString(9);
    case keyCertSign:
      return I18N::CMsg::GetRessString(10);
    case cRLSign:
      return I18N::CMsg::GetRessString(11);
    case encipherOnly:
      return I18N::CMsg::GetRessString(12);
    case decipherOnly:
      return I18N::CMsg::GetRessString(13);
    default:
      return I18N::CMsg::GetRessString(14);
  }
}

// Records the flags, then rebuilds the list in place so pointers already handed out stay valid.
// Only the nine lowest bits are tested, lowest first. Higher bits stay in m_keyUsageFlags but give
// no text. For flags 0x21 the result is the texts for 0x01 and 0x20 joined by ", ", and the list
// holds both. Flags 0 give empty text but still leave a list.
wxString CCertRaw::transKeyUsage(int flags) {
  m_keyUsageFlags = flags;
  if (m_keyUsageList) {
    m_keyUsageList->Clear();
  } else {
    m_keyUsageList = new wxArrayString();
  }
  wxString text;
  for (const int mask : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x100}) {
    if (!hasKeyUsage(mask)) continue;
    const wxString flagText = getKeyUsageText(mask);
    if (!text.empty()) text += kSeparator;
    text += flagText;
    m_keyUsageList->Add(flagText);
  }
  return text;
}

// The caller owns the new vector. It is empty while no list exists, and each text is its UTF-8
// form.
std::vector<std::string>* CCertRaw::getKeyUsageVector() const {
  auto* texts = new std::vector<std::string>();
  if (m_keyUsageList)
    for (const wxString& text : *m_keyUsageList) texts->emplace_back(text.utf8_str().data());
  return texts;
}

// ---------------------------------------------------------------------------------------------
// Names

bool CCertRaw::isReserved(wxString text) const {
  // Only a prefix is compared, ignoring ASCII case, and the first hit ends the scan. A rest
  // beginning "titles=..." counts as reserved too.
  for (const wxChar* name : kReservedNames) {
    if (veskapi::detail::startsIgnoringAsciiCase(text, name)) return true;
  }
  return false;
}

// An empty name returns the whole DN. Every case-sensitive occurrence of name + "=" starts a
// value. The value runs over ", "-separated segments until the rest of the DN begins with a
// reserved name, and values are joined with ", ". With "commonName=Doe, John, countryName=DE" and
// "commonName", the segments "Doe" and "John" are taken and "countryName=DE" stops the value,
// giving "Doe, John".
wxString CCertRaw::GetDNPart(wxString dn, wxString name) const {
  if (name.empty()) return dn;
  const wxString key = name + wxS("=");
  wxString result;
  // Searching resumes right after the key, so later occurrences add further values.
  for (size_t match = dn.find(key); match != wxString::npos; match = dn.find(key, match + key.length())) {
    size_t start = match + key.length();
    wxString value;
    bool first = true;
    while (true) {
      const size_t separator = dn.find(kSeparator, start);
      const wxString segment =
          dn.substr(start, separator == wxString::npos ? wxString::npos : separator - start);
      // A continuation that is empty (two separators in a row) ends the value.
      if (!first && segment.empty()) break;
      // An empty first segment, as in "commonName=, x", adds nothing, so no leading separator
      // appears.
      if (!segment.empty()) {
        if (!value.empty()) value += kSeparator;
        value += segment;
      }
      first = false;
      if (separator == wxString::npos) break;
      start = separator + kSeparator.length();
      // The test looks at the whole remaining DN, so a continuation that happens to start with a
      // reserved name also ends the value.
      if (isReserved(dn.substr(start))) break;
    }
    // Empty values are dropped so that the joined result gets no stray separators.
    if (value.empty()) continue;
    if (!result.empty()) result += kSeparator;
    result += value;
  }
  return result;
}

// Only the first occurrence counts, and a missing key gives an empty text. Unlike GetDNPart, every
// later segment is preceded by ", " even when empty, so "commonName=A, , x" gives "A, ".
wxString CCertRaw::GetDNPartFirst(wxString dn, wxString name) const {
  if (name.empty()) return dn;
  const wxString key = name + wxS("=");
  const size_t match = dn.find(key);
  if (match == wxString::npos) return wxString();
  size_t start = match + key.length();
  wxString value;
  bool first = true;
  while (true) {
    const size_t separator = dn.find(kSeparator, start);
    const wxString segment =
        dn.substr(start, separator == wxString::npos ? wxString::npos : separator - start);
    if (!first) value += kSeparator;
    value += segment;
    if (!first && segment.empty()) break;
    first = false;
    if (separator == wxString::npos) break;
    start = separator + kSeparator.length();
    if (isReserved(dn.substr(start))) break;
  }
  return value;
}

// The name is passed through, so an empty one returns the full subject.
wxString CCertRaw::getSubject(wxString name) const { return GetDNPart(m_subject, name); }
wxString CCertRaw::getIssuer(wxString name) const { return GetDNPart(m_issuer, name); }
// Gives every commonName value of the subject joined, not just the first.
wxString CCertRaw::getDisplayname() const { return GetDNPart(m_subject, wxS("commonName")); }
wxString CCertRaw::getIssuerCN() const { return GetDNPart(m_issuer, wxS("commonName")); }

// Takes the first "commonName=" and cuts at the next ", " with no continuation or reserved-name
// test. "commonName=Doe, John" gives "Doe" here but "Doe, John" from getDisplayname. No key gives
// an empty text.
wxString CCertRaw::getSignerCN() const {
  static const wxString key(wxS("commonName="));
  const size_t match = m_subject.find(key);
  if (match == wxString::npos) return wxString();
  wxString rest = m_subject.substr(match);
  const size_t separator = rest.find(kSeparator);
  if (separator != wxString::npos) rest = rest.substr(0, separator);
  return rest.substr(key.length());
}

// The result is the text passed through appendEscaped in its Entities mode, with no other
// conversion here. The reserve covers the unescaped length, and growth covers any expansion.
wxString CCertRaw::ConvertToISO(wxString text) const {
  wxString escaped;
  escaped.reserve(text.length());
  veskapi::detail::appendEscaped(escaped, text, veskapi::detail::TextEscape::Entities);
  return escaped;
}
}  // namespace veskapi::core
