#include "smartcard/Token.h"

#include <vesk/smartcard.h>

#include "common/Asn1Text.h"
#include "common/LogText.h"
#include "keystore/DirectoryKeyStore.h"
#include "smartcard/Pkcs11Module.h"
#include "smartcard/Pkcs11Text.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

namespace vesk::card {
namespace {

// A token's identity: another card in the reader has another label, maker, model or serial.
std::string identity(const CK_TOKEN_INFO& info) {
  std::string id(reinterpret_cast<const char*>(info.label), sizeof info.label);
  id.append(reinterpret_cast<const char*>(info.manufacturerID), sizeof info.manufacturerID);
  id.append(reinterpret_cast<const char*>(info.model), sizeof info.model);
  id.append(reinterpret_cast<const char*>(info.serialNumber), sizeof info.serialNumber);
  return id;
}

struct CachedList {
  std::string identity;
  std::shared_ptr<const CardCertificates> certificates;
};

struct CertificateCache {
  std::mutex mutex;
  std::map<CK_SLOT_ID, CachedList> lists;
};

CertificateCache& certificateCache() {
  static CertificateCache* c = new CertificateCache;
  return *c;
}

// The login state of one slot. `mutex` orders logins and logouts of the slot's token, so a new
// login never overlaps the logout of the one before. `held` is true from a login's making until
// its logout is done: between the last holder letting go (the weak pointer expires) and the
// logout, a new C_Login would find the old login still there, answer "logged in already" without
// looking at its PIN, and be logged out a moment later; it waits on `settled` instead.
struct SlotLogin {
  std::mutex mutex;
  std::condition_variable settled;
  std::weak_ptr<TokenLogin> login;
  bool held = false;
};

struct LoginTable {
  std::mutex mutex;
  std::map<CK_SLOT_ID, std::shared_ptr<SlotLogin>> slots;
  std::map<CK_SLOT_ID, std::shared_ptr<TokenLogin>> permanent;
};

LoginTable& loginTable() {
  static LoginTable* t = new LoginTable;
  return *t;
}

std::shared_ptr<SlotLogin> slotLogin(CK_SLOT_ID slot) {
  LoginTable& t = loginTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::shared_ptr<SlotLogin>& s = t.slots[slot];
  if (!s) s = std::make_shared<SlotLogin>();
  return s;
}

// An attribute's answer: its bytes, or what was wrong with the answer.
struct Attribute {
  std::optional<std::vector<unsigned char>> value;
  std::string problem;   // the function and its CKR_ name, or what was wrong; "" with a value
  bool tooLong = false;  // a length beyond the limit or beyond the first answer
};

// The attribute `type` of `object`, at most `limit` bytes of it. A length beyond the limit is not
// believed: nothing is allocated for it.
Attribute attribute(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                    CK_ATTRIBUTE_TYPE type, size_t limit) {
  Attribute out;
  CK_ATTRIBUTE a{type, nullptr, 0};
  CK_RV rv = p11->C_GetAttributeValue(session, object, &a, 1);
  if (rv != CKR_OK) {
    out.problem = rvText("C_GetAttributeValue", rv);
    return out;
  }
  if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
    out.problem = "C_GetAttributeValue: the module answered that the value is unavailable";
    return out;
  }
  if (a.ulValueLen > limit) {
    out.problem = "C_GetAttributeValue: the module claims " + std::to_string(a.ulValueLen) +
                  " bytes, beyond the " + std::to_string(limit) + " read";
    out.tooLong = true;
    return out;
  }
  std::vector<unsigned char> value(a.ulValueLen);
  a.pValue = value.data();
  rv = p11->C_GetAttributeValue(session, object, &a, 1);
  if (rv != CKR_OK) {
    out.problem = rvText("C_GetAttributeValue", rv) + " (asked for the " + std::to_string(value.size()) +
                  " bytes it had claimed)";
    return out;
  }
  // The value's length may only shrink between the calls.
  if (a.ulValueLen > value.size()) {
    out.problem = "C_GetAttributeValue: the module gave " + std::to_string(a.ulValueLen) +
                  " bytes, after claiming " + std::to_string(value.size());
    out.tooLong = true;
    return out;
  }
  value.resize(a.ulValueLen);
  out.value = std::move(value);
  return out;
}

// The objects that match `pattern`, each once: a module may hand a handle out again.
std::vector<CK_OBJECT_HANDLE> findObjects(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session,
                                          std::vector<CK_ATTRIBUTE>& pattern) {
  std::vector<CK_OBJECT_HANDLE> found;
  if (p11->C_FindObjectsInit(session, pattern.data(), static_cast<CK_ULONG>(pattern.size())) != CKR_OK)
    return found;
  std::set<CK_OBJECT_HANDLE> seen;
  CK_OBJECT_HANDLE batch[32];
  CK_ULONG n = 0;
  // A token lists a few objects. A batch that brings no new one ends the search, as does the
  // bound: a module that answers without end does not hold the call.
  while (found.size() < 4096) {
    if (p11->C_FindObjects(session, batch, 32, &n) != CKR_OK || n == 0) break;
    const size_t before = found.size();
    for (CK_ULONG i = 0; i < std::min<CK_ULONG>(n, 32); ++i)
      if (seen.insert(batch[i]).second) found.push_back(batch[i]);
    if (found.size() == before) break;
  }
  p11->C_FindObjectsFinal(session);
  return found;
}

// An id text longer than the certificate-id buffer cannot be handed out.
constexpr size_t kMaxIdBytes = (VESK_SC_ID_CAPACITY - 1) / 2;
// Labels only order certificates of one id.
constexpr size_t kMaxLabelBytes = VESK_SC_FIELD_CAPACITY;

// "the token \"L\" in reader \"R\" (module M)": where a listing's answers come from. The reader is
// named as GetReaderNameSSL names it, by its slot's description.
std::string tokenPlace(CK_FUNCTION_LIST* p11, CK_SLOT_ID slot, const CK_TOKEN_INFO& info) {
  CK_SLOT_INFO slotInfo{};
  const std::string reader =
      p11->C_GetSlotInfo(slot, &slotInfo) == CKR_OK
          ? "reader \"" +
                withoutControls(paddedText(slotInfo.slotDescription, sizeof slotInfo.slotDescription)) + "\""
          : "the reader of slot " + std::to_string(slot);
  return "the token \"" + withoutControls(paddedText(info.label, sizeof info.label)) + "\" in " + reader +
         " (module " + modulePath() + ")";
}

// The length a value's outer SEQUENCE announces, header included; nothing when its first bytes
// announce none.
std::optional<std::uint64_t> announcedLength(const std::vector<unsigned char>& value) {
  if (value.size() < 2 || value[0] != 0x30) return std::nullopt;
  if (!(value[1] & 0x80)) return 2u + value[1];
  const unsigned octets = value[1] & 0x7F;
  if (octets == 0 || octets > 4 || value.size() < 2u + octets) return std::nullopt;
  std::uint64_t length = 0;
  for (unsigned i = 0; i < octets; ++i) length = (length << 8) | value[2 + i];
  return 2u + octets + length;
}

// What is wrong with a certificate's CKA_VALUE that does not decode as one.
std::string valueProblem(const std::vector<unsigned char>& value) {
  const std::optional<std::uint64_t> announced = announcedLength(value);
  if (announced && *announced > value.size())
    return "the CKA_VALUE is cut short: " + std::to_string(value.size()) + " bytes of the " +
           std::to_string(*announced) + " its DER announces";
  return "the CKA_VALUE of " + std::to_string(value.size()) +
         " bytes does not decode as an X.509 certificate";
}

// The token's certificates; each one left out for a fault of the module's answer is named in the
// card layer's log and in the calling thread's failure text.
std::optional<CardCertificates> readCertificates(CK_FUNCTION_LIST* p11, CK_SLOT_ID slot,
                                                 const CK_TOKEN_INFO& info) {
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  const CK_RV opened = p11->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
  if (opened != CKR_OK) {
    noteFailure(rvText("C_OpenSession", opened) + " (" + tokenPlace(p11, slot, info) +
                "): its certificates cannot be read");
    return std::nullopt;
  }
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  // Only objects anyone may read: once the process is logged in, private ones show too.
  CK_BBOOL isPrivate = CK_FALSE;
  std::vector<CK_ATTRIBUTE> pattern{{CKA_CLASS, &cls, sizeof cls},
                                    {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                                    {CKA_PRIVATE, &isPrivate, sizeof isPrivate}};
  CardCertificates list;
  const std::string place = tokenPlace(p11, slot, info);
  std::vector<std::string> notes;  // what was left out, or listed without a part
  for (CK_OBJECT_HANDLE object : findObjects(p11, session, pattern)) {
    const Attribute label = attribute(p11, session, object, CKA_LABEL, kMaxLabelBytes);
    const Attribute id = attribute(p11, session, object, CKA_ID, kMaxIdBytes);
    std::string name = "certificate object " + std::to_string(object);
    if (label.value)
      name += ", label \"" + withoutControls(std::string(label.value->begin(), label.value->end())) + "\"";
    if (id.value && !id.value->empty()) name += ", ID " + hexUpper(id.value->data(), id.value->size());
    const auto note = [&](const std::string& line) {
      log(1, line);
      notes.push_back(line);
    };
    const auto drop = [&](const std::string& what) {
      note(name + " of " + place + " left out of the list: " + what);
    };
    if (label.tooLong)
      note("the CKA_LABEL of " + name + " of " + place + ": " + label.problem + "; listed without it");
    // A certificate without an id has no key to go with it.
    if (!id.value) {
      drop("the CKA_ID: " + id.problem);
      continue;
    }
    if (id.value->empty()) continue;
    const Attribute value = attribute(p11, session, object, CKA_VALUE, kMaxCertificateFile);
    if (!value.value) {
      drop("the CKA_VALUE: " + value.problem);
      continue;
    }
    const unsigned char* p = value.value->data();
    X509Ptr x509(value.value->empty() ? nullptr
                                      : d2i_X509(nullptr, &p, static_cast<long>(value.value->size())));
    if (!x509) {
      drop(value.value->empty() ? std::string("the CKA_VALUE is empty") : valueProblem(*value.value));
      continue;
    }
    CardCertificate c;
    c.idText = hexUpper(id.value->data(), id.value->size());
    c.id = std::move(*id.value);
    if (label.value) c.label.assign(label.value->begin(), label.value->end());
    c.x509 = std::move(x509);
    list.push_back(std::move(c));
  }
  p11->C_CloseSession(session);
  ERR_clear_error();
  if (!notes.empty()) {
    std::string text = notes.front();
    for (size_t i = 1; i < notes.size(); ++i) text += "; " + notes[i];
    keepFailure(text);
  }
  std::stable_sort(list.begin(), list.end(), [](const CardCertificate& a, const CardCertificate& b) {
    return a.id != b.id ? a.id < b.id : a.label < b.label;
  });
  return list;
}

}  // namespace

int codeOf(CK_RV rv) {
  switch (rv) {
    case CKR_OK:
      return VESK_OK;
    case CKR_PIN_INCORRECT:
      return VESK_SC_E_PIN_INCORRECT;
    case CKR_PIN_LOCKED:
      return VESK_SC_E_PIN_LOCKED;
    case CKR_PIN_INVALID:
    case CKR_PIN_LEN_RANGE:
      return VESK_SC_E_PIN_INVALID;
    case CKR_FUNCTION_CANCELED:
      return VESK_SC_E_NO_PIN;
    case CKR_SLOT_ID_INVALID:
      return VESK_SC_E_NO_READER;
    case CKR_TOKEN_NOT_PRESENT:
    case CKR_TOKEN_NOT_RECOGNIZED:
    case CKR_DEVICE_REMOVED:
      return VESK_SC_E_NO_CARD;
    default:
      return VESK_SC_E_CARD;
  }
}

int tokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO& info) {
  CK_FUNCTION_LIST* p11 = module();
  if (!p11) return VESK_SC_E_NO_MODULE;
  CK_SLOT_INFO slotInfo{};
  CK_RV rv = p11->C_GetSlotInfo(slot, &slotInfo);
  if (rv != CKR_OK) {
    noteFailure(rvText("C_GetSlotInfo", rv) + " (module " + modulePath() + ", slot " + std::to_string(slot) +
                ")");
    return codeOf(rv);
  }
  if (!(slotInfo.flags & CKF_TOKEN_PRESENT)) {
    keepFailure("there is no card in the reader (module " + modulePath() + ", slot " + std::to_string(slot) +
                ")");
    return VESK_SC_E_NO_CARD;
  }
  {
    // SoftHSM2 writes the token's clock through gmtime(), into glibc's one static buffer: the
    // platform's threads ask one at a time.
    static std::mutex oneAtATime;
    std::lock_guard<std::mutex> lock(oneAtATime);
    rv = p11->C_GetTokenInfo(slot, &info);
  }
  if (rv != CKR_OK)
    noteFailure(rvText("C_GetTokenInfo", rv) + " (module " + modulePath() + ", slot " + std::to_string(slot) +
                ")");
  return codeOf(rv);
}

int readerToken(int reader, CK_SLOT_ID& slot, CK_TOKEN_INFO& info) {
  if (!module()) return VESK_SC_E_NO_MODULE;
  const std::optional<CK_SLOT_ID> found = slotAt(reader);
  if (!found) return VESK_SC_E_NO_READER;
  slot = *found;
  return tokenInfo(slot, info);
}

std::shared_ptr<const CardCertificates> certificates(CK_SLOT_ID slot, int* code) {
  CK_TOKEN_INFO info{};
  const int rc = tokenInfo(slot, info);
  if (code) *code = rc;
  if (rc != VESK_OK) return nullptr;
  const std::string id = identity(info);
  CertificateCache& cache = certificateCache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.lists.find(slot);
    if (it != cache.lists.end() && it->second.identity == id) return it->second.certificates;
  }
  // A fresh token holds nothing yet, and some modules refuse sessions on it.
  std::optional<CardCertificates> read =
      (info.flags & CKF_TOKEN_INITIALIZED) ? readCertificates(module(), slot, info) : CardCertificates{};
  if (!read) {
    if (code) *code = VESK_SC_E_CARD;
    return nullptr;
  }
  auto list = std::make_shared<const CardCertificates>(std::move(*read));
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.lists[slot] = CachedList{id, list};
  return list;
}

// ---- logins ---------------------------------------------------------------------------------

TokenLogin::TokenLogin(CK_SLOT_ID slot, CK_SESSION_HANDLE session, bool loggedIn, bool needsPin,
                       std::shared_ptr<const PinHash> pin)
    : m_slot(slot), m_session(session), m_loggedIn(loggedIn), m_needsPin(needsPin), m_pin(std::move(pin)) {}

TokenLogin::~TokenLogin() {
  const std::shared_ptr<SlotLogin> state = slotLogin(m_slot);
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (CK_FUNCTION_LIST* p11 = module()) {
      if (m_loggedIn) p11->C_Logout(m_session);
      p11->C_CloseSession(m_session);
      log(2, "logged out");
    }
    state->held = false;
  }
  state->settled.notify_all();
}

std::shared_ptr<const PinHash> TokenLogin::pinHash() const {
  std::lock_guard<std::mutex> lock(m_pinMutex);
  return m_pin;
}

void TokenLogin::setPinHash(std::shared_ptr<const PinHash> pin) {
  std::lock_guard<std::mutex> lock(m_pinMutex);
  m_pin = std::move(pin);
}

bool TokenLogin::admits(const char* pin, size_t length) const {
  if (!m_needsPin) return true;
  const std::shared_ptr<const PinHash> known = pinHash();
  return known && known->matches(pin, length);
}

namespace {

// A session joins the login `existing`. Sessions without a PIN of their own join as they always
// have; a PIN that comes with one must be the login's. The hash is worked out outside the slot's
// lock, so joining sessions do not queue behind each other.
int join(std::shared_ptr<TokenLogin> existing, int reader, PinSource source, const char* pin,
         std::shared_ptr<TokenLogin>& out) {
  if (source == PinSource::Given && pin && *pin && !existing->admits(pin, std::strlen(pin))) {
    noteFailure("session on reader " + std::to_string(reader) +
                (existing->pinHash() ? " refused: its PIN is not the one the token is logged in with"
                                     : " refused: the token is logged in with a PIN unknown here, which a "
                                       "session's PIN cannot be checked against"));
    return VESK_SC_E_PIN_INCORRECT;
  }
  out = std::move(existing);
  return VESK_OK;
}

}  // namespace

int login(int reader, PinSource source, const char* pin, const std::string& certificateId,
          std::shared_ptr<TokenLogin>& out) {
  out.reset();
  CK_SLOT_ID slot = 0;
  CK_TOKEN_INFO info{};
  const int rc = readerToken(reader, slot, info);
  if (rc != VESK_OK) return rc;
  CK_FUNCTION_LIST* p11 = module();

  const std::shared_ptr<SlotLogin> state = slotLogin(slot);
  std::unique_lock<std::mutex> lock(state->mutex);
  std::shared_ptr<TokenLogin> existing;
  state->settled.wait(lock, [&] {
    existing = state->login.lock();
    return existing || !state->held;
  });
  if (existing) {
    lock.unlock();
    return join(std::move(existing), reader, source, pin, out);
  }

  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  CK_RV rv = p11->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
  if (rv != CKR_OK) {
    noteFailure(rvText("C_OpenSession", rv) + " (module " + modulePath() + ", reader " +
                std::to_string(reader) + ")");
    return codeOf(rv);
  }

  const bool needsPin = (info.flags & CKF_LOGIN_REQUIRED) != 0;
  bool loggedIn = false;
  std::shared_ptr<const PinHash> hash;
  if (needsPin) {
    // The PIN that goes to C_Login, when this process knows it (not on the PIN pad).
    const char* known = nullptr;
    size_t knownLength = 0;
    std::optional<Secret> typed;
    if (source == PinSource::Given) {
      if (!pin || !*pin) {
        p11->C_CloseSession(session);
        keepFailure("no PIN was given for the card in reader " + std::to_string(reader));
        return VESK_SC_E_NO_PIN;
      }
      known = pin;
      knownLength = std::strlen(pin);
    } else if (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) {
      if (callerIsService()) {
        p11->C_CloseSession(session);
        keepFailure("the card in reader " + std::to_string(reader) +
                    " takes its PIN on a PIN pad, which a service does not use");
        return VESK_SC_E_NO_PIN;
      }
    } else {
      typed =
          askPin({VESK_PIN_PURPOSE_LOGIN, reader, paddedText(info.label, sizeof info.label), certificateId});
      if (!typed) {
        p11->C_CloseSession(session);
        keepFailure("no PIN for the card in reader " + std::to_string(reader) +
                    ": the PIN dialog is off, absent or was declined");
        return VESK_SC_E_NO_PIN;
      }
      known = typed->c_str();
      knownLength = typed->size();
    }
    rv = p11->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(known)),
                      static_cast<CK_ULONG>(knownLength));
    // Logged in already by another application of this process: the token did not look at the
    // PIN, so only a login without one (the PIN pad) may join, and the logout stays theirs.
    if (rv == CKR_USER_ALREADY_LOGGED_IN && known) {
      p11->C_CloseSession(session);
      noteFailure("login on reader " + std::to_string(reader) +
                  " refused: the token is logged in by another application of this process, and a PIN "
                  "cannot be checked against that login");
      return VESK_SC_E_PIN_INCORRECT;
    }
    loggedIn = rv == CKR_OK;
    if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
      p11->C_CloseSession(session);
      noteFailure("login on reader " + std::to_string(reader) + " failed: code " +
                  std::to_string(codeOf(rv)) + ": " + rvText("C_Login", rv) + " (module " + modulePath() +
                  ")");
      return codeOf(rv);
    }
    if (known) {
      hash = PinHash::of(known, knownLength);
      if (!hash)
        log(1, "the PIN's hash on reader " + std::to_string(reader) +
                   " could not be kept: no session that brings a PIN joins this login");
    }
    log(2, "logged in on reader " + std::to_string(reader));
  }
  out = std::make_shared<TokenLogin>(slot, session, loggedIn, needsPin, std::move(hash));
  state->login = out;
  state->held = true;
  return VESK_OK;
}

void pinChanged(CK_SLOT_ID slot, const char* pin) {
  std::shared_ptr<const PinHash> hash;
  if (pin) hash = PinHash::of(pin, std::strlen(pin));
  const std::shared_ptr<SlotLogin> state = slotLogin(slot);
  std::shared_ptr<TokenLogin> current;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    current = state->login.lock();
    if (current) current->setPinHash(std::move(hash));
  }
  // `current` may be the last holder now: its logout takes the slot's lock, so it goes out here.
}

int setPermanentLogin(int reader, bool on, const char* pin) {
  CK_SLOT_ID slot = 0;
  CK_TOKEN_INFO info{};
  const int rc = readerToken(reader, slot, info);
  if (rc != VESK_OK) return rc;
  LoginTable& t = loginTable();
  std::shared_ptr<TokenLogin> released;
  if (on) {
    std::shared_ptr<TokenLogin> held;
    const int code = login(reader, pin && *pin ? PinSource::Given : PinSource::Interactive, pin, "", held);
    if (code != VESK_OK) return code;
    std::lock_guard<std::mutex> lock(t.mutex);
    released = std::move(t.permanent[slot]);
    t.permanent[slot] = std::move(held);
  } else {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.permanent.find(slot);
    if (it != t.permanent.end()) {
      released = std::move(it->second);
      t.permanent.erase(it);
    }
  }
  // `released` logs out (when it was the last holder) here, outside the table's lock.
  return VESK_OK;
}

bool hasPermanentLogin(int reader) {
  const std::optional<CK_SLOT_ID> slot = slotAt(reader);
  if (!slot) return false;
  LoginTable& t = loginTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.permanent.count(*slot) != 0;
}

// ---- keys -----------------------------------------------------------------------------------

KeyOutput keyOutputOf(const X509* certificate) {
  KeyOutput out;
  EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate) : nullptr;
  const int bits = key ? EVP_PKEY_get_bits(key) : 0;
  if (bits <= 0) return out;
  const size_t bytes = (static_cast<size_t>(bits) + 7) / 8;
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
    case EVP_PKEY_RSA_PSS:
      out.signature = out.block = bytes;
      break;
    case EVP_PKEY_EC:  // its bits are the group order's
      out.signature = 2 * bytes;
      break;
    default:
      break;
  }
  return out;
}

TokenKey::TokenKey(std::shared_ptr<TokenLogin> login, CK_OBJECT_HANDLE object, CK_KEY_TYPE type,
                   KeyAuthentication authentication, KeyOutput output)
    : m_login(std::move(login)),
      m_object(object),
      m_type(type),
      m_auth(std::move(authentication)),
      m_output(output) {}

TokenKey::~TokenKey() = default;

std::string TokenKey::origin() const {
  return "module " + modulePath() + ", reader " + std::to_string(m_auth.reader) + ", certificate " +
         m_auth.certificateId;
}

namespace {

// The most a size query of C_Sign or C_Decrypt may answer. PKCS#11 lets the answer exceed the
// value's length somewhat (modules answer a fixed maximum, or the modulus and a margin), and the
// value is as long as the operation then says; no key comes near this (a 16,384-bit RSA key
// gives 2 KiB), so a buffer of the answered size is never a burden.
constexpr CK_ULONG kMaxAnsweredLength = 64 * 1024;

// Ends whatever operation `session` holds, which PKCS#11 can only do by closing it: a new session
// of the slot is opened first and the old one closed after, so the token keeps its login, which
// belongs to the application, not to a session. False when no new session opens; the old one
// stays then.
bool renewSession(CK_FUNCTION_LIST* p11, CK_SLOT_ID slot, CK_SESSION_HANDLE& session) {
  CK_SESSION_HANDLE fresh = CK_INVALID_HANDLE;
  const CK_RV rv = p11->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &fresh);
  if (rv != CKR_OK) {
    log(1, rvText("C_OpenSession", rv) + " (module " + modulePath() + ", slot " + std::to_string(slot) +
               "): the operation left open on the token's session stays open");
    return false;
  }
  p11->C_CloseSession(session);
  session = fresh;
  return true;
}

}  // namespace

int TokenKey::contextPin(std::optional<Secret>& typed, const char*& pin, size_t& pinLength) const {
  pin = nullptr;
  pinLength = 0;
  const std::string key =
      "certificate " + m_auth.certificateId + " on reader " + std::to_string(m_auth.reader);
  if (m_auth.pinPad && !callerIsService()) return VESK_OK;
  if (useCallback() && callback()) {
    typed = askPin({VESK_PIN_PURPOSE_SIGNATURE, m_auth.reader, m_auth.tokenLabel, m_auth.certificateId});
    if (!typed) {
      noteFailure("PIN for the key of " + key + " declined: operation cancelled");
      return VESK_SC_E_NO_PIN;
    }
    pin = typed->c_str();
    pinLength = typed->size();
    return VESK_OK;
  }
  if (m_auth.sessionPin) {
    pin = m_auth.sessionPin->data();
    pinLength = m_auth.sessionPin->size();
    return VESK_OK;
  }
  noteFailure("the key of " + key + " asks for the PIN before every use, and none is at hand");
  return VESK_SC_E_NO_CONTEXT_PIN;
}

// Called under the login's session lock, which orders the checks and what the token answered.
bool TokenKey::sessionPinUsable() const {
  if (m_login->needsPin()) {
    const std::shared_ptr<const PinHash> current = m_login->pinHash();
    if (!current) return false;
    if (current != m_sessionPinMatched) {
      if (!current->matches(m_auth.sessionPin->data(), m_auth.sessionPin->size())) return false;
      m_sessionPinMatched = current;
      m_sessionPinRefused = false;
    }
  }
  return !m_sessionPinRefused;
}

int TokenKey::perform(Operation operation, const CK_MECHANISM& mechanism, const unsigned char* data,
                      size_t len, std::vector<unsigned char>& out) const {
  out.clear();
  CK_FUNCTION_LIST* p11 = module();
  if (!p11) return VESK_SC_E_NO_MODULE;
  const bool signing = operation == Operation::Sign;
  const auto init = signing ? p11->C_SignInit : p11->C_DecryptInit;
  const auto run = signing ? p11->C_Sign : p11->C_Decrypt;
  const char* const initName = signing ? "C_SignInit" : "C_DecryptInit";
  const char* const runName = signing ? "C_Sign" : "C_Decrypt";
  const size_t limit = signing ? m_output.signature : m_output.block;
  // An ECDSA signature is r and s, each as long as the group order.
  const bool exact = signing && mechanism.mechanism == CKM_ECDSA;

  // The PIN is had before the token's session is taken: a user at the dialog holds up no other
  // session of the token.
  std::optional<Secret> typed;
  const char* pin = nullptr;
  size_t pinLength = 0;
  if (m_auth.everyUse) {
    if (const int code = contextPin(typed, pin, pinLength)) return code;
  }
  const bool sessionPin = m_auth.sessionPin && pin == m_auth.sessionPin->data();

  CK_MECHANISM m = mechanism;
  bool loginRefused = false;
  bool notSent = false;
  std::string why;  // the failure in words
  const CK_SLOT_ID slot = m_login->slot();
  const int code = m_login->withSession([&](CK_SESSION_HANDLE& session) -> int {
    auto failed = [&](const char* call, CK_RV rv) {
      why = rvText(call, rv);
      return codeOf(rv);
    };
    if (sessionPin && !sessionPinUsable()) {
      notSent = true;
      return VESK_SC_E_PIN_INCORRECT;
    }
    CK_RV r = init(session, &m, m_object);
    // An operation that a module kept open after answering it (PKCS#11 ends it with any failure)
    // would refuse every later one of the session's holders.
    if (r == CKR_OPERATION_ACTIVE && renewSession(p11, slot, session)) {
      log(1, std::string(initName) + ": an operation was left open on the token's session (" + origin() +
                 "); it was ended with the session");
      r = init(session, &m, m_object);
    }
    if (r != CKR_OK) return failed(initName, r);
    if (m_auth.everyUse) {
      r = p11->C_Login(session, CKU_CONTEXT_SPECIFIC,
                       reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin)),
                       static_cast<CK_ULONG>(pinLength));
      if (r != CKR_OK) {
        loginRefused = true;
        if (sessionPin && r == CKR_PIN_INCORRECT) m_sessionPinRefused = true;
        // The operation stays open after a refused login.
        renewSession(p11, slot, session);
        return failed("C_Login", r);
      }
    }
    CK_BYTE_PTR in = const_cast<CK_BYTE_PTR>(data);
    CK_ULONG n = 0;
    r = run(session, in, static_cast<CK_ULONG>(len), nullptr, &n);
    if (r != CKR_OK) {
      // Of the failures only this one keeps the operation, and no size query should give it.
      if (r == CKR_BUFFER_TOO_SMALL) renewSession(p11, slot, session);
      return failed(runName, r);
    }
    if (n == 0 || n > kMaxAnsweredLength) {
      renewSession(p11, slot, session);  // a size query keeps the operation open
      why = std::string(runName) + ": the module answered a length of " + std::to_string(n) +
            " bytes, where no key's answer takes more than " + std::to_string(kMaxAnsweredLength);
      return VESK_SC_E_CARD;
    }
    out.assign(n, 0);
    CK_ULONG given = n;
    r = run(session, in, static_cast<CK_ULONG>(len), out.data(), &given);
    // A module may learn only from the operation itself how long its answer is: CKR_BUFFER_TOO_SMALL
    // keeps the operation open with the length it needs, which is asked for once more. A second such
    // answer ends it, so that a module that never settles does not hold the call.
    if (r == CKR_BUFFER_TOO_SMALL && given > n && given <= kMaxAnsweredLength) {
      OPENSSL_cleanse(out.data(), out.size());
      n = given;
      out.assign(n, 0);
      r = run(session, in, static_cast<CK_ULONG>(len), out.data(), &given);
    }
    if (r != CKR_OK) {
      const int failure = failed(runName, r);
      if (r == CKR_BUFFER_TOO_SMALL) {
        renewSession(p11, slot, session);
        why += " (a buffer of " + std::to_string(n) + " bytes, the module then asked for " +
               std::to_string(given) + ")";
      }
      return failure;
    }
    if (given == 0 || given > n) {
      why = std::string(runName) + ": the module gave " + std::to_string(given) + " bytes into a buffer of " +
            std::to_string(n);
      return VESK_SC_E_CARD;
    }
    out.resize(given);
    // The answer's length, unlike the size query's, is the value's: no longer than the key makes,
    // and for ECDSA exactly r and s.
    if (signing && limit != 0 && (exact ? given != limit : given > limit)) {
      why = "the card's signature does not verify against its certificate: C_Sign gave " +
            std::to_string(given) + " bytes, where " +
            (exact ? "an ECDSA signature of the key takes " : "a signature of the key takes at most ") +
            std::to_string(limit);
      return VESK_SC_E_SIGNATURE;
    }
    if (!signing && limit != 0 && given > limit) {
      why = std::string(runName) + ": the module gave " + std::to_string(given) +
            " bytes, where a block of the key holds at most " + std::to_string(limit);
      return VESK_SC_E_CARD;
    }
    return VESK_OK;
  });
  if (code != VESK_OK) {
    if (!signing) {
      // The whole buffer: a module may have written beyond the length it gave.
      out.resize(out.capacity());
      OPENSSL_cleanse(out.data(), out.size());
    }
    out.clear();
  }
  auto key = [&] {
    return "the key of certificate " + m_auth.certificateId + " on reader " + std::to_string(m_auth.reader);
  };
  if (notSent) {
    noteFailure("PIN of the session for " + key() +
                " not sent: the token refused it before, or it is no longer the PIN the token is logged in "
                "with: code " +
                std::to_string(code));
  } else if (loginRefused) {
    noteFailure("PIN for " + key() + " refused: code " + std::to_string(code) + ": " + why + " (" + origin() +
                ")");
  } else if (code != VESK_OK) {
    noteFailure(why + " (" + origin() + ")");
  } else if (m_auth.everyUse) {
    log(2, std::string(signing ? "signed" : "decrypted") + " with " + key() + " after its PIN");
  }
  return code;
}

int TokenKey::sign(const CK_MECHANISM& mechanism, const unsigned char* data, size_t len,
                   std::vector<unsigned char>& signature) const {
  return perform(Operation::Sign, mechanism, data, len, signature);
}

int TokenKey::decrypt(const CK_MECHANISM& mechanism, const unsigned char* data, size_t len,
                      std::vector<unsigned char>& plain) const {
  return perform(Operation::Decrypt, mechanism, data, len, plain);
}

std::shared_ptr<TokenKey> findKey(const std::shared_ptr<TokenLogin>& login,
                                  const std::vector<unsigned char>& id, int reader,
                                  const std::string& certificateId, const char* sessionPin,
                                  const X509* certificate) {
  CK_FUNCTION_LIST* p11 = module();
  if (!p11 || !login || id.empty()) return nullptr;
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  std::vector<CK_ATTRIBUTE> pattern{
      {CKA_CLASS, &cls, sizeof cls},
      {CKA_ID, const_cast<unsigned char*>(id.data()), static_cast<CK_ULONG>(id.size())}};
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  CK_KEY_TYPE type = 0;
  KeyAuthentication auth;
  auth.reader = reader;
  auth.certificateId = certificateId;
  const bool found = login->withSession([&](CK_SESSION_HANDLE session) {
    const std::vector<CK_OBJECT_HANDLE> keys = findObjects(p11, session, pattern);
    if (keys.empty()) return false;
    object = keys.front();
    CK_ATTRIBUTE a{CKA_KEY_TYPE, &type, sizeof type};
    if (p11->C_GetAttributeValue(session, object, &a, 1) != CKR_OK) return false;
    // A token that does not know the attribute has no such keys.
    const Attribute always = attribute(p11, session, object, CKA_ALWAYS_AUTHENTICATE, sizeof(CK_BBOOL));
    if (always.tooLong)
      noteFailure("the CKA_ALWAYS_AUTHENTICATE of the key of certificate " + certificateId + " (module " +
                  modulePath() + "): " + always.problem);
    auth.everyUse =
        always.value && always.value->size() == sizeof(CK_BBOOL) && (*always.value)[0] != CK_FALSE;
    return true;
  });
  if (!found) return nullptr;
  if (auth.everyUse) {
    CK_TOKEN_INFO info{};
    if (tokenInfo(login->slot(), info) != VESK_OK) return nullptr;
    auth.pinPad = (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
    auth.tokenLabel = paddedText(info.label, sizeof info.label);
    if (sessionPin && *sessionPin) {
      auth.sessionPin = LockedSecret::copyOf(sessionPin, std::strlen(sessionPin));
      if (!auth.sessionPin) return nullptr;
      if (!auth.sessionPin->locked())
        log(1,
            "the PIN of the session on reader " + std::to_string(reader) + " could not be locked in memory");
    }
  }
  return std::make_shared<TokenKey>(login, object, type, std::move(auth), keyOutputOf(certificate));
}

}  // namespace vesk::card
