// CCertRaw: construction, copies and destruction, and the fields parsed through the platform
// (with the per-thread store of certificates parsed lately).

#include <veskapi/core/CertRaw.h>

#include <vesk/certfields.h>
#include <vesk/x509handles.h>
#include <veskapi/core/APITools.h>
#include <veskapi/core/CertAttribute.h>
#include <veskapi/core/CertExtension.h>
#include <veskapi/core/OcspRequestCacheEntry.h>
#include <veskapi/core/Revokation.h>

#include "cert/CertRawParts.h"
#include "foundation/AsciiCase.h"
#include "foundation/Log.h"
#include "foundation/PlatformDate.h"

#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CCertRaw::m_logger, "CCertRaw");

const wxString detail::OID_KEY_USAGE(wxS("2.5.29.15"));

wxString detail::descriptionOf(const wxString& oid) {
  const char* description = ASN1_getOIDDescr(oid.utf8_str().data());
  return description ? wxString(description, wxConvISO8859_1) : wxString();
}

namespace {

using detail::descriptionOf;
using detail::OID_KEY_USAGE;

const wxString OID_EC_PUBLIC_KEY(wxS("1.2.840.10045.2.1"));

wxDateTime epoch() { return wxDateTime(wxLongLong(0)); }

// The key-usage value text read as a hexadecimal number: leading blanks and an optional "0x"
// are skipped, reading stops at the first character that is no hex digit, no digit gives 0.
int readHexNumber(const wxString& text) {
  size_t i = 0;
  while (i < text.length() && text[i] == ' ') ++i;
  if (i + 1 < text.length() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  unsigned long value = 0;
  for (; i < text.length(); ++i) {
    const wxUniChar c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<int>(c.GetValue() - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<int>(c.GetValue() - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<int>(c.GetValue() - 'A' + 10);
    } else {
      break;
    }
    value = value * 16 + static_cast<unsigned long>(digit);
    if (value > static_cast<unsigned long>(INT_MAX)) return INT_MAX;  // no key usage comes near
  }
  return static_cast<int>(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction, copy, destruction

CCertRaw::CCertRaw(unsigned char* certblob, long certsize, int certtype, int sslReaderID, int sslSlotID,
                   wxString sslCertID, bool sslActive, int cryptoApiID, void* x509)
    : m_certtype(certtype),
      m_validFrom(epoch()),
      m_validTo(epoch()),
      m_sslActive(sslActive),
      m_sslCertID(sslCertID),
      m_sslSlotID(sslSlotID),
      m_sslReaderID(sslReaderID),
      m_cryptoApiID(cryptoApiID),
      m_signatureTime(epoch()) {
  VLOG_DEBUG(m_logger, "entering CCertRaw ctor");
  // The platform takes the size as an int: larger or missing data is no certificate, rather than
  // one whose size and bytes disagree.
  if (certblob && certsize > 0 && certsize <= INT_MAX) {
    m_certblob = new unsigned char[static_cast<size_t>(certsize)];
    std::memcpy(m_certblob, certblob, static_cast<size_t>(certsize));
    m_certsize = static_cast<int>(certsize);
  } else if (certsize != 0) {
    VLOG_ERROR(m_logger, "CCertRaw ctor: no usable bytes (size " << static_cast<long long>(certsize) << ")");
  }
  // A constructor that throws runs no destructor: release what was built before passing it on.
  try {
    if (x509) m_x509 = GetCertX509Dup(x509);

    if (m_certtype == CERT && takeRecentParse()) {
      VLOG_DEBUG(m_logger, "  CERT, fields of a certificate this thread parsed lately");
    } else {
      switch (m_certtype) {
        case CERT:
          VLOG_DEBUG(m_logger, "  CERT");
          parseCertificate();
          break;
        case SIGNER:
          VLOG_DEBUG(m_logger, "  SIGNER");
          parseRecord();
          break;
        case CIPHER:
          VLOG_DEBUG(m_logger, "  CIPHER");
          parseRecord();
          break;
        case ATTRIBUTE:
          VLOG_DEBUG(m_logger, "  ATTRIBUTE");
          parseAttributeCertificate();
          break;
        default:
          break;
      }
      computeFingerprints();
      if (m_certtype == CERT) rememberParse();
    }
  } catch (...) {
    release();
    throw;
  }
  VLOG_DEBUG(m_logger, "-+");
}

CCertRaw::CCertRaw(CCertRaw* cert) {
  VLOG_DEBUG(m_logger, "entering CCertRaw copy ctor");
  init();
  if (!cert) return;
  try {
    copyFrom(*cert);
  } catch (...) {
    release();
    throw;
  }
}

CCertRaw::CCertRaw(const CCertRaw& cert) : CCertRaw(const_cast<CCertRaw*>(&cert)) {}

CCertRaw& CCertRaw::operator=(const CCertRaw& cert) {
  if (this == &cert) return *this;
  init();
  copyFrom(cert);
  return *this;
}

CCertRaw::~CCertRaw() { release(); }

void CCertRaw::release() {
  delete[] m_certblob;
  m_certblob = nullptr;
  m_certsize = 0;
  if (m_x509) FreeCertX509(m_x509);
  m_x509 = nullptr;
  for (wxList::compatibility_iterator node = m_attributes.GetFirst(); node; node = node->GetNext())
    delete static_cast<CCertAttribute*>(node->GetData());
  m_attributes.Clear();
  for (wxList::compatibility_iterator node = m_extensions.GetFirst(); node; node = node->GetNext())
    delete static_cast<CCertExtension*>(node->GetData());
  m_extensions.Clear();
  for (wxList::compatibility_iterator node = m_ocspCache.GetFirst(); node; node = node->GetNext())
    delete static_cast<COcspRequestCacheEntry*>(node->GetData());
  m_ocspCache.Clear();
  delete m_revokation;
  m_revokation = nullptr;
  delete m_keyUsageList;
  m_keyUsageList = nullptr;
}

void CCertRaw::init() {
  release();
  m_certtype = CERT;
  m_version.clear();
  m_validFrom = epoch();
  m_validTo = epoch();
  m_subject.clear();
  m_subjectSerial.clear();
  m_issuer.clear();
  m_hashOID.clear();
  m_hashMD5.clear();
  m_hashRIPEMD.clear();
  m_hashSHA1.clear();
  m_hashSHA256.clear();
  m_serialNum.clear();
  m_publicKeyOID.clear();
  m_publicKeyOIDdesc.clear();
  m_publicKeyExpo.clear();
  m_publicKeyMod.clear();
  m_publicKeyLen = 0;
  m_pkEcc = false;
  m_signaturOID.clear();
  m_signaturOIDdesc.clear();
  m_signatur.clear();
  m_attributeNum = 0;
  m_extensionNum = 0;
  m_certsigOID.clear();
  m_certsigValue.clear();
  m_certsigOIDdesc.clear();
  m_signedHash.clear();
  m_keyUsage.clear();
  m_keyUsageFlags = 0;
  m_keyUsageRaw = 0;
  m_sslActive = false;
  m_sslCertID.clear();
  m_sslSlotID = -1;
  m_sslReaderID = -1;
  // -1, as a certificate built without a key store gets: 0 would name the store's first entry.
  m_cryptoApiID = -1;
  m_sslCaPath.clear();
  m_ocspCacheValidity = wxTimeSpan();
  m_revocationCache = nullptr;
  m_signatureTime = epoch();
}

// Copies every field of `cert` into this object, which owns nothing at this point.
void CCertRaw::copyFrom(const CCertRaw& cert) {
  if (cert.getCertblob() && cert.getCertsize() > 0) {
    m_certblob = new unsigned char[static_cast<size_t>(cert.getCertsize())];
    std::memcpy(m_certblob, cert.getCertblob(), static_cast<size_t>(cert.getCertsize()));
    m_certsize = cert.getCertsize();
  }
  m_certtype = cert.getCerttype();
  copyParsedFields(cert);
  // The fields that parsing a certificate leaves alone: those of records and attribute
  // certificates, and those that stay empty whatever the kind.
  m_subjectSerial = cert.getSubjectSerial();
  m_hashOID = cert.getHashOID();
  m_signatur = cert.getSignatur();
  m_signedHash = cert.getSignedHash();
  for (int i = 0; i < cert.getAttributeNum(); ++i)
    if (CCertAttribute* attribute = cert.getAttribute(i)) m_attributes.Append(new CCertAttribute(attribute));
  m_attributeNum = static_cast<int>(m_attributes.GetCount());
  m_keyUsage = cert.getKeyUsage();
  m_keyUsageFlags = cert.m_keyUsageFlags;
  m_sslReaderID = cert.getSSLReaderID();
  m_sslSlotID = cert.getSSLSlotID();
  m_sslCertID = cert.getSSLCertID();
  m_sslActive = cert.getSSLActive();
  m_cryptoApiID = cert.getCryptoApiID();
  m_x509 = cert.getSSLx509CertDup();
  m_sslCaPath = cert.getSSLCaPath();
  if (cert.getRevokation()) m_revokation = new CRevokation(cert.getRevokation());
  if (cert.getKeyUsageList()) m_keyUsageList = new wxArrayString(*cert.getKeyUsageList());
  for (wxList::compatibility_iterator node = cert.m_ocspCache.GetFirst(); node; node = node->GetNext())
    m_ocspCache.Append(new COcspRequestCacheEntry(static_cast<COcspRequestCacheEntry*>(node->GetData())));
  m_ocspCacheValidity = cert.getOcspCacheValidity();
  m_revocationCache = cert.getRevocationList();
  m_signatureTime = cert.getSignatureTime();
}

// ---------------------------------------------------------------------------------------------
// Parsing through the platform. Every text it returns is copied at once: it lives only until
// the next call.

void CCertRaw::parseCertificate() {
  const unsigned char* der = m_certblob;
  const int size = m_certsize;
  m_version = CAPITools::wxStringFromChar(CERT_getVersion(der, size));
  m_subject = CAPITools::wxStringFromChar(CERT_getSubject(der, size));
  m_issuer = CAPITools::wxStringFromChar(CERT_getIssuer(der, size));
  m_serialNum = CAPITools::wxStringFromChar(CERT_getSerialNum(der, size));
  // True UTC instants: the platform's seconds are not moved by the local time zone.
  m_validFrom = dateFromPlatform(CERT_getNotBefore(der, size));
  m_validTo = dateFromPlatform(CERT_getNotAfter(der, size));
  m_publicKeyOID = CAPITools::wxStringFromChar(CERT_getPkOID(der, size));
  m_publicKeyLen = CERT_getPkLen(der, size);
  m_publicKeyExpo = CAPITools::wxStringFromChar(CERT_getPkExp(der, size));
  m_publicKeyMod = CAPITools::wxStringFromChar(CERT_getPkMod(der, size));
  m_signaturOID = CAPITools::wxStringFromChar(CERT_getSignaturOID(der, size));

  m_extensionNum = CERT_getExtensionNum(der, size);
  if (m_extensionNum < 0) m_extensionNum = 0;
  for (int i = 0; i < m_extensionNum; ++i) {
    const wxString oid = CAPITools::wxStringFromChar(CERT_getExtensionOID(der, size, i));
    const wxString value = CAPITools::wxStringFromChar(CERT_getExtensionValue(der, size, i));
    if (veskapi::detail::sameIgnoringAsciiCase(oid, OID_KEY_USAGE)) {
      m_keyUsageRaw = readHexNumber(value);
      m_keyUsage = transKeyUsage(m_keyUsageRaw);
    }
    CCertExtension* extension = new CCertExtension(oid, value);
    m_extensions.Append(extension);
    VLOG_DEBUG(m_logger, "extension " << oid << " (" << extension->getDescription() << ")");
  }

  m_certsigOID = CAPITools::wxStringFromChar(CERT_getCertSigOID(der, size));
  m_certsigValue = CAPITools::wxStringFromChar(CERT_getCertSigValue(der, size));
  m_certsigOIDdesc = descriptionOf(m_certsigOID);
  m_signaturOIDdesc = descriptionOf(m_signaturOID);
  m_publicKeyOIDdesc = descriptionOf(m_publicKeyOID);
  m_pkEcc = veskapi::detail::sameIgnoringAsciiCase(m_publicKeyOID, OID_EC_PUBLIC_KEY);
}

void CCertRaw::parseRecord() {
  m_serialNum = CAPITools::wxStringFromChar(CERT_S_getSerial(m_certblob, m_certsize));
  m_issuer = CAPITools::wxStringFromChar(CERT_S_getIssuerName(m_certblob, m_certsize));
}

void CCertRaw::parseAttributeCertificate() {
  const unsigned char* der = m_certblob;
  const int size = m_certsize;
  m_version = wxS("0");
  m_subject = CAPITools::wxStringFromChar(CERT_A_getSubject(der, size));
  m_subjectSerial = CAPITools::wxStringFromChar(CERT_A_getSubjectSerial(der, size));
  m_issuer = CAPITools::wxStringFromChar(CERT_A_getIssuer(der, size));
  m_signaturOID = CAPITools::wxStringFromChar(CERT_A_getSignatureOID(der, size));
  m_serialNum = CAPITools::wxStringFromChar(CERT_A_getSerial(der, size));
  m_validFrom = dateFromPlatform(CERT_A_getNotBefore(der, size));
  m_validTo = dateFromPlatform(CERT_A_getNotAfter(der, size));

  m_attributeNum = CERT_A_getAttributeNum(der, size);
  if (m_attributeNum < 0) m_attributeNum = 0;
  for (int i = 0; i < m_attributeNum; ++i) {
    const wxString oid = CAPITools::wxStringFromChar(CERT_A_getAttributeOID(der, size, i));
    const wxString value = CAPITools::wxStringFromChar(CERT_A_getAttributeValue(der, size, i));
    m_attributes.Append(new CCertAttribute(oid, value));
  }
  m_extensionNum = CERT_A_getExtensionNum(der, size);
  if (m_extensionNum < 0) m_extensionNum = 0;
  for (int i = 0; i < m_extensionNum; ++i) {
    const wxString oid = CAPITools::wxStringFromChar(CERT_A_getExtensionOID(der, size, i));
    const wxString value = CAPITools::wxStringFromChar(CERT_A_getExtensionValue(der, size, i));
    m_extensions.Append(new CCertExtension(oid, value));
  }

  m_certsigOID = CAPITools::wxStringFromChar(CERT_getCertSigOID(der, size));
  m_certsigOIDdesc = descriptionOf(m_certsigOID);
  m_certsigValue = CAPITools::wxStringFromChar(CERT_getCertSigValue(der, size));
  m_signaturOIDdesc = descriptionOf(m_signaturOID);
}

// ---------------------------------------------------------------------------------------------
// The certificates a thread parsed lately. A signature's certificates are built again and again
// (from the signed data, for every chain walk, for the report), and the signatures of a document
// mostly share them; what parsing gives depends on the bytes alone, so a thread keeps it for the
// certificates it met last and copies it. The key-usage texts follow the message language and are
// made anew for every object.

namespace {

struct RecentParse {
  std::vector<unsigned char> der;
  std::unique_ptr<CCertRaw> fields;  // holds what parsing gave, no bytes
  bool keyUsage = false;             // the certificate has a key-usage extension
};

constexpr size_t kRecentParses = 8;

// Most recent first.
std::deque<RecentParse>& recentParses() {
  thread_local std::deque<RecentParse> recent;
  return recent;
}

}  // namespace

// Copies what parseCertificate and computeFingerprints set, the key-usage texts excepted.
void CCertRaw::copyParsedFields(const CCertRaw& parsed) {
  m_version = parsed.m_version;
  m_subject = parsed.m_subject;
  m_issuer = parsed.m_issuer;
  m_serialNum = parsed.m_serialNum;
  m_validFrom = parsed.m_validFrom;
  m_validTo = parsed.m_validTo;
  m_publicKeyOID = parsed.m_publicKeyOID;
  m_publicKeyOIDdesc = parsed.m_publicKeyOIDdesc;
  m_publicKeyLen = parsed.m_publicKeyLen;
  m_publicKeyExpo = parsed.m_publicKeyExpo;
  m_publicKeyMod = parsed.m_publicKeyMod;
  m_pkEcc = parsed.m_pkEcc;
  m_signaturOID = parsed.m_signaturOID;
  m_signaturOIDdesc = parsed.m_signaturOIDdesc;
  for (wxList::compatibility_iterator node = parsed.m_extensions.GetFirst(); node; node = node->GetNext())
    m_extensions.Append(new CCertExtension(static_cast<CCertExtension*>(node->GetData())));
  m_extensionNum = static_cast<int>(m_extensions.GetCount());
  m_keyUsageRaw = parsed.m_keyUsageRaw;
  m_certsigOID = parsed.m_certsigOID;
  m_certsigValue = parsed.m_certsigValue;
  m_certsigOIDdesc = parsed.m_certsigOIDdesc;
  m_hashSHA1 = parsed.m_hashSHA1;
  m_hashSHA256 = parsed.m_hashSHA256;
  m_hashMD5 = parsed.m_hashMD5;
  m_hashRIPEMD = parsed.m_hashRIPEMD;
}

bool CCertRaw::takeRecentParse() {
  if (!m_certblob) return false;
  std::deque<RecentParse>& recent = recentParses();
  for (auto it = recent.begin(); it != recent.end(); ++it) {
    if (it->der.size() != static_cast<size_t>(m_certsize) ||
        std::memcmp(it->der.data(), m_certblob, it->der.size()) != 0)
      continue;
    copyParsedFields(*it->fields);
    // As parseCertificate leaves them: the texts of the last key-usage extension.
    if (it->keyUsage) m_keyUsage = transKeyUsage(m_keyUsageRaw);
    if (it != recent.begin()) {
      RecentParse found = std::move(*it);
      recent.erase(it);
      recent.push_front(std::move(found));
    }
    return true;
  }
  return false;
}

void CCertRaw::rememberParse() const {
  if (!m_certblob) return;
  RecentParse entry;
  entry.der.assign(m_certblob, m_certblob + m_certsize);
  entry.fields = std::make_unique<CCertRaw>(static_cast<CCertRaw*>(nullptr));
  entry.fields->copyParsedFields(*this);
  entry.keyUsage = m_keyUsageList != nullptr;
  std::deque<RecentParse>& recent = recentParses();
  recent.push_front(std::move(entry));
  if (recent.size() > kRecentParses) recent.pop_back();
}

}  // namespace veskapi::core
