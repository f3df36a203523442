// PKCS7_GetCipherCert functions: the recipient records of an enveloped-data message.

#include <vesk/certstore.h>

#include "certstore/EnvelopedData.h"
#include "common/Guard.h"

#include <cstring>

using namespace vesk;

extern "C" {

int PKCS7_GetCipherCertNum(const unsigned char* enc, int encLen) {
  return guarded(VESK_E_PARSE, [&]() -> int {
    // Null or empty input counts as zero records, not as a parse error.
    if (!enc || encLen <= 0) return 0;
    // Records are cached by message bytes, so a caller that asks for the count and then for each
    // record parses the message once.
    const auto records = recipientRecords(enc, encLen);
    return records ? static_cast<int>(records->size()) : VESK_E_PARSE;
  });
}

int PKCS7_GetCipherCert(const unsigned char* enc, int encLen, int index, unsigned char** record,
                        int* recordLen) {
  return guarded(VESK_E_INTERNAL, [&]() -> int {
    // *record must point to a buffer of at least VESK_CERTSTORE_RECORD_CAPACITY bytes. Only the
    // record is written to it, with no terminator.
    if (!enc || encLen <= 0 || !record || !*record || !recordLen) return VESK_E_ARGUMENT;
    const auto records = recipientRecords(enc, encLen);
    if (!records) return VESK_E_PARSE;
    if (index < 0 || static_cast<size_t>(index) >= records->size()) return VESK_E_ARGUMENT;
    // Records keep the message's own order and bytes, so index 0 is the first RecipientInfo as it
    // was encoded.
    const std::string& bytes = (*records)[static_cast<size_t>(index)];
    // A record larger than the caller's buffer is refused before anything is copied, and
    // *recordLen is left untouched.
    if (bytes.size() > VESK_CERTSTORE_RECORD_CAPACITY) return VESK_E_CAPACITY;
    std::memcpy(*record, bytes.data(), bytes.size());
    *recordLen = static_cast<int>(bytes.size());
    return VESK_OK;
  });
}

}  // extern "C"
