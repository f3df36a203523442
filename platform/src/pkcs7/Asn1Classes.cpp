// The ASN.1 classes of vesk/pkcs7.h: the bounded DER reader and the SignedData view.

#include <vesk/pkcs7.h>

#include "common/Asn1Text.h"
#include "common/Der.h"
#include "pkcs7/SignedData.h"

#include <openssl/err.h>

using namespace vesk;

// ---- CASN1

CASN1::CASN1(const unsigned char* der, size_t len) : m_begin(der), m_end(der ? der + len : nullptr) {}

namespace {

// The element a cursor stands on, when the cursor lies inside [begin, end) and agrees with the
// bytes there.
bool elementOf(const DBs* item, const unsigned char* begin, const unsigned char* end, DerElement* e) {
  if (!item || !item->data || !begin || item->data < begin || item->data >= end) return false;
  const unsigned char* limit = item->end && item->end > item->data && item->end <= end ? item->end : end;
  return derElementAt(item->data, limit, e) && e->totalLen() == item->len;
}

void setCursor(DBs* cursor, const DerElement& e, const unsigned char* parentEnd) {
  cursor->data = e.start;
  cursor->len = e.totalLen();
  cursor->end = parentEnd;
}

}  // namespace

bool CASN1::GetFirstItem(DBs* cursor) const {
  DerElement e;
  if (!cursor || !derElementAt(m_begin, m_end, &e)) return false;
  setCursor(cursor, e, m_end);
  return true;
}

int CASN1::getTag(const DBs* item) const {
  DerElement e;
  return elementOf(item, m_begin, m_end, &e) ? e.tag() : -1;
}

int CASN1::getType(const DBs* item) const {
  const int tag = getTag(item);
  return tag >= 0 && (tag & 0xC0) == 0 ? (tag & 0x1F) : -1;
}

bool CASN1::getContent(const DBs* item, const unsigned char** content, uint32_t* contentLen) const {
  DerElement e;
  if (!content || !contentLen || !elementOf(item, m_begin, m_end, &e)) return false;
  *content = e.content();
  *contentLen = e.contentLen;
  return true;
}

bool CASN1::GetNextSubItem(const DBs* item, DBs* cursor) const {
  DerElement e, child;
  if (!cursor || !elementOf(item, m_begin, m_end, &e) || !derFirstChild(e, &child)) return false;
  setCursor(cursor, child, e.end());
  return true;
}

bool CASN1::GetNextItem(const DBs* item, DBs* cursor) const {
  DerElement e, next;
  if (!cursor || !elementOf(item, m_begin, m_end, &e)) return false;
  const unsigned char* parentEnd = item->end && item->end <= m_end ? item->end : m_end;
  if (!derNext(e, parentEnd, &next)) return false;
  setCursor(cursor, next, parentEnd);
  return true;
}

// ---- SignedData view

CAsn1_AlgoIdent::CAsn1_AlgoIdent(std::string oid) : m_oid(std::move(oid)) {}

const char* CAsn1_AlgoIdent::getAlgorithm() const { return m_oid.c_str(); }

CAsn1_Pkcs7_SignerInfo::CAsn1_Pkcs7_SignerInfo(std::string digestOid, std::string signatureOid)
    : m_digest(std::move(digestOid)), m_signature(std::move(signatureOid)) {}

const CAsn1_AlgoIdent* CAsn1_Pkcs7_SignerInfo::getDigestAlgorithm() const { return &m_digest; }
const CAsn1_AlgoIdent* CAsn1_Pkcs7_SignerInfo::getSignatureAlgorithm() const { return &m_signature; }

int CAsn1_Pkcs7_Sd::getSignerInfoNum() const { return static_cast<int>(m_signerInfos.size()); }

const CAsn1_Pkcs7_SignerInfo* CAsn1_Pkcs7_Sd::getSignerInfo(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_signerInfos.size()) return nullptr;
  return m_signerInfos[static_cast<size_t>(index)].get();
}

void CAsn1_Pkcs7_Sd::addSignerInfo(std::string digestOid, std::string signatureOid) {
  m_signerInfos.push_back(
      std::make_unique<CAsn1_Pkcs7_SignerInfo>(std::move(digestOid), std::move(signatureOid)));
}

CAsn1_Pkcs7::CAsn1_Pkcs7(const unsigned char* der, int len) {
  try {
    CmsPtr cms = parseSignedData(der, len);
    if (cms) {
      auto signedData = std::make_unique<CAsn1_Pkcs7_Sd>();
      STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
      for (int i = 0; i < sk_CMS_SignerInfo_num(infos); ++i) {
        X509_ALGOR* digest = nullptr;
        X509_ALGOR* signature = nullptr;
        CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(infos, i), nullptr, nullptr, &digest, &signature);
        auto oidOf = [](const X509_ALGOR* algor) {
          const ASN1_OBJECT* obj = nullptr;
          if (algor) X509_ALGOR_get0(&obj, nullptr, nullptr, algor);
          return oidText(obj).value_or(std::string());
        };
        signedData->addSignerInfo(oidOf(digest), oidOf(signature));
      }
      m_signedData = signedData.release();
    }
  } catch (...) {
    delete m_signedData;
    m_signedData = nullptr;
  }
  ERR_clear_error();
}

CAsn1_Pkcs7::~CAsn1_Pkcs7() { delete m_signedData; }

const CAsn1_Pkcs7_Sd* CAsn1_Pkcs7::getSignedData() const { return m_signedData; }
