#ifndef VESK_PLATFORM_H
#define VESK_PLATFORM_H

/*
 * The signing platform: conventions that every family keeps.
 *
 * The platform is six shared objects (libveskapi.so.2, libveskapissl.so.2, libveskpdf.so.2,
 * libvesktiff.so.2, libveskdemail.so.2, libveskcryptossl.so.2). Each family of functions has one
 * header in this folder; the library includes these headers and nothing else of the platform.
 *
 * Texts in:   NUL-terminated UTF-8. A NULL text counts as empty.
 * Texts out:  NUL-terminated UTF-8, always valid UTF-8, held by the platform in storage of the
 *             calling thread. A returned text stays valid until the calling thread's next call
 *             into the platform; copy it at once and never free it. NULL means empty (nothing
 *             found, or the input could not be parsed).
 * Bytes in:   a pointer and an int length; a NULL pointer or a length of 0 or less is no input.
 * Times:      signed 64-bit seconds since 1970-01-01 00:00:00 UTC (vesk_time), -1 when absent.
 *             No local-time shift is ever applied.
 * Counts:     int, 0 or less meaning none.
 * Codes:      0 success, anything else failure, unless the function's comment says otherwise.
 *             Functions whose codes a caller folds into a verification result return proper
 *             result masks, documented with the function.
 * Buffers:    every caller-allocated buffer has a capacity known to both sides, passed or fixed
 *             in the header. The platform never writes past it: data that does not fit is a
 *             failure (VESK_E_CAPACITY), never a truncation.
 * Errors:     no exception leaves a platform function; every backend error becomes a code, a
 *             NULL text or the documented "absent" value.
 * Threads:    every function may be called from any thread. Parsed certificates are cached
 *             inside the platform (keyed by the SHA-256 of the DER, bounded, thread-safe).
 * Files in:   a document, signature, message, mailbox, certificate, key or image file named by
 *             a caller is read only when it is a regular file (symbolic links followed); a FIFO,
 *             a device, a socket or a folder gives the function's code for a file it cannot
 *             read, at once (nothing waits for a writer). Files found in a folder (the key
 *             store's, a CA directory) that are no regular files are skipped like unreadable
 *             ones.
 * Files out:  outputs appear whole or not at all. The bytes go to a file without a name in the
 *             output's folder (O_TMPFILE), which is linked in under the output's name when it is
 *             complete; over an existing output it is first linked in under a temporary name and
 *             renamed over the output. A process killed while writing leaves nothing behind, but
 *             for the instant between that link and rename: then a complete output stays under
 *             the temporary name. Where the file system makes no such files, the bytes go to a
 *             file of the temporary name from the start, which a killed process leaves behind.
 *             Temporary names are ".vesk.partial-" and six characters of [A-Za-z0-9]: a file of
 *             that name that no process is writing may be removed. An output's name may be as
 *             long as the file system allows. An output that exists must be a regular file
 *             (symbolic links followed): a FIFO, a device, a socket or a folder gives the
 *             function's code for an output it cannot write, at once, and is left as it is. The
 *             card layer's log file (SC_InitLogging) keeps the same rule.
 */

#include <stdint.h>

#if defined(__GNUC__)
#define VESK_API __attribute__((visibility("default")))
#else
#define VESK_API
#endif

#ifdef __cplusplus
#define VESK_BEGIN_DECLS extern "C" {
#define VESK_END_DECLS }
#else
#define VESK_BEGIN_DECLS
#define VESK_END_DECLS
#endif

/* Seconds since 1970-01-01 00:00:00 UTC; VESK_TIME_ABSENT when a date is not present. */
typedef int64_t vesk_time;
#define VESK_TIME_ABSENT ((vesk_time)-1)

/* Generic failure codes of functions that return an int code and are not folded into
 * verification results. */
#define VESK_OK 0
#define VESK_E_ARGUMENT (-1)      /* a required argument is NULL, empty or out of range */
#define VESK_E_PARSE (-2)         /* the input is not what the function expects */
#define VESK_E_CAPACITY (-3)      /* the result does not fit into the caller's buffer */
#define VESK_E_MEMORY (-4)        /* out of memory */
#define VESK_E_INTERNAL (-5)      /* any other failure of a backend */
#define VESK_E_NOT_SUPPORTED (-6) /* the backend has no counterpart of the operation */
#define VESK_E_NOT_FOUND (-7)     /* the named field, object or entry does not exist */
#define VESK_E_CHANGED (-8)       /* a file changed while it was read (vesk/fileversion.h) */

#endif
