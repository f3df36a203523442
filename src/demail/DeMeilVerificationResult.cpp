#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DeMailHeaderItem.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/MailBoxItem.h>
#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/VerificationError.h>

#include "demail/DeMailHeaders.h"
#include "foundation/Log.h"
#include "result/SignElements.h"

#include <algorithm>
#include <array>

namespace veskapi::detail {

// The reported headers, in report order.
const std::array<const char*, 18> kReportedDeMailHeaders = {
    "from",
    "to",
    "subject",
    "message-id",
    "x-de-mail-originator-provider",
    "x-de-mail-message-type",
    "x-de-mail-message-id",
    "x-de-mail-chosen-recipient",
    "x-de-mail-confirmation-of-dispatch",
    "x-de-mail-authoritative",
    "x-de-mail-confirmation-of-retrieve",
    "x-de-mail-confirmation-of-receipt",
    "x-de-mail-private",
    "x-de-mail-sender",
    "x-de-mail-auth-mechanism",
    "x-de-mail-auth-level",
    "x-de-mail-actual-recipient",
    "x-de-mail-private-id",
};

}  // namespace veskapi::detail

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CDeMailVerificationResult::m_logger, "CDeMailVerificationResult");

namespace {

// "File is not a De-Mail".
constexpr int kNotADeMail = 0x40002000;

int verdictOf(int code) {
  if (code == 0) return CHECK_SUCCESS;
  return CVerificationError::IsWaring(code) ? CHECK_WARNING : CHECK_FAILURE;
}

wxString trimmedRight(wxString text) { return text.Trim(true); }

void replaceDate(std::unique_ptr<wxDateTime>& held, const wxDateTime* date) {
  if (date) held = std::make_unique<wxDateTime>(*date);
}

std::unique_ptr<wxDateTime> copyOf(const std::unique_ptr<wxDateTime>& date) {
  return date ? std::make_unique<wxDateTime>(*date) : nullptr;
}

}  // namespace

CDeMailVerificationResult::CDeMailVerificationResult(CInputDescriptor* input, int checkCode, int deMailCode,
                                                     wxString /*unused*/)
    : CVerificationResultBase(input),
      m_checkCode(checkCode),
      m_deMailCode(deMailCode),
      m_tools(getXMLTools()) {
  VLOG_INFO(m_logger, "entering CDeMailVerificationResult::CDeMailVerificationResult()");
  processResult();
  m_deMailDescription = trimmedRight(CVerificationError::GetDeMailErrorString(deMailCode, 0));
  m_description = trimmedRight(CVerificationError::GetErrorString(checkCode, 0, false, false));
}

CDeMailVerificationResult::CDeMailVerificationResult(const CVerificationResultBase& mailbox, int checkCode,
                                                     int deMailCode)
    : CVerificationResultBase(const_cast<CVerificationResultBase*>(&mailbox)),
      m_checkCode(checkCode),
      m_deMailCode(deMailCode),
      m_tools(getXMLTools()) {
  VLOG_INFO(m_logger, "entering CDeMailVerificationResult::CDeMailVerificationResult()");
  // The part's own check decides whether it broke off.
  m_appErrorOccured = false;
  m_appErrorMessage.clear();
  processResult();
  m_deMailDescription = trimmedRight(CVerificationError::GetDeMailErrorString(deMailCode, 0));
  m_description = trimmedRight(CVerificationError::GetErrorString(checkCode, 0, false, false));
}

CDeMailVerificationResult::CDeMailVerificationResult(CDeMailVerificationResult* src)
    : CVerificationResultBase(static_cast<CVerificationResultBase*>(src)), m_tools(getXMLTools()) {
  VLOG_INFO(m_logger,
            "entering CDeMailVerificationResult::CDeMailVerificationResult(CDeMailVerificationResult* src)");
  if (src) copyFrom(*src);
}

void CDeMailVerificationResult::copyFrom(const CDeMailVerificationResult& src) {
  m_status = src.m_status;
  m_checkCode = src.m_checkCode;
  m_description = src.m_description;
  m_deMailCode = src.m_deMailCode;
  m_deMailDescription = src.m_deMailDescription;
  if (src.m_certificate) m_certificate = std::make_unique<CCertRaw>(src.m_certificate.get());
  if (src.m_pkcs1) m_pkcs1 = std::make_unique<CPkcs1info>(src.m_pkcs1.get());
  m_cipherAlgoName = src.m_cipherAlgoName;
  m_digestAlgoName = src.m_digestAlgoName;
  m_cipherAlgoSuitability = copyOf(src.m_cipherAlgoSuitability);
  m_digestAlgoSuitability = copyOf(src.m_digestAlgoSuitability);
  m_hashAlgoSuitability = copyOf(src.m_hashAlgoSuitability);
  m_cipherAlgoSuitabilityVerify = copyOf(src.m_cipherAlgoSuitabilityVerify);
  m_digestAlgoSuitabilityVerify = copyOf(src.m_digestAlgoSuitabilityVerify);
  m_deMailVersion = src.m_deMailVersion;
  m_deMailDate = src.m_deMailDate;
  m_mustBeSigned = src.m_mustBeSigned;
  m_hashAlgo = src.m_hashAlgo;
  m_bodyHash = src.m_bodyHash;
  m_calculatedBodyHash = src.m_calculatedBodyHash;
  m_headerHash = src.m_headerHash;
  m_calculatedHeaderHash = src.m_calculatedHeaderHash;
  if (src.m_headers) {
    m_headers = new wxList();
    for (wxList::compatibility_iterator node = src.m_headers->GetFirst(); node; node = node->GetNext()) {
      m_headers->Append(new CDeMailHeaderItem(static_cast<CDeMailHeaderItem*>(node->GetData())));
    }
  }
  if (src.m_mailBoxItem) m_mailBoxItem = std::make_unique<CMailBoxItem>(src.m_mailBoxItem.get());
}

CDeMailVerificationResult::~CDeMailVerificationResult() {
  VLOG_INFO(m_logger, "entering CDeMailVerificationResult::~CDeMailVerificationResult()");
  clearHeaders();
}

void CDeMailVerificationResult::clearHeaders() {
  if (!m_headers) return;
  for (wxList::compatibility_iterator node = m_headers->GetFirst(); node; node = node->GetNext()) {
    delete static_cast<CDeMailHeaderItem*>(node->GetData());
  }
  delete m_headers;
  m_headers = nullptr;
}

void CDeMailVerificationResult::setCertificate(CCertRaw* cert) {
  VLOG_INFO(m_logger, "entering appendCertificate");
  m_certificate = cert ? std::make_unique<CCertRaw>(cert) : nullptr;
}

void CDeMailVerificationResult::setPKCS1(CPkcs1info* pkcs1) {
  VLOG_INFO(m_logger, "entering setPKCS1");
  if (pkcs1) m_pkcs1 = std::make_unique<CPkcs1info>(pkcs1);
}

void CDeMailVerificationResult::setCipherAlgoName(wxString name) { m_cipherAlgoName = std::move(name); }
void CDeMailVerificationResult::setDigestAlgoName(wxString name) { m_digestAlgoName = std::move(name); }
void CDeMailVerificationResult::setCipherAlgoSuitability(wxDateTime* date) {
  replaceDate(m_cipherAlgoSuitability, date);
}
void CDeMailVerificationResult::setDigestAlgoSuitability(wxDateTime* date) {
  replaceDate(m_digestAlgoSuitability, date);
}
void CDeMailVerificationResult::setHashAlgoSuitability(wxDateTime* date) {
  replaceDate(m_hashAlgoSuitability, date);
}
void CDeMailVerificationResult::setCipherAlgoSuitabilityVerify(wxDateTime* date) {
  replaceDate(m_cipherAlgoSuitabilityVerify, date);
}
void CDeMailVerificationResult::setDigestAlgoSuitabilityVerify(wxDateTime* date) {
  replaceDate(m_digestAlgoSuitabilityVerify, date);
}
void CDeMailVerificationResult::setDeMailVersion(wxString version) { m_deMailVersion = std::move(version); }
void CDeMailVerificationResult::setDeMailDate(wxString date) { m_deMailDate = std::move(date); }
void CDeMailVerificationResult::setDeMailMustBeSigned(bool mustBeSigned) { m_mustBeSigned = mustBeSigned; }
void CDeMailVerificationResult::setHashAlgo(wxString name) { m_hashAlgo = std::move(name); }
void CDeMailVerificationResult::setBodyHash(wxString hex) { m_bodyHash = std::move(hex); }
void CDeMailVerificationResult::setCalculatedBodyHash(wxString hex) { m_calculatedBodyHash = std::move(hex); }
void CDeMailVerificationResult::setHeaderHash(wxString hex) { m_headerHash = std::move(hex); }
void CDeMailVerificationResult::setCalculatedHeaderHash(wxString hex) {
  m_calculatedHeaderHash = std::move(hex);
}

void CDeMailVerificationResult::setMailBoxItem(CMailBoxItem* item) {
  m_mailBoxItem = item ? std::make_unique<CMailBoxItem>(item) : nullptr;
}

void CDeMailVerificationResult::appendDeMailHeader(wxString key, wxString value) {
  if (!m_headers) m_headers = new wxList();
  m_headers->Append(new CDeMailHeaderItem(std::move(key), std::move(value)));
}

int CDeMailVerificationResult::getCheckStatus() const { return m_appErrorOccured ? CHECK_FAILURE : m_status; }
int CDeMailVerificationResult::getResult() const { return getCheckStatus(); }
int CDeMailVerificationResult::getDeMailErrorCode() const { return m_deMailCode; }
wxString CDeMailVerificationResult::getDescription() const { return m_description; }
wxString CDeMailVerificationResult::getDeMailDescription() const { return m_deMailDescription; }
CCertRaw* CDeMailVerificationResult::getCertificate() const { return m_certificate.get(); }
CPkcs1info* CDeMailVerificationResult::getPKCS1() const { return m_pkcs1.get(); }
wxString CDeMailVerificationResult::getCipherAlgoName() const { return m_cipherAlgoName; }
wxString CDeMailVerificationResult::getDigestAlgoName() const { return m_digestAlgoName; }
wxDateTime* CDeMailVerificationResult::getCipherAlgoSuitability() const {
  return m_cipherAlgoSuitability.get();
}
wxDateTime* CDeMailVerificationResult::getDigestAlgoSuitability() const {
  return m_digestAlgoSuitability.get();
}
wxDateTime* CDeMailVerificationResult::getHashAlgoSuitability() const { return m_hashAlgoSuitability.get(); }
wxDateTime* CDeMailVerificationResult::getCipherAlgoSuitabilityVerify() const {
  return m_cipherAlgoSuitabilityVerify.get();
}
wxDateTime* CDeMailVerificationResult::getDigestAlgoSuitabilityVerify() const {
  return m_digestAlgoSuitabilityVerify.get();
}
wxString CDeMailVerificationResult::getDeMailVersion() const { return m_deMailVersion; }
wxString CDeMailVerificationResult::getDeMailDate() const { return m_deMailDate; }
bool CDeMailVerificationResult::getDeMailMustBeSigned() const { return m_mustBeSigned; }
wxString CDeMailVerificationResult::getHashAlgo() const { return m_hashAlgo.Upper(); }
wxString CDeMailVerificationResult::getBodyHash() const { return m_bodyHash; }
wxString CDeMailVerificationResult::getCalculatedBodyHash() const { return m_calculatedBodyHash; }
wxString CDeMailVerificationResult::getHeaderHash() const { return m_headerHash; }
wxString CDeMailVerificationResult::getCalculatedHeaderHash() const { return m_calculatedHeaderHash; }
wxList* CDeMailVerificationResult::getDeMailHeaderList() const { return m_headers; }
CMailBoxItem* CDeMailVerificationResult::getMailBoxItem() const { return m_mailBoxItem.get(); }

bool CDeMailVerificationResult::hasSignatures() const { return m_pkcs1 != nullptr; }
int CDeMailVerificationResult::getSignatureCount() const { return m_pkcs1 ? 1 : 0; }

wxString CDeMailVerificationResult::getSigtype() const {
  return m_mailBoxItem ? wxS("DeMail.MailBox") : wxS("DeMail");
}

int CDeMailVerificationResult::getErrorCode() const {
  const int base = CVerificationResultBase::getErrorCode();
  return base != 0 ? base : m_checkCode;
}

bool CDeMailVerificationResult::getIsDeMail() { return !isErrorCodeInResult(m_deMailCode, kNotADeMail); }

void CDeMailVerificationResult::processResult() { m_status = std::max(getCheckResult(), getDeMailResult()); }

int CDeMailVerificationResult::getCheckResult() const { return verdictOf(m_checkCode); }
int CDeMailVerificationResult::getDeMailResult() const { return verdictOf(m_deMailCode); }

wxString CDeMailVerificationResult::decodeResult(int verdict) const {
  return detail::checkResultWord(verdict);
}

wxString CDeMailVerificationResult::getAllDescription() const {
  wxString text = m_deMailDescription;
  if (m_checkCode != 0) {
    if (!text.empty()) text << wxS(", ");
    text << m_description;
  }
  return text;
}

wxString CDeMailVerificationResult::getDeMailDateFormat(wxString pattern) const {
  const wxString date = m_deMailDate;
  if (date.empty()) return wxString();
  wxDateTime parsed;
  wxString::const_iterator end;
  if (!parsed.ParseRfc822Date(date, &end) || !parsed.IsValid()) return date;
  return parsed.Format(pattern, wxDateTime::Local);
}

bool CDeMailVerificationResult::doAddDeMailHeader(wxString name) {
  return std::any_of(
      detail::kReportedDeMailHeaders.begin(), detail::kReportedDeMailHeaders.end(),
      [&name](const char* reported) { return name.CmpNoCase(wxString::FromAscii(reported)) == 0; });
}

wxString CDeMailVerificationResult::getDeMailHeader(wxString name) const {
  if (!m_headers) return wxString();
  for (wxList::compatibility_iterator node = m_headers->GetFirst(); node; node = node->GetNext()) {
    const auto* item = static_cast<const CDeMailHeaderItem*>(node->GetData());
    if (item && item->getKey().CmpNoCase(name) == 0) return item->getValue();
  }
  return wxString();
}

}  // namespace veskapi::core
