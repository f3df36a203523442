#ifndef VESK_SIGNSESSION_H
#define VESK_SIGNSESSION_H

/*
 * Sign sessions (libveskapi.so.2). One registry per process holds every open session, of every
 * family:
 *   plain family  the private keys of the directory key store, addressed by their index in its
 *                 "my" folder (see platform/README.md for the store's layout: root from
 *                 VESKAPI_KEYSTORE, files in name order);
 *   ssl family    a PKCS#12 file named by the caller (reader -1), or a certificate of a card
 *                 token and its private key (the token's key object with the certificate's
 *                 CKA_ID; readers, certificate ids and logins as smartcard.h says).
 *
 * A session holds its key, certificate and chain until it is closed, never a passphrase or
 * password, and a PIN only when OpenSignSessionSSL opened it with one on a token key that asks
 * for the PIN before every use (smartcard.h says how such keys sign). Nothing prompts on a
 * terminal. Without a passphrase a key-store key opens only when its PKCS#12 file has an empty
 * password and belongs to the user with no access for group or others; there is no built-in
 * passphrase. Every close function accepts a handle of any family.
 */

#include <vesk/platform.h>

VESK_BEGIN_DECLS

/* Opens a session on the private key of entry `id` (0-based) of the key store's "my" folder.
 * Returns a session handle, or NULL when there is no such entry, the entry holds no private
 * key, or the key cannot be opened now (protected by a passphrase, or its file is readable by
 * others, or its key derivations are beyond the key store's bound: platform/README.md; the sign
 * sessions' log, SC_InitLogging, names such a file). The handle stays valid until
 * CloseSignSession. */
VESK_API void* OpenSignSession(int id);

/* The same, recording the SignatureHashAlgo the session will sign with; `unused` is ignored. */
VESK_API void* OpenSignSessionEx(int id, int signHashAlgo, int unused);
/* As OpenSignSessionEx, but a key protected by a passphrase is opened with the passphrase that
 * the PIN dialog callback gives (smartcard.h; purpose VESK_PIN_PURPOSE_PASSPHRASE, reader -1,
 * the file's name as token label), when the callback is switched on. NULL when the dialog is
 * off, declines, or the passphrase is wrong. */
VESK_API void* OpenSignSessionWithPINEx(int id, int signHashAlgo);

/* SSL family, with PIN entry.
 * reader -1: the PKCS#12 file `p12File` opened with `p12Password` (NULL or "" for an empty
 *   password) within the key store's bound on key derivations (a file beyond it: NULL, and the
 *   log names it); `slot` and `certId` are ignored; without a file the call is refused (NULL).
 * reader 0 or more: the certificate of that reader with id text `certId` (else, for an empty
 *   id, the one at index `slot`) and the token's private key with the same CKA_ID. The token logs
 *   in through its PIN pad (never with caller-is-service set) or with the PIN that the PIN dialog
 *   callback gives, when it is switched on; otherwise the call fails. A token that is logged in
 *   already (by another session of this process) is joined without asking.
 * `unused` is ignored. Returns a session handle or NULL. */
VESK_API void* OpenSignSessionWithPINSSL(int reader, int slot, const char* certId, const char* p12File,
                                         const char* p12Password, int unused);
/* SSL family, silent: as OpenSignSessionWithPINSSL, but a token logs in with `pin` only (NULL or
 * "": fails unless the token is logged in already), and nothing is asked. On a token logged in
 * already, a `pin` that is not the one it was logged in with gets no session, as it gets none
 * alone, and the token is not asked (smartcard.h, Logins). A key that asks for the PIN before
 * every use signs with `pin` again each time (unless the PIN dialog is switched on, which is
 * asked first); the session keeps it until it is closed. For reader -1 the file is
 * opened with `p12Password`, or with `pin` when no password is given. */
VESK_API void* OpenSignSessionSSL(int reader, int slot, const char* certId, const char* p12File,
                                  const char* p12Password, const char* pin);

/* Close a session of any family and release its key; the last session on a token logs out.
 * Return 0, or VESK_E_ARGUMENT for NULL or a handle that is not an open session (already
 * closed, or never opened). */
VESK_API int CloseSignSession(void* session);
VESK_API int CloseSignSessionSSL(void* session);

VESK_END_DECLS

#endif
