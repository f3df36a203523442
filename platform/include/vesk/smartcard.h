#ifndef VESK_SMARTCARD_H
#define VESK_SMARTCARD_H

/*
 * The card layer (libveskapi.so.2) on PKCS#11.
 *
 * Module:  the PKCS#11 module named by the environment variable VESKAPI_PKCS11_MODULE, else
 *          OpenSC's. One module per process, loaded at the first call and never finalised.
 * Readers: the module's slots in the order the module lists them, with or without a token
 *          (a reader index is a position in that list, 0-based; at most VESK_SC_MAX_READERS).
 * Certificates of a reader: the token's X.509 certificate objects that can be read without a
 *          login and carry a CKA_ID, ordered by id (bytes), then by label. The certificate id text
 *          is the CKA_ID in upper-case hexadecimal ("01"). A token's list is read once and kept
 *          until another token (label, maker, model or serial) is in the slot.
 * Logins:  per token. Sign sessions (signsession.h) on one token share its login; the last one
 *          closed logs out. A PIN goes to C_Login or C_SetPIN and nowhere else: it is never
 *          logged, and the PIN dialog's buffer is wiped after use. It is kept only by a session
 *          opened with a PIN (OpenSignSessionSSL) on a key that asks for the PIN before every use.
 *          Once a token is logged in, C_Login no longer looks at a PIN, so the login keeps a
 *          salted hash of the PIN it was made with (PBKDF2-HMAC-SHA256, a random salt for each
 *          login, on a locked page), never the PIN itself; after SC_ChangePIN, of the new PIN. A
 *          session or permanent login that comes with a PIN joins only when its PIN is that one;
 *          any other is refused as a wrong PIN is alone (VESK_SC_E_PIN_INCORRECT), and the token
 *          is not asked. A token logged in without a PIN this process knows (on its PIN pad, or
 *          by another application in the process) has nothing to check a PIN against: it takes
 *          no session that comes with one, right or wrong. Sessions without a PIN of their own
 *          (a NULL or empty PIN, or the PIN-entry calls) join any login unchecked.
 * Keys that ask for the PIN before every use (CKA_ALWAYS_AUTHENTICATE true): every signature and
 *          decryption with such a key logs in once more between C_SignInit or C_DecryptInit and
 *          the operation (C_Login with CKU_CONTEXT_SPECIFIC). The PIN comes from the token's PIN
 *          pad (never with caller-is-service set), else from the PIN dialog when it is switched
 *          on and a function is registered (purpose VESK_PIN_PURPOSE_SIGNATURE, asked once per
 *          operation; declined: VESK_SC_E_NO_PIN), else from the PIN the session was opened
 *          with, else the operation fails with VESK_SC_E_NO_CONTEXT_PIN. A wrong PIN gives
 *          VESK_SC_E_PIN_INCORRECT and counts against the token's retries as at the session's
 *          login; the session stays open and usable. The session's own PIN goes to the token
 *          only while it is the PIN the token's login knows, and not again once the token
 *          refused it (when the PIN was changed past this process); otherwise the operation
 *          answers VESK_SC_E_PIN_INCORRECT without asking the token. The session keeps its PIN on
 *          pages of its own, locked in memory and left out of core dumps, and wipes it when it is
 *          closed.
 * Module answers: a length the token gives (of a signature, a decrypted block, an attribute) is
 *          believed only up to what the key or the layer can use (a signature at most the
 *          modulus, or for ECDSA exactly twice the group order's length; a certificate at most
 *          the key store's 16 MiB for a certificate file); nothing is allocated for more. A
 *          module that lacks a function the layer calls is refused when it is loaded, and
 *          lists no reader. Every way out of a signature or decryption leaves no operation open
 *          on the token (platform/README.md says how), so one fault of a card costs that call
 *          only.
 * Failures: what the calling thread's last call of the layer, of a sign session or of a signing
 *          or raw-key function met at the card is told by SC_GetLastFailure, in words, and the
 *          layer's log has it at level 1.
 * Codes:   the SC_ functions answer 0 (or the documented value) on success, VESK_E_NOT_SUPPORTED
 *          where PKCS#11 has no counterpart, or one of the VESK_SC_E_ codes below.
 */

#include <vesk/platform.h>

#include <veskapi/core/PINDialogCallbackParams.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#define VESK_SC_MAX_READERS 64
/* Capacity of the certificate-id buffer of GetCertX509 and of the field buffer of
 * GetCertFieldX509, the NUL included. */
#define VESK_SC_ID_CAPACITY 1024
#define VESK_SC_FIELD_CAPACITY 1024

/* Failures of the card layer. PIN failures first. */
#define VESK_SC_E_PIN_INCORRECT (-61) /* the token refused the PIN */
#define VESK_SC_E_PIN_LOCKED (-62)    /* the PIN is blocked */
#define VESK_SC_E_PIN_INVALID (-63)   /* the token refused the new PIN's length or characters */
#define VESK_SC_E_NO_PIN                                                                  \
  (-64)                           /* no PIN: none given, the dialog is off, absent or was \
                                     declined, or a PIN pad may not be used by a service */
#define VESK_SC_E_NO_MODULE (-65) /* no PKCS#11 module could be loaded */
#define VESK_SC_E_NO_READER (-66) /* no reader at this index */
#define VESK_SC_E_NO_CARD (-67)   /* the reader holds no token */
#define VESK_SC_E_CARD (-68)      /* any other failure of the module or token */
#define VESK_SC_E_NO_CONTEXT_PIN                                                             \
  (-69) /* a key that asks for the PIN before every use found none: the PIN dialog is off or \
           absent and the session was not opened with a PIN */
#define VESK_SC_E_SIGNATURE                                                                   \
  (-70) /* the signature does not verify against its certificate: the card, its reader or its \
           module answered with another value than the key's signature; nothing was written */

/* SC_CheckTCOSStausPW answers: the state of the token's user PIN. */
#define VESK_SC_PIN_OK 0
#define VESK_SC_PIN_COUNT_LOW 1 /* a wrong PIN was entered since the last good one */
#define VESK_SC_PIN_FINAL_TRY 2 /* one more wrong PIN blocks it */
#define VESK_SC_PIN_BLOCKED 3
#define VESK_SC_PIN_TO_BE_CHANGED 4 /* still the initial PIN, or expired */
#define VESK_SC_PIN_NOT_SET 5       /* the token has no user PIN yet */

VESK_BEGIN_DECLS

/* ---- readers and certificates ------------------------------------------------------------- */

/* The number of readers (0 without a module). */
VESK_API int GetNumReadersSSL(void);
/* The most readers the layer lists: VESK_SC_MAX_READERS. */
VESK_API int GetMaxReadersSSL(void);
/* The reader's name (the slot description), UTF-8 in per-thread storage; NULL outside
 * 0 .. GetNumReadersSSL()-1. */
VESK_API const char* GetReaderNameSSL(int reader);
/* The number of certificates of the reader's token; 0 without a token or reader. */
VESK_API int GetNumCertSSL(int reader);
/* Certificate `index` of the reader's token: a new handle (release with FreeCertX509), and its id
 * text written into `idBuffer` (capacity VESK_SC_ID_CAPACITY, NUL-terminated). NULL, with "" in
 * the buffer, when there is no such certificate. */
VESK_API void* GetCertX509(int reader, int index, char* idBuffer);
/* A field of a handle's certificate into `buffer` (capacity VESK_SC_FIELD_CAPACITY), its byte
 * count into *length. Field names as GetCertField of keystore.h: "SUBJECT", "ISSUER",
 * "SERIALNUMBER" or a long attribute name. Returns 0, VESK_E_ARGUMENT (a NULL argument or empty
 * name), VESK_E_NOT_FOUND (no such field) or VESK_E_CAPACITY; on failure "" and 0. */
VESK_API int GetCertFieldX509(void* x509, const char* fieldName, char* buffer, int* length);

/* ---- card functions ----------------------------------------------------------------------- */

/* PKCS#11 has no counterparts of these: each answers VESK_E_NOT_SUPPORTED. Card
 * initialisation would wipe a PKCS#11 token, so it is not offered either. */
VESK_API int SC_GetCardType(int reader);
VESK_API int SC_GetSmartCardProfileType(int reader);
VESK_API int SC_WriteTCOSIFDPubkey(int reader);
VESK_API int SC_CheckTCOSIFDPubkey(int reader);
VESK_API int SC_InitTCOSCard(int reader, const char* pin, const char* puk);
VESK_API int SC_InitTCOSCardSig(int reader, const char* pin, const char* puk);
VESK_API int SC_Tmp(int value);

/* 1 when the reader holds a token, 0 when not or there is no such reader. */
VESK_API int SC_IsSmartCardPresent(int reader);
/* 1 when the reader holds an initialised token, 0 otherwise. */
VESK_API int SC_IsSmartCardSupported(int reader);
/* 1 when the token logs in through a PIN pad of its own (protected authentication path), 0 when
 * it takes a PIN from the host, or a VESK_SC_E_ code. */
VESK_API int SC_GetReaderPINPADSupport(int reader);
/* 1 when the token signs with SignatureHashAlgo `hashAlgo` (0 SHA-1, 1 SHA-256, 2 SHA-384,
 * 3 SHA-512, 4 RIPEMD-160): the platform hashes, so the token needs a raw RSA PKCS#1 or ECDSA
 * mechanism; 0 otherwise, or a VESK_SC_E_ code. */
VESK_API int SC_IsSmartCardHashAlgoSupported(int reader, int hashAlgo);

/* Changes the user PIN (C_SetPIN). On a PIN-pad token both PINs are typed on the pad and the
 * arguments are ignored (never with caller-is-service set). A login of the token held meanwhile
 * takes the new PIN from then on (on a PIN pad: a PIN unknown here). Returns 0 or VESK_SC_E_PIN_INCORRECT,
 * VESK_SC_E_PIN_LOCKED, VESK_SC_E_PIN_INVALID, VESK_SC_E_NO_PIN (a NULL or empty PIN), ... */
VESK_API int SC_ChangePIN(int reader, const char* oldPin, const char* newPin);
/* `on` 1: logs in to the reader's token with `pin` (NULL or empty: the PIN pad or the PIN
 * dialog, as sign sessions do) and keeps the login until it is switched off; 0: gives it up
 * (the token stays logged in while sign sessions use it). A token logged in already is joined
 * as a sign session joins it (Logins above: a `pin` must be the login's). `unused` is ignored.
 * Returns 0 or a VESK_SC_E_ code. */
VESK_API int SC_PermanentLogin(int reader, int unused, int on, const char* pin);
/* 1 when a permanent login is held for the reader's token, 0 when not. */
VESK_API int SC_CheckPermanentLogin(int reader, int unused);
/* The state of the token's user PIN (VESK_SC_PIN_ values; both functions read the one user PIN
 * of a PKCS#11 token), or a VESK_SC_E_ code. `unused` is ignored. */
VESK_API int SC_CheckTCOSStausPW(int reader, int unused);
VESK_API int SC_CheckTCOSStausSigPW(int reader, int unused);
/* The DER of the reader's first certificate, or the DER SubjectPublicKeyInfo of its key, in a
 * new buffer released with SC_FreeTCOSCardObject. Returns 0, or a VESK_SC_E_ code with *object
 * NULL and *length 0. */
VESK_API int SC_ReadTCOSCardCert(int reader, unsigned char** object, unsigned int* length);
VESK_API int SC_ReadTCOSCardPubkey(int reader, unsigned char** object, unsigned int* length);
VESK_API void SC_FreeTCOSCardObject(unsigned char* object);

/* ---- settings ----------------------------------------------------------------------------- */

/* Opens (appends to, creating it 0600) the card layer's log file with a level (0 off,
 * 1 failures, 2 events, 3 details). Answers 1 on success, 0 on failure (also for a file that
 * exists and is no regular file: see Files out in vesk/platform.h). The log never holds a PIN,
 * PUK, passphrase or key. */
VESK_API int SC_InitLogging(const char* file, int level);
VESK_API int SC_SetLogLevel(int level); /* returns 0 */
/* Why the calling thread's last call that listed readers or a token's certificates, logged in,
 * opened or used a sign session, signed or decrypted failed at the card or its module, or at the
 * check of a signature's value: which function, the module's answer by its CKR_ name and what it
 * means ("C_Sign: CKR_DEVICE_REMOVED: the card was removed (module /usr/lib/x.so, reader 0,
 * certificate 01)"), "the card's signature does not verify against its certificate (...)", or
 * why no module is loaded. UTF-8 in per-thread storage (see vesk/platform.h); NULL when that call
 * met no such failure. Never holds a PIN. */
VESK_API const char* SC_GetLastFailure(void);
VESK_API int SC_GetLogLevel(void);
/* A number the layer keeps for its client (0 by default); the layer shows no texts itself. */
VESK_API int SC_SetLanguage(int language); /* returns 0 */
VESK_API int SC_GetLanguage(void);

/* The PIN dialog: when the switch is on and a function is registered, a card login without a
 * PIN pad, each use of a key that asks for the PIN before every use, and the passphrase of a
 * protected key-store key ask the function. */
typedef bool (*VeskPINDialogCallback)(CPINDialogCallbackParams* params);
VESK_API int SC_GetUsePINDialogCallback(void); /* 1 on, 0 off (the default) */
VESK_API void SC_SetUsePINDialogCallback(int on);
VESK_API VeskPINDialogCallback SC_GetPINDialogCallbackFunc(void);
VESK_API void SC_SetPINDialogCallbackFunc(VeskPINDialogCallback function);
/* 1: the caller is a service without a user at the reader; nothing waits on a PIN pad. */
VESK_API void SC_SetCallerIsServiceSSL(int on);

VESK_END_DECLS

#endif
