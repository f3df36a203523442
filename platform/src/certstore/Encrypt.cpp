// CertStore_EncryptMsg functions: enveloped-data messages for one or several certificates.

#include <vesk/certstore.h>

#include "certstore/EnvelopedData.h"
#include "common/Guard.h"

#include <cstdint>
#include <vector>

using namespace vesk;

namespace {

// The certificates are owned by parsed. recipients holds the same objects as raw pointers for the
// shared encryptFor, and they stay valid until this function returns.
int encryptFor(const unsigned char* const* certs, const int* certLens, int count, const unsigned char* msg,
               int msgLen, OutputBuffer out, int* outLen) {
  std::vector<X509Ptr> parsed;
  std::vector<X509*> recipients;
  for (int i = 0; i < count; ++i) {
    // Any null or empty certificate, or one that does not parse, fails the whole call before
    // anything is encrypted.
    if (!certs[i] || certLens[i] <= 0) return VESK_E_ARGUMENT;
    const unsigned char* p = certs[i];
    X509Ptr cert(d2i_X509(nullptr, &p, certLens[i]));
    if (!cert) return VESK_E_PARSE;
    recipients.push_back(cert.get());
    parsed.push_back(std::move(cert));
  }
  // The leading vesk:: selects the shared encryptFor over this local one of the same name.
  return vesk::encryptFor(recipients, msg, msgLen, out, outLen);
}

}  // namespace

extern "C" {

int CertStore_EncryptMsg(const unsigned char* cert, int certLen, const unsigned char* msg, int msgLen,
                         unsigned char* out, int* outLen) {
  return guarded(VESK_E_INTERNAL, [&]() -> int {
    if (!cert || certLen <= 0 || !msg || msgLen <= 0 || !out || !outLen) return VESK_E_ARGUMENT;
    // The output capacity is counted as certificate plus message plus 10000 bytes. For a 1500-byte
    // certificate and a 200-byte message that gives 11700. int64_t keeps the sum from overflowing
    // int.
    const int64_t capacity = int64_t{certLen} + msgLen + 10000;
    return encryptFor(&cert, &certLen, 1, msg, msgLen, OutputBuffer{out, capacity}, outLen);
  });
}

int CertStore_EncryptMsgMulti(const unsigned char* const* certs, const int* certLens, int count,
                              const unsigned char* msg, int msgLen, unsigned char* out, int* outLen) {
  return guarded(VESK_E_INTERNAL, [&]() -> int {
    if (!certs || !certLens || count <= 0 || !msg || msgLen <= 0 || !out || !outLen) return VESK_E_ARGUMENT;
    // The capacity adds, for each recipient, the last certificate's length plus 2000 to the
    // message length. For 3 recipients, a last certificate of 1000 bytes and a 500-byte message,
    // it is 500 + 3 × 3000 = 9500.
    const int64_t capacity = int64_t{msgLen} + int64_t{count} * (int64_t{certLens[count - 1]} + 2000);
    return encryptFor(certs, certLens, count, msg, msgLen, OutputBuffer{out, capacity}, outLen);
  });
}

}  // extern "C"
