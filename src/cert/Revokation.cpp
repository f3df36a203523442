#include <veskapi/core/Revokation.h>

#include <veskapi/core/CertRaw.h>

#include "cert/RevocationBytes.h"
#include "foundation/Log.h"

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CRevokation::m_logger, "CRevokation");

namespace {
const wxDateTime kEpoch(wxLongLong(0));

// Response bytes shared by the copies of a record: a count of the records holding them lies just
// ahead of the bytes, in the same allocation.
struct SharedCount {
  std::atomic<unsigned long> holders;
  size_t mapped;  // the length of the mapping that holds count and bytes; 0 from operator new
};
constexpr size_t kCountSpace = 2 * alignof(std::max_align_t);
static_assert(sizeof(SharedCount) <= kCountSpace, "the count fits ahead of the bytes");

// From this length on, the bytes get a mapping of their own that may use huge pages: a CRL of
// 10^7 entries is some 220 MB, which the allocator maps afresh for every check, and touching it
// page by page costs more than the check.
constexpr size_t kMappedFrom = size_t{32} << 20;

SharedCount* countOf(unsigned char* bytes) { return reinterpret_cast<SharedCount*>(bytes - kCountSpace); }

unsigned char* newSharedBytes(unsigned int length) {
  const size_t total = kCountSpace + length;
  unsigned char* block = nullptr;
  size_t mapped = 0;
  if (total >= kMappedFrom) {
    void* map = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED) {
      ::madvise(map, total, MADV_HUGEPAGE);  // a hint: without huge pages the mapping serves as well
      block = static_cast<unsigned char*>(map);
      mapped = total;
    }
  }
  if (!block) block = static_cast<unsigned char*>(::operator new(total));
  new (block) SharedCount{{1}, mapped};
  return block + kCountSpace;
}

unsigned char* newSharedBytes(const unsigned char* bytes, unsigned int length) {
  unsigned char* shared = newSharedBytes(length);
  std::memcpy(shared, bytes, length);
  return shared;
}

unsigned char* shareBytes(unsigned char* bytes) {
  if (bytes) countOf(bytes)->holders.fetch_add(1, std::memory_order_relaxed);
  return bytes;
}

void releaseBytes(unsigned char* bytes) {
  if (!bytes) return;
  SharedCount* count = countOf(bytes);
  if (count->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const size_t mapped = count->mapped;
  count->~SharedCount();
  if (mapped) {
    ::munmap(static_cast<void*>(count), mapped);
  } else {
    ::operator delete(static_cast<void*>(count));
  }
}
}  // namespace

CRevokation::CRevokation() = default;

CRevokation::CRevokation(int source, int status, wxString url, wxDateTime date, wxString reason)
    : m_status(status), m_source(source), m_url(url), m_date(date), m_reason(reason) {
  VLOG_DEBUG(m_logger, "Entering ctor");
}

CRevokation::CRevokation(wxString url, unsigned char* bytes, unsigned int length)
    : m_url(url), m_date(kEpoch) {
  VLOG_DEBUG(m_logger, "Entering ctor");
  setResponseBlob(bytes, length);
  processResponseData();
}

CRevokation::CRevokation(CRevokation* other) : m_date(kEpoch) {
  VLOG_DEBUG(m_logger, "Entering ctor");
  if (other) copyFrom(*other);
}

CRevokation::CRevokation(const CRevokation& other) : wxObject(), m_date(kEpoch) {
  VLOG_DEBUG(m_logger, "Entering ctor");
  copyFrom(other);
}

CRevokation& CRevokation::operator=(const CRevokation& other) {
  VLOG_DEBUG(m_logger, "Entering =");
  if (this == &other) return *this;
  release();
  copyFrom(other);
  return *this;
}

CRevokation::~CRevokation() {
  VLOG_DEBUG(m_logger, "Entering dtor");
  release();
}

void CRevokation::release() {
  releaseBytes(m_responseBlob);
  m_responseBlob = nullptr;
  m_responseLength = 0;
  delete m_responseCert;
  m_responseCert = nullptr;
}

// Fills a record that holds no bytes and no certificate.
void CRevokation::copyFrom(const CRevokation& other) {
  m_status = other.getStatus();
  m_source = other.getSource();
  m_url = other.getUrl();
  m_date = other.getDate();
  m_reason = other.getReason();
  m_revocationDate = other.getRevocationDate();
  m_invalidityDate = other.getInvalidityDate();
  if (other.m_responseBlob && other.m_responseLength > 0) {
    m_responseBlob = shareBytes(other.m_responseBlob);
    m_responseLength = other.m_responseLength;
  }
  if (other.getResponseCert()) m_responseCert = new CCertRaw(other.getResponseCert());
}

int CRevokation::getStatus() const { return m_status; }
int CRevokation::getSource() const { return m_source; }
wxString CRevokation::getUrl() const { return m_url; }
wxDateTime CRevokation::getDate() const { return m_date; }
wxString CRevokation::getReason() const { return m_reason; }
wxDateTime CRevokation::getRevocationDate() const { return m_revocationDate; }
wxDateTime CRevokation::getInvalidityDate() const { return m_invalidityDate; }
unsigned char* CRevokation::getResponseBlob() const { return m_responseBlob; }
unsigned int CRevokation::getResponseLength() const { return m_responseLength; }
CCertRaw* CRevokation::getResponseCert() const { return m_responseCert; }

void CRevokation::setStatus(int status) { m_status = status; }
void CRevokation::setSource(int source) { m_source = source; }
void CRevokation::setDate(wxDateTime date) { m_date = date; }
void CRevokation::setUrl(wxString url) { m_url = url; }
void CRevokation::setReason(wxString reason) { m_reason = reason; }
void CRevokation::setRevocationDate(wxDateTime date) { m_revocationDate = date; }
void CRevokation::setInvalidityDate(wxDateTime date) { m_invalidityDate = date; }

void CRevokation::setResponseBlob(unsigned char* bytes, unsigned int length) {
  VLOG_DEBUG(m_logger, "Entering setResponseBlob");
  // Copy first, then release: `bytes` may be the buffer this record holds.
  unsigned char* copy = bytes && length > 0 ? newSharedBytes(bytes, length) : nullptr;
  releaseBytes(m_responseBlob);
  m_responseBlob = copy;
  m_responseLength = copy ? length : 0;
}

void CRevokation::setResponseCert(CCertRaw* certificate, bool copy) {
  VLOG_DEBUG(m_logger, "Entering setResponseCert");
  // Copy first, then free: `certificate` may be the one this record holds.
  if (!copy && certificate == m_responseCert) return;
  CCertRaw* kept = certificate && copy ? new CCertRaw(certificate) : certificate;
  delete m_responseCert;
  m_responseCert = kept;
}

wxString CRevokation::getResponseHexStr() const {
  VLOG_DEBUG(m_logger, "Entering getResponseHexStr");
  static const wxChar digits[] = wxS("0123456789ABCDEF");
  if (!m_responseBlob) return wxString();
  // Filled in place: a CRL of a large CA runs to tens of millions of digits.
  std::wstring hex(static_cast<size_t>(m_responseLength) * 2, L'0');
  for (unsigned int i = 0; i < m_responseLength; ++i) {
    hex[2 * size_t{i}] = digits[m_responseBlob[i] >> 4];
    hex[2 * size_t{i} + 1] = digits[m_responseBlob[i] & 0x0F];
  }
  return wxString(hex);
}

wxString CRevokation::getRevokationSourceStr() const { return wxString(); }

void CRevokation::processResponseData() {}

}  // namespace veskapi::core

namespace veskapi::detail {

void RevocationBytes::Release::operator()(unsigned char* bytes) const noexcept { core::releaseBytes(bytes); }

RevocationBytes::Buffer RevocationBytes::allocate(unsigned int length) {
  return Buffer(core::newSharedBytes(length));
}

RevocationBytes::Buffer RevocationBytes::share(const Buffer& bytes) {
  return Buffer(core::shareBytes(bytes.get()));
}

void RevocationBytes::adopt(core::CRevokation& record, Buffer bytes, unsigned int length) {
  core::releaseBytes(record.m_responseBlob);
  record.m_responseLength = bytes && length > 0 ? length : 0;
  record.m_responseBlob = record.m_responseLength > 0 ? bytes.release() : nullptr;
}

}  // namespace veskapi::detail
