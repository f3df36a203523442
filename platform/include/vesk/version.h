#ifndef VESK_VERSION_H
#define VESK_VERSION_H

/*
 * The platform's version, offered by libveskapi.so.2.
 */

#include <vesk/platform.h>

/* Capacity of the caller's buffer of GetVeskAPIVersion. */
#define VESK_VERSION_CAPACITY 150

VESK_BEGIN_DECLS

/* Writes the platform's version and the version of the OpenSSL it runs on, as one line of
 * printable ASCII of at most VESK_VERSION_CAPACITY - 1 bytes and a NUL, into `buffer` (a caller
 * buffer of VESK_VERSION_CAPACITY bytes), for example
 *   "vesk platform 2.0.0 (OpenSSL 3.0.17 1 Jul 2025)"
 * Returns `buffer`; NULL when `buffer` is NULL. */
VESK_API char* GetVeskAPIVersion(char* buffer);

VESK_END_DECLS

#endif
