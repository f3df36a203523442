#ifndef VESK_FILEVERSION_H
#define VESK_FILEVERSION_H

/*
 * One version of a file per call (libveskapi.so.2).
 *
 * A file can be replaced while a call reads it (rename() over its name, as editors save it and as
 * the platform writes its outputs), or rewritten in place. A call that reads a file several times
 * (a verification asks for the signature list, the fields, the CMS and the signed bytes, and
 * hashes the file) pins the file's name first: until the pin is released, every function of the
 * platform that the pinning thread calls, and every reader of the library, opens that name as the
 * file that was open when the pin was made, whatever the name leads to meanwhile. An open file
 * stays readable when its name is given to another file, so a call judges the old version or the
 * new one, whole. A file rewritten in place cannot be read whole by anyone: the pin tells that it
 * changed (its size, modification or change time differs from the pin's), and the call answers
 * VESK_E_CHANGED instead of a verdict made of two versions.
 *
 * Pins belong to the thread that made them and nest: pinning a name the thread has pinned joins
 * that pin, which ends with its last release. A name counts as pinned when it is the same text or
 * names the same entry of the same folder ("doc.pdf" and "./doc.pdf"). A name that cannot be
 * opened as a regular file is pinned as such: reads of it fail as they failed then.
 *
 * Writing over the file a call reads: when `output` names the same entry as `path`, the pin takes
 * the file for writing. It waits until no other call of any process holds the file for writing
 * (an advisory lock that the platform's and the library's writers keep), then opens the name
 * again when the file was replaced meanwhile, so that two calls that sign one file in place take
 * turns and each signs what the other wrote. The file stays taken until the pin ends. When the
 * call writes its output over the name, the pin moves to the output: later reads of the same call
 * read what it wrote.
 */

#include <vesk/platform.h>

VESK_BEGIN_DECLS

/* Pins `path` (UTF-8) for the calling thread; with `output` naming the same entry, for writing
 * over it (see above). A pin (> 0) for FILE_ReleaseVersion, or VESK_E_ARGUMENT (NULL or empty
 * path), VESK_E_MEMORY, or VESK_E_CHANGED when the name was pinned for reading already and has
 * changed or been replaced since: the call read a version that is no longer the file's and must
 * not write over the newer one. */
VESK_API int FILE_PinVersion(const char* path, const char* output);

/* VESK_E_CHANGED when the pinned file has changed in place since it was pinned (or since the
 * call last wrote it), else 0; VESK_E_ARGUMENT for a pin the calling thread does not hold. */
VESK_API int FILE_VersionChanged(int pin);

/* Ends the pin (its last release closes the file and frees it for other writers) and answers as
 * FILE_VersionChanged did just before. */
VESK_API int FILE_ReleaseVersion(int pin);

/* A new descriptor for reading the version pinned under `path` on the calling thread: 1 with *fd
 * set (-1 and errno when the name could not be opened when it was pinned); 0 when the name is not
 * pinned (*fd untouched): the caller opens it itself. The caller closes the descriptor. */
VESK_API int FILE_OpenVersion(const char* path, int* fd);

VESK_END_DECLS

#endif
