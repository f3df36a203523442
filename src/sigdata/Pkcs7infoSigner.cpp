// CPkcs7info: the signer's certificate, the signature algorithm, certificate files, and copies.

#include <veskapi/core/Pkcs7info.h>

#include <vesk/pkcs7.h>
#include <veskapi/core/CRL.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/SignerHashAlgo.h>

#include "foundation/ReplaceFile.h"
#include "sigdata/RecordUtil.h"

#include <climits>
#include <cstring>

namespace veskapi::core {

namespace {

// Copies of the first `count` elements of `from` (an empty certificate for each place beyond its
// end), as copies of getCert(i) for i below `count` would be.
template <typename Append>
void copyCerts(const std::vector<CCertRaw*>& from, int count, Append append) {
  for (int i = 0; i < count; ++i)
    append(new CCertRaw(static_cast<size_t>(i) < from.size() ? from[static_cast<size_t>(i)] : nullptr));
}

}  // namespace

CCertRaw* CPkcs7info::getSignerCert(int index) const {
  // Every element of the signer list is an object, so a place in range is a signer (and the
  // list is not walked to find out).
  if (index < 0 || static_cast<size_t>(index) >= m_signers.GetCount() || !m_blob || m_size == 0 ||
      m_size > INT_MAX)
    return nullptr;
  // The very certificate the platform's signature check verifies this signer with: a second
  // certificate of the set that only reads alike must not be the one judged and reported.
  int certIndex = -1;
  if (static_cast<size_t>(index) < m_signerCertIndexes.size()) {
    certIndex = m_signerCertIndexes[static_cast<size_t>(index)];
  } else {
    PKCS7_GetSignerCertIndex(m_blob, static_cast<int>(m_size), index, &certIndex);
  }
  return certIndex >= 0 ? getCert(certIndex) : nullptr;
}

wxString CPkcs7info::getSignAlgoOID() const {
  if (!m_blob || m_size == 0) return wxString();
  CAsn1_Pkcs7 parsed(m_blob, static_cast<int>(m_size));
  const CAsn1_Pkcs7_Sd* signedData = parsed.getSignedData();
  const CAsn1_Pkcs7_SignerInfo* info = signedData ? signedData->getSignerInfo(0) : nullptr;
  const CAsn1_AlgoIdent* algorithm = info ? info->getSignatureAlgorithm() : nullptr;
  return algorithm ? wxString::FromUTF8(algorithm->getAlgorithm()) : wxString();
}

int CPkcs7info::writeCert(const CCertRaw* cert, const wxString& path) const {
  if (!cert) return -1;
  // A file that cannot be made or filled is a failure the caller must hear of: the certificate it
  // asked to save is not there.
  const size_t size = cert->getCertsize() > 0 ? static_cast<size_t>(cert->getCertsize()) : 0;
  return detail::replaceFile(path, reinterpret_cast<const char*>(cert->getCertblob()), size,
                             detail::FileAccess::Shared)
             ? 0
             : -2;
}

int CPkcs7info::WriteSignerCert(int index, wxString path) const {
  return writeCert(getSignerCert(index), path);
}

int CPkcs7info::WriteAttrCert(int index, wxString path) const { return writeCert(getAttrCert(index), path); }

CPkcs7info::CPkcs7info(CPkcs7info* other) {
  if (!other) return;
  m_blob = copyBytes(other->getPkcs7blob(), other->getPkcs7size());
  m_size = m_blob ? other->getPkcs7size() : 0;
  m_version = other->getVersion();
  m_sslActive = other->getSSLactive();
  m_caPath = other->getSSLCApath();

  m_hashValue = copyBytes(other->getHashValue(), other->getHashSize());
  m_hashSize = m_hashValue ? other->getHashSize() : 0;
  m_timestamp = other->isTimeStamp();
  m_tsInfo = copyBytes(other->getTimeStampHashValue(), other->getTimeStampHashSize());
  m_tsInfoSize = m_tsInfo ? other->getTimeStampHashSize() : 0;
  m_data = copyBytes(other->getDataValue(), other->getDataSize());
  m_dataSize = m_data ? other->getDataSize() : 0;
  m_signingTime = other->getSigningTime();

  m_attrCertNum = other->getAttrCertNum();
  copyCerts(other->m_attrCertAt, m_attrCertNum, [this](CCertRaw* cert) { appendAttrCert(cert); });
  // Each signer is kept as a copy of its certificate (the empty certificate where it has none);
  // getSignerCert reads the choice from the copied blob, so the copy names the same certificates.
  m_signerNum = other->getSignerCertNum();
  m_signerCertIndexes = other->m_signerCertIndexes;
  for (int i = 0; i < m_signerNum; ++i) m_signers.Append(new CCertRaw(other->getSignerCert(i)));
  appendDigestAlgos();
  m_certNum = other->getCertNum();
  copyCerts(other->m_certAt, m_certNum, [this](CCertRaw* cert) { appendCert(cert); });
  m_crlNum = other->getCRLNum();
  for (wxList::compatibility_iterator node = other->m_crls.GetFirst(); node; node = node->GetNext()) {
    auto* crl = static_cast<CCRL*>(node->GetData());
    m_crls.Append(crl ? new CCRL(crl) : nullptr);
  }
  // A copy of a record that did not parse says so too: its lists are as incomplete as the
  // source's.
  m_error = other->getError();
}

}  // namespace veskapi::core
