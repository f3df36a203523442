#ifndef VESKAPI_SIGDATA_TIMESTAMPANSWER_H
#define VESKAPI_SIGDATA_TIMESTAMPANSWER_H

// When a timestamp server's answer counts as the answer to a request of CTimestampRequest.

#include <veskapi/Export.h>

#include <cstddef>

namespace veskapi::timestamp::detail {

// Why the `length` bytes of `answer` do not count as the answer to the 53-byte `request`, as a
// text for the log; NULL when they count: one DER TimeStampResp with nothing after it, status
// granted or grantedWithMods, a token that CTsrInfo accepts (its signature verifies, and its
// authority keeps the timestamp rule in the key store's ca/ folder), and a TSTInfo
// whose message imprint and nonce are the request's byte for byte. Exported for the fuzz target
// only.
VESKAPI_EXPORT const char* answerFault(const unsigned char* answer, size_t length,
                                       const unsigned char* request);

}  // namespace veskapi::timestamp::detail

#endif
