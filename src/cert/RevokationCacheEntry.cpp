#include <veskapi/core/RevokationCacheEntry.h>

#include <climits>
#include <cstring>

namespace veskapi::core {

CRevokationCacheEntry::CRevokationCacheEntry() = default;

CRevokationCacheEntry::CRevokationCacheEntry(wxString hash, unsigned char* response, long responseLength,
                                             wxDateTime validationTime, wxDateTime revocationTime, int result,
                                             unsigned char* responderCert, long responderCertLength)
    : m_certHash(hash) {
  updateData(response, responseLength, validationTime, revocationTime, result, responderCert,
             responderCertLength);
}

CRevokationCacheEntry::~CRevokationCacheEntry() { release(); }

void CRevokationCacheEntry::release() {
  delete[] m_response;
  m_response = nullptr;
  m_responseLength = 0;
  delete[] m_responderCert;
  m_responderCert = nullptr;
  m_responderCertLength = 0;
}

unsigned char* CRevokationCacheEntry::copyOf(const unsigned char* bytes, long length, int* stored) {
  *stored = 0;
  // Lengths are kept as an int: one that does not fit counts as no bytes rather than being cut.
  if (!bytes || length <= 0 || length > INT_MAX) return nullptr;
  unsigned char* copy = new unsigned char[static_cast<size_t>(length)];
  std::memcpy(copy, bytes, static_cast<size_t>(length));
  *stored = static_cast<int>(length);
  return copy;
}

void CRevokationCacheEntry::updateData(unsigned char* response, long responseLength,
                                       wxDateTime validationTime, wxDateTime revocationTime, int result,
                                       unsigned char* responderCert, long responderCertLength) {
  // The new copies are made first: a failed allocation leaves the entry as it was.
  int newResponseLength = 0, newCertLength = 0;
  unsigned char* newResponse = copyOf(response, responseLength, &newResponseLength);
  unsigned char* newCert = nullptr;
  try {
    newCert = copyOf(responderCert, responderCertLength, &newCertLength);
  } catch (...) {
    delete[] newResponse;
    throw;
  }
  release();
  m_response = newResponse;
  m_responseLength = newResponseLength;
  m_responderCert = newCert;
  m_responderCertLength = newCertLength;
  m_validationTime = validationTime;
  m_revokationTime = revocationTime;
  m_validationResult = result;
}

wxString CRevokationCacheEntry::getCertHash() const { return m_certHash; }
unsigned char* CRevokationCacheEntry::getResponseBlob() const { return m_response; }
int CRevokationCacheEntry::getResponseBloblen() const { return m_responseLength; }
wxDateTime CRevokationCacheEntry::getValidationTime() const { return m_validationTime; }
int CRevokationCacheEntry::getValidationResult() const { return m_validationResult; }
wxDateTime CRevokationCacheEntry::getRevokationTime() const { return m_revokationTime; }
unsigned char* CRevokationCacheEntry::getOCSPCertData() const { return m_responderCert; }
int CRevokationCacheEntry::getOCSPCertDataLen() const { return m_responderCertLength; }

}  // namespace veskapi::core
