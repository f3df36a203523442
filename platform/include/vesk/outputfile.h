#ifndef VESK_OUTPUTFILE_H
#define VESK_OUTPUTFILE_H

/*
 * Outputs that appear whole or not at all (libveskapi.so.2): the writer of the platform's own
 * outputs ("Files out" in vesk/platform.h), for the files the library writes itself.
 *
 * FILE_CreateOutput makes a new file in the output's folder, without a name where the file system
 * makes such files (O_TMPFILE), else under a temporary name (".vesk.partial-" and six characters
 * of [A-Za-z0-9]), so that the output's own name may be as long as the file system allows. The
 * caller writes the bytes to its descriptor; FILE_CommitOutput flushes them, gives the file its
 * mode and puts it in the output's place in one step: linked in under the output's name when there
 * is none, else linked in under a temporary name and renamed over the output. Until then the
 * output, when it exists, is untouched; an output that is not committed leaves no file behind.
 *
 * An output that exists must be a regular file: a symbolic link counts as the file it leads to,
 * and is replaced itself by the new file (a caller that writes through a link names its target).
 * A FIFO, a device, a socket or a folder is refused by FILE_CreateOutput, and again by
 * FILE_CommitOutput should the name have changed meanwhile.
 *
 * An output over a file that the committing thread has pinned for writing (vesk/fileversion.h)
 * replaces only the pinned file, and the pin moves to it, as with the platform's outputs.
 */

#include <vesk/platform.h>

/* Who may read a committed output. */
#define VESK_OUTPUT_SHARED 0     /* mode 0666 less the process's file-creation mask */
#define VESK_OUTPUT_OWNER_ONLY 1 /* mode 0600 */
#define VESK_OUTPUT_MODE_SET 2   /* the mode the caller gives the descriptor (fchmod), else 0600 */

typedef struct vesk_output vesk_output;

VESK_BEGIN_DECLS

/* 1 when `target` (UTF-8) may be written as an output: it does not exist, or it is a regular file
 * (a symbolic link is judged by what it leads to; one that leads nowhere counts as no file);
 * 0 otherwise, and for a NULL or empty name. The name is examined without opening it, so
 * nothing waits. */
VESK_API int FILE_IsOutput(const char* target);

/* A new file beside `target` (UTF-8) that takes its place on FILE_CommitOutput, made with mode
 * 0600; `access` is a VESK_OUTPUT_ value. VESK_OK with *output and *fd set: the descriptor is open
 * for reading and writing and stays the output's (the caller never closes it). VESK_E_ARGUMENT for
 * a NULL or empty `target`, a NULL `output` or `fd`, or an unknown `access`; VESK_E_INTERNAL when
 * the folder does not exist or is not writable, or `target` is no output (FILE_IsOutput) or names
 * a folder ("out/"). */
VESK_API int FILE_CreateOutput(const char* target, int access, vesk_output** output, int* fd);

/* Puts the output's file in the place of its target and ends `output`, whatever the answer:
 * VESK_OK; VESK_E_CHANGED when a pin of the calling thread holds the target for writing and
 * another writer replaced it meanwhile; VESK_E_INTERNAL when any other step fails, or when the
 * target has become no output meanwhile; VESK_E_ARGUMENT for NULL. The target is untouched
 * unless the answer is VESK_OK. */
VESK_API int FILE_CommitOutput(vesk_output* output);

/* Ends an output that is not to be committed: its file is removed (or never named). NULL is
 * nothing. */
VESK_API void FILE_DiscardOutput(vesk_output* output);

VESK_END_DECLS

#endif
