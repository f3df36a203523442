// CCertRaw: where revocation information for the certificate is found (its distribution points
// and OCSP responder, read from the extension texts), and the revocation check.

#include <veskapi/core/CertRaw.h>

#include <vesk/proxy.h>
#include <vesk/revocation.h>
#include <veskapi/core/CertExtension.h>
#include <veskapi/core/Revokation.h>
#include <veskapi/core/RevokationCache.h>
#include <veskapi/core/VerificationTypes.h>

#include "cert/CrlBytesCache.h"
#include "cert/IssuerDer.h"
#include "cert/RevocationBytes.h"
#include "cert/RevocationSource.h"
#include "cert/UrlForLog.h"
#include "foundation/AsciiCase.h"
#include "foundation/Log.h"
#include "foundation/PlatformText.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace veskapi::core {

namespace {

const wxString kCrlDistributionPoints(wxS("2.5.29.31"));
const wxString kAuthorityInfoAccess(wxS("1.3.6.1.5.5.7.1.1"));
const wxString kOcspMethod(wxS("1.3.6.1.5.5.7.48.1"));
const wxString kUriMark(wxS("URI"));
const wxString kCrlIssuerMark(wxS("cRLIssuer"));
const wxString kDescriptionMark(wxS("URI="));

// At most this many access descriptions of one extension are looked at.
constexpr size_t kMaxDescriptions = 10;

// The value texts of the certificate's extensions with this OID (letter case ignored), in order.
wxArrayString extensionTexts(CCertRaw& cert, const wxString& oid) {
  wxArrayString texts;
  for (int i = 0; i < cert.getExtensionNum(); ++i) {
    const CCertExtension* extension = cert.getExtension(i);
    if (extension && veskapi::detail::sameIgnoringAsciiCase(extension->getOID(), oid))
      texts.Add(extension->getValue());
  }
  return texts;
}

// Text from `from` on; empty when `from` lies beyond the end.
wxString tail(const wxString& text, size_t from) {
  return from >= text.length() ? wxString() : text.substr(from);
}

// The access method of a description is the whole OCSP OID, not merely a longer OID that begins
// with its digits (1.3.6.1.5.5.7.48.10 would otherwise count).
bool isOcspDescription(const wxString& description) {
  const size_t n = kOcspMethod.length();
  if (!veskapi::detail::startsIgnoringAsciiCase(description, kOcspMethod)) return false;
  if (description.length() == n) return true;
  const wxUniChar next = description[n];
  return !(next >= '0' && next <= '9') && next != '.';
}

}  // namespace

int CCertRaw::GetCrlNum() {
  int count = 0;
  const wxArrayString texts = extensionTexts(*this, kCrlDistributionPoints);
  for (const wxString& value : texts) {
    wxString text = value;
    for (size_t pos; (pos = text.find(kUriMark)) != wxString::npos;) {
      ++count;
      text = tail(text, pos + kUriMark.length());
    }
  }
  return count;
}

wxString CCertRaw::GetCrlUri(int index) {
  if (index < 0) return wxString();
  int count = 0;
  const wxArrayString texts = extensionTexts(*this, kCrlDistributionPoints);
  for (const wxString& value : texts) {
    wxString text = value;
    for (size_t pos; (pos = text.find(kUriMark)) != wxString::npos;) {
      const wxString candidate = tail(text, pos + kUriMark.length());
      if (count == index) {
        // The name ends two characters before the next mark ("], URI" between two names), or
        // with the text; its last character (the closing bracket) and its first two ("=[")
        // are not part of the address.
        size_t end = candidate.find(kUriMark);
        if (end == wxString::npos) end = candidate.find(kCrlIssuerMark);
        if (end == wxString::npos) {
          end = candidate.length();
        } else {
          end = end >= 2 ? end - 2 : 0;
        }
        wxString name = candidate.substr(0, end);
        if (!name.empty()) name.RemoveLast();
        return tail(name, 2);
      }
      ++count;
      text = candidate;
    }
  }
  return wxString();
}

wxString CCertRaw::GetOcspUri() {
  const wxArrayString texts = extensionTexts(*this, kAuthorityInfoAccess);
  for (const wxString& value : texts) {
    if (value.length() < 6) return wxString();
    wxArrayString descriptions;
    wxString text = value;
    while (descriptions.size() < kMaxDescriptions) {
      const size_t mark = text.find(kDescriptionMark);
      if (mark == wxString::npos) break;
      // "URI={": the description starts after the brace.
      const size_t start = mark + kDescriptionMark.length() + 1;
      const size_t close = text.find(wxS('}'));
      if (close == wxString::npos) {
        descriptions.Add(tail(text, start));
        break;
      }
      descriptions.Add(close >= start ? text.substr(start, close - start) : tail(text, start));
      text = tail(text, close + 1);
    }
    for (const wxString& description : descriptions) {
      if (!isOcspDescription(description)) continue;
      const size_t http = description.find(wxS("http"));
      return http == wxString::npos ? wxString() : description.substr(http);
    }
  }
  return wxString();
}

// ---------------------------------------------------------------------------------------------
// The revocation check

namespace {

constexpr int kRevoked = 0x80000004;
constexpr int kRevokedAfterSign = 0x80040000;
constexpr int kCrlUnreadable = 0x80000080;
constexpr int kOcspCommError = 0x80000200;
constexpr int kOcspStatusError = 0x80000800;
constexpr int kIssuerMissing = 0x80010000;

// Every bit a revocation finding may carry besides bit 31.
constexpr int kRevocationFindings = 0x000F0F94;

constexpr size_t kDistributionPointCapacity = 10000000;
constexpr size_t kAddressCapacity = 20000000;

std::atomic<unsigned int> g_ocspRetryPause{1000};

const wxDateTime kNoTime(wxLongLong(0));

bool hasAll(int code, int mask) { return (code & mask) == mask; }

constexpr int kOcspWrongResponse = 0x80000400;

// A download or an OCSP request of the platform just failed: its text names the step, the address
// (without user information) and the cause.
void logNetworkFailure(const char* call) {
  if (!CCertRaw::m_logger->isWarnEnabled()) return;
  if (const char* text = GetNetworkFailure())
    VLOG_WARN(CCertRaw::m_logger, call << ": " << wxString::FromUTF8(text));
}

// A platform code as it may enter a result: a proper revocation mask passes, anything else (a
// negative library code would claim every finding) becomes "no CRL could be read".
int asResultMask(int code, const log4cxx::LoggerPtr& logger, const char* call) {
  if (code == 0) return 0;
  const bool mask = (code & static_cast<int>(0x80000000)) != 0 &&
                    (code & ~static_cast<int>(0x80000000) & ~kRevocationFindings) == 0 &&
                    (code & kRevocationFindings) != 0;
  if (!mask) {
    VLOG_DEBUG(logger,
               call << " returned " << detail::hex(code) << ", taken as " << detail::hex(kCrlUnreadable));
    return kCrlUnreadable;
  }
  return code;
}

// Seconds from the platform as the check reports them: -1 (revoked without a time) is the unset
// date, anything else that instant.
wxDateTime dateOf(long seconds) {
  if (seconds == -1) return wxDefaultDateTime;
  return wxDateTime(wxLongLong(seconds) * 1000);
}

// Keeps beside the time the check compares the dates that the answer's entry for the revoked
// certificate states: its revocation date and, where it has one, its invalidity date.
void keepEntryDates(CRevokation& record, const CCertRaw& cert, int kind) {
  if (!record.getResponseBlob() || record.getResponseLength() > static_cast<unsigned int>(INT_MAX)) return;
  vesk_time revoked = VESK_TIME_ABSENT, invalid = VESK_TIME_ABSENT;
  if (CRL_GetEntryDates(cert.getCertblob(), cert.getCertsize(), record.getResponseBlob(),
                        static_cast<int>(record.getResponseLength()), kind, &revoked, &invalid) != 0)
    return;
  if (revoked != VESK_TIME_ABSENT) record.setRevocationDate(dateOf(revoked));
  if (invalid != VESK_TIME_ABSENT) record.setInvalidityDate(dateOf(invalid));
  const wxDateTime compared = record.getDate();
  if (invalid != VESK_TIME_ABSENT && compared.IsValid() && compared == record.getInvalidityDate() &&
      record.getRevocationDate() != compared)
    VLOG_INFO(CCertRaw::m_logger, "revocation of " << cert.getSubject() << " (serial " << cert.getSerialNum()
                                                   << ") counts from its invalidity date " << compared
                                                   << ", before its revocation date "
                                                   << record.getRevocationDate());
}

}  // namespace

void CCertRaw::setOcspRetryPause(unsigned int milliseconds) { g_ocspRetryPause = milliseconds; }
unsigned int CCertRaw::getOcspRetryPause() { return g_ocspRetryPause; }

namespace {

using detail::Utf8Arg;

// One revocation check: the steps of the methods and the way they fall back on each other.
class RevocationCheck {
 public:
  RevocationCheck(CCertRaw& cert, int method, const wxString& url, wxDateTime* out, const wxString& user,
                  const wxString& password, const wxString& domain, unsigned int timeout, bool noOpenSSL)
      : m_cert(cert),
        m_requested(method),
        m_url(url),
        m_out(out),
        m_user(user),
        m_password(password),
        m_domain(domain),
        m_timeout(timeout),
        m_ssl(!noOpenSSL && cert.getSSLActive()),
        m_noOpenSSL(noOpenSSL) {}

  int run() {
    int method = m_requested;
    // The longest chain of fallbacks is OCSP, distribution points, key store.
    for (int step = 0; step < 3; ++step) {
      switch (method) {
        case NO_CHECK:
          VLOG_DEBUG(CCertRaw::m_logger, "none");
          return 0;
        case CSP_CHECK:
          VLOG_DEBUG(CCertRaw::m_logger, "CSP_CHECK");
          return keyStore();
        case X509_CHECK:
          VLOG_DEBUG(CCertRaw::m_logger, "X509_CHECK");
          if (m_cert.GetCrlNum() <= 0) {
            method = CSP_CHECK;
            continue;
          }
          return distributionPoints();
        case HTTP_CHECK:
        case HTTP_CHECK_16:
        case HTTP_CHECK_32:
          VLOG_DEBUG(CCertRaw::m_logger, "HTTP_CHECK");
          return address();
        case OCSP_CHECK: {
          VLOG_DEBUG(CCertRaw::m_logger, "OCSP_CHECK");
          int result = 0;
          if (ocsp(&result)) return result;
          method = X509_CHECK;
          continue;
        }
        default:
          VLOG_ERROR(CCertRaw::m_logger, "CheckRevocation: no such method " << method);
          return kCrlUnreadable;
      }
    }
    return kCrlUnreadable;  // not reached: every chain of fallbacks ends within three steps
  }

 private:
  // The outcome of a CRL step that found no usable CRL. Having nothing to check against never
  // reads as "not revoked", under method 1 as under every other.
  int withoutCrl(int stepCode) {
    if (m_requested == OCSP_CHECK) return m_ocspCode | stepCode;
    return stepCode;
  }

  // What the key store (the CA directory for the SSL family) holds for the certificate: a
  // VESK_CRL_STORE_ value.
  int storeState() {
    const Utf8Arg caPath(m_cert.getSSLCaPath());
    return m_ssl ? sslCRL_getCRLStoreState(m_cert.getCertblob(), m_cert.getCertsize(), caPath.get())
                 : CRL_getCRLStoreState(m_cert.getCertblob(), m_cert.getCertsize());
  }

  wxString storeName() const {
    return m_ssl ? wxS("the CA directory ") + m_cert.getSSLCaPath()
                 : wxString(wxS("the key store's crl/ folder"));
  }

  // Why the key store handed out no CRL of the issuer. A file over the size limit is a warning:
  // the check fails because of it.
  void logWhyNoCrl() {
    if (!CCertRaw::m_logger->isWarnEnabled()) return;
    const int state = storeState();
    if (state == VESK_CRL_STORE_TOO_LARGE) {
      VLOG_WARN(CCertRaw::m_logger,
                "no usable CRL: " << storeName() << " holds a file larger than "
                                  << (VESK_CRL_FILE_MAX_BYTES >> 20)
                                  << " MiB, the limit of a CRL file, that names the issuer "
                                  << m_cert.getIssuer() << "; it was not read");
      return;
    }
    if (!CCertRaw::m_logger->isInfoEnabled()) return;
    const wxString store = storeName();
    switch (state) {
      case VESK_CRL_STORE_EMPTY:
        VLOG_INFO(CCertRaw::m_logger, "no usable CRL: " << store << " holds no CRL");
        break;
      case VESK_CRL_STORE_OTHER_ISSUERS:
        VLOG_INFO(CCertRaw::m_logger, "no usable CRL: " << store << " holds only CRLs of other issuers");
        break;
      case VESK_CRL_STORE_UNREADABLE:
        VLOG_INFO(CCertRaw::m_logger, "no usable CRL: " << store << " holds files that do not parse as CRLs");
        break;
      case VESK_CRL_STORE_UNVERIFIED:
        VLOG_INFO(CCertRaw::m_logger,
                  "no usable CRL: " << store
                                    << " holds CRLs in the issuer's name whose signature does "
                                       "not verify with the issuer; they were ignored");
        break;
      default:
        VLOG_INFO(CCertRaw::m_logger, "no usable CRL in " << store << ": " << state);
        break;
    }
  }

  // A CRL was handed out; CRLs beside it that only bear the issuer's name were passed over.
  void logIgnoredCrls() {
    if (!CCertRaw::m_logger->isWarnEnabled() || storeState() != VESK_CRL_STORE_ISSUER_IGNORED) return;
    VLOG_WARN(CCertRaw::m_logger,
              storeName() << " holds CRLs in the name of " << m_cert.getIssuer()
                          << " whose signature does not verify with the issuer; they were ignored");
  }

  // Looks the certificate up in a CRL; false when the CRL cannot be used (`stepCode` then holds
  // why). The SSL family judges the CRL against the certificate's CA directory.
  // `owned`, when given, holds `crl`: the record takes it over instead of copying it.
  bool search(const wxString& crlUrl, unsigned char* crl, int crlLength, int* result, int* stepCode,
              veskapi::detail::RevocationBytes::Buffer* owned = nullptr) {
    long seconds = 0;
    int code;
    try {
      if (m_ssl) {
        const Utf8Arg caPath(m_cert.getSSLCaPath());
        code = sslCRL_FindCertInCrl(m_cert.getCertblob(), m_cert.getCertsize(), crl, crlLength, &seconds,
                                    caPath.get());
      } else {
        code = CRL_FindCertInCrl(m_cert.getCertblob(), m_cert.getCertsize(), crl, crlLength, &seconds);
      }
      if (code != 0) {
        VLOG_DEBUG(CCertRaw::m_logger, "CRL not usable: " << detail::hex(code));
        *stepCode = kCrlUnreadable;
        return false;
      }
      *result = attach(crlUrl, crl, crlLength, seconds, owned);
      return true;
    } catch (...) {
      *stepCode = kCrlUnreadable;
      return false;
    }
  }

  // Attaches the record of a CRL that counted, `seconds` the platform's answer; the step's result.
  int attach(const wxString& crlUrl, unsigned char* crl, int crlLength, long seconds,
             veskapi::detail::RevocationBytes::Buffer* owned) {
    const wxDateTime date = dateOf(seconds);
    *m_out = date;
    std::unique_ptr<CRevokation> record(
        owned ? new CRevokation(crlUrl, nullptr, 0)
              : new CRevokation(crlUrl, crl, static_cast<unsigned int>(crlLength)));
    if (owned)
      veskapi::detail::RevocationBytes::adopt(*record, std::move(*owned),
                                              static_cast<unsigned int>(crlLength));
    record->setSource(CRevokation::CRLSTORE);
    record->setDate(date);
    record->setStatus(CRevokation::UNKNOWN);
    // The unset date (revoked without a time) counts as a revocation.
    const bool revoked = !date.IsValid() || date != kNoTime;
    if (revoked) {
      record->setStatus(CRevokation::REVOKED);
      keepEntryDates(*record, m_cert, VESK_REV_ANSWER_CRL);
    }
    m_cert.setRevokation(record.release());
    return revoked ? kRevoked : 0;
  }

  // The store's CRL for the certificate. A CRL whose bytes an earlier check fetched is judged by
  // its identity and its bytes are shared with the record: nothing is copied out of the platform.
  int keyStore() {
    using veskapi::detail::CrlBytesCache;
    CrlBytesCache::Id id{};
    int length = 0;
    const Utf8Arg caPath(m_cert.getSSLCaPath());
    const int query =
        m_ssl ? sslCRL_getCRLId(m_cert.getCertblob(), m_cert.getCertsize(), id.data(), &length, caPath.get())
              : CRL_getCRLId(m_cert.getCertblob(), m_cert.getCertsize(), id.data(), &length);
    if (query != 0 || length <= 0) {
      logWhyNoCrl();
      return withoutCrl(asResultMask(query ? query : kCrlUnreadable, CCertRaw::m_logger, "CRL_getCRLId"));
    }
    try {
      veskapi::detail::RevocationBytes::Buffer kept =
          CrlBytesCache::instance().find(id, static_cast<unsigned int>(length));
      if (kept) {
        long seconds = 0;
        const int code =
            m_ssl ? sslCRL_FindCertInStoreCrl(m_cert.getCertblob(), m_cert.getCertsize(), id.data(), &seconds,
                                              caPath.get())
                  : CRL_FindCertInStoreCrl(m_cert.getCertblob(), m_cert.getCertsize(), id.data(), &seconds);
        if (code == 0) {
          logIgnoredCrls();
          return attach(wxString(), kept.get(), length, seconds, &kept);
        }
        // The store changed since, or the CRL does not count: judged on its bytes, as at first.
        VLOG_DEBUG(CCertRaw::m_logger, "CRL_FindCertInStoreCrl: " << detail::hex(code));
      }
    } catch (...) {
      return withoutCrl(kCrlUnreadable);
    }
    return keyStoreBytes(id, length);
  }

  // The store's CRL fetched into bytes and handed to the platform to judge, as for a CRL from
  // elsewhere; `id` and `idLength` are what CRL_getCRLId said of it.
  int keyStoreBytes(const veskapi::detail::CrlBytesCache::Id& id, int idLength) {
    int length = 0;
    const Utf8Arg caPath(m_cert.getSSLCaPath());
    const int query =
        m_ssl ? sslCRL_getCRL(m_cert.getCertblob(), m_cert.getCertsize(), nullptr, &length, caPath.get())
              : CRL_getCRL(m_cert.getCertblob(), m_cert.getCertsize(), nullptr, &length, nullptr);
    if (query != 0 || length <= 0) {
      logWhyNoCrl();
      return withoutCrl(asResultMask(query ? query : kCrlUnreadable, CCertRaw::m_logger, "CRL_getCRL"));
    }
    // Fetched into bytes the revocation record takes over: a CRL is copied once per check.
    veskapi::detail::RevocationBytes::Buffer buffer =
        veskapi::detail::RevocationBytes::allocate(static_cast<unsigned int>(length));
    unsigned char* data = buffer.get();
    const int fetched =
        m_ssl ? sslCRL_getCRL(m_cert.getCertblob(), m_cert.getCertsize(), &data, &length, caPath.get())
              : CRL_getCRL(m_cert.getCertblob(), m_cert.getCertsize(), data, &length, nullptr);
    if (fetched != 0 || length <= 0) {
      VLOG_DEBUG(CCertRaw::m_logger, "CRL_getCRL data call: " << detail::hex(fetched));
      return withoutCrl(kCrlUnreadable);
    }
    logIgnoredCrls();
    int result = 0, stepCode = 0;
    veskapi::detail::RevocationBytes::Buffer kept = veskapi::detail::RevocationBytes::share(buffer);
    if (!search(wxString(), data, length, &result, &stepCode, &buffer)) return withoutCrl(stepCode);
    if (length == idLength) {
      try {
        veskapi::detail::CrlBytesCache::instance().add(id, std::move(kept),
                                                       static_cast<unsigned int>(length));
      } catch (...) {
        // Not kept: the next check fetches the bytes again.
      }
    }
    return result;
  }

  int distributionPoints() {
    const int count = m_cert.GetCrlNum();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kDistributionPointCapacity]);
    int lastCode = 0;
    for (int i = 0; i < count; ++i) {
      const wxString crlUrl = m_cert.GetCrlUri(i);
      VLOG_DEBUG(CCertRaw::m_logger, "crlURL: " << detail::urlForLog(crlUrl));
      unsigned char* data = buffer.get();
      int length = static_cast<int>(kDistributionPointCapacity);
      const Utf8Arg address(crlUrl);
      // An address taken from the certificate gets no credentials: they belong to the server
      // the client configured, not to whatever a certificate names.
      const int code = CRL_loadCRL(address.get(), &data, &length, nullptr, nullptr, nullptr);
      if (code == 0 && length != 0) {
        int result = 0, stepCode = 0;
        if (search(crlUrl, data, length, &result, &stepCode)) return result;
        lastCode = stepCode;
        continue;
      }
      logNetworkFailure("CRL_loadCRL");
      lastCode = asResultMask(code, CCertRaw::m_logger, "CRL_loadCRL");
    }
    return withoutCrl(lastCode | kCrlUnreadable);
  }

  int address() {
    VLOG_DEBUG(CCertRaw::m_logger, "revURL: " << detail::urlForLog(m_url));
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kAddressCapacity]);
    unsigned char* data = buffer.get();
    int length = static_cast<int>(kAddressCapacity);
    const Utf8Arg address(m_url), user(m_user), password(m_password), domain(m_domain);
    const int code = CRL_loadCRL(address.get(), &data, &length, user.get(), password.get(), domain.get());
    if (code != 0) {
      VLOG_DEBUG(CCertRaw::m_logger, "CRL_loadCRL: " << detail::hex(code));
      logNetworkFailure("CRL_loadCRL");
      return withoutCrl(kCrlUnreadable);
    }
    int result = 0, stepCode = 0;
    if (search(m_url, data, length, &result, &stepCode)) return result;
    return withoutCrl(stepCode);
  }

  // The OCSP step; false when it falls back to the distribution points.
  bool ocsp(int* result) {
    const wxString responder = m_url.empty() ? m_cert.GetOcspUri() : m_url;
    VLOG_DEBUG(CCertRaw::m_logger, "OcspURL: " << detail::urlForLog(responder));
    if (responder.empty()) {
      m_ocspCode = kOcspStatusError;
      return false;
    }
    // Only the issuer's bytes go into the request (and the answer cache's key): no certificate
    // object with every field is built for it.
    std::vector<unsigned char> issuer = veskapi::detail::issuerDerOf(m_cert);
    if (issuer.empty()) {
      m_ocspCode = kIssuerMissing;
      return false;
    }
    const unsigned int issuerSize = static_cast<unsigned int>(issuer.size());
    try {
      std::unique_ptr<unsigned char[]> response(new unsigned char[VESK_OCSP_RESPONSE_CAPACITY]);
      std::unique_ptr<unsigned char[]> responderCert(new unsigned char[VESK_OCSP_RESPONDER_CERT_CAPACITY]);
      Utf8Arg address(responder);
      unsigned int responseLength = 0, responderCertLength = 0;
      long seconds = 0;
      for (int attempt = 0; attempt < 2; ++attempt) {
        // Nothing of an earlier attempt may read as this one's answer.
        responseLength = 0;
        responderCertLength = 0;
        seconds = 0;
        unsigned char* responsePtr = response.get();
        unsigned char* responderPtr = responderCert.get();
        int code;
        if (m_ssl) CRL_SetTimeOutSSL(m_timeout);
        if (CRevokationCache* cache = m_cert.getRevocationList()) {
          cache->setSSLActive(m_cert.getSSLActive());
          cache->setNoOpnSSL(m_noOpenSSL);
          code = cache->checkOCSP(address.mutableData(), m_cert.getCertblob(),
                                  static_cast<unsigned int>(m_cert.getCertsize()), issuer.data(), issuerSize,
                                  &responsePtr, &responseLength, &seconds, m_cert.getSignatureTime(),
                                  &responderPtr, &responderCertLength);
        } else if (m_ssl) {
          code =
              sslCRL_CheckOCSP(address.get(), m_cert.getCertblob(),
                               static_cast<unsigned int>(m_cert.getCertsize()), issuer.data(), issuerSize,
                               &responsePtr, &responseLength, &seconds, &responderPtr, &responderCertLength);
        } else {
          code = CRL_CheckOCSP(address.get(), m_cert.getCertblob(),
                               static_cast<unsigned int>(m_cert.getCertsize()), issuer.data(), issuerSize,
                               &responsePtr, &responseLength, &seconds);
        }
        m_ocspCode = asResultMask(code, CCertRaw::m_logger, "CRL_CheckOCSP");
        // The answer cache keeps no such failure: these codes always come from a request just made.
        if (hasAll(m_ocspCode, kOcspCommError) || hasAll(m_ocspCode, kOcspWrongResponse))
          logNetworkFailure("CRL_CheckOCSP");
        if (!hasAll(m_ocspCode, kOcspCommError)) break;
        if (attempt == 0) {
          const unsigned int pause = CCertRaw::getOcspRetryPause();
          // The pause lengthens the check: the log tells why it took longer.
          VLOG_INFO(CCertRaw::m_logger, "OCSP responder " << detail::urlForLog(responder)
                                                          << " not reached; asking once more after " << pause
                                                          << " ms");
          std::this_thread::sleep_for(std::chrono::milliseconds(pause));
          continue;
        }
        return false;
      }

      const wxDateTime date = dateOf(seconds);
      *m_out = date;
      if (responseLength != 0) {
        CRevokation* record = new CRevokation(responder, response.get(), responseLength);
        std::unique_ptr<CRevokation> owner(record);
        record->setSource(CRevokation::OCSPSTORE);
        record->setDate(date);
        const bool revoked = date != kNoTime && (m_ocspCode == kRevoked || m_ocspCode == kRevokedAfterSign);
        record->setStatus(revoked ? CRevokation::REVOKED : CRevokation::UNKNOWN);
        if (revoked) keepEntryDates(*record, m_cert, VESK_REV_ANSWER_OCSP);
        if (responderCertLength != 0)
          record->setResponseCert(
              new CCertRaw(responderCert.get(), static_cast<long>(responderCertLength), CCertRaw::CERT),
              false);
        m_cert.setRevokation(owner.release());
      } else if (m_ocspCode != 0) {
        m_cert.setRevokation(
            new CRevokation(CRevokation::OCSPSTORE, CRevokation::UNKNOWN, responder, kNoTime, wxString()));
      }
      *result = m_ocspCode;
      return true;
    } catch (...) {
      m_ocspCode = kOcspCommError;
      return false;
    }
  }

  CCertRaw& m_cert;
  const int m_requested;
  const wxString m_url;
  wxDateTime* const m_out;
  const wxString m_user;
  const wxString m_password;
  const wxString m_domain;
  const unsigned int m_timeout;
  const bool m_ssl;
  const bool m_noOpenSSL;
  int m_ocspCode = 0;
};

}  // namespace

int CCertRaw::CheckRevocation(int method, wxString url, wxDateTime* revocationTime, wxString user,
                              wxString password, wxString domain, unsigned int timeout, bool noOpenSSL) {
  VLOG_DEBUG(m_logger, "entering CheckRevocation noOpenSSL: " << noOpenSSL);
  wxDateTime scratch;
  wxDateTime* out = revocationTime ? revocationTime : &scratch;
  *out = kNoTime;
  const int result =
      RevocationCheck(*this, method, url, out, user, password, domain, timeout, noOpenSSL).run();
  VLOG_DEBUG(m_logger, "leaving CheckRevocation: " << detail::hex(result));
  return result;
}

}  // namespace veskapi::core

namespace veskapi::detail {

wxString missingRevocationSource(core::CCertRaw& cert, int method, const wxString& responder, bool ssl) {
  switch (method) {
    case core::CSP_CHECK: {
      const Utf8Arg caPath(cert.getSSLCaPath());
      const int state = ssl ? sslCRL_getCRLStoreState(cert.getCertblob(), cert.getCertsize(), caPath.get())
                            : CRL_getCRLStoreState(cert.getCertblob(), cert.getCertsize());
      if (state == VESK_CRL_STORE_EMPTY || state == VESK_CRL_STORE_OTHER_ISSUERS)
        return ssl ? wxS("the CA directory holds no CRL of its issuer")
                   : wxS("the key store holds no CRL of its issuer");
      // CRLs that only bear the issuer's name prove nothing: as if there were none.
      if (state == VESK_CRL_STORE_UNVERIFIED)
        return ssl ? wxS("the CA directory holds no CRL of its issuer whose signature verifies")
                   : wxS("the key store holds no CRL of its issuer whose signature verifies");
      return wxString();
    }
    case core::X509_CHECK:
    case core::HTTP_CHECK:
    case core::HTTP_CHECK_16:
    case core::HTTP_CHECK_32:
      return cert.GetCrlNum() > 0 ? wxString() : wxString(wxS("it names no CRL distribution point"));
    case core::OCSP_CHECK:
      if (!responder.empty() || !cert.GetOcspUri().empty() || cert.GetCrlNum() > 0) return wxString();
      return wxS("it names neither an OCSP responder nor a CRL distribution point");
    default:
      return wxS("no revocation method");
  }
}

}  // namespace veskapi::detail
