// The ssl family's SignedData functions: timestamp flag, encapsulated content and the signature
// check over given bytes, a file or a digest of the content. The work is done by libveskapi.so.2,
// whose cache of parsed SignedData both families share.

#include <vesk/pkcs7.h>

#include "common/Guard.h"
#include "pkcs7/SignedData.h"

using namespace vesk;

extern "C" {

int sslPKCS7_IsTimestamp(const unsigned char* p7, int p7Len) {
  return guarded(0, [&] { return isTimestampToken(p7, p7Len); });
}

int sslPKCS7_GetData(const unsigned char* p7, int p7Len, unsigned char* buffer, unsigned int* len) {
  return guarded(VESK_E_INTERNAL, [&] { return contentInto(p7, p7Len, buffer, len); });
}

int sslCMS_Verify(const unsigned char* p7, int p7Len, const unsigned char* content, int contentLen) {
  return guarded(VESK_E_INTERNAL, [&] {
    ContentSource source;
    source.bytes = content;
    source.length = contentLen == 0 || content ? contentLen : -1;
    return verifySignedData(p7, p7Len, source);
  });
}

int sslCMS_VerifyFile(const unsigned char* p7, int p7Len, const char* path, const int64_t* ranges,
                      int rangeCount) {
  return guarded(VESK_E_INTERNAL, [&] {
    if (!path || rangeCount < 0 || (rangeCount > 0 && !ranges)) return VESK_E_ARGUMENT;
    ContentSource source;
    source.path = path;
    for (int i = 0; i < rangeCount; ++i) {
      const int64_t offset = ranges[2 * i];
      const int64_t length = ranges[2 * i + 1];
      if (offset < 0 || length < 0) return VESK_E_ARGUMENT;
      source.ranges.emplace_back(offset, length);
    }
    return verifySignedData(p7, p7Len, source);
  });
}

int sslCMS_VerifyDigest(const unsigned char* p7, int p7Len, int digestId, const unsigned char* digest,
                        int digestLen) {
  return guarded(VESK_E_INTERNAL,
                 [&] { return verifySignedDataDigest(p7, p7Len, digestId, digest, digestLen); });
}

}  // extern "C"
