#include <veskapi/core/RevokationCache.h>

#include <vesk/revocation.h>
#include <veskapi/hash/SHA.h>

#include "foundation/AsciiCase.h"
#include "foundation/Log.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <type_traits>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CRevokationCache::m_logger, "CRevokationCache");

namespace {

static_assert(std::is_same_v<long, vesk_time>, "the platform's times are the cache's long seconds");

constexpr int kCommunicationError = 0x80000200;
constexpr int kWrongResponse = 0x80000400;

// Now, in whole seconds.
wxDateTime nowSeconds() { return wxDateTime(static_cast<time_t>(std::time(nullptr))); }

}  // namespace

CRevokationCache::CRevokationCache() { VLOG_DEBUG(m_logger, "entering CRevokationCache::ctor"); }

CRevokationCache::CRevokationCache(bool sslActive) : m_sslActive(sslActive) {
  VLOG_DEBUG(m_logger, "entering CRevokationCache::ctor");
}

CRevokationCache::~CRevokationCache() {
  VLOG_DEBUG(m_logger, "entering CRevokationCache::dtor");
  for (wxList::compatibility_iterator node = m_entries.GetFirst(); node; node = node->GetNext())
    delete static_cast<CRevokationCacheEntry*>(node->GetData());
  m_entries.Clear();
}

int CRevokationCache::getValitidy() const { return m_validity; }
void CRevokationCache::setValitidy(int seconds) { m_validity = seconds; }
bool CRevokationCache::isSSLActive() const { return m_sslActive; }
void CRevokationCache::setSSLActive(bool active) { m_sslActive = active; }
bool CRevokationCache::isNoOpnSSL() const { return m_noOpenSSL; }
void CRevokationCache::setNoOpnSSL(bool noOpenSSL) { m_noOpenSSL = noOpenSSL; }

wxString CRevokationCache::BinaryToHex(const char* bytes, int length) {
  wxString out;
  if (!bytes || length <= 0) return out;
  static const char digits[] = "0123456789abcdef";
  out.reserve(static_cast<size_t>(length) * 2);
  for (int i = 0; i < length; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    out << static_cast<wxChar>(digits[b >> 4]) << static_cast<wxChar>(digits[b & 0x0F]);
  }
  return out;
}

wxString CRevokationCache::buildCertHash(unsigned char* der, unsigned int length) {
  static const char none = 0;
  hash::CSHA sha(1);
  // A DER longer than an int is fed in chunks; the digest interface takes int lengths.
  const char* p = der ? reinterpret_cast<const char*>(der) : &none;
  unsigned int left = der ? length : 0;
  do {
    const int chunk = static_cast<int>(left > static_cast<unsigned int>(INT_MAX) ? INT_MAX : left);
    sha.AddData(p, chunk);
    p += chunk;
    left -= static_cast<unsigned int>(chunk);
  } while (left > 0);
  char digest[32];
  sha.FinalDigest(digest);
  return BinaryToHex(digest, 32);
}

CRevokationCacheEntry* CRevokationCache::FindResponse(wxString hash) {
  VLOG_DEBUG(m_logger, "entering CRevokationCache::FindResponse");
  const wxDateTime limit = nowSeconds() - wxTimeSpan::Seconds(m_validity);
  for (wxList::compatibility_iterator node = m_entries.GetFirst(); node;) {
    wxList::compatibility_iterator next = node->GetNext();
    CRevokationCacheEntry* entry = static_cast<CRevokationCacheEntry*>(node->GetData());
    const wxDateTime stored = entry->getValidationTime();
    if (!stored.IsValid() || stored.IsEarlierThan(limit)) {
      VLOG_DEBUG(m_logger, "delete old Response");
      delete entry;
      m_entries.Erase(node);
    }
    node = next;
  }
  for (wxList::compatibility_iterator node = m_entries.GetFirst(); node; node = node->GetNext()) {
    CRevokationCacheEntry* entry = static_cast<CRevokationCacheEntry*>(node->GetData());
    if (veskapi::detail::sameIgnoringAsciiCase(entry->getCertHash(), hash)) {
      VLOG_DEBUG(m_logger, "Find Response: " << hash);
      return entry;
    }
  }
  return nullptr;
}

void CRevokationCache::AddResponse(char* responder, unsigned char* der, unsigned int derLength,
                                   unsigned char** response, unsigned int* responseLength,
                                   long* revocationTime, int result, wxDateTime signatureTime, bool update,
                                   unsigned char* responderCert, long responderCertLength) {
  VLOG_DEBUG(m_logger, "entering CRevokationCache::AddResponse");
  const wxString key = buildCertHash(der, derLength);
  const long seconds = revocationTime ? *revocationTime : 0;
  const wxDateTime revoked = seconds == -1 ? wxDefaultDateTime : wxDateTime(wxLongLong(seconds) * 1000);
  unsigned char* bytes = response ? *response : nullptr;
  const long length = responseLength ? static_cast<long>(*responseLength) : 0;
  if (update) {
    if (CRevokationCacheEntry* entry = FindResponse(key)) {
      VLOG_DEBUG(m_logger, "Update existing Response");
      entry->updateData(bytes, length, nowSeconds(), revoked, result, responderCert, responderCertLength);
      return;
    }
  }
  VLOG_DEBUG(m_logger, "Add new Response");
  CRevokationCacheEntry* entry = new CRevokationCacheEntry(key, bytes, length, nowSeconds(), revoked, result,
                                                           responderCert, responderCertLength);
  m_entries.Append(entry);
}

int CRevokationCache::ask(char* responder, unsigned char* der, unsigned int derLength,
                          unsigned char* issuerDer, unsigned int issuerLength, unsigned char** response,
                          unsigned int* responseLength, long* revocationTime, wxDateTime signatureTime,
                          unsigned char** responderCert, unsigned int* responderCertLength, bool update) {
  int code;
  if (m_noOpenSSL || !m_sslActive) {
    code = CRL_CheckOCSP(responder, der, derLength, issuerDer, issuerLength, response, responseLength,
                         revocationTime);
  } else {
    code = sslCRL_CheckOCSP(responder, der, derLength, issuerDer, issuerLength, response, responseLength,
                            revocationTime, responderCert, responderCertLength);
  }
  if (code != kCommunicationError && code != kWrongResponse) {
    AddResponse(responder, der, derLength, response, responseLength, revocationTime, code, signatureTime,
                update, responderCert ? *responderCert : nullptr,
                responderCertLength ? static_cast<long>(*responderCertLength) : 0);
  }
  return code;
}

int CRevokationCache::checkOCSP(char* responder, unsigned char* der, unsigned int derLength,
                                unsigned char* issuerDer, unsigned int issuerLength, unsigned char** response,
                                unsigned int* responseLength, long* revocationTime, wxDateTime signatureTime,
                                unsigned char** responderCert, unsigned int* responderCertLength) {
  VLOG_DEBUG(m_logger, "entering CRevokationCache::checkOCSP");
  int code;
  CRevokationCacheEntry* entry = FindResponse(buildCertHash(der, derLength));
  if (!entry) {
    VLOG_DEBUG(m_logger, "No existing response found");
    code = ask(responder, der, derLength, issuerDer, issuerLength, response, responseLength, revocationTime,
               signatureTime, responderCert, responderCertLength, false);
  } else if (signatureTime.IsValid() && entry->getValidationTime().IsEarlierThan(signatureTime)) {
    // The answer is older than the signature: it cannot tell whether the certificate was
    // revoked in between.
    VLOG_DEBUG(m_logger, "sigDate > entry->getValidationTime()");
    code = ask(responder, der, derLength, issuerDer, issuerLength, response, responseLength, revocationTime,
               signatureTime, responderCert, responderCertLength, true);
  } else {
    VLOG_DEBUG(m_logger, "Existing response found");
    VLOG_DEBUG(m_logger, "Copy Response");
    const int stored = entry->getResponseBloblen();
    if (responseLength) *responseLength = static_cast<unsigned int>(stored);
    if (stored != 0 && entry->getResponseBlob() && response && *response)
      std::memcpy(*response, entry->getResponseBlob(), static_cast<size_t>(stored));
    if (revocationTime) {
      const wxDateTime revoked = entry->getRevokationTime();
      long seconds = -1;
      if (revoked.IsValid()) {
        const wxLongLong ms = revoked.GetValue();
        if (ms >= 0 && ms / 1000 < 2147483647) seconds = static_cast<long>((ms / 1000).GetValue());
      }
      *revocationTime = seconds;
    }
    const int certLength = entry->getOCSPCertDataLen();
    if (responderCertLength) *responderCertLength = static_cast<unsigned int>(certLength);
    if (certLength != 0 && entry->getOCSPCertData() && responderCert && *responderCert)
      std::memcpy(*responderCert, entry->getOCSPCertData(), static_cast<size_t>(certLength));
    code = entry->getValidationResult();
  }
  VLOG_DEBUG(m_logger, "leaving CRevokationCache::checkOCSP: " << detail::hex(code));
  return code;
}

}  // namespace veskapi::core
