// CSignatureInfoItem: construction, the PDF reader, copies and accessors.

#include <veskapi/core/SignatureInfoItem.h>

#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignerHashAlgo.h>

#include "foundation/AsciiCase.h"
#include "foundation/Log.h"
#include "sigdata/ByteRanges.h"
#include "sigdata/RecordUtil.h"

#include <vesk/pdf.h>

#include <wx/filename.h>

#include <climits>
#include <cstring>
#include <new>
#include <utility>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CSignatureInfoItem::m_logger, "CSignatureInfoItem");

namespace {

const wxDateTime kNotSet;  // the invalid date

// Each byte becomes one character, so no byte sequence fails to convert, and the explicit length
// keeps any NUL bytes.
wxString latin1Text(const std::string& bytes) {
  return wxString(bytes.data(), wxConvISO8859_1, bytes.size());
}

}  // namespace

// Runs before any reader, so the four dates stay invalid wherever the chosen reader sets none.
void CSignatureInfoItem::setDefaults(bool ssl, const wxString& caPath) {
  dtSigCreated = dtSigLastChanged = dtCreated = dtLastChanged = kNotSet;
  sslActive = ssl;
  sslCaPath = caPath;
}

CSignatureInfoItem::CSignatureInfoItem(wxString doc, int signum, bool ssl, wxString caPath, bool tiff,
                                       bool demail, CMailBoxItem* mailBoxItem) {
  VLOG_INFO(m_logger, "entering CSignatureInfoItem ctor");
  setDefaults(ssl, caPath);
  if (tiff) {
    initializeTiffInfoItem(doc, signum, ssl, caPath);
  } else if (demail) {
    initializeDeMailInfoItem(doc, signum, ssl, caPath, mailBoxItem);
  } else {
    Init(doc, signum);
  }
  VLOG_INFO(m_logger, "leaving CSignatureInfoItem ctor");
}

// An entry in the platform's ISO-8859-1 form, up to the first NUL: the names and the hex text,
// which are ASCII.
std::string CSignatureInfoItem::readFieldBytes(const wxScopedCharBuffer& path, const char* key) {
  int len = 0;
  // First call, with no buffer, asks only for the length. A failure or a length of zero or less
  // gives an empty string without a second call.
  if (GetSignatureField(path.data(), signatureNum, key, nullptr, &len) != 0 || len <= 0) return std::string();
  std::string buffer(static_cast<size_t>(len), '\0');
  if (GetSignatureField(path.data(), signatureNum, key, reinterpret_cast<unsigned char*>(&buffer[0]), &len) !=
      0)
    return std::string();
  // Cuts at the first NUL. For example, len 10 holding "abc" and then NULs gives "abc".
  buffer.resize(strnlen(buffer.data(), buffer.size()));
  return buffer;
}

wxString CSignatureInfoItem::readField(const wxScopedCharBuffer& path, const char* key) {
  return latin1Text(readFieldBytes(path, key));
}

// A text string of the dictionary whole: every character its signer wrote, in any script, and
// what follows a NUL character too (the report's text form ends such a text at the NUL, its writer
// form shows it).
wxString CSignatureInfoItem::readText(const wxScopedCharBuffer& path, const char* key) {
  int len = 0;
  // The reported length counts one byte past the text, so a length of 1 or less means no text at
  // all.
  if (GetSignatureFieldUTF8(path.data(), signatureNum, key, nullptr, &len) != 0 || len <= 1)
    return wxString();
  std::string buffer(static_cast<size_t>(len), '\0');
  if (GetSignatureFieldUTF8(path.data(), signatureNum, key, reinterpret_cast<unsigned char*>(&buffer[0]),
                            &len) != 0 ||
      len <= 1)
    return wxString();
  // Drops that extra byte. For example, len 6 gives five characters.
  return wxString::FromUTF8(buffer.data(), static_cast<size_t>(len) - 1);
}

// The length of the bytes that the byte range names, through the platform, which checks the
// ranges against the file. When the range text reads as the same ranges, the bytes stay in the
// file: the digest and the CMS check read them block by block, so the memory needed does not grow
// with the document. Otherwise they are read whole through the platform. Any failure code, or a
// length that is zero or larger than the document, leaves no bytes.
bool CSignatureInfoItem::fetchSignedBytes(const wxScopedCharBuffer& path) {
  int64_t size = 0;
  if (GetSignatureBlob(path.data(), signatureNum, nullptr, &size) != 0 || size <= 0) return false;
  const wxULongLong fileSize = wxFileName::GetSize(docFilename);
  // A size larger than the document is refused before any allocation.
  if (fileSize == wxInvalidSize || static_cast<uint64_t>(size) > fileSize.GetValue()) return false;
  int64_t r[4];
  // Checks for overflow before adding. If parseByteRange fills r with 0, 1000, 3000, 500, the
  // lengths 1000 and 500 sum to 1500. When size is also 1500, only signedHashSize is set and
  // signedHash stays NULL.
  if (parseByteRange(byteRange, r) && r[1] <= INT64_MAX - r[3] && r[1] + r[3] == size) {
    signedHashSize = static_cast<uint64_t>(size);
    return true;
  }
  // With nothrow, an allocation too large to satisfy returns false instead of throwing.
  auto* bytes = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
  if (!bytes) return false;
  int64_t got = size;
  // A second call that delivers a different length than the first one counted is also a failure.
  if (GetSignatureBlob(path.data(), signatureNum, bytes, &got) != 0 || got != size) {
    delete[] bytes;
    return false;
  }
  signedHash = bytes;
  signedHashSize = static_cast<uint64_t>(size);
  return true;
}

void CSignatureInfoItem::Init(wxString doc, int signum) {
  VLOG_INFO(m_logger, "entering CSignatureInfoItem::Init( wxString docFilename, int signum )");
  docFilename = doc;
  signatureNum = signum;
  sigType = SIGKIND_PDF_PKCS7;
  // Every early return leaves embedded false. It is only set true once the hash and CMS steps have
  // run.
  embedded = false;  // until the signed bytes are digested and checked
  const wxScopedCharBuffer path = doc.utf8_str();
  reason = ConvertToISO(readText(path, "REASON"));
  location = ConvertToISO(readText(path, "LOCATION"));
  signername = ConvertToISO(readText(path, "NAME"));
  date = ConvertToISO(readText(path, "DATE"));
  subFilter = readField(path, "SUBFILTER");
  byteRange = readField(path, "BYTERANGE");
  setContents(readFieldBytes(path, "CONTENTS"));
  signercontact.clear();
  signfieldname.clear();

  // Matching is by case-insensitive substring, tested in this order. A subfilter matching none
  // keeps the PKCS7 kind set above.
  const wxString lower = veskapi::detail::asciiLowerCase(subFilter);
  if (lower.Contains(wxS("adbe.x509.rsa_sha1"))) {
    sigType = SIGKIND_PDF_PKCS1;
    pkcs1info = new CPkcs1info(doc, signum, false, sslActive, sslCaPath, false, nullptr);
  } else if (lower.Contains(wxS("etsi.cades.detached"))) {
    sigType = SIGKIND_PDF_CADES;
  } else if (lower.Contains(wxS("adbe.pkcs7.detached"))) {
    sigType = SIGKIND_PDF_PKCS7;
  } else if (lower.Contains(wxS("adbe.pkcs7.sha1"))) {
    sigType = SIGKIND_PDF_PKCS7_SHA1;
  }
  // Every kind except PKCS1 gets a PKCS7 reader. One that reports an error is dropped, so later
  // steps see NULL and skip it.
  if (sigType != SIGKIND_PDF_PKCS1) {
    pkcs7info = new CPkcs7info(doc, signum, false, sslActive, sslCaPath);
    if (pkcs7info->getError() != 0) {
      delete pkcs7info;
      pkcs7info = nullptr;
    }
  }

  // A failure sets error and returns before the hash and CMS steps. Any pkcs7info or pkcs1info
  // already made stays on the record.
  if (!fetchSignedBytes(path)) {
    signedHashStr.clear();
    error = VESK_PDF_E_SIGNED_BYTES;
    return;
  }
  rangeFrame = CheckSignatureByteRange(path.data(), signatureNum);
  // A non-zero range finding is only logged; the record is still built and checked.
  if (rangeFrame != 0)
    VLOG_WARN(m_logger,
              "signature " << signatureNum << " of " << docFilename << ": " << getByteRangeFinding());

  signedHashStr.clear();
  if (pkcs7info) {
    const bool sha1Filter = veskapi::detail::asciiUpperCase(subFilter).Contains(wxS("PKCS7.SHA1"));
    // adbe.pkcs7.sha1 signs the SHA-1 of the signed bytes, whatever digest the signer used over
    // that content: only SHA-1 compares with the carried value.
    if (sha1Filter) {
      signedHashStr = hexText(pkcs7info->getDataValue(), pkcs7info->getDataSize());
      CalculateHash(1);
    } else {
      takeSignerDigest();
    }
  }
  if (pkcs1info) {
    signedHashStr += hexText(pkcs1info->getDataValue(), pkcs1info->getDataSize());
    CalculateHash(pkcs1info->getDigestAlgo());
  }
  // checkCms must run while the signed bytes are still held. Releasing them afterwards leaves
  // signedHash NULL, which is what the copy constructor tests for.
  checkCms();
  releaseSignedBytes();

  embedded = true;
  retrieveFileInfo();
  computeCoversDoc();
  VLOG_INFO(m_logger, "leaving CSignatureInfoItem::Init( wxString docFilename, int signum )");
}

void CSignatureInfoItem::setContents(std::string text) {
  // find_last_not_of gives npos for a text of zeros only or an empty text, and npos + 1 wraps to
  // 0. For example, "3082AB000" keeps "3082AB" with a padding of 3.
  const size_t kept = text.find_last_not_of('0') + 1;  // 0 for a text of "0" only
  contentsPadding = text.length() - kept;
  text.resize(kept);
  text.shrink_to_fit();
  contents = std::move(text);
}

void CSignatureInfoItem::releaseSignedBytes() {
  delete[] signedHash;
  signedHash = nullptr;
}

CSignatureInfoItem::CSignatureInfoItem(CSignatureInfoItem* source) {
  VLOG_INFO(m_logger, "entering CSignatureInfoItem ctor");
  // The copy carries no signed bytes; their check must be settled before it is taken.
  if (source->signedHash && !source->cmsChecked) source->checkCms();
  error = source->getError();
  // The reader objects and the calculated hash are deep-copied, so each record deletes only its
  // own in the destructor.
  pkcs7info = source->getPkcs7Info() ? new CPkcs7info(source->getPkcs7Info()) : nullptr;
  pkcs1info = source->getPkcs1Info() ? new CPkcs1info(source->getPkcs1Info()) : nullptr;
  sigType = source->getSigType();
  docFilename = source->getDocFilename();
  sigFilename = source->getSigFilename();
  reason = source->getReason();
  location = source->getLocation();
  date = source->getDateString();
  signername = source->getSignername();
  subFilter = source->getSubFilter();
  signercontact = source->getSignercontact();
  signfieldname = source->getSignfieldname();
  signedHashStr = source->getSignedHashStr();
  calculatedHashStr = source->getCalculatedHashStr();
  calculatedHash = copyBytes(source->getCalculatedHash(), source->getCalculatedHashSize());
  calculatedHashSize = calculatedHash ? source->getCalculatedHashSize() : 0;
  // Only the size of the signed bytes is copied; the copy's own bytes are never read from the
  // source.
  signedHashSize = source->getSignedHashSize();
  signatureNum = source->getSignaturenNum();
  embedded = source->isEmbedded();
  dtSigCreated = source->getDtSigCreated();
  dtSigLastChanged = source->getDtSigLastChanged();
  dtCreated = source->getDtCreated();
  dtLastChanged = source->getDtLastChanged();
  filesize = source->getFilesize();
  sigFilesize = source->getSigFilesize();
  sslActive = source->isSslActive();
  sslCaPath = source->getSslCaPath();
  byteRange = source->getByteRange();
  contents = source->contents;
  contentsPadding = source->contentsPadding;
  coversDoc = source->sigCoversDoc();
  rangeFrame = source->rangeFrame;
  cmsChecked = source->cmsChecked;
  cmsResult = source->cmsResult;
  VLOG_INFO(m_logger, "leaving CSignatureInfoItem ctor");
}

CSignatureInfoItem::~CSignatureInfoItem() {
  VLOG_INFO(m_logger, "entering CSignatureInfoItem dtor");
  delete pkcs7info;
  delete pkcs1info;
  delete[] signedHash;
  delete[] calculatedHash;
  VLOG_INFO(m_logger, "leaving CSignatureInfoItem dtor");
}

wxString CSignatureInfoItem::hexText(const unsigned char* bytes, uint64_t size) {
  // Writes two upper-case hex digits per byte, separated by single spaces. For example, bytes 0A
  // FF give "0A FF"; size * 3 reserves room for the digits and spaces.
  static const char digits[] = "0123456789ABCDEF";
  if (!bytes || size == 0) return wxString();
  std::string text;
  text.reserve(size * 3);
  for (uint64_t i = 0; i < size; ++i) {
    if (i) text.push_back(' ');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return wxString::FromAscii(text.c_str());
}

// Returns the text unchanged, so fields read by readText keep every character.
wxString CSignatureInfoItem::ConvertToISO(wxString text) const { return text; }

int CSignatureInfoItem::getSigType() const { return sigType; }
CPkcs7info* CSignatureInfoItem::getPkcs7Info() const { return pkcs7info; }
CPkcs1info* CSignatureInfoItem::getPkcs1Info() const { return pkcs1info; }
wxString CSignatureInfoItem::getDocFilename() const { return docFilename; }
wxString CSignatureInfoItem::getSigFilename() const { return sigFilename; }
wxString CSignatureInfoItem::getByteRange() const { return byteRange; }
wxString CSignatureInfoItem::getContents() const {
  // Restores the zeros that setContents removed. For example, "3082AB" with a padding of 3 reads
  // back as "3082AB000".
  wxString text = latin1Text(contents);
  text.append(contentsPadding, wxUniChar('0'));
  return text;
}
wxString CSignatureInfoItem::getReason() const { return reason; }
wxString CSignatureInfoItem::getLocation() const { return location; }
wxString CSignatureInfoItem::getSignername() const { return signername; }
wxString CSignatureInfoItem::getSubFilter() const { return subFilter; }
wxString CSignatureInfoItem::getSignercontact() const { return signercontact; }
wxString CSignatureInfoItem::getSignfieldname() const { return signfieldname; }
wxString CSignatureInfoItem::getSignedHashStr() const { return signedHashStr; }
wxString CSignatureInfoItem::getCalculatedHashStr() const { return calculatedHashStr; }
unsigned char* CSignatureInfoItem::getCalculatedHash() const { return calculatedHash; }
uint64_t CSignatureInfoItem::getCalculatedHashSize() const { return calculatedHashSize; }
unsigned char* CSignatureInfoItem::getSignedHash() const { return signedHash; }
uint64_t CSignatureInfoItem::getSignedHashSize() const { return signedHashSize; }
int CSignatureInfoItem::getSignaturenNum() const { return signatureNum; }
bool CSignatureInfoItem::isEmbedded() const { return embedded; }
bool CSignatureInfoItem::isSslActive() const { return sslActive; }
wxString CSignatureInfoItem::getSslCaPath() const { return sslCaPath; }
wxDateTime CSignatureInfoItem::getDtSigCreated() const { return dtSigCreated; }
wxDateTime CSignatureInfoItem::getDtSigLastChanged() const { return dtSigLastChanged; }
wxDateTime CSignatureInfoItem::getDtCreated() const { return dtCreated; }
wxDateTime CSignatureInfoItem::getDtLastChanged() const { return dtLastChanged; }
int64_t CSignatureInfoItem::getFilesize() const { return filesize; }
int64_t CSignatureInfoItem::getSigFilesize() const { return sigFilesize; }
int CSignatureInfoItem::getError() const { return error; }

}  // namespace veskapi::core
