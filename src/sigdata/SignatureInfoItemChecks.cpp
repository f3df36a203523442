// CSignatureInfoItem: the integrity, time and signer checks and the coverage of a PDF signature.

#include <veskapi/core/SignatureInfoItem.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignerHashAlgo.h>

#include <vesk/certfields.h>
#include <vesk/pdf.h>
#include <vesk/pkcs7.h>

#include "foundation/AsciiCase.h"
#include "foundation/Log.h"
#include "foundation/NoCase.h"
#include "sigdata/ByteRanges.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace veskapi::core {

namespace {

// The check with the digest already computed over the signed bytes (the algorithm is the one the
// digest was taken with: SHA-1 for adbe.pkcs7.sha1, else the first signer's), so that the bytes
// are not read and digested again. Nothing when that digest does not settle it.
std::optional<int> verdictOfDigest(const unsigned char* blob, unsigned int blobSize, int digestId,
                                   const unsigned char* digest, uint64_t digestSize) {
  if (!digest || digestSize == 0 || digestSize > static_cast<uint64_t>(INT_MAX) || digestId <= 0)
    return std::nullopt;
  const int code =
      sslCMS_VerifyDigest(blob, static_cast<int>(blobSize), digestId, digest, static_cast<int>(digestSize));
  if (code == 0 || code == VESK_PKCS7_E_SIGNATURE || code == VESK_PKCS7_E_UNSUPPORTED) return code;
  return std::nullopt;
}

// The algorithm the item's calculated digest was taken with (see CSignatureInfoItem::Init and
// takeSignerDigest).
int calculatedDigestId(const wxString& subFilter, const CPkcs7info& pkcs7info) {
  if (veskapi::detail::asciiUpperCase(subFilter).Contains(wxS("PKCS7.SHA1"))) return 1;
  const CSignerHashAlgo* algo = pkcs7info.getDigestAlgo(0);
  return algo ? algo->getHashAlgoID() : 0;
}

}  // namespace

void CSignatureInfoItem::computeCoversDoc() {
  int64_t r[4];
  coversDoc =
      rangeFrame == 0 && parseByteRange(byteRange, r) && r[3] <= INT64_MAX - r[2] && r[2] + r[3] == filesize;
}

wxString CSignatureInfoItem::getByteRangeFinding() const {
  const wxString ranges = wxS("the byte ranges ") + byteRange;
  switch (rangeFrame) {
    case 0:
      return wxString();
    case VESK_PDF_E_RANGE_START:
      return ranges + wxS(" do not begin at the file's first byte: bytes before them are not signed");
    case VESK_PDF_E_RANGE_VALUE:
      return ranges + wxS(" cannot frame the signature's /Contents, which is no hex string of its dictionary "
                          "as the file holds it");
    case VESK_PDF_E_RANGE_GAP:
      return wxS("the bytes between ") + ranges +
             wxS(" are not exactly the signature's /Contents: they leave out bytes that the signature does "
                 "not cover");
    case VESK_PDF_E_RANGE_DICTIONARY:
      return wxS("the signature dictionary reaches beyond the signed bytes of ") + ranges;
    default:
      return ranges + wxString::Format(wxS(" could not be judged (%d)"), rangeFrame);
  }
}

bool CSignatureInfoItem::sigCoversDoc() { return coversDoc; }

void CSignatureInfoItem::checkCms() {
  if (!pkcs7info) return;
  unsigned char* blob = pkcs7info->getPkcs7blob();
  const unsigned int blobSize = pkcs7info->getPkcs7size();
  if (!blob || blobSize == 0 || blobSize > INT_MAX) return;
  if (pkcs7info->isTimeStamp()) {
    unsigned char* info = pkcs7info->getTimeStampHashValue();
    const unsigned int infoSize = pkcs7info->getTimeStampHashSize();
    if (!info || infoSize == 0 || infoSize > INT_MAX) return;
    cmsResult = sslCMS_Verify(blob, static_cast<int>(blobSize), info, static_cast<int>(infoSize));
  } else if (const auto verdict = verdictOfDigest(blob, blobSize, calculatedDigestId(subFilter, *pkcs7info),
                                                  calculatedHash, calculatedHashSize)) {
    cmsResult = *verdict;
  } else if (signedHash && signedHashSize <= static_cast<uint64_t>(INT_MAX)) {
    cmsResult = sslCMS_Verify(blob, static_cast<int>(blobSize), signedHash, static_cast<int>(signedHashSize));
  } else if (signedHashSize > 0) {
    // Bytes left in their file (a PDF's byte ranges, a detached document too large to be held)
    // or too many for one call: the platform reads them from the file.
    int64_t r[4];
    const wxScopedCharBuffer path = docFilename.utf8_str();
    if (sigType == SIGKIND_DETACHED) {
      cmsResult = sslCMS_VerifyFile(blob, static_cast<int>(blobSize), path.data(), nullptr, 0);
    } else if (parseByteRange(byteRange, r)) {
      cmsResult = sslCMS_VerifyFile(blob, static_cast<int>(blobSize), path.data(), r, 2);
    } else {
      return;
    }
  } else {
    return;
  }
  cmsChecked = true;
}

bool CSignatureInfoItem::CheckIntegrity() {
  if (sigType == SIGKIND_DEMAIL) return true;
  if (rangeFrame != 0) return false;
  const bool textsEqual = veskapi::detail::sameIgnoringAsciiCase(signedHashStr, calculatedHashStr);
  if (sigType == SIGKIND_PDF_PKCS1) {
    // The carried digest is what the signer's key recovered from the signature value.
    return pkcs1info && !signedHashStr.empty() && textsEqual;
  }
  if (!pkcs7info) return false;
  // A detached document too large to be held is checked from its file.
  if (!cmsChecked && (signedHash || signedHashSize > 0)) checkCms();
  if (!cmsChecked || cmsResult != 0) return false;
  // A timestamp token vouches for the bytes only through its imprint.
  if (pkcs7info->isTimeStamp()) return !signedHashStr.empty() && textsEqual;
  // A digest outside the library's own (SHA-224, SHA-3, Ed448's SHAKE256) is compared with the
  // carried one by the CMS check alone, which computed it over the signed bytes.
  const bool ownDigest = calculatedDigestId(subFilter, *pkcs7info) > 0;
  if (!signedHashStr.empty() && ownDigest) return textsEqual;
  // Without a carried digest the CMS check itself ran over the signed bytes.
  return signedHashSize > 0;
}

bool CSignatureInfoItem::isAlgorithmUnsupported() const {
  // Ranges that do not frame the signature's value are a changed document whatever its algorithm.
  if (rangeFrame != 0 || !cmsChecked || cmsResult != VESK_PKCS7_E_UNSUPPORTED) return false;
  // A token's imprint ties it to the document whatever its signature: an imprint of other bytes
  // is a changed document, which a signature nobody can judge does not excuse.
  if (pkcs7info && pkcs7info->isTimeStamp())
    return !signedHashStr.empty() && veskapi::detail::sameIgnoringAsciiCase(signedHashStr, calculatedHashStr);
  return true;
}

bool CSignatureInfoItem::CheckTime(int, wxDateTime* at) {
  wxDateTime t = getDate();
  if (at && at->IsValid()) t = *at;
  CCertRaw* cert = nullptr;
  if (sigType == SIGKIND_PDF_PKCS1 || sigType == SIGKIND_DEMAIL) {
    if (pkcs1info) cert = pkcs1info->getSignerCert();
  } else if (pkcs7info) {
    cert = pkcs7info->getSignerCert(0);
  }
  if (!cert || !t.IsValid()) return false;
  const wxDateTime from = cert->getValidFrom();
  const wxDateTime to = cert->getValidTo();
  return from.IsValid() && to.IsValid() && from <= t && t <= to;
}

// The signer's name is compared with the name the certificate gives its holder: the value of the
// subject's first common name as it stands. The DN text that getSignerCN reads writes "=" and "\"
// escaped, and cannot tell a ", " inside the value from the start of the next attribute.
bool CSignatureInfoItem::CheckPerson() {
  wxString cn;
  if (pkcs7info) {
    CCertRaw* cert = pkcs7info->getSignerCert(0);
    if (!cert) return false;
    if (const char* value = CERT_getSubjectCN(cert->getCertblob(), cert->getCertsize()))
      cn = wxString::FromUTF8(value);
  }
  return detail::sameIgnoringCase(signername, cn);
}

}  // namespace veskapi::core
