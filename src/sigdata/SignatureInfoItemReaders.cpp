// CSignatureInfoItem: the readers of TIFF signatures, De-Mail messages and detached or enveloping
// signature files.

#include <veskapi/core/SignatureInfoItem.h>

#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/Pkcs7data.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignerHashAlgo.h>

#include "foundation/Log.h"
#include "foundation/ReadFile.h"
#include "sigdata/DigestOids.h"

#include <vesk/tiff.h>

#include <wx/filename.h>

#include <memory>
#include <new>

namespace veskapi::core {

namespace {

// Detached documents from this length on are digested and verified from the file, never read.
constexpr uint64_t kLargeDocument = 104857600;

constexpr int kSignatureFileMissing = static_cast<int>(0x81000002);
constexpr int kDocumentMissing = static_cast<int>(0x84000000);

using TiffGetter = int (*)(const char*, int, unsigned char*, int*);

// Size query, then the bytes: they count only when both calls answer 0 with a length that is not
// 0 (and, the second time, what the first announced). NULL and 0 otherwise.
unsigned char* fetchTiffBytes(TiffGetter get, const char* path, int n, int* length) {
  *length = 0;
  int size = 0;
  if (get(path, n, nullptr, &size) != 0 || size <= 0) return nullptr;
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
  if (!bytes) return nullptr;
  int got = size;
  if (get(path, n, bytes.get(), &got) != 0 || got != size) return nullptr;
  *length = size;
  return bytes.release();
}

// The absolute path with "." and ".." resolved, for telling whether two names mean one file.
wxString normalised(const wxString& path) {
  wxFileName name(path);
  name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
  return name.GetFullPath();
}

}  // namespace

void CSignatureInfoItem::initializeTiffInfoItem(wxString doc, int signum, bool ssl, wxString caPath) {
  VLOG_INFO(m_logger, "entering CSignatureInfoItem::initializeTiffInfoItem");
  const wxScopedCharBuffer path = doc.utf8_str();
  unsigned char* signature = nullptr;
  int signatureSize = 0;
  unsigned char* data = nullptr;
  int dataSize = 0;
  const int count = getTiffSignatureCount(path.data());
  if (count >= 1 && signum >= 0 && signum < count) {
    signature = fetchTiffBytes(getTiffSignature, path.data(), signum, &signatureSize);
    data = fetchTiffBytes(getTiffSignedData, path.data(), signum, &dataSize);
  }
  error = 0;
  sigType = SIGKIND_TIFF;
  pkcs7info = new CPkcs7info(signature, static_cast<unsigned int>(signatureSize), ssl, caPath);
  delete[] signature;
  if (pkcs7info->getError() != 0) {
    error = pkcs7info->getError();
    delete pkcs7info;
    pkcs7info = nullptr;
  }
  pkcs1info = nullptr;
  docFilename = sigFilename = doc;
  signatureNum = 0;
  clearDictionaryTexts();
  embedded = false;
  sslActive = ssl;
  sslCaPath = caPath;
  delete[] signedHash;
  signedHash = data;
  signedHashSize = static_cast<uint64_t>(dataSize);
  takeSignerDigest();
  // The signed content is as large as the image, once per signature of the list: like a PDF's
  // byte ranges it is checked now and released, only its length stays.
  checkCms();
  releaseSignedBytes();
  retrieveFileInfo();
  VLOG_INFO(m_logger, "leaving CSignatureInfoItem::initializeTiffInfoItem");
}

void CSignatureInfoItem::initializeDeMailInfoItem(wxString doc, int, bool ssl, wxString caPath,
                                                  CMailBoxItem* mailBoxItem) {
  VLOG_INFO(m_logger, "entering CSignatureInfoItem::initializeDeMailInfoItem");
  error = 0;
  sigType = SIGKIND_DEMAIL;
  pkcs7info = nullptr;
  pkcs1info = new CPkcs1info(doc, 0, false, ssl, caPath, true, mailBoxItem);
  if (pkcs1info->getError() != 0) {
    error = pkcs1info->getError();
    delete pkcs1info;
    pkcs1info = nullptr;
  }
  docFilename = sigFilename = doc;
  signatureNum = 0;
  clearDictionaryTexts();
  signedHashStr.clear();
  embedded = false;
  sslActive = ssl;
  sslCaPath = caPath;
  retrieveFileInfo();
  VLOG_INFO(m_logger, "leaving CSignatureInfoItem::initializeDeMailInfoItem");
}

CSignatureInfoItem::CSignatureInfoItem(wxString doc, wxString sig, bool ssl, wxString caPath) {
  setDefaults(ssl, caPath);
  VLOG_INFO(m_logger, "entering CSignatureInfoItem ctor");
  sigType = SIGKIND_DETACHED;
  error = 0;
  coversDoc = true;
  pkcs7info = new CPkcs7info(sig, 0, true, ssl, caPath);
  const int recordError = pkcs7info->getError();
  if (recordError != 0) {
    delete pkcs7info;
    pkcs7info = nullptr;
  }
  pkcs1info = nullptr;
  docFilename = doc;
  sigFilename = sig;
  signatureNum = 0;
  clearDictionaryTexts();
  embedded = false;

  // A signature file that is not there is a failure of the item, not a signature without record:
  // the list then reports it instead of an item that no check can pass.
  if (recordError == kSignatureFileMissing) {
    error = kSignatureFileMissing;
    return;
  }

  // One file holding signature and document: only when both names mean the same file. Names
  // that differ only in letter case are different files here.
  if (normalised(sig) == normalised(doc)) {
    CPkcs7data enveloped(sig);
    if (enveloped.isEnveloped()) {
      sigType = SIGKIND_ENVELOPING;
      unsigned long size = 0;
      signedHash = enveloped.getData(size);
      signedHashSize = signedHash ? size : 0;
    }
  }
  if (sigType == SIGKIND_DETACHED && !readDetachedDocument()) {
    error = kDocumentMissing;
    return;
  }
  takeSignerDigest();
  retrieveFileInfo();
  VLOG_INFO(m_logger, "leaving CSignatureInfoItem ctor");
}

// The detached document: its length, and its bytes when it is below kLargeDocument (a larger
// one is digested and verified from the file). False when it cannot be opened for reading.
// Read with the library's own reader: wx's would report a failure through wx's log.
bool CSignatureInfoItem::readDetachedDocument() {
  const detail::RegularFile file(docFilename);
  if (!file.ok()) return false;
  signedHashSize = file.size();
  if (signedHashSize >= kLargeDocument || signedHashSize == 0) return true;
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[signedHashSize]);
  if (!detail::readFully(file.fd(), bytes.get(), signedHashSize)) return false;
  signedHash = bytes.release();
  return true;
}

// The digest the signature vouches for, and the one computed here over the signed bytes: with the
// signer's algorithm, or for a timestamp token with the algorithm its imprint names, which need
// not be the one the authority signed with.
void CSignatureInfoItem::takeSignerDigest() {
  if (!pkcs7info) return;
  signedHashStr = hexText(pkcs7info->getHashValue(), pkcs7info->getHashSize());
  if (pkcs7info->isTimeStamp()) {
    CalculateHash(imprintDigestId(pkcs7info->getTimeStampHashValue(), pkcs7info->getTimeStampHashSize()));
  } else if (CSignerHashAlgo* algo = pkcs7info->getDigestAlgo(0)) {
    CalculateHash(algo->getHashAlgoID());
  }
}

void CSignatureInfoItem::clearDictionaryTexts() {
  reason.clear();
  location.clear();
  date.clear();
  signername.clear();
  subFilter.clear();
  signercontact.clear();
  signfieldname.clear();
  byteRange.clear();
  contents.clear();
  contentsPadding = 0;
}

}  // namespace veskapi::core
