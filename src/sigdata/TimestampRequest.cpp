/*
 * Builds a fixed 53-byte DER TimeStampReq around a 20-byte digest and a fresh random 8-byte nonce,
 * writing each byte at the offsets shared through request_layout. buildRequest frees any earlier
 * buffer first, so a failed build (null digest or no random source) leaves no request. Afterwards
 * getRequest returns null, length 0 and getNonce null. Each byte goes in through addElement and
 * addValue, which only write inside an allocated buffer.
 */
#include <veskapi/timestamp/entities/TimestampRequest.h>

#include "foundation/Log.h"
#include "sigdata/TimestampRequestLayout.h"

#include <sys/random.h>

#include <cerrno>

namespace veskapi::timestamp::entities {

VESKAPI_DEFINE_LOGGER(CTimestampRequest::m_logger, "CTimestampRequest");

namespace {

using namespace request_layout;

// getrandom may return fewer bytes than asked or be interrupted by a signal. Partial reads are
// added up, EINTR and zero-byte reads retry, and any other error fails.
bool randomBytes(unsigned char* out, size_t count) {
  size_t have = 0;
  while (have < count) {
    const ssize_t n = getrandom(out + have, count - have, 0);
    if (n < 0 && errno != EINTR) return false;
    if (n > 0) have += static_cast<size_t>(n);
  }
  return true;
}

// 8 bytes from the kernel's random source, the first in 0x01 .. 0x7F so that the INTEGER is
// positive and needs no leading zero byte. False when the source fails.
bool drawNonce(unsigned char* nonce) {
  if (!randomBytes(nonce, CTimestampRequest::NONCE_LENGTH)) return false;
  // Only the first byte is redrawn while its low seven bits are all zero (0x00 or 0x80), so the
  // nonce value never has a zero first byte.
  while ((nonce[0] & 0x7F) == 0) {
    if (!randomBytes(nonce, 1)) return false;
  }
  // Clears the top bit, e.g. 0xC5 becomes 0x45, keeping the INTEGER positive.
  nonce[0] &= 0x7F;
  return true;
}

}  // namespace

CTimestampRequest::CTimestampRequest(unsigned char* digest) {
  VLOG_INFO(m_logger, "entering CTimestampRequest::CTimestampRequest()");
  buildRequest(digest);
}

CTimestampRequest::~CTimestampRequest() { delete[] m_request; }

void CTimestampRequest::buildRequest(unsigned char* digest) {
  // The old buffer is freed first, so getNonce pointers into it become invalid even when this
  // build then fails.
  delete[] m_request;
  m_request = nullptr;
  // Only null is checked; a non-null digest must hold kDigestLength (20) readable bytes.
  if (!digest) {
    VLOG_ERROR(m_logger, "no digest: no timestamp request is built");
    return;
  }
  unsigned char nonce[NONCE_LENGTH];
  if (!drawNonce(nonce)) {
    VLOG_ERROR(m_logger, "no random source for the nonce: no timestamp request is built");
    return;
  }
  m_request = new unsigned char[REQUEST_LENGTH];
  // Content length 0x33 is 51 bytes; with the 2 header bytes that makes all 53 bytes of the
  // buffer.
  addElement(0, 0x30, 0x33);  // TimeStampReq
  addElement(2, 0x02, 0x01);  // version 1
  addValue(4, 0x01);
  // 2 + 0x21 = 35 bytes = kImprintLength, spanning offsets 5 .. 39, so the nonce element starts at
  // 40.
  addElement(kImprintOffset, 0x30, 0x21);  // MessageImprint
  addElement(7, 0x30, 0x09);               // AlgorithmIdentifier: SHA-1, NULL parameters
  static const unsigned char kSha1[] = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00};
  for (int i = 0; i < static_cast<int>(sizeof kSha1); ++i) addValue(9 + i, kSha1[i]);
  addElement(18, 0x04, kDigestLength);  // hashedMessage
  for (int i = 0; i < kDigestLength; ++i) addValue(kDigestOffset + i, digest[i]);
  // 2 + 8 = 10 bytes at 40 .. 49, leaving 50 .. 52 for certReq.
  addElement(kNonceElementOffset, 0x02, NONCE_LENGTH);  // nonce
  for (int i = 0; i < NONCE_LENGTH; ++i) addValue(kNonceOffset + i, nonce[i]);
  addElement(50, 0x01, 0x01);  // certReq TRUE
  addValue(52, 0xFF);
}

void CTimestampRequest::addElement(int position, unsigned char tag, unsigned char length) {
  addValue(position, tag);
  addValue(position + 1, length);
}

void CTimestampRequest::addValue(int position, unsigned char value) {
  // Writes outside 0 .. REQUEST_LENGTH-1, or with no buffer, are dropped silently.
  if (m_request && position >= 0 && position < REQUEST_LENGTH) m_request[position] = value;
}

unsigned char* CTimestampRequest::getRequest() { return m_request; }

int CTimestampRequest::length() { return m_request ? REQUEST_LENGTH : 0; }

const unsigned char* CTimestampRequest::getNonce() const {
  return m_request ? m_request + kNonceOffset : nullptr;
}

}  // namespace veskapi::timestamp::entities
