#ifndef VESK_COMMON_CMS_H
#define VESK_COMMON_CMS_H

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

}  // namespace vesk

#endif
