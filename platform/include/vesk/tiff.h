#ifndef VESK_TIFF_H
#define VESK_TIFF_H

/*
 * Reading the signatures of a TIFF file (libvesktiff.so.2).
 *
 * Format: platform/doc/tiff-signatures.md. The signatures are the DER CMS SignedData elements,
 * one after the other, in the value of tag VESK_TIFF_SIGNATURE_TAG of the first IFD; each signs
 * the file's content serialisation (every IFD's tags except that one, sorted, with their values,
 * and the strip or tile bytes), which getTiffSignedData returns.
 *
 * Every function takes the file's path (UTF-8) and, except getTiffSignatureCount, the signature
 * number (0 to count-1; signature 0 is the one added first). The file is read anew on every call.
 *
 * Size queries: called with a NULL buffer, a function stores the length of its answer in `*len`
 * and returns 0. Called with a buffer, `*len` holds the buffer's capacity on entry and the length
 * written on return; an answer that does not fit gives VESK_E_CAPACITY and leaves the buffer and
 * `*len` untouched.
 *
 * Limits (every length is checked before use): the signature tag holds at most 16 MiB; at most
 * 4,096 IFDs, 65,535 entries per IFD, 1,048,576 entries and 1,048,576 strips or tiles in all,
 * IFD pointers followed four levels deep; the content serialisation is at most INT_MAX bytes.
 *
 * Codes: 0 success; VESK_E_ARGUMENT (NULL path or length pointer, negative number); VESK_E_CAPACITY;
 * VESK_E_MEMORY; and the codes of this family below. getTiffSignatureCount returns these as its
 * negative result.
 */

#include <vesk/platform.h>

/* The private tag that holds the signatures (type UNDEFINED, first IFD). */
#define VESK_TIFF_SIGNATURE_TAG 65445

#define VESK_TIFF_E_FILE (-1101)          /* the file is missing or cannot be read */
#define VESK_TIFF_E_NOT_TIFF (-1102)      /* the file does not begin with a TIFF or BigTIFF header */
#define VESK_TIFF_E_DAMAGED (-1103)       /* the TIFF structure cannot be read: an IFD, a value or */
                                          /* image data outside the file, a loop, a duplicate tag, */
                                          /* a type of unknown size, a limit above exceeded */
#define VESK_TIFF_E_SIGNATURE_TAG (-1104) /* the signature tag is not a sequence of DER elements */
#define VESK_TIFF_E_NO_SIGNATURE (-1111)  /* the file has no signature with this number */
#define VESK_TIFF_E_TOO_LARGE (-1112)     /* the content serialisation exceeds INT_MAX bytes */

VESK_BEGIN_DECLS

/* Number of signatures of the file (0 when the first IFD has no signature tag), or a negative
 * code: VESK_E_ARGUMENT, VESK_TIFF_E_FILE, VESK_TIFF_E_NOT_TIFF, VESK_TIFF_E_DAMAGED (libtiff
 * cannot read the first IFD), VESK_TIFF_E_SIGNATURE_TAG, VESK_E_MEMORY. */
VESK_API int getTiffSignatureCount(const char* path);

/* The DER CMS ContentInfo of signature `n`.
 * Codes: 0; VESK_TIFF_E_NO_SIGNATURE; VESK_E_CAPACITY; the codes of getTiffSignatureCount. */
VESK_API int getTiffSignature(const char* path, int n, unsigned char* buffer, int* len);

/* The bytes that signature `n` covers: the content serialisation of the file as it is now (the
 * same for every signature of the file).
 * Codes: 0; VESK_TIFF_E_NO_SIGNATURE; VESK_TIFF_E_DAMAGED; VESK_TIFF_E_TOO_LARGE;
 * VESK_TIFF_E_FILE (the file changed while it was read); VESK_E_CAPACITY; the codes of
 * getTiffSignatureCount. */
VESK_API int getTiffSignedData(const char* path, int n, unsigned char* buffer, int* len);

VESK_END_DECLS

#endif
