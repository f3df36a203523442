#include "certstore/EnvelopedData.h"

#include <vesk/certstore.h>

#include "cms/Cms.h"
#include "common/ParsedCache.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <climits>
#include <cstring>

namespace vesk {
namespace {

struct RecordList {
  std::vector<std::string> records;
};

// Messages are large and their records small: a few recent messages are enough for a caller that
// asks for the count and then for each record.
constexpr size_t kRecordCacheCapacity = 16;

ParsedCache<RecordList>& recordCache() {
  static ParsedCache<RecordList>* const cache = new ParsedCache<RecordList>(kRecordCacheCapacity);
  return *cache;
}

// The content of an element that OpenSSL kept as a whole TLV (an ANY of a constructed or
// context-specific type): the bytes after its header. For an indefinite length the content
// runs to the end, end-of-contents octets included, which the next decoder stops before.
bool contentOf(const ASN1_STRING* tlv, const unsigned char** content, long* contentLen) {
  const unsigned char* p = ASN1_STRING_get0_data(tlv);
  const long total = ASN1_STRING_length(tlv);
  long len = 0;
  int tag = 0, cls = 0;
  const unsigned char* start = p;
  const int flags = ASN1_get_object(&p, &len, &tag, &cls, total);
  if (flags & 0x80) return false;
  const long header = static_cast<long>(p - start);
  *content = p;
  *contentLen = (flags & 0x01) ? total - header : len;
  return *contentLen >= 0 && *contentLen <= total - header;
}

// Walks ContentInfo -> [0] -> EnvelopedData -> recipientInfos without re-encoding, so each record
// keeps its bytes and the message's order (a DER encoder would sort the SET).
std::shared_ptr<const RecordList> parseRecords(const unsigned char* der, size_t len) {
  if (len > static_cast<size_t>(INT_MAX)) return nullptr;
  CmsPtr cms = parseEnvelopedData(der, static_cast<int>(len));
  if (!cms) return nullptr;
  const int expected = sk_CMS_RecipientInfo_num(CMS_get0_RecipientInfos(cms.get()));

  const unsigned char* p = der;
  Asn1SequenceAnyPtr contentInfo(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(len)));
  if (!contentInfo || sk_ASN1_TYPE_num(contentInfo.get()) < 2) return nullptr;
  const ASN1_TYPE* wrapped = sk_ASN1_TYPE_value(contentInfo.get(), 1);
  if (wrapped->type != V_ASN1_OTHER) return nullptr;
  const unsigned char* body = nullptr;
  long bodyLen = 0;
  if (!contentOf(wrapped->value.asn1_string, &body, &bodyLen)) return nullptr;

  Asn1SequenceAnyPtr enveloped(d2i_ASN1_SEQUENCE_ANY(nullptr, &body, bodyLen));
  if (!enveloped) return nullptr;
  // version, then an optional [0] originatorInfo, then the SET of RecipientInfos.
  const ASN1_TYPE* recipientSet = nullptr;
  for (int i = 1; i < sk_ASN1_TYPE_num(enveloped.get()) && i <= 2; ++i) {
    const ASN1_TYPE* element = sk_ASN1_TYPE_value(enveloped.get(), i);
    if (element->type == V_ASN1_SET) {
      recipientSet = element;
      break;
    }
  }
  if (!recipientSet) return nullptr;
  const unsigned char* s = ASN1_STRING_get0_data(recipientSet->value.set);
  Asn1SequenceAnyPtr items(d2i_ASN1_SET_ANY(nullptr, &s, ASN1_STRING_length(recipientSet->value.set)));
  if (!items || sk_ASN1_TYPE_num(items.get()) != expected) return nullptr;

  auto list = std::make_shared<RecordList>();
  for (int i = 0; i < sk_ASN1_TYPE_num(items.get()); ++i) {
    ASN1_TYPE* item = sk_ASN1_TYPE_value(items.get(), i);
    const int n = i2d_ASN1_TYPE(item, nullptr);
    if (n <= 0) return nullptr;
    std::string record(static_cast<size_t>(n), '\0');
    unsigned char* w = reinterpret_cast<unsigned char*>(record.data());
    if (i2d_ASN1_TYPE(item, &w) != n) return nullptr;
    list->records.push_back(std::move(record));
  }
  return list;
}

bool isRsa(X509* cert) {
  EVP_PKEY* key = X509_get0_pubkey(cert);
  return key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
}

}  // namespace

CmsPtr parseEnvelopedData(const unsigned char* der, int len) {
  return parseContentInfo(der, len, NID_pkcs7_enveloped);
}

std::shared_ptr<const std::vector<std::string>> recipientRecords(const unsigned char* der, int len) {
  if (!der || len <= 0) return nullptr;
  const auto list = recordCache().get(der, static_cast<size_t>(len), parseRecords);
  if (!list) return nullptr;
  return std::shared_ptr<const std::vector<std::string>>(list, &list->records);
}

int encryptFor(const std::vector<X509*>& recipients, const unsigned char* msg, int msgLen, OutputBuffer out,
               int* outLen) {
  if (recipients.empty() || !msg || msgLen <= 0 || !out.data || !outLen) return VESK_E_ARGUMENT;
  X509ViewListPtr stack(sk_X509_new_null());
  if (!stack) return VESK_E_MEMORY;
  for (X509* cert : recipients) {
    if (!isRsa(cert)) return VESK_CERTSTORE_E_KEY_TYPE;
    if (!sk_X509_push(stack.get(), cert)) return VESK_E_MEMORY;
  }
  BioPtr in(BIO_new_mem_buf(msg, msgLen));
  if (!in) return VESK_E_MEMORY;
  CmsPtr cms(CMS_encrypt(stack.get(), in.get(), EVP_aes_256_cbc(), CMS_BINARY));
  if (!cms) return VESK_E_INTERNAL;
  const int len = i2d_CMS_ContentInfo(cms.get(), nullptr);
  if (len <= 0) return VESK_E_INTERNAL;
  if (len > out.capacity) return VESK_E_CAPACITY;
  unsigned char* w = out.data;
  if (i2d_CMS_ContentInfo(cms.get(), &w) != len) return VESK_E_INTERNAL;
  *outLen = len;
  return VESK_OK;
}

bool namesRecipient(CMS_ContentInfo* cms, X509* cert) {
  STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(cms);
  for (int i = 0; i < sk_CMS_RecipientInfo_num(infos); ++i) {
    CMS_RecipientInfo* info = sk_CMS_RecipientInfo_value(infos, i);
    if (CMS_RecipientInfo_type(info) == CMS_RECIPINFO_TRANS &&
        CMS_RecipientInfo_ktri_cert_cmp(info, cert) == 0)
      return true;
  }
  return false;
}

int decryptWith(const unsigned char* enc, int encLen, X509* cert, EVP_PKEY* key, OutputBuffer out,
                int* outLen) {
  // A fresh object for each key: a failed attempt leaves key material in the recipient records.
  CmsPtr cms = parseEnvelopedData(enc, encLen);
  if (!cms) return VESK_E_PARSE;
  // Memory of the secure kind is wiped when the BIO releases it.
  BioPtr content(BIO_new(BIO_s_secmem()));
  if (!content) return VESK_E_MEMORY;
  if (!CMS_decrypt(cms.get(), key, cert, nullptr, content.get(), CMS_BINARY)) return VESK_CERTSTORE_E_DECRYPT;
  char* data = nullptr;
  const long len = BIO_get_mem_data(content.get(), &data);
  if (len < 0 || len > out.capacity || len > INT_MAX) return VESK_E_CAPACITY;
  if (len > 0) std::memcpy(out.data, data, static_cast<size_t>(len));
  *outLen = static_cast<int>(len);
  return VESK_OK;
}

}  // namespace vesk
