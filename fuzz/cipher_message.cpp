// Arbitrary bytes handed to the enveloped-message side: the recipient records of the platform,
// decryption over an empty key store, and the provider that reads a message's recipients.
// Whatever the bytes, every call must end with a code, never a crash, an access outside a
// buffer or a leak; a record always fits the buffer it was asked into.

#include <vesk/certfields.h>
#include <vesk/certstore.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/CryptProvider.h>

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  // A store that does not exist: decryption parses the message and finds no key.
  setenv("VESKAPI_KEYSTORE", "/nonexistent/veskapi-fuzz-keystore", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<unsigned char> bytes(data, data + size);
  const int len = static_cast<int>(size);
  const unsigned char* message = bytes.empty() ? nullptr : bytes.data();

  const int count = PKCS7_GetCipherCertNum(message, len);
  require(count >= 0 || count == VESK_E_PARSE);
  std::vector<unsigned char> record(VESK_CERTSTORE_RECORD_CAPACITY);
  for (int i = 0; i < count; ++i) {
    unsigned char* where = record.data();
    int recordLen = -1;
    if (PKCS7_GetCipherCert(message, len, i, &where, &recordLen) != 0) continue;
    require(where == record.data() && recordLen > 0 && recordLen <= VESK_CERTSTORE_RECORD_CAPACITY);
    (void)CERT_S_getSerial(record.data(), recordLen);
    (void)CERT_S_getIssuerName(record.data(), recordLen);
  }

  std::vector<unsigned char> out(size + 1);
  int outLen = -1;
  const int code = CertStore_DecryptMsg(message, len, out.data(), &outLen);
  require(code != 0);

  veskapi::core::CCryptProvider provider(wxEmptyString);
  if (!bytes.empty()) {
    const int read = provider.setEncryptedMessage(bytes.data(), static_cast<unsigned int>(size));
    require(count < 0 ? read == count : provider.getCipherCertNum() <= count);
    for (int i = 0; i < provider.getCipherCertNum(); ++i)
      require(provider.getCipherCert(i)->getCerttype() == veskapi::core::CCertRaw::CIPHER);
    require(provider.DecryptMessage() != 0);
  }
  return 0;
}
