/*
 * Gives the card tests a softhsm token set and the PKCS#11 helpers around it. useTestTokens makes
 * the tokens once through make-tokens.sh, copies them into a process-long temporary folder and
 * points SOFTHSM2_CONF and VESKAPI_PKCS11_MODULE at that copy, so it must run before the card
 * layer loads the module. CardTest then finds its readers by comparing certificate DER. The
 * signing, PIN and digest helpers drive the card layer and check its output with the openssl tool.
 * ForeignLogin reaches the module the card layer already loaded and opens its own sessions there.
 */
#include "support/TestTokens.h"

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <vesk/rawkey.h>
#include <vesk/signsession.h>
#include <vesk/smartcard.h>
#include <vesk/softcert.h>
#include <vesk/x509handles.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <p11-kit/pkcs11.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace testutil {

namespace {

// The kept token folder lives in the shared fixture cache; the card tests work on a copy, so that
// logins and PIN changes reach only the copy.
TestTokens makeCopy() {
  // The folder key is the PKI path, so a new PKI folder makes new tokens.
  const std::string pki = pkiDir();
  ::setenv("PKI_DIR", pki.c_str(), 1);
  const std::string made = cachedScriptOutput("make-tokens.sh", pki);
  // Function-local static: made once, at the first call, and removed only when the process ends.
  static TempDir copy;  // lives as long as the process, which keeps its module loaded
  TestTokens t;
  t.dir = copy.path();
  t.module = "/usr/lib/softhsm/libsofthsm2.so";
  t.onboardCertificatePem = made + "/onboard-ec.pem";
  t.made = made;
  std::filesystem::copy(made + "/tokens", t.dir + "/tokens", std::filesystem::copy_options::recursive);
  const std::string conf = t.dir + "/softhsm2.conf";
  // softhsm reads this file when the module initialises, so both variables must be set before the
  // card layer loads it.
  writeFile(conf, "directories.tokendir = " + t.dir +
                      "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n" +
                      "slots.removable = false\n");
  ::setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  ::setenv("VESKAPI_PKCS11_MODULE", t.module.c_str(), 1);
  return t;
}

}  // namespace

std::string TestTokens::der(const std::string& label) const {
  // Every card test's set-up asks for the same few; each asking would start the tool again.
  static std::mutex mutex;
  // Keyed by label; an empty entry means not made yet, so a failed openssl run is tried again at
  // the next call.
  static std::map<std::string, std::string> made;
  std::lock_guard<std::mutex> lock(mutex);
  std::string& bytes = made[label];
  if (bytes.empty()) bytes = openssl({"x509", "-in", pem(label), "-outform", "DER"});
  return bytes;
}

const TestTokens& useTestTokens() {
  // A function-local static, so concurrent first callers wait for the single makeCopy.
  static const TestTokens tokens = makeCopy();
  return tokens;
}

}  // namespace testutil

namespace testutil {

// Returns the first reader, in reader order, that holds a certificate whose DER equals `der` byte
// for byte; -1 when none does.
int readerWithCertificate(const std::string& der) {
  for (int reader = 0; reader < GetNumReadersSSL(); ++reader) {
    for (int i = 0; i < GetNumCertSSL(reader); ++i) {
      char id[VESK_SC_ID_CAPACITY];
      void* handle = GetCertX509(reader, i, id);
      unsigned char* raw = GetCertX509Raw(handle);
      // A null raw buffer counts as no match rather than ending the search.
      const bool match = raw && std::string(raw, raw + GetCertX509RawLength(handle)) == der;
      // Both are freed before the early return, so a match leaks neither.
      FreeOpenSSL(raw);
      FreeCertX509(handle);
      if (match) return reader;
    }
  }
  return -1;
}

}  // namespace testutil

namespace testutil {

// A reader that is not found gives -1, and the asserts then stop the test in SetUp.
void CardTest::SetUp() {
  cardA = readerWithCertificate(pkiDer("signer"));
  cardB = readerWithCertificate(pkiDer("signer-ec"));
  cardC = readerWithCertificate(useTestTokens().der("qes-rsa"));
  ASSERT_GE(cardA, 0);
  ASSERT_GE(cardB, 0);
  ASSERT_GE(cardC, 0);
}

bool FixedPinHandler::onPINDialog(CPINDialogCallbackParams* params) {
  ++calls;
  label = params->tokenLabel;
  // Copies at most pinCapacity - 1 bytes and then sets the last byte to NUL. A longer PIN is cut:
  // with capacity 5, "123456" becomes "1234".
  std::strncpy(params->pin, m_pin, params->pinCapacity - 1);
  params->pin[params->pinCapacity - 1] = '\0';
  return true;
}

}  // namespace testutil

namespace testutil {

std::string sha256Digest(const std::string& data) {
  std::string digest;
  // The data goes to openssl's standard input; success gives the 32 raw digest bytes, failure an
  // empty text.
  return run({"openssl", "dgst", "-sha256", "-binary"}, &digest, data) == 0 ? digest : std::string();
}

int signDigestRaw(void* session, const std::string& label, const std::string& digest,
                  std::string* signature) {
  const std::string pem = readFile(useTestTokens().pem(label));
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                   X509_free);
  // Only the first `length` bytes, as SignHashRawSSL sets them, are copied out.
  std::vector<unsigned char> out(VESK_RAW_OUTPUT_CAPACITY);
  unsigned int length = 0;
  const int code = SignHashRawSSL(reinterpret_cast<const unsigned char*>(digest.data()),
                                  static_cast<unsigned int>(digest.size()), out.data(), &length, cert.get(),
                                  session, 1, 0);
  if (signature) signature->assign(out.begin(), out.begin() + length);
  return code;
}

bool rawSignatureVerifies(const std::string& label, const std::string& digest, const std::string& signature) {
  TempDir dir;
  writeFile(dir.file("digest.bin"), digest);
  writeFile(dir.file("sig.bin"), signature);
  const std::string pem = useTestTokens().pem(label);
  // Here pkeyutl is given the digest itself, not the data, and checks it against the certificate's
  // public key.
  std::vector<std::string> args{
      "openssl",  "pkeyutl",          "-verify", "-certin", "-inkey", pem, "-in", dir.file("digest.bin"),
      "-sigfile", dir.file("sig.bin")};
  // An RSA signature holds the digest's DigestInfo; an ECDSA one the bare digest.
  if (openssl({"x509", "-in", pem, "-noout", "-text"}).find("rsaEncryption") != std::string::npos)
    args.insert(args.end(), {"-pkeyopt", "digest:sha256"});
  std::string out;
  // Both the exit code and the message are required, so either one failing alone gives false.
  return run(args, &out) == 0 && out.find("Signature Verified Successfully") != std::string::npos;
}

// Order: for each copy, each key, then each pin. With 2 pins and 3 copies there are 6 attempts per
// key.
std::vector<PinAttempt> pinAttempts(const std::vector<const char*>& pins, int copies) {
  std::vector<PinAttempt> attempts;
  for (int i = 0; i < copies; ++i)
    for (const CardCKey& key : kCardCKeys)
      for (const char* pin : pins) {
        PinAttempt a;
        a.key = key;
        a.pin = pin;
        attempts.push_back(a);
      }
  return attempts;
}

void openTogether(int reader, std::vector<PinAttempt>& attempts) {
  std::vector<std::function<void()>> calls;
  for (PinAttempt& a : attempts)
    calls.push_back(
        [reader, &a] { a.session = OpenSignSessionSSL(reader, 0, a.key.id, nullptr, nullptr, a.pin); });
  runTogether(calls);
}

}  // namespace testutil

namespace testutil {

namespace {

// The functions of the module the card layer loaded, and the slot of `reader` on it.
CK_FUNCTION_LIST* loadedModule(int reader, CK_SLOT_ID& slot) {
  const char* path = std::getenv("VESKAPI_PKCS11_MODULE");
  // RTLD_NOLOAD only finds a module that is already loaded; before the card layer loads it, this
  // gives null.
  void* loaded = path ? ::dlopen(path, RTLD_NOW | RTLD_NOLOAD) : nullptr;
  if (!loaded) return nullptr;
  auto get = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(loaded, "C_GetFunctionList"));
  CK_FUNCTION_LIST* p11 = nullptr;
  if (!get || get(&p11) != CKR_OK) p11 = nullptr;
  // The layer keeps the module loaded; this reference is not needed to call it.
  ::dlclose(loaded);
  CK_ULONG count = 0;
  // This is the usual two-call pattern: first the count, then the list. CK_FALSE also lists slots
  // without a token, so the reader index is taken as a position among all slots.
  if (!p11 || p11->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK) return nullptr;
  std::vector<CK_SLOT_ID> slots(count);
  if (p11->C_GetSlotList(CK_FALSE, slots.data(), &count) != CKR_OK) return nullptr;
  if (reader < 0 || static_cast<CK_ULONG>(reader) >= count) return nullptr;
  slot = slots[static_cast<size_t>(reader)];
  return p11;
}

// PKCS#11 takes PIN pointers that are not const, although it does not write through them here.
CK_UTF8CHAR_PTR pinText(const char* pin) { return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin)); }

}  // namespace

ForeignLogin::ForeignLogin(int reader, const char* pin) {
  CK_SLOT_ID slot = 0;
  CK_FUNCTION_LIST* p11 = loadedModule(reader, slot);
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  // When opening fails, m_functions is left as it was and the destructor does nothing.
  if (!p11 || p11->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) return;
  m_functions = p11;
  m_session = session;
  // Under PKCS#11 a login holds for every session the application has with the token, including
  // the card layer's.
  m_result = p11->C_Login(session, CKU_USER, pinText(pin), static_cast<CK_ULONG>(std::strlen(pin)));
}

unsigned long ForeignLogin::changePin(int reader, const char* oldPin, const char* newPin) {
  CK_SLOT_ID slot = 0;
  CK_FUNCTION_LIST* p11 = loadedModule(reader, slot);
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  if (!p11) return CKR_GENERAL_ERROR;
  // C_SetPIN needs a read/write session.
  CK_RV rv = p11->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
  if (rv != CKR_OK) return rv;
  rv = p11->C_SetPIN(session, pinText(oldPin), static_cast<CK_ULONG>(std::strlen(oldPin)), pinText(newPin),
                     static_cast<CK_ULONG>(std::strlen(newPin)));
  p11->C_CloseSession(session);
  return rv;
}

ForeignLogin::~ForeignLogin() {
  auto* p11 = static_cast<CK_FUNCTION_LIST*>(m_functions);
  if (!p11) return;
  // Logs out only after a login that succeeded; the session is closed in either case.
  if (m_result == CKR_OK) p11->C_Logout(m_session);
  p11->C_CloseSession(m_session);
}

}  // namespace testutil
