#ifndef VESK_SMARTCARD_TOKEN_H
#define VESK_SMARTCARD_TOKEN_H

// Tokens of the card layer: their certificate lists, their logins and the private keys that sign
// sessions use. Everything here is process-wide and thread-safe.

#include <vesk/platform.h>

#include "common/OsslPtr.h"
#include "smartcard/CardSettings.h"
#include "smartcard/LockedSecret.h"
#include "smartcard/PinHash.h"

#include <p11-kit/pkcs11.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vesk::card {

struct CardCertificate {
  std::vector<unsigned char> id;  // CKA_ID
  std::string idText;             // the id in upper-case hexadecimal
  std::string label;
  X509Ptr x509;
};
using CardCertificates = std::vector<CardCertificate>;

// The token in `slot`: its info, or a VESK_SC_E_ code (no module, no token, module failure).
int tokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO& info);
// The slot of `reader` with its token's info, or a VESK_SC_E_ code.
int readerToken(int reader, CK_SLOT_ID& slot, CK_TOKEN_INFO& info);

// The certificates of the token in `slot`, read once per token (a code when there is none).
std::shared_ptr<const CardCertificates> certificates(CK_SLOT_ID slot, int* code = nullptr);

// One token's login, shared by everything that uses the token: a PKCS#11 session on which the
// user is logged in (when the token needs a login at all). The last holder to let go logs out.
//
// The login keeps no PIN, only a hash of the one it was made with (PinHash), so that a session
// that joins it with a PIN of its own can be refused when that PIN is another: once the token is
// logged in, C_Login no longer looks at a PIN, and logging out would end every other session.
class VESK_API TokenLogin {
 public:
  // `needsPin`: the token asks for a login at all. `pin`: the hash of the PIN the login was made
  // with; NULL when this process knows none (typed on the token's PIN pad, or a login of another
  // application in the process that this one found made).
  TokenLogin(CK_SLOT_ID slot, CK_SESSION_HANDLE session, bool loggedIn, bool needsPin,
             std::shared_ptr<const PinHash> pin);
  ~TokenLogin();
  TokenLogin(const TokenLogin&) = delete;
  TokenLogin& operator=(const TokenLogin&) = delete;

  CK_SLOT_ID slot() const { return m_slot; }
  // Runs `use` on the login's session; PKCS#11 sessions take one operation at a time. `use` may
  // take the session by reference and renew it (renewSession).
  template <typename F>
  auto withSession(F&& use) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return use(m_session);
  }

  bool needsPin() const { return m_needsPin; }
  // The hash of the token's PIN as this process last knew it; NULL when it knows none.
  std::shared_ptr<const PinHash> pinHash() const;
  // Whether a session that brings `pin` may share this login: the token needs no PIN, or `pin` is
  // the one it is logged in with. A login whose PIN this process does not know cannot tell and
  // says no: it would otherwise take any PIN.
  bool admits(const char* pin, size_t length) const;
  // The token's PIN was changed while it is logged in: the new one's hash (NULL: not known here).
  void setPinHash(std::shared_ptr<const PinHash> pin);

 private:
  CK_SLOT_ID m_slot;
  mutable CK_SESSION_HANDLE m_session;  // renewed under m_mutex
  bool m_loggedIn;
  bool m_needsPin;
  mutable std::mutex m_mutex;
  mutable std::mutex m_pinMutex;  // guards m_pin alone; never held while the token is called
  std::shared_ptr<const PinHash> m_pin;
};

// How a login gets its PIN.
enum class PinSource {
  Interactive,  // the token's PIN pad, else the PIN dialog (when switched on); else it fails
  Given,        // the PIN passed in only
};

// The login of the token in `reader`'s slot, made now or joined when the token is logged in
// already. `certificateId` goes to the PIN dialog. Returns 0 or a VESK_SC_E_ code.
//
// Joining asks for nothing, and a given PIN that is NULL or "" joins as well; a given PIN must be
// the one the token is logged in with (TokenLogin::admits), else VESK_SC_E_PIN_INCORRECT, and the
// token is not asked: it would answer "logged in already" whatever the PIN. For the same reason a
// login that another application of the process made (C_Login answers
// CKR_USER_ALREADY_LOGGED_IN) is joined only by a login on the PIN pad, which brings no PIN.
int login(int reader, PinSource source, const char* pin, const std::string& certificateId,
          std::shared_ptr<TokenLogin>& out);

// The PIN of the token in `slot` was changed to `pin` (NULL: on the PIN pad): a login of the token
// takes the new PIN's hash, so sessions with the new PIN join it and those with the old one do not.
void pinChanged(CK_SLOT_ID slot, const char* pin);

// What a key that asks for the PIN before every use (CKA_ALWAYS_AUTHENTICATE, the signature key
// of most qualified signature cards) needs for its context-specific login.
struct KeyAuthentication {
  bool everyUse = false;      // CKA_ALWAYS_AUTHENTICATE is true
  bool pinPad = false;        // the token has a protected authentication path
  int reader = -1;            // named to the PIN dialog and in failure texts
  std::string tokenLabel;     // named to the PIN dialog
  std::string certificateId;  // the key's CKA_ID as the certificate id text, named to the PIN dialog
  // The PIN a silent session was opened with; kept for such keys only, as long as the key.
  std::unique_ptr<LockedSecret> sessionPin;
};

// The most a key's operations give, read from its certificate's public key: an RSA signature or
// block is as long as the modulus, an ECDSA signature (r and s side by side) twice the group
// order's length. No value the token gives is taken beyond it; its size query may answer more.
struct KeyOutput {
  size_t signature = 0;  // 0: the certificate's key is neither RSA nor EC
  size_t block = 0;      // RSA: the modulus; 0 for other keys
};
KeyOutput keyOutputOf(const X509* certificate);

// A private key on a token, found by its CKA_ID under a login, which it keeps alive.
class VESK_API TokenKey {
 public:
  TokenKey(std::shared_ptr<TokenLogin> login, CK_OBJECT_HANDLE object, CK_KEY_TYPE type,
           KeyAuthentication authentication, KeyOutput output);
  ~TokenKey();  // wipes a kept PIN

  CK_KEY_TYPE keyType() const { return m_type; }  // CKK_RSA, CKK_EC, ...
  bool asksPinEveryUse() const { return m_auth.everyUse; }
  bool keepsSessionPin() const { return m_auth.sessionPin != nullptr; }
  // For a key that asks for the PIN before every use, sign and decrypt each log in between the
  // init call and the operation with CKU_CONTEXT_SPECIFIC: on the PIN pad (unless the caller is
  // a service), else with the PIN the dialog gives (declined: VESK_SC_E_NO_PIN), else with the
  // session's PIN, else VESK_SC_E_NO_CONTEXT_PIN. A refused PIN ends the operation
  // (VESK_SC_E_PIN_INCORRECT) and leaves the token's login as it was.
  //
  // The session's PIN goes to the token only while it is the PIN the login knows (its hash; the
  // PIN may have been changed since the session opened), and not again once the token refused
  // it: each wrong PIN counts against the token's few retries. Otherwise the operation ends with
  // VESK_SC_E_PIN_INCORRECT before the token is asked.
  //
  // C_SignInit and C_Sign with `mechanism` over `data`; the signature as the token gives it
  // (ECDSA: r and s side by side, exactly twice the order's length, else VESK_SC_E_SIGNATURE).
  // The size query and the signature are two calls, the second into a buffer of the size the
  // first gave, which may exceed the value's length as PKCS#11 allows; a size of 0 or beyond
  // 64 KiB, which no key reaches, is refused before anything is allocated. A second call that
  // answers CKR_BUFFER_TOO_SMALL with a larger length within that bound is made once more with a
  // buffer of that length. The value is as long as the second call says: within its buffer, no
  // longer than the key makes (KeyOutput), else VESK_SC_E_SIGNATURE (a decryption: VESK_SC_E_CARD).
  // Every way out leaves no operation active on the token: one that PKCS#11 keeps
  // open (a size refused, CKR_BUFFER_TOO_SMALL, a refused context PIN) is ended by renewing the
  // session under the same login, and an operation that an earlier fault of the module left
  // open is ended so before C_SignInit is tried once more. Returns 0 or a VESK_SC_E_ code; a
  // failure is noted (noteFailure) with the function, the token's answer and the module.
  int sign(const CK_MECHANISM& mechanism, const unsigned char* data, size_t len,
           std::vector<unsigned char>& signature) const;
  // C_DecryptInit and C_Decrypt, as sign does (a block at most as long as the modulus). Returns
  // 0 or a VESK_SC_E_ code.
  int decrypt(const CK_MECHANISM& mechanism, const unsigned char* data, size_t len,
              std::vector<unsigned char>& plain) const;

  // "module M, reader R, certificate I": where the key's answers come from, for failure texts.
  std::string origin() const;

 private:
  enum class Operation { Sign, Decrypt };
  int perform(Operation operation, const CK_MECHANISM& mechanism, const unsigned char* data, size_t len,
              std::vector<unsigned char>& out) const;
  int contextPin(std::optional<Secret>& typed, const char*& pin, size_t& pinLength) const;
  bool sessionPinUsable() const;

  std::shared_ptr<TokenLogin> m_login;
  CK_OBJECT_HANDLE m_object;
  CK_KEY_TYPE m_type;
  KeyAuthentication m_auth;
  KeyOutput m_output;
  // What is known of the session's PIN, guarded by the login's session lock: the hash of the
  // login's PIN it was last found to match, and whether the token refused it under that hash.
  mutable std::shared_ptr<const PinHash> m_sessionPinMatched;
  mutable bool m_sessionPinRefused = false;
};

// The private key with CKA_ID `id` under `login`; NULL when the token has none. `reader` and
// `certificateId` name the key to the PIN dialog; `sessionPin` (NULL or "": none) is kept when
// the key asks for the PIN before every use. `certificate` bounds what the key's answers may be.
std::shared_ptr<TokenKey> findKey(const std::shared_ptr<TokenLogin>& login,
                                  const std::vector<unsigned char>& id, int reader,
                                  const std::string& certificateId, const char* sessionPin,
                                  const X509* certificate);

// Permanent logins (SC_PermanentLogin): held until switched off.
int setPermanentLogin(int reader, bool on, const char* pin);
bool hasPermanentLogin(int reader);

// PKCS#11 return values as the layer's codes.
int codeOf(CK_RV rv);

}  // namespace vesk::card

#endif
