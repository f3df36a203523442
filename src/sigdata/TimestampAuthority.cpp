#include "sigdata/TimestampAuthority.h"

#include <veskapi/core/Pkcs7info.h>

#include <vesk/timestamp.h>

#include <climits>

namespace veskapi::detail {

int timestampAuthorityFinding(const unsigned char* token, unsigned int length, bool ssl,
                              const wxString& caPath) {
  int code = VESK_E_ARGUMENT;
  if (token && length > 0 && length <= INT_MAX) {
    const int len = static_cast<int>(length);
    code = ssl ? CheckTimestampAuthoritySSL(token, len, caPath.utf8_str().data())
               : CheckTimestampAuthority(token, len);
  }
  switch (code) {
    case VESK_OK:
      return 0;
    case VESK_TS_E_AUTHORITY:
      return kTimestampNoAuthority;
    case VESK_TS_E_VALIDITY:
      return kTimestampOutsideValidity;
    case VESK_TS_E_UNTRUSTED:
      return kTimestampUntrusted;
    case VESK_TS_E_UNSUPPORTED:
      return kTimestampNotJudged;
    default:
      // Bytes that hold no token, a signature that does not verify, a certificate the token does
      // not name: nothing ties the time to an authority.
      return kTimestampNotVerified;
  }
}

int timestampAuthorityFinding(const core::CPkcs7info& record) {
  if (!record.isTimeStamp()) return 0;
  return timestampAuthorityFinding(record.getPkcs7blob(), record.getPkcs7size(), record.getSSLactive(),
                                   record.getSSLCApath());
}

}  // namespace veskapi::detail
