#include <veskapi/core/CryptProvider.h>

#include <vesk/certstore.h>
#include <veskapi/core/CertRaw.h>

#include "foundation/AsciiCase.h"

#include <string.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace veskapi::core {

namespace {

// Certificates and recipient records are read into one buffer of this size per pass.
constexpr int kRecordBufferSize = VESK_CERTSTORE_RECORD_CAPACITY;

const char* const kStores[] = {"MY", "ADDRESSBOOK"};

void deleteAll(wxList* list) {
  for (wxList::compatibility_iterator node = list->GetFirst(); node; node = node->GetNext())
    delete static_cast<CCertRaw*>(node->GetData());
  list->Clear();
}

CCertRaw* at(const wxList* list, int index) {
  if (index < 0 || static_cast<size_t>(index) >= list->GetCount()) return nullptr;
  return static_cast<CCertRaw*>(list->Item(static_cast<size_t>(index))->GetData());
}

CCertRaw* bySerial(const wxList* list, const wxString& serial) {
  for (wxList::compatibility_iterator node = list->GetFirst(); node; node = node->GetNext()) {
    CCertRaw* cert = static_cast<CCertRaw*>(node->GetData());
    if (veskapi::detail::sameIgnoringAsciiCase(cert->getSerialNum(), serial)) return cert;
  }
  return nullptr;
}

unsigned char* copyOf(const unsigned char* data, unsigned int len) {
  unsigned char* copy = new unsigned char[len];
  std::memcpy(copy, data, len);
  return copy;
}

// Plain messages may be decrypted content: their memory is wiped before it is given back.
void wipeAndFree(unsigned char*& data, unsigned int& len) {
  if (data) explicit_bzero(data, len);
  delete[] data;
  data = nullptr;
  len = 0;
}

bool usable(const CCertRaw* cert) { return cert && cert->getCertblob() && cert->getCertsize() > 0; }

}  // namespace

CCryptProvider::CCryptProvider(wxString name) : m_certs(new wxList), m_cipherCerts(new wxList) {
  try {
    GetCryptCerts(wxEmptyString);
  } catch (...) {
    removeCerts();
    delete m_certs;
    delete m_cipherCerts;
    throw;
  }
}

CCryptProvider::~CCryptProvider() {
  removeCerts();
  removeCipherCerts();
  freeMessage();
  freeEncryptedMessage();
  delete m_certs;
  delete m_cipherCerts;
}

int CCryptProvider::GetCryptCerts(wxString selector) {
  if (!selector.IsEmpty()) return 0;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kRecordBufferSize]);
  int code = 0;
  for (const char* store : kStores) {
    const int count = CertStore_GetCertNum(store);
    for (int i = 0; i < count; ++i) {
      unsigned char* where = buffer.get();
      int len = 0;
      code = CertStore_GetCert(store, i, &where, &len);
      if (code != 0) continue;
      if (len <= 0 || len > kRecordBufferSize) continue;
      m_certs->Append(reinterpret_cast<wxObject*>(new CCertRaw(buffer.get(), len, CCertRaw::CERT)));
    }
  }
  return code;
}

void CCryptProvider::removeCerts() { deleteAll(m_certs); }

void CCryptProvider::removeCipherCerts() { deleteAll(m_cipherCerts); }

int CCryptProvider::getCertNum() const { return static_cast<int>(m_certs->GetCount()); }

CCertRaw* CCryptProvider::getCert(int index) const { return at(m_certs, index); }

CCertRaw* CCryptProvider::getCert(wxString serial) const { return bySerial(m_certs, serial); }

int CCryptProvider::getCipherCertNum() const { return static_cast<int>(m_cipherCerts->GetCount()); }

CCertRaw* CCryptProvider::getCipherCert(int index) const { return at(m_cipherCerts, index); }

CCertRaw* CCryptProvider::getCipherCert(wxString serial) const { return bySerial(m_cipherCerts, serial); }

void CCryptProvider::freeMessage() { wipeAndFree(m_message, m_messageLen); }

void CCryptProvider::adoptEncryptedMessage(const unsigned char* data, int length) {
  unsigned char* copy = copyOf(data, static_cast<unsigned int>(length));
  freeEncryptedMessage();
  m_encryptedMessage = copy;
  m_encryptedMessageLen = static_cast<unsigned int>(length);
  processP7m();
}

void CCryptProvider::freeEncryptedMessage() {
  delete[] m_encryptedMessage;
  m_encryptedMessage = nullptr;
  m_encryptedMessageLen = 0;
}

int CCryptProvider::setMessage(unsigned char* data, unsigned int len) {
  if (!data || len == 0) return -1;
  unsigned char* copy = copyOf(data, len);
  freeMessage();
  freeEncryptedMessage();
  m_message = copy;
  m_messageLen = len;
  return 0;
}

unsigned char* CCryptProvider::getMessage() const { return m_message; }

unsigned int CCryptProvider::getMessageLen() const { return m_messageLen; }

int CCryptProvider::setEncryptedMessage(unsigned char* data, unsigned int len) {
  if (!data || len == 0) return -1;
  unsigned char* copy = copyOf(data, len);
  freeEncryptedMessage();
  freeMessage();
  m_encryptedMessage = copy;
  m_encryptedMessageLen = len;
  return processP7m();
}

unsigned char* CCryptProvider::getEncryptedMessage() const { return m_encryptedMessage; }

unsigned int CCryptProvider::getEncryptedMessageLen() const { return m_encryptedMessageLen; }

int CCryptProvider::processP7m() {
  removeCipherCerts();
  // The platform takes int lengths; a longer message is no input to it.
  const int encLen = m_encryptedMessageLen <= INT_MAX ? static_cast<int>(m_encryptedMessageLen) : 0;
  const int count = PKCS7_GetCipherCertNum(m_encryptedMessage, encLen);
  if (count < 0) return count;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kRecordBufferSize]);
  int code = 0;
  for (int i = 0; i < count; ++i) {
    unsigned char* where = buffer.get();
    int len = 0;
    code = PKCS7_GetCipherCert(m_encryptedMessage, encLen, i, &where, &len);
    if (code != 0) continue;
    if (len <= 0 || len > kRecordBufferSize) continue;
    m_cipherCerts->Append(reinterpret_cast<wxObject*>(new CCertRaw(buffer.get(), len, CCertRaw::CIPHER)));
  }
  return code;
}

int CCryptProvider::EncryptMessage(int index) {
  CCertRaw* cert = getCert(index);
  if (!usable(cert)) return -200;
  if (!m_message || m_messageLen == 0) return -201;
  const long long capacity = static_cast<long long>(cert->getCertsize()) + m_messageLen + 10000;
  if (m_messageLen > INT_MAX || capacity > INT_MAX) return VESK_E_CAPACITY;
  std::unique_ptr<unsigned char[]> out(new unsigned char[static_cast<size_t>(capacity)]);
  int outLen = 0;
  const int code = CertStore_EncryptMsg(cert->getCertblob(), cert->getCertsize(), m_message,
                                        static_cast<int>(m_messageLen), out.get(), &outLen);
  if (code == 0) adoptEncryptedMessage(out.get(), outLen);
  return code;
}

int CCryptProvider::EncryptMessage(int* indexes, int count) {
  // Without this check a count of 0 sized the buffer from a certificate that does not exist, and
  // a negative one made the array allocation throw.
  if (count <= 0 || !indexes) return -200;
  std::vector<const unsigned char*> certs(static_cast<size_t>(count));
  std::vector<int> lengths(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    CCertRaw* cert = getCert(indexes[i]);
    if (!usable(cert)) return -200;
    certs[static_cast<size_t>(i)] = cert->getCertblob();
    lengths[static_cast<size_t>(i)] = cert->getCertsize();
  }
  if (!m_message || m_messageLen == 0) return -201;
  const long long capacity =
      static_cast<long long>(m_messageLen) +
      static_cast<long long>(count) * (lengths[static_cast<size_t>(count - 1)] + 2000LL);
  if (m_messageLen > INT_MAX || capacity > INT_MAX) return VESK_E_CAPACITY;
  std::unique_ptr<unsigned char[]> out(new unsigned char[static_cast<size_t>(capacity)]);
  int outLen = 0;
  const int code = CertStore_EncryptMsgMulti(certs.data(), lengths.data(), count, m_message,
                                             static_cast<int>(m_messageLen), out.get(), &outLen);
  if (code == 0) adoptEncryptedMessage(out.get(), outLen);
  return code;
}

int CCryptProvider::DecryptMessage() {
  int result = -204;
  if (getCipherCertNum() == 0) return result;
  if (m_encryptedMessageLen > INT_MAX) return VESK_E_CAPACITY;
  const unsigned int capacity = m_encryptedMessageLen;
  std::unique_ptr<unsigned char[]> out(new unsigned char[capacity]);
  for (wxList::compatibility_iterator node = m_cipherCerts->GetFirst(); node; node = node->GetNext()) {
    const CCertRaw* record = static_cast<CCertRaw*>(node->GetData());
    const CCertRaw* cert = getCert(record->getSerialNum());
    if (!cert || !cert->getIssuer().IsSameAs(record->getIssuer(), false)) continue;
    int outLen = 0;
    result =
        CertStore_DecryptMsg(m_encryptedMessage, static_cast<int>(m_encryptedMessageLen), out.get(), &outLen);
    if (result == 0) {
      // The content may be empty; an empty plain message is no message.
      if (outLen > 0) {
        setMessage(out.get(), static_cast<unsigned int>(outLen));
      } else {
        freeMessage();
        freeEncryptedMessage();
      }
      break;
    }
  }
  explicit_bzero(out.get(), capacity);
  return result;
}

}  // namespace veskapi::core
