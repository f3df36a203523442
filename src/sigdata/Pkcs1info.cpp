/*
 * Builds the signer record of a PKCS#1 signature and holds owned copies of its signature value,
 * its recovered digest and its signer certificate. The constructor takes one of two paths. One
 * reads a PDF signature through the platform's GetSignaturePKCS1 functions. The other, with deMail
 * set, reads only the signer certificate and digest id of a deMail message or of one mailbox part.
 * Both paths first release any earlier state, and release is also what the destructor runs.
 */
#include <veskapi/core/Pkcs1info.h>

#include <vesk/demail.h>
#include <vesk/pdf.h>
#include <vesk/pkcs7.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/MailBoxItem.h>

#include "foundation/Log.h"
#include "sigdata/RecordUtil.h"

#include <climits>
#include <cstring>
#include <memory>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CPkcs1info::m_logger, "CPkcs1info");

namespace {

constexpr int kNotObtainable = -34;

// One item of the PDF signature reader, in its two calls: the length, then the bytes.
template <typename Read>
std::unique_ptr<unsigned char[]> readItem(Read read, int64_t* length) {
  *length = 0;
  // The first call, with no buffer, asks for the length; a length beyond INT_MAX is refused, since
  // the bytes are later passed on with int and unsigned int lengths.
  if (read(nullptr, length) != 0 || *length <= 0 || *length > INT_MAX) return nullptr;
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(*length)]);
  int64_t filled = *length;
  // The second call may write less than asked but never more; length then holds the bytes actually
  // written.
  if (read(bytes.get(), &filled) != 0 || filled <= 0 || filled > *length) return nullptr;
  *length = filled;
  return bytes;
}

}  // namespace

CPkcs1info::CPkcs1info(wxString path, int sigNumber, bool unused, bool sslActive, wxString caPath,
                       bool deMail, CMailBoxItem* mailBoxItem)
    : m_signingTime(wxDefaultDateTime) {
  if (deMail) {
    initDeMailSigner(path, sslActive, caPath, mailBoxItem);
  } else {
    initPkcs1(path, sigNumber, unused, sslActive, caPath);
  }
  Init();
}

CPkcs1info::CPkcs1info(CPkcs1info* other) : m_signingTime(wxDefaultDateTime) {
  if (!other) return;
  m_sig = copyBytes(other->getPkcs1blob(), other->getPkcs1size());
  // Each size follows its copy, so a failed copy leaves pointer and size both empty.
  m_sigSize = m_sig ? other->getPkcs1size() : 0;
  m_data = copyBytes(other->getDataValue(), other->getDataSize());
  m_dataSize = m_data ? other->getDataSize() : 0;
  m_sslActive = other->getSSLactive();
  m_caPath = other->getSSLCApath();
  m_signingTime = other->getSigningTime();
  m_digestAlgo = other->getDigestAlgo();
  m_signerCert = new CCertRaw(other->getSignerCert());
  // A copy of a record that could not be read says so as well.
  m_error = other->getError();
}

CPkcs1info::~CPkcs1info() { release(); }

void CPkcs1info::release() {
  delete[] m_sig;
  delete[] m_data;
  delete m_signerCert;
  // The pointers are reset so that a later init or the destructor does not free them a second
  // time.
  m_sig = m_data = nullptr;
  m_sigSize = m_dataSize = 0;
  m_signerCert = nullptr;
}

void CPkcs1info::initPkcs1(wxString path, int sigNumber, bool, bool sslActive, wxString caPath) {
  release();
  m_sslActive = sslActive;
  m_caPath = caPath;
  // No signing time is read on this path, so the record shows the epoch instead of the invalid
  // date set by the constructor.
  m_signingTime = wxDateTime(wxLongLong(0));
  m_digestAlgo = 0;
  m_error = 0;

  // The UTF-8 buffer must outlive both reader lambdas, which capture its data.
  const wxScopedCharBuffer utf8 = path.utf8_str();
  int64_t length = 0;
  std::unique_ptr<unsigned char[]> contents =
      readItem([&](unsigned char* buffer,
                   int64_t* len) { return GetSignaturePKCS1(utf8.data(), sigNumber, buffer, len); },
               &length);
  if (!contents) {
    m_error = kNotObtainable;
    return;
  }
  setPkcs1blob(contents.get(), static_cast<unsigned int>(length));

  std::unique_ptr<unsigned char[]> cert =
      readItem([&](unsigned char* buffer,
                   int64_t* len) { return GetSignaturePKCS1Cert(utf8.data(), sigNumber, 0, buffer, len); },
               &length);
  if (!cert) {
    m_error = kNotObtainable;
    return;
  }
  m_signerCert = new CCertRaw(cert.get(), static_cast<long>(length), CCertRaw::CERT, -1, -1, wxEmptyString,
                              false, -1, NULL);
  m_signerCert->setSSLActive(m_sslActive);
  m_signerCert->setSSLCaPath(m_caPath);

  int digestLength = 0;
  const unsigned char* digest =
      GetHashFromPKCS1Signature(m_sig, static_cast<int>(m_sigSize), m_signerCert->getCertblob(),
                                m_signerCert->getCertsize(), &digestLength, &m_digestAlgo);
  if (digest && digestLength > 0)
    setDatablob(const_cast<unsigned char*>(digest), static_cast<unsigned int>(digestLength));
}

void CPkcs1info::initDeMailSigner(wxString path, bool sslActive, wxString caPath, const CMailBoxItem* part) {
  release();
  m_sslActive = sslActive;
  m_caPath = caPath;
  m_digestAlgo = 0;
  m_error = 0;
  const wxScopedCharBuffer utf8 = path.utf8_str();
  // A part counts only when begin is at least 0 and lies before end. A mailbox item whose range
  // could not be read holds -1 and -1, so 120:480 reads that part while -1:-1 falls back to the
  // whole file.
  const bool inBox = part && part->getPartBegin() >= 0 && part->getPartBegin() < part->getPartEnd();
  const auto read = [&](unsigned char* buffer, int* length, int* digest) {
    return inBox ? getDeMailInBoxSignerCert(utf8.data(), part->getPartBegin(), part->getPartEnd(), buffer,
                                            length, digest)
                 : getDeMailSignerCert(utf8.data(), buffer, length, digest);
  };
  int length = 0;
  // Same two-call length protocol as readItem, with int lengths and no digest requested on the
  // first call.
  if (read(nullptr, &length, nullptr) != 0 || length <= 0) return;
  std::unique_ptr<unsigned char[]> cert(new unsigned char[static_cast<size_t>(length)]);
  int filled = length;
  int digest = 0;
  if (read(cert.get(), &filled, &digest) != 0 || filled <= 0 || filled > length) return;
  m_signerCert = new CCertRaw(cert.get(), static_cast<long>(filled), CCertRaw::CERT, -1, -1, wxEmptyString,
                              false, -1, NULL);
  m_signerCert->setSSLActive(m_sslActive);
  m_signerCert->setSSLCaPath(m_caPath);
  m_digestAlgo = digest;
}

void CPkcs1info::Init() {}

void CPkcs1info::setPkcs1blob(unsigned char* der, unsigned int size) {
  delete[] m_sig;
  m_sig = nullptr;
  m_sigSize = 0;
  // /Contents is zero-padded in the document: only the OCTET STRING's own length counts, never the
  // bytes that follow it.
  if (!der || size < 2 || der[0] != 0x04) return;
  size_t header = 2;
  uint64_t length = der[1];
  if (der[1] & 0x80) {
    const unsigned octets = der[1] & 0x7F;
    // Long form: 04 82 01 00 gives two length octets, a length of 256 and a header of 4; more than
    // four octets, or octets past the buffer, leave no signature.
    if (octets == 0 || octets > 4 || size < 2 + octets) return;
    length = 0;
    for (unsigned i = 0; i < octets; ++i) length = (length << 8) | der[2 + i];
    header += octets;
  }
  const uint64_t available = size - header;
  // A declared length beyond the buffer keeps only the bytes that are present.
  const size_t kept = static_cast<size_t>(length < available ? length : available);
  m_sig = copyBytes(der + header, kept);
  m_sigSize = m_sig ? static_cast<unsigned int>(kept) : 0;
}

void CPkcs1info::setDatablob(unsigned char* data, unsigned int size) {
  // Copying before freeing lets data point into the current m_data.
  unsigned char* copy = copyBytes(data, size);
  delete[] m_data;
  m_data = copy;
  m_dataSize = copy ? size : 0;
}

unsigned char* CPkcs1info::getPkcs1blob() const { return m_sig; }
unsigned int CPkcs1info::getPkcs1size() const { return m_sigSize; }
unsigned char* CPkcs1info::getDataValue() const { return m_data; }
unsigned int CPkcs1info::getDataSize() const { return m_dataSize; }
CCertRaw* CPkcs1info::getSignerCert() const { return m_signerCert; }
int CPkcs1info::getDigestAlgo() const { return m_digestAlgo; }
wxDateTime CPkcs1info::getSigningTime() const { return m_signingTime; }
bool CPkcs1info::getSSLactive() const { return m_sslActive; }
wxString CPkcs1info::getSSLCApath() const { return m_caPath; }
int CPkcs1info::getError() const { return m_error; }
// A PKCS#1 record is never a timestamp and has no hash or version of its own, so these return
// false, null or 0.
bool CPkcs1info::isTimeStamp() const { return false; }
unsigned char* CPkcs1info::getHashValue() const { return nullptr; }
unsigned char* CPkcs1info::getTimeStampHashValue() const { return nullptr; }
unsigned int CPkcs1info::getHashSize() const { return 0; }
unsigned int CPkcs1info::getTimeStampHashSize() const { return 0; }
int CPkcs1info::getVersion() const { return 0; }

}  // namespace veskapi::core
