#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DeMailHeaderItem.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/MailBoxItem.h>
#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/VerificationError.h>

#include "demail/DeMailHeaders.h"
#include "foundation/AsciiCase.h"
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

struct DeMailDetails {
  DeMailDetails() = default;
  DeMailDetails(const DeMailDetails& src)
      : certificate(src.certificate ? std::make_unique<core::CCertRaw>(src.certificate.get()) : nullptr),
        pkcs1(src.pkcs1 ? std::make_unique<core::CPkcs1info>(src.pkcs1.get()) : nullptr),
        cipherAlgoName(src.cipherAlgoName),
        digestAlgoName(src.digestAlgoName),
        deMailVersion(src.deMailVersion),
        deMailDate(src.deMailDate),
        hashAlgo(src.hashAlgo),
        bodyHash(src.bodyHash),
        calculatedBodyHash(src.calculatedBodyHash),
        headerHash(src.headerHash),
        calculatedHeaderHash(src.calculatedHeaderHash) {
    if (!src.headers) return;
    headers = new wxList();
    for (wxList::compatibility_iterator node = src.headers->GetFirst(); node; node = node->GetNext())
      headers->Append(new core::CDeMailHeaderItem(static_cast<core::CDeMailHeaderItem*>(node->GetData())));
  }
  DeMailDetails& operator=(const DeMailDetails&) = delete;
  ~DeMailDetails() {
    if (!headers) return;
    for (wxList::compatibility_iterator node = headers->GetFirst(); node; node = node->GetNext())
      delete static_cast<core::CDeMailHeaderItem*>(node->GetData());
    delete headers;
  }

  std::unique_ptr<core::CCertRaw> certificate;
  std::unique_ptr<core::CPkcs1info> pkcs1;
  wxString cipherAlgoName;
  wxString digestAlgoName;
  wxString deMailVersion;
  wxString deMailDate;
  wxString hashAlgo;
  wxString bodyHash;
  wxString calculatedBodyHash;
  wxString headerHash;
  wxString calculatedHeaderHash;
  wxList* headers = nullptr;  // owned, with its items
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

using Details = detail::DeMailDetails;

// An empty text is what a result without details reads: it makes none.
template <wxString Details::*field>
void setText(std::unique_ptr<Details>& details, wxString text) {
  if (text.empty() && !details) return;
  if (!details) details = std::make_unique<Details>();
  (*details).*field = std::move(text);
}

template <wxString Details::*field>
wxString textOf(const std::unique_ptr<Details>& details) {
  return details ? (*details).*field : wxString();
}

void replaceDate(std::optional<wxDateTime>& held, const wxDateTime* date) {
  if (date) held = *date;
}

wxDateTime* lent(std::optional<wxDateTime>& held) { return held ? &*held : nullptr; }

}  // namespace

CDeMailVerificationResult::CDeMailVerificationResult(CInputDescriptor* input, int checkCode, int deMailCode,
                                                     wxString /*unused*/)
    : CVerificationResultBase(input), m_checkCode(checkCode), m_deMailCode(deMailCode) {
  VLOG_INFO(m_logger, "entering CDeMailVerificationResult::CDeMailVerificationResult()");
  processResult();
}

CDeMailVerificationResult::CDeMailVerificationResult(const CVerificationResultBase& mailbox, int checkCode,
                                                     int deMailCode)
    : CVerificationResultBase(const_cast<CVerificationResultBase*>(&mailbox)),
      m_checkCode(checkCode),
      m_deMailCode(deMailCode) {
  VLOG_INFO(m_logger, "entering CDeMailVerificationResult::CDeMailVerificationResult()");
  // The part's own check decides whether it broke off.
  m_appErrorOccured = false;
  m_appErrorMessage.clear();
  processResult();
}

CDeMailVerificationResult::CDeMailVerificationResult(CDeMailVerificationResult* src)
    : CVerificationResultBase(static_cast<CVerificationResultBase*>(src)) {
  VLOG_INFO(m_logger,
            "entering CDeMailVerificationResult::CDeMailVerificationResult(CDeMailVerificationResult* src)");
  if (src)
    copyFrom(*src);
  else
    m_described = false;
}

void CDeMailVerificationResult::copyFrom(const CDeMailVerificationResult& src) {
  m_status = src.m_status;
  m_checkCode = src.m_checkCode;
  m_deMailCode = src.m_deMailCode;
  m_mustBeSigned = src.m_mustBeSigned;
  m_described = src.m_described;
  m_cipherAlgoSuitability = src.m_cipherAlgoSuitability;
  m_digestAlgoSuitability = src.m_digestAlgoSuitability;
  m_hashAlgoSuitability = src.m_hashAlgoSuitability;
  m_cipherAlgoSuitabilityVerify = src.m_cipherAlgoSuitabilityVerify;
  m_digestAlgoSuitabilityVerify = src.m_digestAlgoSuitabilityVerify;
  if (src.m_details) m_details = std::make_unique<Details>(*src.m_details);
  if (src.m_mailBoxItem) m_mailBoxItem = std::make_unique<CMailBoxItem>(src.m_mailBoxItem.get());
}

CDeMailVerificationResult::~CDeMailVerificationResult() {
  VLOG_INFO(m_logger, "entering CDeMailVerificationResult::~CDeMailVerificationResult()");
}

detail::DeMailDetails& CDeMailVerificationResult::details() {
  if (!m_details) m_details = std::make_unique<Details>();
  return *m_details;
}

void CDeMailVerificationResult::setCertificate(CCertRaw* cert) {
  VLOG_INFO(m_logger, "entering appendCertificate");
  if (!cert && !m_details) return;
  details().certificate = cert ? std::make_unique<CCertRaw>(cert) : nullptr;
}

void CDeMailVerificationResult::setPKCS1(CPkcs1info* pkcs1) {
  VLOG_INFO(m_logger, "entering setPKCS1");
  if (pkcs1) details().pkcs1 = std::make_unique<CPkcs1info>(pkcs1);
}

void CDeMailVerificationResult::setCipherAlgoName(wxString name) {
  setText<&Details::cipherAlgoName>(m_details, std::move(name));
}
void CDeMailVerificationResult::setDigestAlgoName(wxString name) {
  setText<&Details::digestAlgoName>(m_details, std::move(name));
}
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
void CDeMailVerificationResult::setDeMailVersion(wxString version) {
  setText<&Details::deMailVersion>(m_details, std::move(version));
}
void CDeMailVerificationResult::setDeMailDate(wxString date) {
  setText<&Details::deMailDate>(m_details, std::move(date));
}
void CDeMailVerificationResult::setDeMailMustBeSigned(bool mustBeSigned) { m_mustBeSigned = mustBeSigned; }
void CDeMailVerificationResult::setHashAlgo(wxString name) {
  setText<&Details::hashAlgo>(m_details, std::move(name));
}
void CDeMailVerificationResult::setBodyHash(wxString hex) {
  setText<&Details::bodyHash>(m_details, std::move(hex));
}
void CDeMailVerificationResult::setCalculatedBodyHash(wxString hex) {
  setText<&Details::calculatedBodyHash>(m_details, std::move(hex));
}
void CDeMailVerificationResult::setHeaderHash(wxString hex) {
  setText<&Details::headerHash>(m_details, std::move(hex));
}
void CDeMailVerificationResult::setCalculatedHeaderHash(wxString hex) {
  setText<&Details::calculatedHeaderHash>(m_details, std::move(hex));
}

void CDeMailVerificationResult::setMailBoxItem(CMailBoxItem* item) {
  m_mailBoxItem = item ? std::make_unique<CMailBoxItem>(item) : nullptr;
}

void CDeMailVerificationResult::appendDeMailHeader(wxString key, wxString value) {
  Details& held = details();
  if (!held.headers) held.headers = new wxList();
  held.headers->Append(new CDeMailHeaderItem(std::move(key), std::move(value)));
}

int CDeMailVerificationResult::getCheckStatus() const { return m_appErrorOccured ? CHECK_FAILURE : m_status; }
int CDeMailVerificationResult::getResult() const { return getCheckStatus(); }
int CDeMailVerificationResult::getDeMailErrorCode() const { return m_deMailCode; }
wxString CDeMailVerificationResult::getDescription() const {
  if (!m_described) return wxString();
  return trimmedRight(CVerificationError::GetErrorString(m_checkCode, 0, false, false));
}
wxString CDeMailVerificationResult::getDeMailDescription() const {
  if (!m_described) return wxString();
  return trimmedRight(CVerificationError::GetDeMailErrorString(m_deMailCode, 0));
}
CCertRaw* CDeMailVerificationResult::getCertificate() const {
  return m_details ? m_details->certificate.get() : nullptr;
}
CPkcs1info* CDeMailVerificationResult::getPKCS1() const {
  return m_details ? m_details->pkcs1.get() : nullptr;
}
wxString CDeMailVerificationResult::getCipherAlgoName() const {
  return textOf<&Details::cipherAlgoName>(m_details);
}
wxString CDeMailVerificationResult::getDigestAlgoName() const {
  return textOf<&Details::digestAlgoName>(m_details);
}
wxDateTime* CDeMailVerificationResult::getCipherAlgoSuitability() const {
  return lent(m_cipherAlgoSuitability);
}
wxDateTime* CDeMailVerificationResult::getDigestAlgoSuitability() const {
  return lent(m_digestAlgoSuitability);
}
wxDateTime* CDeMailVerificationResult::getHashAlgoSuitability() const { return lent(m_hashAlgoSuitability); }
wxDateTime* CDeMailVerificationResult::getCipherAlgoSuitabilityVerify() const {
  return lent(m_cipherAlgoSuitabilityVerify);
}
wxDateTime* CDeMailVerificationResult::getDigestAlgoSuitabilityVerify() const {
  return lent(m_digestAlgoSuitabilityVerify);
}
wxString CDeMailVerificationResult::getDeMailVersion() const {
  return textOf<&Details::deMailVersion>(m_details);
}
wxString CDeMailVerificationResult::getDeMailDate() const { return textOf<&Details::deMailDate>(m_details); }
bool CDeMailVerificationResult::getDeMailMustBeSigned() const { return m_mustBeSigned; }
wxString CDeMailVerificationResult::getHashAlgo() const {
  return veskapi::detail::asciiUpperCase(textOf<&Details::hashAlgo>(m_details));
}
wxString CDeMailVerificationResult::getBodyHash() const { return textOf<&Details::bodyHash>(m_details); }
wxString CDeMailVerificationResult::getCalculatedBodyHash() const {
  return textOf<&Details::calculatedBodyHash>(m_details);
}
wxString CDeMailVerificationResult::getHeaderHash() const { return textOf<&Details::headerHash>(m_details); }
wxString CDeMailVerificationResult::getCalculatedHeaderHash() const {
  return textOf<&Details::calculatedHeaderHash>(m_details);
}
wxList* CDeMailVerificationResult::getDeMailHeaderList() const {
  return m_details ? m_details->headers : nullptr;
}
CMailBoxItem* CDeMailVerificationResult::getMailBoxItem() const { return m_mailBoxItem.get(); }

bool CDeMailVerificationResult::hasSignatures() const { return getPKCS1() != nullptr; }
int CDeMailVerificationResult::getSignatureCount() const { return hasSignatures() ? 1 : 0; }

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
  wxString text = getDeMailDescription();
  if (m_checkCode != 0) {
    if (!text.empty()) text << wxS(", ");
    text << getDescription();
  }
  return text;
}

wxString CDeMailVerificationResult::getDeMailDateFormat(wxString pattern) const {
  const wxString date = getDeMailDate();
  if (date.empty()) return wxString();
  wxDateTime parsed;
  wxString::const_iterator end;
  if (!parsed.ParseRfc822Date(date, &end) || !parsed.IsValid()) return date;
  return parsed.Format(pattern, wxDateTime::Local);
}

bool CDeMailVerificationResult::doAddDeMailHeader(wxString name) {
  return std::any_of(detail::kReportedDeMailHeaders.begin(), detail::kReportedDeMailHeaders.end(),
                     [&name](const char* reported) {
                       return veskapi::detail::sameIgnoringAsciiCase(name, wxString::FromAscii(reported));
                     });
}

wxString CDeMailVerificationResult::getDeMailHeader(wxString name) const {
  wxList* headers = getDeMailHeaderList();
  if (!headers) return wxString();
  for (wxList::compatibility_iterator node = headers->GetFirst(); node; node = node->GetNext()) {
    const auto* item = static_cast<const CDeMailHeaderItem*>(node->GetData());
    if (item && veskapi::detail::sameIgnoringAsciiCase(item->getKey(), name)) return item->getValue();
  }
  return wxString();
}

}  // namespace veskapi::core
