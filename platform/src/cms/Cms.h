#ifndef VESK_CMS_CMS_H
#define VESK_CMS_CMS_H

// CMS messages on OpenSSL, shared by the enveloped-data and signed-data families.

#include "common/OsslPtr.h"

#include <openssl/cms.h>
#include <openssl/objects.h>

namespace vesk {

// The ContentInfo at `der` when its content type is `nid` (BER allowed, trailing bytes ignored);
// empty for anything else.
inline CmsPtr parseContentInfo(const unsigned char* der, int len, int nid) {
  if (!der || len <= 0) return nullptr;
  const unsigned char* p = der;
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, len));
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != nid) return nullptr;
  return cms;
}

// The library's number of a digest (0 unknown, 1 SHA-1, 2 RIPEMD-160, 3 MD5, 4 SHA-256,
// 5 SHA-384, 6 SHA-512) from OpenSSL's NID.
inline int hashAlgorithmIdOf(int nid) {
  switch (nid) {
    case NID_sha1:
      return 1;
    case NID_ripemd160:
      return 2;
    case NID_md5:
      return 3;
    case NID_sha256:
      return 4;
    case NID_sha384:
      return 5;
    case NID_sha512:
      return 6;
    default:
      return 0;
  }
}

}  // namespace vesk

#endif
