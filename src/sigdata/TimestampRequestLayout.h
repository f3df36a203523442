#ifndef VESKAPI_SIGDATA_TIMESTAMPREQUESTLAYOUT_H
#define VESKAPI_SIGDATA_TIMESTAMPREQUESTLAYOUT_H

// Where the 53-byte TimeStampReq of CTimestampRequest holds its parts: the request writes them
// there, the service compares an answer's imprint and nonce with them.

namespace veskapi::timestamp::entities::request_layout {

// MessageImprint (tag and length included): SHA-1 AlgorithmIdentifier and hashedMessage.
constexpr int kImprintOffset = 5;
constexpr int kImprintLength = 35;
// The digest bytes inside the hashedMessage.
constexpr int kDigestOffset = 20;
constexpr int kDigestLength = 20;
// The nonce INTEGER (tag and length included) and its 8 value bytes.
constexpr int kNonceElementOffset = 40;
constexpr int kNonceElementLength = 10;
constexpr int kNonceOffset = 42;

}  // namespace veskapi::timestamp::entities::request_layout

#endif
