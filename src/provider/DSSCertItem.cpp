/*
 * Holds a signature index and up to three owned byte buffers: a certificate and either an OCSP
 * response or a CRL, each with an int length. Every setter goes through setBytes, so construction,
 * copying and destruction come down to doInit and the setters: copyFrom copies by setting, and
 * release sets null. AddVerifyResultToDSSCertList builds items from a successful certificate
 * check, and base64_encode gives the buffers' text form.
 */
#include <veskapi/core/DSSCertItem.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/CertificateVerificationResult.h>
#include <veskapi/core/Revokation.h>
#include <veskapi/core/VerificationTypes.h>

#include "foundation/Log.h"
#include "provider/RecordBytes.h"

#include <wx/listimpl.cpp>

#include <memory>

namespace veskapi::core {

WX_DEFINE_USER_EXPORTED_LIST(CDSSCertItemList);

VESKAPI_DEFINE_LOGGER(CDSSCertItem::m_logger, "CDSSCertItem");

namespace {

// The buffers keep int lengths; the shared byte helpers count in uint32_t.
void setBytes(unsigned char*& held, int& heldLength, const unsigned char* data, int length) {
  // A negative held length counts as zero, and the size the helpers leave is written back, so the
  // int length follows the buffer.
  uint32_t size = heldLength > 0 ? static_cast<uint32_t>(heldLength) : 0;
  // Null data or a length of zero or below empties the buffer instead of copying.
  if (!data || length <= 0)
    detail::releaseBytes(held, size, detail::Wipe::No);
  else
    detail::assignBytes(held, size, data, static_cast<uint32_t>(length), detail::Wipe::No);
  heldLength = static_cast<int>(size);
}

std::string base64Of(const unsigned char* data, int length) {
  return data && length > 0 ? base64_encode(data, static_cast<unsigned int>(length)) : std::string();
}

}  // namespace

CDSSCertItem::CDSSCertItem() {
  VLOG_INFO(m_logger, "entering CDSSCertItem::ctor");
  doInit();
}

CDSSCertItem::CDSSCertItem(CDSSCertItem* other) {
  VLOG_INFO(m_logger, "entering CDSSCertItem::ctor");
  doInit();
  // A null source leaves the item as doInit made it: index -1 and no buffers.
  if (other) copyFrom(*other);
}

CDSSCertItem::CDSSCertItem(const CDSSCertItem& other) : wxObject() {
  VLOG_INFO(m_logger, "entering CDSSCertItem::ctor");
  doInit();
  copyFrom(other);
}

CDSSCertItem& CDSSCertItem::operator=(const CDSSCertItem& other) {
  // Self-assignment is skipped; otherwise each buffer is set from the other's through the same
  // setters the constructors use.
  if (this != &other) copyFrom(other);
  return *this;
}

CDSSCertItem::~CDSSCertItem() {
  VLOG_INFO(m_logger, "entering CDSSCertItem::dtor");
  release();
}

void CDSSCertItem::doInit() {
  m_iSignatureIndex = -1;
  m_pCertdata = nullptr;
  m_iCertdataLen = 0;
  m_pOCSPRespdata = nullptr;
  m_iOCSPRespdataLen = 0;
  m_pX509CRLdata = nullptr;
  m_iX509CRLdataLen = 0;
}

void CDSSCertItem::copyFrom(const CDSSCertItem& other) {
  m_iSignatureIndex = other.m_iSignatureIndex;
  SetCertdata(other.m_pCertdata, other.m_iCertdataLen);
  SetOCSPRespdata(other.m_pOCSPRespdata, other.m_iOCSPRespdataLen);
  SetX509CRLdata(other.m_pX509CRLdata, other.m_iX509CRLdataLen);
}

void CDSSCertItem::release() {
  SetCertdata(nullptr, 0);
  SetOCSPRespdata(nullptr, 0);
  SetX509CRLdata(nullptr, 0);
}

int CDSSCertItem::GetSignatureIndex() const { return m_iSignatureIndex; }
void CDSSCertItem::SetSignatureIndex(int index) { m_iSignatureIndex = index; }

unsigned char* CDSSCertItem::GetCertdata() const { return m_pCertdata; }
unsigned char* CDSSCertItem::GetOCSPRespdata() const { return m_pOCSPRespdata; }
unsigned char* CDSSCertItem::GetX509CRLdata() const { return m_pX509CRLdata; }
int CDSSCertItem::GetCertdataLen() const { return m_iCertdataLen; }
int CDSSCertItem::GetOCSPRespdataLen() const { return m_iOCSPRespdataLen; }
int CDSSCertItem::GetX509CRLdataLen() const { return m_iX509CRLdataLen; }

void CDSSCertItem::SetCertdata(unsigned char* data, int length) {
  setBytes(m_pCertdata, m_iCertdataLen, data, length);
}
void CDSSCertItem::SetOCSPRespdata(unsigned char* data, int length) {
  setBytes(m_pOCSPRespdata, m_iOCSPRespdataLen, data, length);
}
void CDSSCertItem::SetX509CRLdata(unsigned char* data, int length) {
  setBytes(m_pX509CRLdata, m_iX509CRLdataLen, data, length);
}

std::string CDSSCertItem::GetCertdataBase64String() const { return base64Of(m_pCertdata, m_iCertdataLen); }
std::string CDSSCertItem::GetOCSPRespdataBase64String() const {
  return base64Of(m_pOCSPRespdata, m_iOCSPRespdataLen);
}
std::string CDSSCertItem::GetX509CRLdataBase64String() const {
  return base64Of(m_pX509CRLdata, m_iX509CRLdataLen);
}

// Returns false only for a null argument or a check that did not end in CHECK_SUCCESS; every other
// path returns true, whether or not items were added.
bool AddVerifyResultToDSSCertList(CCertificateVerificationResult* result, CDSSCertItemList* list) {
  if (!result || !list) return false;
  // Only a certificate whose check fully succeeded contributes data.
  if (result->getCheckStatus() != CHECK_SUCCESS) return false;
  CCertRaw* cert = result->getCertificate();
  // No certificate bytes, or no usable revocation response, means nothing is added, yet the call
  // still counts as done.
  if (!cert || cert->getCertsize() <= 0) return true;
  CRevokation* record = cert->getRevokation();
  if (!record || record->getResponseLength() == 0 || !record->getResponseBlob()) return true;
  const int length = static_cast<int>(record->getResponseLength());
  // A response length that is not positive once taken as int is dropped here.
  if (length <= 0) return true;

  auto item = std::make_unique<CDSSCertItem>();
  item->SetCertdata(cert->getCertblob(), cert->getCertsize());
  // The record's source picks the slot: OCSPSTORE fills the OCSP buffer and any other source the
  // CRL buffer, so an item built here never has both.
  if (record->getSource() == CRevokation::OCSPSTORE)
    item->SetOCSPRespdata(record->getResponseBlob(), length);
  else
    item->SetX509CRLdata(record->getResponseBlob(), length);
  // release() hands the raw pointer to the list, so the unique_ptr no longer deletes the item.
  list->Append(item.release());

  // A responder certificate, when the record has one, becomes a second item that holds only
  // certificate bytes.
  if (CCertRaw* responder = record->getResponseCert(); responder && responder->getCertsize() > 0) {
    auto second = std::make_unique<CDSSCertItem>();
    second->SetCertdata(responder->getCertblob(), responder->getCertsize());
    list->Append(second.release());
  }
  return true;
}

}  // namespace veskapi::core

namespace {

// The alphabet, a constant in the library image: ready as soon as the library is loaded.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64_encode(const unsigned char* data, unsigned int length) {
  std::string out;
  if (!data || length == 0) return out;
  // Four characters for each started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
  unsigned int i = 0;
  // Each whole group of 24 bits gives four 6-bit indices: bytes 0x4D 0x61 0x6E give n = 0x4D616E,
  // indices 19, 22, 5, 46, so "TWFu".
  for (; i + 3 <= length; i += 3) {
    const uint32_t n = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out.push_back(kAlphabet[n >> 18]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  // With one or two bytes left, the missing bytes count as zero and '=' pads the output to four
  // characters: two for one byte, one for two.
  if (const unsigned int rest = length - i) {
    const uint32_t n = (uint32_t{data[i]} << 16) | (rest == 2 ? uint32_t{data[i + 1]} << 8 : 0);
    out.push_back(kAlphabet[n >> 18]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}
