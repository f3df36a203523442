#include <veskapi/core/Pkcs7info.h>

#include <vesk/pdf.h>
#include <vesk/pkcs7.h>
#include <veskapi/core/CRL.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/SignerHashAlgo.h>

#include "foundation/Log.h"
#include "foundation/PlatformDate.h"
#include "foundation/ReadFile.h"
#include "sigdata/DigestOids.h"
#include "sigdata/RecordUtil.h"

#include <wx/file.h>
#include <wx/filefn.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CPkcs7info::m_logger, "CPkcs7info");

namespace {

constexpr int kNotObtainable = -22;
constexpr int kFileMissing = static_cast<int>(0x81000002);

// Every item of one list of a blob, taken from the platform in one call: asked item by item, the
// platform hashes the whole blob once per item, and a set of many certificates costs the square
// of its size.
class ItemList {
 public:
  // False when the platform does not hand the list out (the blob does not parse, or the list
  // does not fit memory); the caller then asks item by item.
  bool read(const unsigned char* blob, unsigned int size, int list) {
    if (!blob || size == 0 || size > INT_MAX) return false;
    int64_t total = 0;
    int count = 0;
    if (PKCS7_GetItems(blob, static_cast<int>(size), list, nullptr, &total, nullptr, &count) != 0 ||
        total < 0 || count < 0 || static_cast<uint64_t>(total) > SIZE_MAX)
      return false;
    m_bytes.resize(total > 0 ? static_cast<size_t>(total) : 1);
    m_lengths.assign(static_cast<size_t>(count), 0);
    int64_t filled = total;
    int listed = count;
    if (PKCS7_GetItems(blob, static_cast<int>(size), list, m_bytes.data(), &filled, m_lengths.data(),
                       &listed) != 0 ||
        filled != total || listed != count)
      return false;
    m_offsets.assign(static_cast<size_t>(count), 0);
    uint64_t at = 0;
    for (size_t i = 0; i < m_lengths.size(); ++i) {
      if (m_lengths[i] < 0) return false;
      m_offsets[i] = static_cast<size_t>(at);
      at += static_cast<uint64_t>(m_lengths[i]);
    }
    return at == static_cast<uint64_t>(total);
  }
  int count() const { return static_cast<int>(m_lengths.size()); }
  const unsigned char* item(int index) const {
    return m_bytes.data() + m_offsets[static_cast<size_t>(index)];
  }
  int length(int index) const { return m_lengths[static_cast<size_t>(index)]; }

 private:
  std::vector<unsigned char> m_bytes;
  std::vector<int> m_lengths;
  std::vector<size_t> m_offsets;
};

// The certificate object of one item, as the one-item building blocks make it: none for an
// empty item or one longer than the blob (which no scratch buffer of the blob's size holds).
CCertRaw* certOf(const unsigned char* der, int length, unsigned int blobSize, int kind) {
  if (length <= 0 || static_cast<unsigned int>(length) > blobSize) return nullptr;
  return new CCertRaw(const_cast<unsigned char*>(der), length, kind, -1, -1, wxEmptyString, false, -1, NULL);
}

CCRL* crlOf(const unsigned char* der, int length, unsigned int blobSize) {
  if (length <= 0 || static_cast<unsigned int>(length) > blobSize) return nullptr;
  return new CCRL(const_cast<unsigned char*>(der), static_cast<unsigned int>(length));
}

CSignerHashAlgo* hashAlgoOf(int index, const char* oid, size_t length) {
  if (!oid) return new CSignerHashAlgo(index, 0, wxEmptyString);
  const wxString text(oid, wxConvISO8859_1, length);
  return new CSignerHashAlgo(index, digestIdOfOid(text), text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

CPkcs7info::CPkcs7info() {}

CPkcs7info::CPkcs7info(unsigned char* blob, unsigned int size, bool sslActive, wxString caPath)
    : m_sslActive(sslActive), m_caPath(caPath) {
  m_blob = copyBytes(blob, size);
  m_size = m_blob ? size : 0;
  Init();
}

CPkcs7info::CPkcs7info(wxString path, int sigNumber, bool wholeFile, bool sslActive, wxString caPath)
    : m_sslActive(sslActive), m_caPath(caPath) {
  if (wholeFile) {
    loadFile(path);
  } else {
    loadSignature(path, sigNumber);
  }
  if (m_error == 0) Init();
}

CPkcs7info::~CPkcs7info() { clear(); }

void CPkcs7info::clear() {
  delete[] m_blob;
  delete[] m_hashValue;
  delete[] m_tsInfo;
  delete[] m_data;
  m_blob = m_hashValue = m_tsInfo = m_data = nullptr;
  m_size = m_hashSize = m_tsInfoSize = m_dataSize = 0;
  deleteAll<CCertRaw>(m_certs);
  deleteAll<CCertRaw>(m_signers);
  deleteAll<CCertRaw>(m_attrCerts);
  deleteAll<CSignerHashAlgo>(m_digestAlgos);
  deleteAll<CCRL>(m_crls);
  m_signerCertIndexes.clear();
  m_certAt.clear();
  m_attrCertAt.clear();
}

void CPkcs7info::appendCert(CCertRaw* cert) {
  m_certs.Append(cert);
  m_certAt.push_back(cert);
}

void CPkcs7info::appendAttrCert(CCertRaw* cert) {
  m_attrCerts.Append(cert);
  m_attrCertAt.push_back(cert);
}

void CPkcs7info::loadFile(const wxString& path) {
  wxFile file(detail::openRegularFile(path));
  if (!file.IsOpened()) {
    m_error = kFileMissing;
    return;
  }
  const wxFileOffset length = file.Length();
  // The platform takes lengths as int: a larger file is no signature it can read.
  if (length < 0 || length > INT_MAX) {
    m_error = length < 0 ? kFileMissing : kNotObtainable;
    return;
  }
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[length > 0 ? static_cast<size_t>(length) : 1]);
  if (length > 0 && file.Read(bytes.get(), static_cast<size_t>(length)) != static_cast<ssize_t>(length)) {
    m_error = kFileMissing;
    return;
  }
  m_blob = length > 0 ? bytes.release() : nullptr;
  m_size = static_cast<unsigned int>(length);
}

void CPkcs7info::loadSignature(const wxString& path, int sigNumber) {
  const wxScopedCharBuffer utf8 = path.utf8_str();
  int64_t length = 0;
  if (GetSignaturePKCS7(utf8.data(), sigNumber, nullptr, &length) != 0 || length <= 0 || length > INT_MAX) {
    m_error = kNotObtainable;
    return;
  }
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(length)]);
  int64_t filled = length;
  if (GetSignaturePKCS7(utf8.data(), sigNumber, bytes.get(), &filled) != 0 || filled <= 0 ||
      filled > length) {
    m_error = kNotObtainable;
    return;
  }
  m_blob = bytes.release();
  m_size = static_cast<unsigned int>(filled);
}

// ---------------------------------------------------------------------------------------------
// The parse

void CPkcs7info::Init() {
  unwrap();

  // RFC 5652 numbers a SignedData 1, 3, 4 or 5 by what it holds besides the signers (version 4
  // and 5: attribute certificates of the second version, other certificate or revocation formats
  // such as a CAdES-LT signature's OCSP answers); none of it is signed, and none changes how a
  // signer is judged.
  m_version = getVersionPKCS7();
  if (m_version < 1 || m_version > 5) {
    m_error = kNotObtainable;
    return;
  }

  m_timestamp = getTimeStampPKCS7();
  if (m_timestamp) readTimestampInfo();

  // Each list is read in one platform call; where the platform does not hand one out, item by
  // item through the building blocks, with the same result.
  ItemList signers;
  const bool signersListed = signers.read(m_blob, m_size, VESK_PKCS7_LIST_SIGNERS);
  m_signerNum = signersListed ? signers.count() : getSignerCertPKCS7Num();
  if (m_signerNum <= 0) {
    m_error = kNotObtainable;
    return;
  }
  for (int i = 0; i < m_signerNum; ++i) {
    CCertRaw* signer = signersListed ? certOf(signers.item(i), signers.length(i), m_size, CCertRaw::SIGNER)
                                     : getSignerCertPKCS7(i);
    if (!signer) {
      m_error = kNotObtainable;
      return;
    }
    m_signers.Append(withFamily(signer));
  }
  appendDigestAlgos();
  {
    std::vector<int> indexes(static_cast<size_t>(m_signerNum)), codes(static_cast<size_t>(m_signerNum));
    int count = m_signerNum;
    if (PKCS7_GetSignerCertIndexes(m_blob, static_cast<int>(m_size), indexes.data(), codes.data(), &count) ==
            0 &&
        count == m_signerNum)
      m_signerCertIndexes = std::move(indexes);
  }

  ItemList certs;
  const bool certsListed = certs.read(m_blob, m_size, VESK_PKCS7_LIST_CERTS);
  // A set without certificates is a SignedData still: its signers name no certificate of it,
  // which the checks report as a signature without signer certificate.
  m_certNum = certsListed ? certs.count() : getCertPKCS7Num();
  if (m_certNum < 0) {
    m_error = kNotObtainable;
    return;
  }
  for (int i = 0; i < m_certNum; ++i) {
    CCertRaw* cert =
        certsListed ? certOf(certs.item(i), certs.length(i), m_size, CCertRaw::CERT) : getCertPKCS7(i);
    if (!cert) {
      m_error = kNotObtainable;
      return;
    }
    appendCert(withFamily(cert));
  }

  // The ssl family reads neither CRLs nor attribute certificates of the set.
  ItemList crls;
  const bool crlsListed = !m_sslActive && crls.read(m_blob, m_size, VESK_PKCS7_LIST_CRLS);
  m_crlNum = crlsListed ? crls.count() : getCRLPKCS7Num();
  for (int i = 0; i < m_crlNum; ++i)
    m_crls.Append(crlsListed ? crlOf(crls.item(i), crls.length(i), m_size) : getCRLPKCS7(i));

  ItemList attrCerts;
  const bool attrCertsListed = !m_sslActive && attrCerts.read(m_blob, m_size, VESK_PKCS7_LIST_ATTR_CERTS);
  m_attrCertNum = attrCertsListed ? attrCerts.count() : getAttrCertPKCS7Num();
  if (m_attrCertNum < 0) m_attrCertNum = 0;
  for (int i = 0; i < m_attrCertNum; ++i) {
    CCertRaw* cert = attrCertsListed
                         ? certOf(attrCerts.item(i), attrCerts.length(i), m_size, CCertRaw::ATTRIBUTE)
                         : getAttrCertPKCS7(i);
    if (!cert) {
      m_error = kNotObtainable;
      return;
    }
    appendAttrCert(withFamily(cert));
  }
  ItemList signedAttr;
  const bool signedAttrListed = signedAttr.read(m_blob, m_size, VESK_PKCS7_LIST_SIGNED_ATTR_CERTS);
  const int signedAttrCerts = signedAttrListed ? signedAttr.count() : getSignedAttrCertPKCS7Num();
  for (int i = 0; i < signedAttrCerts; ++i) {
    CCertRaw* cert = signedAttrListed
                         ? certOf(signedAttr.item(i), signedAttr.length(i), m_size, CCertRaw::ATTRIBUTE)
                         : getSignedAttrCertPKCS7(i);
    if (!cert) {
      m_error = kNotObtainable;
      return;
    }
    appendAttrCert(withFamily(cert));
    ++m_attrCertNum;
  }

  getSignedHashPKCS7();
  readContent();
  readSigningTime();
}

// A timestamp response is SEQUENCE { status SEQUENCE, token ContentInfo }; a ContentInfo begins
// with its content type OID. Every step is bounded by the reader: without a following element the
// blob stays as it is (and then fails the version check).
bool CPkcs7info::unwrap() {
  if (!m_blob || m_size == 0) return false;
  CASN1 reader(m_blob, m_size);
  DBs top, first, token;
  if (!reader.GetFirstItem(&top) || reader.getType(&top) != 16) return false;
  if (!reader.GetNextSubItem(&top, &first) || reader.getType(&first) != 16) return false;
  if (!reader.GetNextItem(&first, &token)) return false;
  // The token moves to the front of the buffer it lies in: a copy would hold a large response
  // twice for a moment.
  std::memmove(m_blob, token.data, token.len);
  m_size = token.len;
  return true;
}

void CPkcs7info::readTimestampInfo() {
  std::unique_ptr<unsigned char[]> scratch(new unsigned char[m_size]);
  unsigned char* pointer = scratch.get();
  unsigned int length = 0;
  if (PKCS7_GetTimestampBlob(m_blob, static_cast<int>(m_size), &pointer, &length) == 1 && length > 0 &&
      length <= m_size) {
    m_tsInfo = copyBytes(pointer, length);
    m_tsInfoSize = length;
  } else {
    m_tsInfoSize = 0;
  }
}

void CPkcs7info::readContent() {
  unsigned int length = 0;
  if (sslPKCS7_GetData(m_blob, static_cast<int>(m_size), nullptr, &length) != 0 || length == 0) return;
  std::unique_ptr<unsigned char[]> content(new unsigned char[length]);
  unsigned int filled = length;
  // Bytes the platform did not write are no content.
  if (sslPKCS7_GetData(m_blob, static_cast<int>(m_size), content.get(), &filled) != 0 || filled != length)
    return;
  m_data = content.release();
  m_dataSize = length;
}

void CPkcs7info::readSigningTime() {
  if (m_timestamp) {
    if (m_tsInfo)
      m_signingTime = dateFromPlatform(PKCS7_GetTimestampDateTime(m_tsInfo, static_cast<int>(m_tsInfoSize)));
    return;
  }
  m_signingTime = dateFromPlatform(PKCS7_GetSigningTime(m_blob, static_cast<int>(m_size)));
}

// ---------------------------------------------------------------------------------------------
// Building blocks

int CPkcs7info::getVersionPKCS7() const { return PKCS7_GetVersion(m_blob, static_cast<int>(m_size)); }

bool CPkcs7info::getTimeStampPKCS7() const {
  return (m_sslActive ? sslPKCS7_IsTimestamp(m_blob, static_cast<int>(m_size))
                      : PKCS7_IsTimestamp(m_blob, static_cast<int>(m_size))) != 0;
}

int CPkcs7info::getSignerCertPKCS7Num() const {
  return PKCS7_GetSignerCertNum(m_blob, static_cast<int>(m_size));
}

int CPkcs7info::getCertPKCS7Num() const { return PKCS7_GetCertNum(m_blob, static_cast<int>(m_size)); }

int CPkcs7info::getCRLPKCS7Num() const {
  return m_sslActive ? 0 : PKCS7_GetCRLNum(m_blob, static_cast<int>(m_size));
}

int CPkcs7info::getAttrCertPKCS7Num() const {
  return m_sslActive ? 0 : PKCS7_GetAttrCertNum(m_blob, static_cast<int>(m_size));
}

int CPkcs7info::getSignedAttrCertPKCS7Num() const {
  return PKCS7_GetSignedAttrCertNum(m_blob, static_cast<int>(m_size));
}

CCertRaw* CPkcs7info::extractCert(int (*fn)(const unsigned char*, int, int, unsigned char**, int*), int index,
                                  int kind) const {
  if (!m_blob || m_size == 0) return nullptr;
  // The item is a part of the blob: a scratch buffer as large as the blob holds any of them.
  std::unique_ptr<unsigned char[]> scratch(new unsigned char[m_size]);
  unsigned char* pointer = scratch.get();
  int length = 0;
  if (fn(m_blob, static_cast<int>(m_size), index, &pointer, &length) != 0) return nullptr;
  return certOf(pointer, length, m_size, kind);
}

CCertRaw* CPkcs7info::getSignerCertPKCS7(int index) const {
  return extractCert(PKCS7_GetSignerCert, index, CCertRaw::SIGNER);
}

CCertRaw* CPkcs7info::getCertPKCS7(int index) const {
  return extractCert(PKCS7_GetCert, index, CCertRaw::CERT);
}

CCertRaw* CPkcs7info::getSignedAttrCertPKCS7(int index) const {
  return extractCert(PKCS7_GetSignedAttrCert, index, CCertRaw::ATTRIBUTE);
}

CCertRaw* CPkcs7info::getAttrCertPKCS7(int index) const {
  return extractCert(PKCS7_GetAttrCert, index, CCertRaw::ATTRIBUTE);
}

CCRL* CPkcs7info::getCRLPKCS7(int index) const {
  if (!m_blob || m_size == 0) return nullptr;
  std::unique_ptr<unsigned char[]> scratch(new unsigned char[m_size]);
  unsigned char* pointer = scratch.get();
  int length = 0;
  if (PKCS7_GetCRL(m_blob, static_cast<int>(m_size), index, &pointer, &length) != 0) return nullptr;
  return crlOf(pointer, length, m_size);
}

CSignerHashAlgo* CPkcs7info::getHashAlgoPKCS7(int index) const {
  int status = 0;
  const char* oid = PKCS7_GetHashAlgo(m_blob, static_cast<int>(m_size), index, &status);
  return hashAlgoOf(index, oid, oid ? std::strlen(oid) : 0);
}

// One digest algorithm per signer, from one list of the platform (an empty item is a signer
// without one), else signer by signer.
void CPkcs7info::appendDigestAlgos() {
  ItemList oids;
  const bool listed = oids.read(m_blob, m_size, VESK_PKCS7_LIST_DIGEST_OIDS) && oids.count() == m_signerNum;
  for (int i = 0; i < m_signerNum; ++i) {
    m_digestAlgos.Append(
        !listed ? getHashAlgoPKCS7(i)
                : hashAlgoOf(i, oids.length(i) > 0 ? reinterpret_cast<const char*>(oids.item(i)) : nullptr,
                             static_cast<size_t>(oids.length(i))));
  }
}

int CPkcs7info::getSignedHashPKCS7() {
  const unsigned char* digest = nullptr;
  int length = 0;
  if (m_timestamp) {
    if (!m_tsInfo) return 0;
    digest = PKCS7_GetTimestampHashValue(m_tsInfo, static_cast<int>(m_tsInfoSize), &length);
  } else {
    digest = PKCS7_GetHashValue(m_blob, static_cast<int>(m_size), &length);
  }
  delete[] m_hashValue;
  m_hashValue = digest && length > 0 ? copyBytes(digest, static_cast<size_t>(length)) : nullptr;
  m_hashSize = m_hashValue ? static_cast<unsigned int>(length) : 0;
  return 0;
}

CCertRaw* CPkcs7info::withFamily(CCertRaw* cert) const {
  cert->setSSLActive(m_sslActive);
  cert->setSSLCaPath(m_caPath);
  return cert;
}

// ---------------------------------------------------------------------------------------------
// Accessors

unsigned char* CPkcs7info::getPkcs7blob() const { return m_blob; }
unsigned int CPkcs7info::getPkcs7size() const { return m_size; }

void CPkcs7info::setPkcs7blob(unsigned char* blob, unsigned int size) {
  unsigned char* copy = copyBytes(blob, size);
  delete[] m_blob;
  m_blob = copy;
  m_size = copy ? size : 0;
  m_signerCertIndexes.clear();
}

int CPkcs7info::getVersion() const { return m_version; }
bool CPkcs7info::getSSLactive() const { return m_sslActive; }
wxString CPkcs7info::getSSLCApath() const { return m_caPath; }
bool CPkcs7info::isTimeStamp() const { return m_timestamp; }
unsigned char* CPkcs7info::getHashValue() const { return m_hashValue; }
unsigned int CPkcs7info::getHashSize() const { return m_hashSize; }
unsigned char* CPkcs7info::getTimeStampHashValue() const { return m_tsInfo; }
unsigned int CPkcs7info::getTimeStampHashSize() const { return m_tsInfoSize; }
unsigned char* CPkcs7info::getDataValue() const { return m_data; }
unsigned int CPkcs7info::getDataSize() const { return m_dataSize; }
wxDateTime CPkcs7info::getSigningTime() const { return m_signingTime; }
int CPkcs7info::getSignerCertNum() const { return m_signerNum; }
int CPkcs7info::getCertNum() const { return m_certNum; }
int CPkcs7info::getAttrCertNum() const { return m_attrCertNum; }
int CPkcs7info::getCRLNum() const { return m_crlNum; }
CCertRaw* CPkcs7info::getCert(int index) const {
  return index >= 0 && static_cast<size_t>(index) < m_certAt.size() ? m_certAt[static_cast<size_t>(index)]
                                                                    : nullptr;
}
CCertRaw* CPkcs7info::getAttrCert(int index) const {
  return index >= 0 && static_cast<size_t>(index) < m_attrCertAt.size()
             ? m_attrCertAt[static_cast<size_t>(index)]
             : nullptr;
}
CSignerHashAlgo* CPkcs7info::getDigestAlgo(int index) const {
  return elementAt<CSignerHashAlgo>(m_digestAlgos, index);
}
CCRL* CPkcs7info::getCRL() const { return nullptr; }
void CPkcs7info::addCRL() {}
int CPkcs7info::getError() const { return m_error; }

}  // namespace veskapi::core
