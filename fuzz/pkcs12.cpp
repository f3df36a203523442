// Arbitrary bytes as a PKCS#12 file: through GetCertX509_P12, and as the one entry of a key
// store's my/ folder (certificate, fields, sign session). Whatever the bytes, every call ends
// with a handle or a code, never a crash, an access outside a buffer or a leak.

#include <vesk/keystore.h>
#include <vesk/signsession.h>
#include <vesk/softcert.h>
#include <vesk/x509handles.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string root;
std::string entry;

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/veskapi-fuzz-p12-XXXXXX";
  require(::mkdtemp(dir) != nullptr);
  root = dir;
  require(::mkdir((root + "/my").c_str(), 0700) == 0);
  entry = root + "/my/entry.p12";
  setenv("VESKAPI_KEYSTORE", root.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  FILE* f = std::fopen(entry.c_str(), "wb");
  require(f != nullptr);
  require(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
  ::chmod(entry.c_str(), 0600);

  for (const char* password : {"", "pass"}) {
    void* handle = GetCertX509_P12(entry.c_str(), password);
    if (!handle) continue;
    const int length = GetCertX509RawLength(handle);
    unsigned char* der = GetCertX509Raw(handle);
    require(length > 0 && der != nullptr);
    FreeOpenSSL(der);
    FreeCertX509(handle);
  }

  require(GetNumCert() == 1);
  const int length = GetCertRawLength(0);
  const unsigned char* der = GetCertRaw(0);
  require((length > 0) == (der != nullptr));
  char field[VESK_KEYSTORE_FIELD_CAPACITY];
  int fieldLength = -1;
  const int rc = GetCertField(0, "SUBJECT", field, &fieldLength);
  require(rc != VESK_KEYSTORE_NO_ENTRY);
  require(fieldLength >= 0 && fieldLength < VESK_KEYSTORE_FIELD_CAPACITY && field[fieldLength] == '\0');
  require(GetCertField(1, "SUBJECT", field, &fieldLength) == VESK_KEYSTORE_NO_ENTRY);
  if (void* session = OpenSignSessionEx(0, 1, 0)) require(CloseSignSession(session) == VESK_OK);
  return 0;
}
