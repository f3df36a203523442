#include <veskapi/core/CertRaw.h>

#include <vesk/certfields.h>
#include <vesk/chain.h>
#include <vesk/x509handles.h>
#include <veskapi/Msg.h>
#include <veskapi/core/APITools.h>
#include <veskapi/core/Base64Coder.h>
#include <veskapi/core/CertAttribute.h>
#include <veskapi/core/CertExtension.h>
#include <veskapi/core/OcspRequestCacheEntry.h>
#include <veskapi/core/ReportSettings.h>
#include <veskapi/core/Revokation.h>
#include <veskapi/core/XMLTools.h>
#include <veskapi/core/XMLWriter.h>
#include <veskapi/hash/MD5.h>
#include <veskapi/hash/RIPEMD.h>
#include <veskapi/hash/SHA.h>

#include "cert/CertRawOids.h"
#include "cert/IssuerDer.h"
#include "cert/ValidityMessage.h"
#include "foundation/Log.h"
#include "foundation/PlatformDate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <set>
#include <vector>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CCertRaw::m_logger, "CCertRaw");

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

const wxString OID_KEY_USAGE(wxS("2.5.29.15"));
const wxString OID_EC_PUBLIC_KEY(wxS("1.2.840.10045.2.1"));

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

const wxString kSeparator(wxS(", "));

wxDateTime epoch() { return wxDateTime(wxLongLong(0)); }

// The platform's description of an OID: ISO-8859-1 (in practice ASCII), empty when it has none.
wxString descriptionOf(const wxString& oid) {
  const char* description = ASN1_getOIDDescr(oid.utf8_str().data());
  return description ? wxString(description, wxConvISO8859_1) : wxString();
}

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

template <typename Digest>
wxString fingerprint(const CCertRaw& cert, Digest& digest, int length, const unsigned char* bytes, int size) {
  // A zero-length buffer still counts as data, so MD5 and RIPEMD give the empty message's digest.
  static const unsigned char none = 0;
  digest.AddData(reinterpret_cast<const char*>(bytes ? bytes : &none), bytes ? size : 0);
  std::unique_ptr<char[]> out(new char[static_cast<size_t>(length)]);
  digest.FinalDigest(out.get());
  return cert.BinaryToAsc(out.get(), length).Upper();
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
    if (oid.CmpNoCase(OID_KEY_USAGE) == 0) {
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
  m_pkEcc = m_publicKeyOID.CmpNoCase(OID_EC_PUBLIC_KEY) == 0;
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

void CCertRaw::computeFingerprints() {
  hash::CSHA sha1(0);
  m_hashSHA1 = fingerprint(*this, sha1, 20, m_certblob, m_certsize);
  hash::CSHA sha256(1);
  m_hashSHA256 = fingerprint(*this, sha256, 32, m_certblob, m_certsize);
  hash::CMD5 md5;
  m_hashMD5 = fingerprint(*this, md5, 16, m_certblob, m_certsize);
  hash::CRIPEMD ripemd(1);
  m_hashRIPEMD = fingerprint(*this, ripemd, 20, m_certblob, m_certsize);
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

CCertAttribute* CCertRaw::getAttribute(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= m_attributes.GetCount()) return nullptr;
  return static_cast<CCertAttribute*>(m_attributes.Item(static_cast<size_t>(i))->GetData());
}

CCertExtension* CCertRaw::getExtension(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= m_extensions.GetCount()) return nullptr;
  return static_cast<CCertExtension*>(m_extensions.Item(static_cast<size_t>(i))->GetData());
}

CRevokation* CCertRaw::getRevokation() const { return m_revokation; }

void CCertRaw::setRevokation(CRevokation* revokation) {
  if (revokation == m_revokation) return;
  delete m_revokation;
  m_revokation = revokation;
}

void* CCertRaw::getSSLx509Cert() const { return m_x509; }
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

wxList CCertRaw::getOcspCache() const {
  wxList list;
  for (wxList::compatibility_iterator node = m_ocspCache.GetFirst(); node; node = node->GetNext())
    list.Append(node->GetData());
  return list;
}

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
void CCertRaw::setRevocationList(CRevokationCache* cache) { m_revocationCache = cache; }
CRevokationCache* CCertRaw::getRevocationList() const { return m_revocationCache; }
void CCertRaw::setSignatureTime(wxDateTime time) { m_signatureTime = time; }
wxDateTime CCertRaw::getSignatureTime() const { return m_signatureTime; }

// ---------------------------------------------------------------------------------------------
// Key usage

wxString CCertRaw::getKeyUsage() const { return m_keyUsage; }
int CCertRaw::getKeyUsageRaw() const { return m_keyUsageRaw; }
wxArrayString* CCertRaw::getKeyUsageList() const { return m_keyUsageList; }

bool CCertRaw::hasKeyUsage(int mask) const { return (m_keyUsageFlags & mask) == mask; }

bool CCertRaw::isCaCert() const { return hasKeyUsage(cRLSign) || hasKeyUsage(keyCertSign); }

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

std::vector<std::string>* CCertRaw::getKeyUsageVector() const {
  auto* texts = new std::vector<std::string>();
  if (m_keyUsageList)
    for (const wxString& text : *m_keyUsageList) texts->emplace_back(text.utf8_str().data());
  return texts;
}

wxString CCertRaw::BinaryToAsc(const char* data, int len) const {
  static const wxChar digits[] = wxS("0123456789abcdef");
  wxString text;
  if (!data || len <= 0) return text;
  text.reserve(static_cast<size_t>(len) * 2);
  for (int i = 0; i < len; ++i) {
    const unsigned char byte = static_cast<unsigned char>(data[i]);
    text.append(1, digits[byte >> 4]);
    text.append(1, digits[byte & 0x0F]);
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Names

bool CCertRaw::isReserved(wxString text) const {
  for (const wxChar* name : kReservedNames) {
    const size_t length = wxStrlen(name);
    if (text.length() >= length && text.Left(length).CmpNoCase(name) == 0) return true;
  }
  return false;
}

wxString CCertRaw::GetDNPart(wxString dn, wxString name) const {
  if (name.empty()) return dn;
  const wxString key = name + wxS("=");
  wxString result;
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
      if (!segment.empty()) {
        if (!value.empty()) value += kSeparator;
        value += segment;
      }
      first = false;
      if (separator == wxString::npos) break;
      start = separator + kSeparator.length();
      if (isReserved(dn.substr(start))) break;
    }
    if (value.empty()) continue;
    if (!result.empty()) result += kSeparator;
    result += value;
  }
  return result;
}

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

wxString CCertRaw::getSubject(wxString name) const { return GetDNPart(m_subject, name); }
wxString CCertRaw::getIssuer(wxString name) const { return GetDNPart(m_issuer, name); }
wxString CCertRaw::getDisplayname() const { return GetDNPart(m_subject, wxS("commonName")); }
wxString CCertRaw::getIssuerCN() const { return GetDNPart(m_issuer, wxS("commonName")); }

wxString CCertRaw::getSignerCN() const {
  static const wxString key(wxS("commonName="));
  const size_t match = m_subject.find(key);
  if (match == wxString::npos) return wxString();
  wxString rest = m_subject.substr(match);
  const size_t separator = rest.find(kSeparator);
  if (separator != wxString::npos) rest = rest.substr(0, separator);
  return rest.substr(key.length());
}

wxString CCertRaw::ConvertToISO(wxString text) const {
  text.Replace(wxS("&"), wxS("&amp;"));
  text.Replace(wxS("<"), wxS("&lt;"));
  text.Replace(wxS(">"), wxS("&gt;"));
  text.Replace(wxS("\""), wxS("&quot;"));
  text.Replace(wxS("'"), wxS("&apos;"));
  return text;
}

// ---------------------------------------------------------------------------------------------
// Validity

namespace {

// Millisecond value of a date for the validity comparisons; a date that is not set is earlier
// than every other.
long long millisOf(const wxDateTime& date) {
  return date.IsValid() ? static_cast<long long>(date.GetValue().GetValue()) : LLONG_MIN;
}

bool within(const wxDateTime& t, const wxDateTime& from, const wxDateTime& to) {
  const long long v = millisOf(t);
  return millisOf(from) <= v && v <= millisOf(to);
}

}  // namespace

bool CCertRaw::isExpired() {
  const std::time_t seconds = std::time(nullptr);
  const wxDateTime now = seconds == static_cast<std::time_t>(-1)
                             ? wxDateTime()
                             : wxDateTime(wxLongLong(static_cast<wxLongLong_t>(seconds)) * 1000);
  return !within(now, m_validFrom, m_validTo);
}

bool CCertRaw::isValid() { return !isExpired(); }

bool CCertRaw::isValidSigningTime(wxDateTime time, wxString* msg) {
  VLOG_DEBUG(m_logger, "entering CCertRaw::isValidSigningTime()");
  if (!time.IsValid() || !m_validFrom.IsValid() || !m_validTo.IsValid()) return false;
  if (within(time, m_validFrom, m_validTo)) return true;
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
  for (wxList::compatibility_iterator node = m_extensions.GetFirst(); node; node = node->GetNext()) {
    const CCertExtension* extension = static_cast<CCertExtension*>(node->GetData());
    if (extension->getOID().CmpNoCase(OID_QC_STATEMENTS) == 0) {
      value = extension->getValue();
      found = true;
      break;
    }
  }
  if (!found || value.empty()) return false;
  const wxString description = descriptionOf(statementOid);
  size_t start = 0;
  while (start <= value.length()) {
    const size_t end = value.find_first_of(wxS(",-"), start);
    if (end == wxString::npos && start == value.length()) break;  // a delimiter at the very end
    wxString token = value.substr(start, end == wxString::npos ? wxString::npos : end - start);
    token.Trim(true).Trim(false);
    // An empty token must not match a missing description.
    if (token.CmpNoCase(statementOid) == 0 || (!description.empty() && token.CmpNoCase(description) == 0))
      return true;
    if (end == wxString::npos) break;
    start = end + 1;
  }
  return false;
}

bool CCertRaw::isQualified() const {
  // A qcStatements extension alone proves nothing: the certificate claims qualified status only
  // with the QcCompliance statement.
  if (namesQcStatement(OID_EU_QC_COMPLIANCE)) return true;
  const wxString issuer = getIssuer();
  for (const wxChar* qualified : kQualifiedIssuers) {
    if (issuer.CmpNoCase(qualified) != 0) continue;
    // Any CA can copy a name: the listed CA counts only when its certificate is in a trusted store
    // and signed this certificate.
    std::unique_ptr<CCertRaw> ca(GetCaCert(const_cast<CCertRaw*>(this)));
    const bool trusted =
        ca && ca->getSubject().CmpNoCase(qualified) == 0 && issuerSignatureVerifies(*this, *ca, m_sslActive);
    VLOG_DEBUG(m_logger, "built-in qualified issuer " << issuer << (trusted ? " found" : " not trusted"));
    return trusted;
  }
  return false;
}

bool CCertRaw::isEU_QCT_eSign() const { return namesQcStatement(OID_EU_QCT_ESIGN); }
bool CCertRaw::isEU_QCT_eSeal() const { return namesQcStatement(OID_EU_QCT_ESEAL); }
bool CCertRaw::isEU_QCT_SSCD() const { return namesQcStatement(OID_EU_QCT_SSCD); }

int CCertRaw::getEUQualificationLevel() const {
  if (!isQualified()) return EU_AES;
  if (isEU_QCT_eSeal()) return isEU_QCT_SSCD() ? EU_QESEAL : EU_AESEAL_QC;
  if (isEU_QCT_eSign()) return isEU_QCT_SSCD() ? EU_QESIG : EU_AESIG_QC;
  return EU_QES;
}

bool CCertRaw::hasEUQESQualificationLevel() const {
  const int level = getEUQualificationLevel();
  return level == EU_QES || level == EU_QESIG || level == EU_QESEAL;
}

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

wxString CCertRaw::getRestriction() const {
  wxString restriction;
  for (wxList::compatibility_iterator node = m_extensions.GetFirst(); node; node = node->GetNext()) {
    const CCertExtension* extension = static_cast<CCertExtension*>(node->GetData());
    if (extension->getOID().CmpNoCase(OID_RESTRICTION) != 0) continue;
    VLOG_DEBUG(m_logger, "found extension: " << extension->getOID());
    VLOG_DEBUG(m_logger, "extension value: " << extension->getValue());
    restriction = extension->getValue();
  }
  for (wxList::compatibility_iterator node = m_attributes.GetFirst(); node; node = node->GetNext()) {
    const CCertAttribute* attribute = static_cast<CCertAttribute*>(node->GetData());
    if (attribute->getOID().CmpNoCase(OID_RESTRICTION) != 0) continue;
    VLOG_DEBUG(m_logger, "found attribute: " << attribute->getOID());
    VLOG_DEBUG(m_logger, "attribute value: " << attribute->getValue());
    restriction += attribute->getValue();
  }
  VLOG_DEBUG(m_logger, "leaving getRestriction: " << restriction);
  return restriction;
}

// ---------------------------------------------------------------------------------------------
// Chain

namespace {

constexpr int kNotInCaTime = static_cast<int>(0x80008000u);
constexpr int kChainSignatureFailed = static_cast<int>(0x80000008u);
constexpr int kCaCertNotFound = static_cast<int>(0x80010000u);

// Walks that build their own list stop after this many issuers.
constexpr size_t kMaxChainLinks = VESK_CHAIN_MAX_LINKS;

// The CA path as the ssl family takes it.
std::string caPathOf(const CCertRaw& cert) { return std::string(cert.getSSLCaPath().utf8_str().data()); }

}  // namespace

bool CCertRaw::isSelfsigned() {
  return m_issuer == m_subject && issuerSignatureVerifies(*this, *this, m_sslActive);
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
  const int links = GetChainSize();
  int result = 0;
  std::unique_ptr<CCertRaw> owned;  // the current link when it is not this certificate
  CCertRaw* link = this;
  wxDateTime t = time;
  for (int i = 0; i < links; ++i) {
    if (!within(t, link->getValidFrom(), link->getValidTo())) result |= kNotInCaTime;
    std::unique_ptr<CCertRaw> issuer(GetCaCert(link));
    if (!issuer) {
      result |= kCaCertNotFound;
      VLOG_DEBUG(m_logger, "leaving CCertRaw::CheckChain: " << veskapi::detail::hex(result));
      return result;
    }
    if (!CheckCertSignature(link, issuer.get())) result |= kChainSignatureFailed;
    // Under the chain model an issuer had to be valid when it issued the link below it.
    t = model == CHAIN_MODEL ? link->getValidFrom() : time;
    owned = std::move(issuer);
    link = owned.get();
  }
  if (!link->isTrustAnchor()) {
    result |= kCaCertNotFound;
  } else {
    // The anchor counts like every link.
    if (!within(t, link->getValidFrom(), link->getValidTo())) result |= kNotInCaTime;
    if (!chainStructureHolds()) result |= kCaCertNotFound;
  }
  VLOG_DEBUG(m_logger, "leaving CCertRaw::CheckChain: " << veskapi::detail::hex(result));
  return result;
}

bool CCertRaw::CheckChain() {
  VLOG_DEBUG(m_logger, "entering CCertRaw::CheckChain()");
  const int links = GetChainSize();
  std::unique_ptr<CCertRaw> owned;
  CCertRaw* link = this;
  for (int i = 0; i < links; ++i) {
    owned.reset(GetCaCert(link));
    if (!owned) return false;
    link = owned.get();
  }
  return link->isTrustAnchor() && chainStructureHolds();
}

bool CCertRaw::CheckChainSignatures() {
  VLOG_DEBUG(m_logger, "entering CCertRaw::CheckChainSignatures()");
  const int links = GetChainSize();
  std::unique_ptr<CCertRaw> owned;
  CCertRaw* link = this;
  for (int i = 0; i < links; ++i) {
    std::unique_ptr<CCertRaw> issuer(GetCaCert(link));
    if (!issuer || !CheckCertSignature(link, issuer.get())) return false;
    owned = std::move(issuer);
    link = owned.get();
  }
  return link->isSelfsigned() && CheckCertSignature(link, link);
}

wxList* CCertRaw::GetCertChain(bool withoutRoot) {
  VLOG_DEBUG(m_logger, "entering CCertRaw::GetCertChain(" << withoutRoot << ")");
  wxList* chain = new wxList();
  std::set<wxString> seen{getHashSHA256()};
  CCertRaw* link = this;  // this certificate, or the last element of the list
  bool reachedRoot = false;
  try {
    for (size_t fetched = 0; fetched < kMaxChainLinks; ++fetched) {
      std::unique_ptr<CCertRaw> issuer(GetCaCert(link));
      // Issuers that certify each other would otherwise lead round for ever.
      if (!issuer || !seen.insert(issuer->getHashSHA256()).second) break;
      if (issuer->isSelfsigned()) {
        if (!issuer->isTrustAnchor()) break;
        reachedRoot = true;
        if (!withoutRoot) chain->Append(issuer.release());
        break;
      }
      link = issuer.get();
      chain->Append(issuer.release());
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

// ---------------------------------------------------------------------------------------------
// Report element

namespace {

const wxString kDefaultReportDatePattern(wxS("%d.%m.%Y, %H:%M:%S"));

const wxString kCommentQctEsign(
    wxS("qualified signature certificate according to EU regulation 910/2014 (eIDAS)."));
const wxString kCommentQctEseal(
    wxS("qualified seal certificate according to EU regulation 910/2014 (eIDAS)."));
const wxString kCommentQctSscd(wxS(
    "qualified certificate statement (QCS) claiming that the private key related to the certified public key "
    "resides in a qualified electronic Signature/Seal Creation Device according to EU regulation 910/2014 "
    "(eIDAS)."));

const wxString OID_SUBJECT_ALT_NAME(wxS("2.5.29.17"));
const wxString OID_ISSUER_ALT_NAME(wxS("2.5.29.18"));

struct KeyUsageElement {
  const wxChar* name;
  int flag;
};
const KeyUsageElement kKeyUsageElements[] = {
    {wxS("digitalSignature"), digitalSignature},
    {wxS("nonRepudiation"), nonRepudiation},
    {wxS("keyEncipherment"), keyEncipherment},
    {wxS("dataEncipherment"), dataEncipherment},
    {wxS("keyAgreement"), keyAgreement},
    {wxS("keyCertSign"), keyCertSign},
    {wxS("cRLSign"), cRLSign},
    {wxS("encipherOnly"), encipherOnly},
    {wxS("decipherOnly"), decipherOnly},
};

// The DN parts shown under subject and issuer, with the attribute each is taken from.
struct DnPartElement {
  const wxChar* element;
  const wxChar* attribute;
};
const DnPartElement kDnParts[] = {
    {wxS("cn"), wxS("commonName")},
    {wxS("country"), wxS("countryName")},
    {wxS("organization"), wxS("organizationName")},
    {wxS("organizationalunit"), wxS("organizationalUnitName")},
    {wxS("uniqueIdentifier"), wxS("uniqueIdentifier")},
};

// The platform writes "\" and "=" inside DN values as "\5C" and "\3D", so that no value can pose
// as an attribute. A single part is shown as the certificate holds it; matching always uses the
// escaped DN text.
wxString dnPartForDisplay(const wxString& part) {
  if (part.find(wxS('\\')) == wxString::npos) return part;
  wxString out;
  for (size_t i = 0; i < part.length(); ++i) {
    if (part[i] == wxS('\\') && i + 2 < part.length()) {
      const wxString code = part.substr(i + 1, 2).Upper();
      if (code == wxS("5C") || code == wxS("3D")) {
        out += code == wxS("5C") ? wxS('\\') : wxS('=');
        i += 2;
        continue;
      }
    }
    out += part[i];
  }
  return out;
}

wxString typeName(int kind) {
  switch (kind) {
    case CCertRaw::CERT:
      return wxS("KEYCERT");
    case CCertRaw::SIGNER:
      return wxS("SIGNER");
    case CCertRaw::ATTRIBUTE:
      return wxS("ATTRIBUTE");
    case CCertRaw::CIPHER:
      return wxS("CIPHER");
    default:
      return wxString();
  }
}

bool isLeftOutOfReport(const wxString& oid) {
  return oid.CmpNoCase(OID_SUBJECT_ALT_NAME) == 0 || oid.CmpNoCase(OID_ISSUER_ALT_NAME) == 0;
}

// Lines of the text form: every line starts with the indentation prefix and its fixed tabs.
class TextElement {
 public:
  explicit TextElement(int indent) : m_prefix(indent >= 2 ? static_cast<size_t>(indent - 1) : 0, wxS('\t')) {}

  void open(int tabs, const wxString& name) { line(tabs, wxS("<") + name + wxS(">")); }
  void close(int tabs, const wxString& name) { line(tabs, wxS("</") + name + wxS(">")); }
  // `value` must be escaped already.
  void text(int tabs, const wxString& name, const wxString& value) {
    line(tabs, wxS("<") + name + wxS(">") + value + wxS("</") + name + wxS(">"));
  }
  void textOrEmpty(int tabs, const wxString& name, const wxString& value) {
    if (value.empty())
      line(tabs, wxS("<") + name + wxS("/>"));
    else
      text(tabs, name, value);
  }
  void boolean(int tabs, const wxString& name, bool value) {
    text(tabs, name, XMLTools::convertToXMLString(value));
  }
  void comment(int tabs, const wxString& sentence) { line(tabs, wxS("<!-- ") + sentence + wxS(" -->")); }
  void raw(const wxString& lines) { m_out += lines; }
  const wxString& result() const { return m_out; }

 private:
  void line(int tabs, const wxString& content) {
    m_out += m_prefix;
    m_out.append(static_cast<size_t>(tabs), wxS('\t'));
    m_out += content;
    m_out += wxS('\n');
  }

  wxString m_prefix;
  wxString m_out;
};

}  // namespace

wxString CCertRaw::reportDate(wxDateTime date, CReportSettings* settings, bool escape) const {
  return XMLTools::DateTimeToXML(date, kDefaultReportDatePattern, settings, escape);
}

wxString CCertRaw::DateTimeToXML(wxDateTime date, CReportSettings* settings, wxString pattern) const {
  return XMLTools::DateTimeToXML(date, pattern.empty() ? kDefaultReportDatePattern : pattern, settings, true);
}

wxString CCertRaw::toXML(int indent, CReportSettings* settings) const {
  VLOG_DEBUG(m_logger, "entering CCertRaw::toXML()");
  // Every value is escaped: names, extension values, OID descriptions and addresses all come
  // from the certificate or its revocation answer, which anybody can write.
  TextElement e(indent);
  e.open(4, wxS("certificate"));
  e.text(5, wxS("type"), typeName(m_certtype));
  e.text(5, wxS("version"), ConvertToISO(m_version));
  const struct {
    const wxChar* element;
    const wxString& dn;
  } names[] = {{wxS("subject"), m_subject}, {wxS("issuer"), m_issuer}};
  for (const auto& name : names) {
    e.open(5, name.element);
    e.text(6, wxS("value"), ConvertToISO(name.dn));
    for (const DnPartElement& part : kDnParts)
      e.text(6, part.element, ConvertToISO(dnPartForDisplay(GetDNPart(name.dn, part.attribute))));
    e.close(5, name.element);
  }
  e.text(5, wxS("serialnumber"), ConvertToISO(m_serialNum));
  e.text(5, wxS("fingerprint"), ConvertToISO(m_hashSHA1));
  e.text(5, wxS("fingerprint_sha256"), ConvertToISO(m_hashSHA256));
  e.boolean(5, wxS("qualified"), hasEUQESQualificationLevel());
  e.open(5, wxS("eidas"));
  e.comment(6, kCommentQctEsign);
  e.boolean(6, wxS("qctesign"), isEU_QCT_eSign());
  e.comment(6, kCommentQctEseal);
  e.boolean(6, wxS("qcteseal"), isEU_QCT_eSeal());
  e.comment(6, kCommentQctSscd);
  e.boolean(6, wxS("qctsscd"), isEU_QCT_SSCD());
  e.close(5, wxS("eidas"));
  e.open(5, wxS("signaturealgo"));
  e.text(6, wxS("oid"), ConvertToISO(m_signaturOID));
  e.text(6, wxS("description"), ConvertToISO(m_signaturOIDdesc));
  e.close(5, wxS("signaturealgo"));
  e.open(5, wxS("certsigalgo"));
  e.text(6, wxS("oid"), ConvertToISO(m_certsigOID));
  e.text(6, wxS("description"), ConvertToISO(m_certsigOIDdesc));
  e.text(6, wxS("value"), ConvertToISO(m_certsigValue));
  e.close(5, wxS("certsigalgo"));
  if (m_certtype == CERT) {
    e.open(5, wxS("publickey"));
    e.text(6, wxS("algo"),
           ConvertToISO(wxString::Format(wxS("%s (%s)"), m_publicKeyOIDdesc, m_publicKeyOID)));
    e.textOrEmpty(6, wxS("algoparam"),
                  m_pkEcc ? ConvertToISO(wxString::Format(wxS("%s (%s)"), descriptionOf(m_publicKeyExpo),
                                                          m_publicKeyExpo))
                          : wxString());
    e.text(6, wxS("length"), wxString::Format(wxS("%d"), m_publicKeyLen));
    e.close(5, wxS("publickey"));
  }
  e.open(5, wxS("validityperiod"));
  e.text(6, wxS("beginning"), reportDate(m_validFrom, settings, true));
  e.text(6, wxS("end"), reportDate(m_validTo, settings, true));
  e.close(5, wxS("validityperiod"));
  if (m_revokation) {
    e.open(5, wxS("revokation"));
    if (m_revokation->getStatus() == CRevokation::REVOKED)
      e.text(6, wxS("date"), reportDate(m_revokation->getDate(), settings, true));
    e.text(6, wxS("url"), ConvertToISO(m_revokation->getUrl()));
    e.text(6, wxS("response"), ConvertToISO(m_revokation->getResponseHexStr()));
    if (const CCertRaw* responder = m_revokation->getResponseCert()) {
      e.open(6, wxS("responsecert"));
      e.raw(responder->toXML(indent + 3, settings));
      e.close(6, wxS("responsecert"));
    }
    e.close(5, wxS("revokation"));
  }
  e.open(5, wxS("keyusage"));
  for (const KeyUsageElement& usage : kKeyUsageElements) e.boolean(6, usage.name, hasKeyUsage(usage.flag));
  e.close(5, wxS("keyusage"));
  e.textOrEmpty(5, wxS("restriction"), ConvertToISO(getRestriction()));
  if (getAttributeNum() <= 0) {
    e.textOrEmpty(5, wxS("attributes"), wxString());
  } else {
    e.open(5, wxS("attributes"));
    for (int i = 0; i < getAttributeNum(); ++i) {
      const CCertAttribute* attribute = getAttribute(i);
      if (!attribute) continue;
      e.open(6, wxS("attribute"));
      e.text(7, wxS("oid"), ConvertToISO(attribute->getOID()));
      e.text(7, wxS("description"), ConvertToISO(attribute->getDescription()));
      e.text(7, wxS("value"), ConvertToISO(attribute->getValue()));
      e.close(6, wxS("attribute"));
    }
    e.close(5, wxS("attributes"));
  }
  if (getExtensionNum() <= 0) {
    e.textOrEmpty(5, wxS("extensions"), wxString());
  } else {
    e.open(5, wxS("extensions"));
    for (int i = 0; i < getExtensionNum(); ++i) {
      const CCertExtension* extension = getExtension(i);
      if (!extension || isLeftOutOfReport(extension->getOID())) continue;
      e.open(6, wxS("extension"));
      e.text(7, wxS("oid"), ConvertToISO(extension->getOID()));
      e.text(7, wxS("description"), ConvertToISO(extension->getDescription()));
      if (extension->getOID().CmpNoCase(OID_KEY_USAGE) == 0)
        e.text(7, wxS("value"),
               ConvertToISO(wxString::Format(wxS("%s (%s)"), m_keyUsage, extension->getValue())));
      else
        e.text(7, wxS("value"), XMLTools::convertToXMLString(extension->getValue()));
      e.close(6, wxS("extension"));
    }
    e.close(5, wxS("extensions"));
  }
  e.close(4, wxS("certificate"));
  return e.result();
}

void CCertRaw::appendToXMLWriter(CXMLWriter* writer, CReportSettings* settings) {
  VLOG_DEBUG(m_logger, "entering CCertRaw::appendToXMLWriter()");
  if (!writer) return;
  const wxString none;
  writer->addOpenTag(wxS("certificate"), none);
  writer->addStrTag(wxS("type"), typeName(m_certtype));
  writer->addStrTag(wxS("version"), m_version);
  const struct {
    const wxChar* element;
    const wxString& dn;
  } names[] = {{wxS("subject"), m_subject}, {wxS("issuer"), m_issuer}};
  for (const auto& name : names) {
    writer->addOpenTag(name.element, none);
    writer->addStrTag(wxS("value"), name.dn);
    for (const DnPartElement& part : kDnParts)
      writer->addStrTag(part.element, dnPartForDisplay(GetDNPart(name.dn, part.attribute)));
    writer->addCloseTag(none);
  }
  writer->addStrTag(wxS("serialnumber"), m_serialNum);
  writer->addStrTag(wxS("fingerprint"), m_hashSHA1);
  writer->addStrTag(wxS("fingerprint_sha256"), m_hashSHA256);
  writer->addBoolTag(wxS("qualified"), hasEUQESQualificationLevel());
  writer->addOpenTag(wxS("eidas"), none);
  writer->addCommentTag(kCommentQctEsign);
  writer->addBoolTag(wxS("qctesign"), isEU_QCT_eSign());
  writer->addCommentTag(kCommentQctEseal);
  writer->addBoolTag(wxS("qcteseal"), isEU_QCT_eSeal());
  writer->addCommentTag(kCommentQctSscd);
  writer->addBoolTag(wxS("qctsscd"), isEU_QCT_SSCD());
  writer->addCloseTag(none);
  writer->addOpenTag(wxS("signaturealgo"), none);
  writer->addStrTag(wxS("oid"), m_signaturOID);
  writer->addStrTag(wxS("description"), m_signaturOIDdesc);
  writer->addCloseTag(none);
  writer->addOpenTag(wxS("certsigalgo"), none);
  writer->addStrTag(wxS("oid"), m_certsigOID);
  writer->addStrTag(wxS("description"), m_certsigOIDdesc);
  writer->addStrTag(wxS("value"), m_certsigValue);
  writer->addCloseTag(none);
  if (m_certtype == CERT) {
    writer->addOpenTag(wxS("publickey"), none);
    writer->addStrTag(wxS("algo"), wxString::Format(wxS("%s (%s)"), m_publicKeyOIDdesc, m_publicKeyOID));
    writer->addStrTag(wxS("algoparam"),
                      m_pkEcc
                          ? wxString::Format(wxS("%s (%s)"), descriptionOf(m_publicKeyExpo), m_publicKeyExpo)
                          : wxString());
    writer->addIntTag(wxS("length"), m_publicKeyLen);
    writer->addCloseTag(none);
  }
  writer->addOpenTag(wxS("validityperiod"), none);
  writer->addStrTag(wxS("beginning"), reportDate(m_validFrom, settings, false));
  writer->addStrTag(wxS("end"), reportDate(m_validTo, settings, false));
  writer->addCloseTag(none);
  if (m_revokation) {
    writer->addOpenTag(wxS("revokation"), none);
    if (m_revokation->getStatus() == CRevokation::REVOKED)
      writer->addStrTag(wxS("date"), reportDate(m_revokation->getDate(), settings, false));
    writer->addStrTag(wxS("url"), m_revokation->getUrl());
    writer->addStrTag(wxS("response"), m_revokation->getResponseHexStr());
    if (CCertRaw* responder = m_revokation->getResponseCert()) {
      writer->addOpenTag(wxS("responsecert"), none);
      responder->appendToXMLWriter(writer, settings);
      writer->addCloseTag(none);
    }
    writer->addCloseTag(none);
  }
  writer->addOpenTag(wxS("keyusage"), none);
  for (const KeyUsageElement& usage : kKeyUsageElements)
    writer->addBoolTag(usage.name, hasKeyUsage(usage.flag));
  writer->addCloseTag(none);
  writer->addStrTag(wxS("restriction"), getRestriction());
  writer->addOpenTag(wxS("attributes"), none);
  for (int i = 0; i < getAttributeNum(); ++i) {
    const CCertAttribute* attribute = getAttribute(i);
    if (!attribute) continue;
    writer->addOpenTag(wxS("attribute"), none);
    writer->addStrTag(wxS("oid"), attribute->getOID());
    writer->addStrTag(wxS("description"), attribute->getDescription());
    writer->addStrTag(wxS("value"), attribute->getValue());
    writer->addCloseTag(none);
  }
  writer->addCloseTag(none);
  writer->addOpenTag(wxS("extensions"), none);
  for (int i = 0; i < getExtensionNum(); ++i) {
    const CCertExtension* extension = getExtension(i);
    if (!extension || isLeftOutOfReport(extension->getOID())) continue;
    writer->addOpenTag(wxS("extension"), none);
    writer->addStrTag(wxS("oid"), extension->getOID());
    writer->addStrTag(wxS("description"), extension->getDescription());
    if (extension->getOID().CmpNoCase(OID_KEY_USAGE) == 0)
      writer->addStrTag(wxS("value"), wxString::Format(wxS("%s (%s)"), m_keyUsage, extension->getValue()));
    else
      writer->addStrTag(wxS("value"), extension->getValue());
    writer->addCloseTag(none);
  }
  writer->addCloseTag(none);
  writer->addCloseTag(none);
}

wxString CCertRaw::ChainToXML(int indent, CReportSettings* settings) const {
  VLOG_DEBUG(m_logger, "entering CCertRaw::ChainToXML()");
  wxString text;
  const int links = GetChainSize();
  std::unique_ptr<CCertRaw> owned;
  const CCertRaw* link = this;
  for (int i = 0; i < links; ++i) {
    std::unique_ptr<CCertRaw> issuer(GetCaCert(const_cast<CCertRaw*>(link)));
    if (!issuer) break;
    text += issuer->toXML(indent, settings);
    owned = std::move(issuer);
    link = owned.get();
  }
  return text;
}

void CCertRaw::appendChainToXMLWriter(CXMLWriter* writer, CReportSettings* settings) {
  VLOG_DEBUG(m_logger, "entering CCertRaw::appendChainToXMLWriter()");
  if (!writer) return;
  const int links = GetChainSize();
  std::unique_ptr<CCertRaw> owned;
  CCertRaw* link = this;
  for (int i = 0; i < links; ++i) {
    std::unique_ptr<CCertRaw> issuer(GetCaCert(link));
    if (!issuer) break;
    issuer->appendToXMLWriter(writer, settings);
    owned = std::move(issuer);
    link = owned.get();
  }
}

// ---------------------------------------------------------------------------------------------
// Output

wxString CCertRaw::getCertBase64() const {
  VLOG_DEBUG(m_logger, "entering CCertRaw::getCertBase64()");
  return Base64Coder::encodeBase64Byte(m_certblob, m_certsize);
}

bool CCertRaw::saveToFile(wxString path) const {
  VLOG_DEBUG(m_logger, "entering CCertRaw::SaveToFile()");
  bool saved = false;
  if (m_certsize > 0 && m_certblob) {
    // The path goes to the system as UTF-8, whatever the process locale.
    const int fd = ::open(path.utf8_str().data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
      size_t written = 0;
      const size_t total = static_cast<size_t>(m_certsize);
      while (written < total) {
        const ssize_t n = ::write(fd, m_certblob + written, total - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
      }
      const bool closed = ::close(fd) == 0;
      saved = closed && written == total;
    }
  }
  if (!saved) VLOG_ERROR(m_logger, "leaving CCertRaw::SaveToFile(): error on save to file");
  return saved;
}

}  // namespace veskapi::core

namespace veskapi::core::detail {

std::vector<wxString> certRawOidTexts() {
  return {OID_QC_STATEMENTS, OID_EU_QCT_ESIGN, OID_EU_QCT_ESEAL, OID_RESTRICTION, OID_EU_QCT_SSCD};
}

}  // namespace veskapi::core::detail
