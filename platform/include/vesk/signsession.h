#ifndef VESK_SIGNSESSION_H
#define VESK_SIGNSESSION_H

/*
 * Sign sessions of the plain family (libveskapi.so.2): the private keys of the directory key
 * store, addressed by their index in its "my" folder (see platform/README.md for the store's
 * layout: root from VESKAPI_KEYSTORE, files in name order).
 *
 * A session holds an opened private key and its certificate until it is closed. Opening never
 * asks for anything: a key opens only when its PKCS#12 file has an empty password and belongs
 * to the user with no access for group or others. There is no built-in passphrase, and the
 * platform writes no log.
 */

#include <vesk/platform.h>

VESK_BEGIN_DECLS

/* Opens a session on the private key of entry `id` (0-based) of the key store's "my" folder.
 * Returns a session handle, or NULL when there is no such entry, the entry holds no private
 * key, or the key cannot be opened now (protected by a passphrase, or its file is readable by
 * others). The handle stays valid until CloseSignSession. */
VESK_API void* OpenSignSession(int id);

/* Closes a session and releases its key. Returns 0, or VESK_E_ARGUMENT for NULL or a handle
 * that is not an open session (already closed, or never opened). */
VESK_API int CloseSignSession(void* session);

VESK_END_DECLS

#endif
