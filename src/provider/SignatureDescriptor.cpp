/*
 * Collects the settings of one signature: property flags, reason and location, the form field's
 * anchor, box and page, an owned form field layout, timestamp URL and account credentials, hash
 * algorithm, RSA padding, lock-after-sign and PNG transparency. Copy construction and assignment
 * both go through copyFrom. It deep-copies the layout through setFormfields, so each descriptor
 * deletes only its own. The hash algorithm can be set by number or by name, with names matched
 * against a fixed list.
 */
#include <veskapi/core/SignatureDescriptor.h>

#include <veskapi/core/SignatureFormField.h>

#include "foundation/AsciiCase.h"
#include "foundation/Log.h"

#include <iterator>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CSignatureDescriptor::m_logger, "CSignatureDescriptor");

namespace {

// The value of `name` among the hash algorithm names, -1 when it is none of them.
int hashAlgoOf(const wxString& name) {
  // A name's index in this list is its algorithm value: "SHA-1" is 0, "SHA-256" is 1 and
  // "RIPEMD-160" is 4.
  static const wxChar* const kNames[] = {wxS("SHA-1"), wxS("SHA-256"), wxS("SHA-384"), wxS("SHA-512"),
                                         wxS("RIPEMD-160")};
  for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i) {
    // Matching ignores ASCII case only: "sha-256" gives 1, while "SHA256" without the hyphen gives
    // -1.
    if (veskapi::detail::sameIgnoringAsciiCase(name, kNames[i])) return i;
  }
  return -1;
}

}  // namespace

CSignatureDescriptor::CSignatureDescriptor() { VLOG_INFO(m_logger, "creating a signature descriptor"); }

CSignatureDescriptor::CSignatureDescriptor(const CSignatureDescriptor& other) { copyFrom(other); }

CSignatureDescriptor& CSignatureDescriptor::operator=(const CSignatureDescriptor& other) {
  if (this != &other) copyFrom(other);
  return *this;
}

CSignatureDescriptor::~CSignatureDescriptor() {
  VLOG_INFO(m_logger, "destroying the signature descriptor");
  // Only the layout is owned through a pointer, so it is the one member deleted here.
  delete m_formfields;
}

void CSignatureDescriptor::copyFrom(const CSignatureDescriptor& other) {
  // Each field is read through other's getter. The layout goes through setFormfields, which makes
  // a new copy rather than sharing other's pointer.
  m_properties = other.getProperties();
  m_reason = other.getReason();
  m_location = other.getLocation();
  m_formfieldAnchor = other.getFormfieldAnchor();
  m_formfieldXOrigin = other.getFormfieldXOrigin();
  m_formfieldYOrigin = other.getFormfieldYOrigin();
  m_formfieldBoxWidth = other.getFormfieldBoxWidth();
  m_formfieldBoxHeight = other.getFormfieldBoxHeight();
  m_pageID = other.getPageID();
  m_pageNumber = other.getPageNumber();
  setFormfields(other.getFormfields());
  m_timestampURL = other.getTimestampURL();
  m_username = other.getUsername();
  m_accountID = other.getAccountID();
  m_password = other.getPassword();
  m_showAdobeLayer = other.isShowAdobeLayer();
  m_signatureHashAlgo = other.getSignatureHashAlgo();
  m_rsaSignaturePadding = other.getRASSignatuePadding();
  m_lockAfterSign = other.isLockAfterSign();
  m_ignorePNGTransparency = other.isIgnorePNGTransparency();
}

int CSignatureDescriptor::getProperties() const { return m_properties; }
void CSignatureDescriptor::setProperties(int properties) { m_properties = properties; }
// Each of these five tests one bit, so a descriptor can be embedded, visible and timestamped at
// once.
bool CSignatureDescriptor::isEmbeddedSignature() const { return (m_properties & SP_EMBEDDED) != 0; }
bool CSignatureDescriptor::isVisibleSignature() const { return (m_properties & SP_VISIBLE) != 0; }
bool CSignatureDescriptor::isTimestampedSignature() const { return (m_properties & SP_TIMESTAMPED) != 0; }
bool CSignatureDescriptor::isEnvelopedSignature() const { return (m_properties & SP_ENVELOPED) != 0; }
bool CSignatureDescriptor::isTiffEmbeddedSignature() const { return (m_properties & SP_TIFF_EMBEDDED) != 0; }
// These three need the properties to equal the constant exactly. With any other bit set as well,
// they return false.
bool CSignatureDescriptor::isTimestamp() const { return m_properties == SP_TIMESTAMP; }
bool CSignatureDescriptor::isIgnore() const { return m_properties == SP_IGNORE; }
bool CSignatureDescriptor::isDigestSignature() const { return m_properties == SP_DIGEST; }

wxString CSignatureDescriptor::getReason() const { return m_reason; }
void CSignatureDescriptor::setReason(wxString reason) { m_reason = reason; }
wxString CSignatureDescriptor::getLocation() const { return m_location; }
void CSignatureDescriptor::setLocation(wxString location) { m_location = location; }

// Anchor, origin and box size are stored together, without any check on the values.
void CSignatureDescriptor::setFormfieldOrigin(int anchor, int x, int y, int width, int height) {
  m_formfieldAnchor = anchor;
  m_formfieldXOrigin = x;
  m_formfieldYOrigin = y;
  m_formfieldBoxWidth = width;
  m_formfieldBoxHeight = height;
}
int CSignatureDescriptor::getFormfieldAnchor() const { return m_formfieldAnchor; }
int CSignatureDescriptor::getFormfieldXOrigin() const { return m_formfieldXOrigin; }
int CSignatureDescriptor::getFormfieldYOrigin() const { return m_formfieldYOrigin; }
int CSignatureDescriptor::getFormfieldBoxWidth() const { return m_formfieldBoxWidth; }
int CSignatureDescriptor::getFormfieldBoxHeight() const { return m_formfieldBoxHeight; }

void CSignatureDescriptor::setFormfieldPage(int pageId, int pageNumber) {
  m_pageID = pageId;
  m_pageNumber = pageNumber;
}
int CSignatureDescriptor::getPageID() const { return m_pageID; }
int CSignatureDescriptor::getPageNumber() const { return m_pageNumber; }

void CSignatureDescriptor::setFormfields(CSignatureFormField* layout) {
  // The copy is made before the held layout goes: `layout` may be the held one.
  CSignatureFormField* copy = layout ? new CSignatureFormField(*layout) : nullptr;
  delete m_formfields;
  m_formfields = copy;
}

CSignatureFormField* CSignatureDescriptor::getFormfields() const { return m_formfields; }

// Removes the layout and resets the anchor, origin, box, page ID and page number to 0.
void CSignatureDescriptor::clearFormfields() {
  delete m_formfields;
  m_formfields = nullptr;
  setFormfieldOrigin(0, 0, 0, 0, 0);
  setFormfieldPage(0, 0);
}

wxString CSignatureDescriptor::getTimestampURL() const { return m_timestampURL; }
void CSignatureDescriptor::setTimestampURL(wxString url) { m_timestampURL = url; }
wxString CSignatureDescriptor::getUsername() const { return m_username; }
void CSignatureDescriptor::setUsername(wxString name) { m_username = name; }
wxString CSignatureDescriptor::getAccountID() const { return m_accountID; }
void CSignatureDescriptor::setAccountID(wxString id) { m_accountID = id; }
wxString CSignatureDescriptor::getPassword() const { return m_password; }
void CSignatureDescriptor::setPassword(wxString password) { m_password = password; }

bool CSignatureDescriptor::isShowAdobeLayer() const { return m_showAdobeLayer; }
void CSignatureDescriptor::setShowAdobeLayer(bool show) { m_showAdobeLayer = show; }

int CSignatureDescriptor::getSignatureHashAlgo() const { return m_signatureHashAlgo; }
void CSignatureDescriptor::setSignatureHashAlgo(int algo) { m_signatureHashAlgo = algo; }
void CSignatureDescriptor::setSignatureHashAlgo(wxString name) {
  // An unknown name falls back to SIG_HASH_SHA1 with a warning, so setting by name never stores
  // -1.
  m_signatureHashAlgo = decodeSignatureHashAlgo(name);
}

int CSignatureDescriptor::decodeSignatureHashAlgo(wxString name) const {
  const int algo = hashAlgoOf(name);
  if (algo >= 0) return algo;
  VLOG_WARN(m_logger, "unknown signature hash algorithm \"" << name << "\", SHA-1 is used");
  return SIG_HASH_SHA1;
}

// Unlike decodeSignatureHashAlgo, this returns -1 for an unknown name and logs nothing. A caller
// can then reject the name instead of signing with the fallback.
int CSignatureDescriptor::checkSignatureHashAlgo(wxString name) const { return hashAlgoOf(name); }

int CSignatureDescriptor::getRASSignatuePadding() const { return m_rsaSignaturePadding; }
// Any nonzero padding value counts as padded.
bool CSignatureDescriptor::isRASSignatuePadding() const { return m_rsaSignaturePadding != 0; }
void CSignatureDescriptor::setRASSignatuePadding(int padding) { m_rsaSignaturePadding = padding; }

bool CSignatureDescriptor::isLockAfterSign() const { return m_lockAfterSign; }
void CSignatureDescriptor::setLockAfterSign(bool lock) { m_lockAfterSign = lock; }
// The lock action is 1 when locking after signing is set and 0 otherwise.
int CSignatureDescriptor::getLockAfterSignLockAction() const { return m_lockAfterSign ? 1 : 0; }

bool CSignatureDescriptor::isIgnorePNGTransparency() const { return m_ignorePNGTransparency; }
void CSignatureDescriptor::setIgnorePNGTransparency(bool ignore) { m_ignorePNGTransparency = ignore; }

}  // namespace veskapi::core
