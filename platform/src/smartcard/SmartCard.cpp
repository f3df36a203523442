// The card layer's exported functions: readers, card certificates and the SC_ functions.

#include <vesk/smartcard.h>

#include "common/CertFieldText.h"
#include "common/Guard.h"
#include "smartcard/CardSettings.h"
#include "smartcard/Pkcs11Module.h"
#include "smartcard/Pkcs11Text.h"
#include "smartcard/Token.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>

namespace vesk::card {
namespace {

// The most mechanisms hasRawSigning will allocate room for; a larger claimed count is reported as
// a card failure.
constexpr CK_ULONG kMaxMechanisms = 4096;

// Whether the token offers a raw signing mechanism: the platform hashes, the token pads and signs.
int hasRawSigning(CK_SLOT_ID slot) {
  CK_FUNCTION_LIST* p11 = module();
  CK_ULONG count = 0;
  if (p11->C_GetMechanismList(slot, nullptr, &count) != CKR_OK) return VESK_SC_E_CARD;
  // PKCS#11 names a few hundred mechanisms: a longer list is not believed with an allocation.
  if (count > kMaxMechanisms) {
    noteFailure("C_GetMechanismList: the module " + modulePath() + " claims " + std::to_string(count) +
                " mechanisms");
    return VESK_SC_E_CARD;
  }
  std::vector<CK_MECHANISM_TYPE> list(count);
  if (p11->C_GetMechanismList(slot, list.data(), &count) != CKR_OK) return VESK_SC_E_CARD;
  // count now holds how many entries the module wrote; the list never keeps more than it
  // allocated.
  list.resize(std::min<CK_ULONG>(count, list.size()));
  for (CK_MECHANISM_TYPE m : list) {
    // Only CKM_RSA_PKCS and CKM_ECDSA count, and only when their mechanism info has CKF_SIGN set;
    // a token with neither answers 0.
    if (m != CKM_RSA_PKCS && m != CKM_ECDSA) continue;
    CK_MECHANISM_INFO info{};
    if (p11->C_GetMechanismInfo(slot, m, &info) == CKR_OK && (info.flags & CKF_SIGN)) return 1;
  }
  return 0;
}

// The first matching flag decides, in this order. A locked PIN outranks every other state, and a
// token that is both on its final try and low on tries reports VESK_SC_PIN_FINAL_TRY.
int pinState(int reader) {
  CK_SLOT_ID slot = 0;
  CK_TOKEN_INFO info{};
  const int rc = readerToken(reader, slot, info);
  if (rc != VESK_OK) return rc;
  if (info.flags & CKF_USER_PIN_LOCKED) return VESK_SC_PIN_BLOCKED;
  if (!(info.flags & CKF_USER_PIN_INITIALIZED)) return VESK_SC_PIN_NOT_SET;
  if (info.flags & CKF_USER_PIN_FINAL_TRY) return VESK_SC_PIN_FINAL_TRY;
  if (info.flags & CKF_USER_PIN_COUNT_LOW) return VESK_SC_PIN_COUNT_LOW;
  if (info.flags & CKF_USER_PIN_TO_BE_CHANGED) return VESK_SC_PIN_TO_BE_CHANGED;
  return VESK_SC_PIN_OK;
}

// The DER of the reader's first certificate (`publicKey`: of its SubjectPublicKeyInfo) in a new
// buffer of OpenSSL's allocator.
int readObject(int reader, bool publicKey, unsigned char** object, unsigned int* length) {
  // Both outputs are reset before any other check, so every failure leaves the caller a null
  // buffer and a zero length.
  if (!object || !length) return VESK_E_ARGUMENT;
  *object = nullptr;
  *length = 0;
  CK_SLOT_ID slot = 0;
  CK_TOKEN_INFO info{};
  int rc = readerToken(reader, slot, info);
  if (rc != VESK_OK) return rc;
  const std::shared_ptr<const CardCertificates> list = certificates(slot, &rc);
  // When no list comes back, the code returned is whatever certificates() left in rc.
  if (!list) return rc;
  if (list->empty()) return VESK_E_NOT_FOUND;
  X509* x509 = list->front().x509.get();
  unsigned char* out = nullptr;
  // With out null, i2d_ allocates a new buffer and stores its address in out; the caller frees it
  // with SC_FreeTCOSCardObject. The public key is taken from the first certificate.
  const int n = publicKey ? i2d_PUBKEY(X509_get0_pubkey(x509), &out) : i2d_X509(x509, &out);
  if (n <= 0) return VESK_SC_E_CARD;
  *object = out;
  *length = static_cast<unsigned int>(n);
  return VESK_OK;
}

int notSupported() { return VESK_E_NOT_SUPPORTED; }

// An exported function that may meet the card: SC_GetLastFailure tells what this call met.
template <typename R, typename F>
R cardCall(R failure, F&& body) {
  return guarded<R>(failure, [&]() -> R {
    // Clearing first means that SC_GetLastFailure, whose text is per thread, describes only this
    // call and not an earlier one on the same thread.
    clearFailure();
    return body();
  });
}

}  // namespace
}  // namespace vesk::card

using vesk::guarded;
namespace card = vesk::card;

extern "C" {

int GetNumReadersSSL(void) {
  // slots() stops at kMaxReaders, so this count never goes above 64; it is 0 without a module.
  return card::cardCall<int>(0, [] { return static_cast<int>(card::slots().size()); });
}

int GetMaxReadersSSL(void) { return VESK_SC_MAX_READERS; }

const char* GetReaderNameSSL(int reader) {
  return vesk::guardedText([&]() -> std::optional<std::string> {
    // The same clearing as cardCall, done by hand because this function returns text.
    card::clearFailure();
    const std::optional<CK_SLOT_ID> slot = card::slotAt(reader);
    if (!slot) return std::nullopt;
    CK_SLOT_INFO info{};
    // slotAt gives a slot only when slots() listed one, which takes a loaded module, so module()
    // is not NULL here.
    if (card::module()->C_GetSlotInfo(*slot, &info) != CKR_OK) return std::nullopt;
    return card::paddedText(info.slotDescription, sizeof info.slotDescription);
  });
}

int GetNumCertSSL(int reader) {
  return card::cardCall<int>(0, [&] {
    const std::optional<CK_SLOT_ID> slot = card::slotAt(reader);
    if (!slot) return 0;
    const auto list = card::certificates(*slot);
    return list ? static_cast<int>(list->size()) : 0;
  });
}

void* GetCertX509(int reader, int index, char* idBuffer) {
  // Cleared before anything else, so a call that finds no certificate leaves an empty id.
  if (idBuffer) idBuffer[0] = '\0';
  return card::cardCall<void*>(nullptr, [&]() -> void* {
    const std::optional<CK_SLOT_ID> slot = card::slotAt(reader);
    if (!slot || index < 0) return nullptr;
    const auto list = card::certificates(*slot);
    if (!list || static_cast<size_t>(index) >= list->size()) return nullptr;
    const card::CardCertificate& c = (*list)[static_cast<size_t>(index)];
    // Ids that do not fit the buffer are left out of the list when it is read.
    if (idBuffer) std::memcpy(idBuffer, c.idText.c_str(), c.idText.size() + 1);
    X509* x509 = c.x509.get();
    // The caller gets a reference of its own, so the pointer stays valid beyond the shared
    // certificate list.
    return X509_up_ref(x509) ? x509 : nullptr;
  });
}

int GetCertFieldX509(void* x509, const char* fieldName, char* buffer, int* length) {
  // Cleared before the argument checks, so every failure leaves an empty text and a zero length.
  if (buffer) buffer[0] = '\0';
  if (length) *length = 0;
  return guarded<int>(VESK_E_INTERNAL, [&]() -> int {
    if (!x509 || !fieldName || !*fieldName || !buffer || !length) return VESK_E_ARGUMENT;
    const std::optional<std::string> text = vesk::certificateField(static_cast<X509*>(x509), fieldName);
    if (!text) return VESK_E_NOT_FOUND;
    // The text must leave room for its NUL: with a capacity of C, at most C-1 characters are
    // copied.
    if (text->size() >= VESK_SC_FIELD_CAPACITY) return VESK_E_CAPACITY;
    std::memcpy(buffer, text->c_str(), text->size() + 1);
    *length = static_cast<int>(text->size());
    return VESK_OK;
  });
}

// These TCOS functions answer VESK_E_NOT_SUPPORTED without touching the card or the failure text.
int SC_GetCardType(int) { return card::notSupported(); }
int SC_GetSmartCardProfileType(int) { return card::notSupported(); }
int SC_WriteTCOSIFDPubkey(int) { return card::notSupported(); }
int SC_CheckTCOSIFDPubkey(int) { return card::notSupported(); }
int SC_InitTCOSCard(int, const char*, const char*) { return card::notSupported(); }
int SC_InitTCOSCardSig(int, const char*, const char*) { return card::notSupported(); }
int SC_Tmp(int) { return card::notSupported(); }

int SC_IsSmartCardPresent(int reader) {
  return card::cardCall<int>(0, [&] {
    CK_SLOT_ID slot = 0;
    CK_TOKEN_INFO info{};
    return card::readerToken(reader, slot, info) == VESK_OK ? 1 : 0;
  });
}

int SC_IsSmartCardSupported(int reader) {
  return card::cardCall<int>(0, [&] {
    CK_SLOT_ID slot = 0;
    CK_TOKEN_INFO info{};
    if (card::readerToken(reader, slot, info) != VESK_OK) return 0;
    return (info.flags & CKF_TOKEN_INITIALIZED) ? 1 : 0;
  });
}

int SC_GetReaderPINPADSupport(int reader) {
  return card::cardCall<int>(VESK_SC_E_CARD, [&] {
    CK_SLOT_ID slot = 0;
    CK_TOKEN_INFO info{};
    const int rc = card::readerToken(reader, slot, info);
    if (rc != VESK_OK) return rc;
    return (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) ? 1 : 0;
  });
}

int SC_IsSmartCardHashAlgoSupported(int reader, int hashAlgo) {
  return card::cardCall<int>(VESK_SC_E_CARD, [&] {
    CK_SLOT_ID slot = 0;
    CK_TOKEN_INFO info{};
    const int rc = card::readerToken(reader, slot, info);
    if (rc != VESK_OK) return rc;
    // Values outside 0..4 answer 0 without asking the token. Inside that range, the answer depends
    // only on whether a raw signing mechanism exists, not on which value was given.
    if (hashAlgo < 0 || hashAlgo > 4) return 0;
    return card::hasRawSigning(slot);
  });
}

int SC_ChangePIN(int reader, const char* oldPin, const char* newPin) {
  return card::cardCall<int>(VESK_SC_E_CARD, [&] {
    CK_SLOT_ID slot = 0;
    CK_TOKEN_INFO info{};
    const int rc = card::readerToken(reader, slot, info);
    if (rc != VESK_OK) return rc;
    const bool pinPad = (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
    // Both PINs are taken at the reader's pad; a caller marked as a service gets VESK_SC_E_NO_PIN
    // instead.
    if (pinPad && card::callerIsService()) return VESK_SC_E_NO_PIN;
    // Without a pad, both PINs must be given and non-empty before a session is opened.
    if (!pinPad && (!oldPin || !*oldPin || !newPin || !*newPin)) return VESK_SC_E_NO_PIN;
    CK_FUNCTION_LIST* p11 = card::module();
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_RV rv = p11->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    if (rv != CKR_OK) {
      card::noteFailure(card::rvText("C_OpenSession", rv) + " (reader " + std::to_string(reader) + ")");
      return card::codeOf(rv);
    }
    auto text = [](const char* pin) { return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin)); };
    if (pinPad) {
      // With a PIN pad the module collects both PINs itself, so null pointers with zero lengths
      // are passed.
      rv = p11->C_SetPIN(session, nullptr, 0, nullptr, 0);
    } else {
      rv = p11->C_SetPIN(session, text(oldPin), static_cast<CK_ULONG>(std::strlen(oldPin)), text(newPin),
                         static_cast<CK_ULONG>(std::strlen(newPin)));
    }
    // The session is closed whatever C_SetPIN answered, before that answer is turned into a code.
    p11->C_CloseSession(session);
    const int code = card::codeOf(rv);
    if (code == VESK_OK) {
      // pinChanged receives the new PIN only when it passed through this call; with a PIN pad it
      // gets null.
      card::pinChanged(slot, pinPad ? nullptr : newPin);
      card::log(2, "PIN change on reader " + std::to_string(reader) + " done");
    } else {
      card::noteFailure("PIN change on reader " + std::to_string(reader) +
                        " failed: " + card::rvText("C_SetPIN", rv) + ": code " + std::to_string(code));
    }
    return code;
  });
}

int SC_PermanentLogin(int reader, int, int on, const char* pin) {
  return card::cardCall<int>(VESK_SC_E_CARD, [&] { return card::setPermanentLogin(reader, on != 0, pin); });
}

int SC_CheckPermanentLogin(int reader, int) {
  // Uses guarded rather than cardCall, so this does not clear the thread's last failure text.
  return guarded<int>(0, [&] { return card::hasPermanentLogin(reader) ? 1 : 0; });
}

int SC_CheckTCOSStausPW(int reader, int) {
  // Reads the same token flags as SC_CheckTCOSStausSigPW, so the two give the same answer.
  return card::cardCall<int>(VESK_SC_E_CARD, [&] { return card::pinState(reader); });
}

int SC_CheckTCOSStausSigPW(int reader, int) {
  return card::cardCall<int>(VESK_SC_E_CARD, [&] { return card::pinState(reader); });
}

int SC_ReadTCOSCardCert(int reader, unsigned char** object, unsigned int* length) {
  return card::cardCall<int>(VESK_SC_E_CARD, [&] { return card::readObject(reader, false, object, length); });
}

int SC_ReadTCOSCardPubkey(int reader, unsigned char** object, unsigned int* length) {
  return card::cardCall<int>(VESK_SC_E_CARD, [&] { return card::readObject(reader, true, object, length); });
}

// Frees the buffers made by SC_ReadTCOSCardCert and SC_ReadTCOSCardPubkey, which OpenSSL
// allocated.
void SC_FreeTCOSCardObject(unsigned char* object) { OPENSSL_free(object); }

int SC_InitLogging(const char* file, int level) {
  // Returns 1 once the file is open for appending with mode 0600 and the level is set; it returns
  // 0 for an empty name or a failed open.
  return guarded<int>(0, [&] { return card::openLog(file, level) ? 1 : 0; });
}

int SC_SetLogLevel(int level) {
  // Takes effect even before a log is open; lines are written only once openLog has a file.
  card::setLogLevel(level);
  return VESK_OK;
}

int SC_GetLogLevel(void) { return card::logLevel(); }

const char* SC_GetLastFailure(void) {
  return vesk::guardedText([]() -> std::optional<std::string> {
    std::string text = card::lastFailure();
    // An empty text means nothing has failed on this thread since its last clearFailure.
    if (text.empty()) return std::nullopt;
    return text;
  });
}

int SC_SetLanguage(int language) {
  card::setLanguage(language);
  return VESK_OK;
}

int SC_GetLanguage(void) { return card::language(); }

int SC_GetUsePINDialogCallback(void) { return card::useCallback() ? 1 : 0; }
// Any nonzero value turns the callback on.
void SC_SetUsePINDialogCallback(int on) { card::setUseCallback(on != 0); }
VeskPINDialogCallback SC_GetPINDialogCallbackFunc(void) { return card::callback(); }
void SC_SetPINDialogCallbackFunc(VeskPINDialogCallback function) { card::setCallback(function); }
// Any nonzero value marks the caller as a service, which SC_ChangePIN checks before using a PIN
// pad.
void SC_SetCallerIsServiceSSL(int on) { card::setCallerIsService(on != 0); }

}  // extern "C"
