// The provider's certificates: counting, listing and fetching those of the current key store (the
// key store, a card reader or a PKCS#12 file), and the terminal prompt for a PKCS#12 password.

#include <veskapi/core/SignatureProvider.h>

#include <veskapi/core/CertRaw.h>

#include "foundation/Log.h"
#include "foundation/PlatformText.h"
#include "provider/PlatformFailure.h"

#include <vesk/keystore.h>
#include <vesk/smartcard.h>
#include <vesk/softcert.h>
#include <vesk/x509handles.h>

#include <unistd.h>

#include <string.h>

#include <cstring>
#include <memory>

namespace veskapi::core {

namespace {

// A certificate of the SSL family from its handle: the bytes are copied and released, the handle
// is duplicated by the certificate and stays the caller's.
CCertRaw* certificateOfHandle(void* handle, int reader, int slot, const wxString& certId, bool ssl) {
  // The length is checked before the bytes are fetched, so a handle without DER yields null and
  // nothing needs releasing; the bytes are freed only after the certificate is built from them.
  const int length = GetCertX509RawLength(handle);
  if (length <= 0) return nullptr;
  unsigned char* bytes = GetCertX509Raw(handle);
  if (!bytes) return nullptr;
  CCertRaw* cert = new CCertRaw(bytes, length, CCertRaw::CERT, reader, slot, certId, ssl, -1, handle);
  FreeOpenSSL(bytes);
  return cert;
}

}  // namespace

// The count depends on the family: the key store's own count, a fixed 1 for a PKCS#12 file, or the
// count of the reader held in m_iSSLReaderID.
int CSignatureProvider::GetCertificateCount() {
  VLOG_INFO(m_logger, "entering CSignatureProvider::GetCertificateCount");
  int count = 0;
  switch (signFamily()) {
    case SignFamily::Plain:
      count = GetNumCert();
      break;
    case SignFamily::SslPkcs12:
      count = 1;  // the file holds the one signing certificate
      break;
    case SignFamily::SslCard:
      VLOG_DEBUG(m_logger, "m_bSSLActive: m_iSSLReaderID: " << m_iSSLReaderID);
      count = GetNumCertSSL(m_iSSLReaderID);
      detail::logFailureReason(m_logger, "certificates of the card", detail::FailedAt::Card, true);
      break;
  }
  VLOG_INFO(m_logger, "leaving CSignatureProvider::GetCertificateCount, result=" << count);
  return count;
}

// Gives null when the key store reports no length or no bytes; reader and slot are -1, the SSL
// flag is off, and providerId stays with the certificate.
CCertRaw* CSignatureProvider::GetCertificate(int providerId) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::GetCertificate(" << providerId << ")");
  const int length = GetCertRawLength(providerId);
  const unsigned char* bytes = GetCertRaw(providerId);
  CCertRaw* cert = nullptr;
  if (length > 0 && bytes) {
    // The key store's bytes stay the platform's; the certificate keeps a copy.
    cert = new CCertRaw(const_cast<unsigned char*>(bytes), length, CCertRaw::CERT, -1, -1, wxString(), false,
                        providerId);
    VLOG_INFO(m_logger, "keyusage= " << cert->getKeyUsage());
  }
  VLOG_INFO(m_logger, "leaving CSignatureProvider::GetCertificate");
  return cert;
}

// Scans the key store's entries from index 0 and fetches a match through GetCertificate(int), so a
// certificate found here is always one of the plain key store.
CCertRaw* CSignatureProvider::GetCertificate(const char* serial) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::GetCertificate(" << serial << ")");
  if (!serial) return nullptr;
  char buffer[VESK_KEYSTORE_FIELD_CAPACITY] = {};
  int length = 0;
  for (int index = 0;; ++index) {
    const int rc = GetCertField(index, "SERIALNUMBER", buffer, &length);
    // Compared also after the answer that ends the scan: the platform clears the buffer then.
    if (std::strncmp(buffer, serial, sizeof buffer) == 0 && std::strlen(serial) < sizeof buffer)
      return GetCertificate(index);
    // Only this code ends the scan; any other return code moves on to the next index.
    if (rc == VESK_KEYSTORE_NO_ENTRY) break;
  }
  VLOG_INFO(m_logger, "leaving CSignatureProvider::GetCertificate");
  return nullptr;
}

// The card's id is read as ISO-8859-1 within its capacity; the certificate keeps the reader, takes
// index as its slot and has the SSL flag set.
CCertRaw* CSignatureProvider::GetCertificate(int reader, int index) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::GetCertificate(" << reader << ", " << index << ")");
  char id[VESK_SC_ID_CAPACITY] = {};
  void* handle = GetCertX509(reader, index, id);
  CCertRaw* cert = nullptr;
  if (handle) {
    const wxString certId = detail::textInCapacity(id, sizeof id, wxConvISO8859_1);
    cert = certificateOfHandle(handle, reader, index, certId, true);
    FreeCertX509(handle);
    if (cert) VLOG_INFO(m_logger, "keyusage= " << cert->getKeyUsage());
  }
  VLOG_INFO(m_logger, "leaving CSignatureProvider::GetCertificate");
  return cert;
}

// Gives null unless the SSL switch is on; reader and slot are -1 and the SSL flag is off.
CCertRaw* CSignatureProvider::GetSoftwareCertificate(wxString p12File, wxString password) {
  // The password never goes into the log.
  VLOG_INFO(m_logger, "entering CSignatureProvider::GetSoftwareCertificate(" << p12File << ", ***)");
  if (!m_bSSLActive) return nullptr;
  const detail::Utf8Arg file(p12File, detail::Utf8Arg::EmptyAsText);
  void* handle = nullptr;
  {
    const detail::SecretUtf8Arg secret(password, detail::Utf8Arg::EmptyAsText);
    handle = GetCertX509_P12(file.get(), secret.get());
  }
  CCertRaw* cert = nullptr;
  if (handle) {
    cert = certificateOfHandle(handle, -1, -1, wxString(), false);
    FreeCertX509(handle);
    if (cert) VLOG_INFO(m_logger, "keyusage= " << cert->getKeyUsage());
  }
  VLOG_INFO(m_logger, "leaving CSignatureProvider::GetSoftwareCertificate");
  return cert;
}

CCertRaw* CSignatureProvider::GetCertificate(wxString p12File) {
  // The terminal prompt runs only while no password is held, and its answer is kept; if the answer
  // is empty, the next call prompts again.
  if (m_strSoftcertPassword.IsEmpty()) setSoftcertPassword(GetPassword());
  return GetSoftwareCertificate(p12File, m_strSoftcertPassword);
}

// A PKCS#12 file ignores index and gives its one certificate, which matches the count of 1; a card
// reads from m_iSSLReaderID; the plain key store uses index directly.
CCertRaw* CSignatureProvider::certificateAt(int index) {
  switch (signFamily()) {
    case SignFamily::SslPkcs12:
      return GetSoftwareCertificate(m_strSoftcertP12File, m_strSoftcertPassword);
    case SignFamily::SslCard:
      return GetCertificate(m_iSSLReaderID, index);
    case SignFamily::Plain:
      break;
  }
  return GetCertificate(index);
}

// Each call builds new certificates; an index that yields null is skipped, and a CA certificate is
// deleted when excluded, so the list may hold fewer than the count.
wxList* CSignatureProvider::GetCertificates(bool excludeCA) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::GetCertificates(" << excludeCA << ")");
  auto* list = new wxList();  // does not own its elements: they are the caller's
  const int count = GetCertificateCount();
  VLOG_DEBUG(m_logger, "cert count: " << count);
  for (int index = 0; index < count; ++index) {
    VLOG_INFO(m_logger, "reading cert " << index);
    CCertRaw* cert = certificateAt(index);
    if (!cert) continue;
    if (excludeCA && cert->isCaCert()) {
      delete cert;
      continue;
    }
    VLOG_DEBUG(m_logger, "CSignatureProvider::GetCertificates.Append: " << cert->getSerialNum());
    list->Append(cert);
  }
  VLOG_INFO(m_logger, "leaving CSignatureProvider::GetCertificates");
  return list;
}

// The caller owns the vector and its certificates; the list is deleted when this returns, after
// Clear has detached them.
std::vector<CCertRaw*>* CSignatureProvider::GetCertificatesVector() {
  VLOG_DEBUG(m_logger, "entering CSignatureProvider::GetCertificatesVector");
  auto* result = new std::vector<CCertRaw*>();
  std::unique_ptr<wxList> list(GetCertificates(false));
  for (wxList::compatibility_iterator node = list->GetFirst(); node; node = node->GetNext())
    result->push_back(static_cast<CCertRaw*>(node->GetData()));
  list->Clear();  // the elements now belong to the vector
  return result;
}

// The count is asked of the platform on each call, so the bound reflects the current store; an
// index out of range gives null without a platform read.
CCertRaw* CSignatureProvider::GetCertificateAtIndex(int index) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::GetCertificateAtIndex(" << index << ")");
  CCertRaw* cert = nullptr;
  if (index >= 0 && index < GetCertificateCount()) {
    VLOG_INFO(m_logger, "reading cert " << index);
    cert = certificateAt(index);
  }
  VLOG_INFO(m_logger, "leaving CSignatureProvider::GetCertificateAtIndex");
  return cert;
}

wxString CSignatureProvider::GetPassword() const {
  // getpass hands back its own buffer, so it is wiped once the text has been converted.
  char* typed = ::getpass("Please enter P12 Password : ");
  if (!typed) return wxString();
  const size_t length = std::strlen(typed);
  // A UTF-8 terminal sends UTF-8; older ones send ISO-8859-1, which is seldom valid UTF-8.
  wxString password = wxString::FromUTF8(typed, length);
  // FromUTF8 gives an empty string for invalid input, so non-empty typed bytes that decode to
  // nothing are read as ISO-8859-1 instead: a lone 0xE9 byte becomes "é".
  if (password.IsEmpty() && length > 0) password = wxString(typed, wxConvISO8859_1, length);
  ::explicit_bzero(typed, length);
  return password;
}

}  // namespace veskapi::core
