#ifndef VESKAPI_TIMESTAMP_ENTITIES_TIMESTAMPREQUEST_H
#define VESKAPI_TIMESTAMP_ENTITIES_TIMESTAMPREQUEST_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>

namespace veskapi::timestamp::entities {

// An RFC 3161 TimeStampReq in DER, always 53 bytes: version 1, a SHA-1 message imprint holding
// the first 20 bytes of the caller's digest, an 8-byte nonce and certReq TRUE.
//
// Every request carries a nonce of its own, drawn from the system's random source, so that an
// answer recorded for one request cannot be passed off as the answer to another. Its first
// byte lies in 0x01 .. 0x7F: the INTEGER stays positive and exactly 8 bytes long.
class VESKAPI_EXPORT CTimestampRequest {
 public:
  static const int REQUEST_LENGTH = 53;
  static const int NONCE_LENGTH = 8;

  // Builds the request for `digest`, which must point to at least 20 readable bytes. A NULL
  // digest, or a system without a random source, gives no request (see getRequest).
  explicit CTimestampRequest(unsigned char* digest);
  ~CTimestampRequest();
  CTimestampRequest(const CTimestampRequest&) = delete;
  CTimestampRequest& operator=(const CTimestampRequest&) = delete;

  // Replaces the request by a new one for `digest`, with a new nonce.
  void buildRequest(unsigned char* digest);
  // Writes `tag` at `position` and `length` at the next position; positions outside the request
  // are not written.
  void addElement(int position, unsigned char tag, unsigned char length);
  // Writes one byte at `position`, if it lies inside the request.
  void addValue(int position, unsigned char value);

  // The request bytes (borrowed, valid while the request lives); NULL when there is no request.
  unsigned char* getRequest();
  // 53, or 0 when there is no request.
  int length();
  // The 8 bytes of the nonce inside the request (borrowed), for comparing with the nonce an
  // answer echoes; NULL when there is no request.
  const unsigned char* getNonce() const;

 private:
  static log4cxx::LoggerPtr m_logger;

  unsigned char* m_request = nullptr;
};

}  // namespace veskapi::timestamp::entities

#endif
