#ifndef VESK_DEMAIL_H
#define VESK_DEMAIL_H

/*
 * De-Mail messages and mailbox files (libveskdemail.so.2).
 *
 * ---- The integrity format (version 1.0)
 *
 * A De-Mail message is an RFC 5322 message with CRLF line ends that carries the header
 *
 *   X-De-Mail-Integrity: v=1.0; a=SHA256; c=relaxed/simple;
 *     h=from:to:subject:date:message-id:x-de-mail-message-type; bh=<Base64>; hh=<Base64>
 *
 * Tags are "name=value" separated by ";"; white space around names and values and folding are
 * ignored, names are compared in lower case, each tag appears at most once, and a tag without "="
 * or with an empty name is a syntax error. Tags:
 *   v   the format version, digits "." digits; only "1.0" is supported
 *   a   the hash: SHA256, SHA384 or SHA512 (ASCII case ignored; reported in upper case)
 *   c   the canonicalisation, header/body: only "relaxed/simple"
 *   h   the hashed headers, names separated by ":"; must name from, date and
 *       x-de-mail-message-type
 *   bh  Base64 of the body hash, hh Base64 of the header hash, each of the hash's length
 *
 * Body hash: the hash of the body (the bytes after the empty line that ends the header section)
 * with every line end written as CRLF (a bare LF counts as a line end) and the empty lines at its
 * end dropped; each remaining line, the last one too, ends in CRLF. An empty body hashes no bytes.
 * Header hash: for each name of h in order, the first header of that name (ASCII case ignored):
 * the name in lower case, ":", the value unfolded, every run of blanks and tabs as one blank,
 * trimmed, then CRLF. A header that is absent counts as an empty value ("name:" CRLF).
 *
 * Header signature: "X-De-Mail-Signature: <Base64>", the Base64 (folding allowed) of a DER CMS
 * SignedData, detached, over the canonical integrity line: "x-de-mail-integrity:" followed by
 * the value of X-De-Mail-Integrity canonicalised as a hashed header value above, then CRLF. It
 * carries the signer certificate and may carry intermediates. It is verified as the platform
 * verifies every CMS signature (vesk/pkcs7.h, "Verification"): RSA, ECDSA, DSA, Ed25519 and
 * Ed448 signers; one of a key or digest no check verifies is not judged
 * (VESK_DEMAIL_SIG_UNSUPPORTED), and its chain and the Date are judged all the same.
 *
 * Must be signed: a message whose X-De-Mail-Message-Type (case ignored) is one of
 * "Versandbestaetigung", "Eingangsbestaetigung", "Abholbestaetigung", "Zustellungsbestaetigung",
 * and every message that carries X-De-Mail-Signature; a present signature is always checked.
 *
 * ---- Mailbox files
 *
 * mboxrd: a part begins with a From_ line ("From " at offset 0 or right after an empty line) and
 * runs to the next From_ line or the end of the file. Positions are byte offsets, end exclusive.
 * Bytes before the first From_ line belong to no part. The part's message is its bytes after the
 * From_ line, without the empty line that ends the part (the separator mbox writers add), with
 * one ">" removed from every line that matches ">+From "; that message is what is
 * hashed, parsed and saved. Mailboxes of VESK_DEMAIL_MAX_FILE bytes or more are refused whole.
 * A range handed to an in-box call must lie within the file with 0 <= begin < end; a From_ line
 * at its start is skipped, and the range is read alone, never the rest of the file.
 *
 * All file names are UTF-8. No exception leaves a function.
 */

#include <vesk/platform.h>

#ifdef __cplusplus
#include <map>
#include <string>
#endif

/* Files and mailbox parts of this size or more are refused (part positions are int-sized). */
#define VESK_DEMAIL_MAX_FILE ((int64_t)1 << 31)
/* Capacities of the check's buffers. */
#define VESK_DEMAIL_VERSION_CAPACITY 100
#define VESK_DEMAIL_TEXT_CAPACITY 256 /* date, hash name, each of the four hashes */
#define VESK_DEMAIL_INFO_CAPACITY 1000
/* Longest From_ text kept for a part (longer lines are cut at a UTF-8 boundary). */
#define VESK_DEMAIL_FROM_CAPACITY 998

/* Findings of the check: the return value is 0, or VESK_DEMAIL_FINDING plus one bit per finding. */
#define VESK_DEMAIL_FINDING 0x40000000
#define VESK_DEMAIL_VERSION_UNSUPPORTED 0x0001  /* v names another version */
#define VESK_DEMAIL_HASH_UNKNOWN 0x0002         /* a missing or not one of the three hashes */
#define VESK_DEMAIL_VERSION_INVALID 0x0004      /* v missing or not digits "." digits */
#define VESK_DEMAIL_CANON_UNKNOWN 0x0008        /* c missing or not relaxed/simple */
#define VESK_DEMAIL_HEADERS_INVALID 0x0010      /* h missing or without from, date or the type */
#define VESK_DEMAIL_BODY_CHANGED 0x0020         /* calculated body hash differs from bh */
#define VESK_DEMAIL_HEADER_CHANGED 0x0040       /* calculated header hash differs from hh */
#define VESK_DEMAIL_TAG_SYNTAX 0x0080           /* a tag without "=", twice, or bh/hh no hash */
#define VESK_DEMAIL_LINE_ENDS 0x0100            /* a line end other than CRLF (a warning) */
#define VESK_DEMAIL_UNSIGNED 0x0200             /* must be signed, has no signature */
#define VESK_DEMAIL_UNREADABLE 0x0400           /* file or range missing or unreadable */
#define VESK_DEMAIL_HEADER_SECTION 0x0800       /* the header section cannot be parsed */
#define VESK_DEMAIL_SIGNATURE_UNREADABLE 0x1000 /* X-De-Mail-Signature is no CMS SignedData */

/* Findings on the header signature (argument 15 of the check), or-ed into the caller's value. */
#define VESK_DEMAIL_SIG_VALUE ((int)0x80000001)       /* the signature does not verify over the line */
#define VESK_DEMAIL_SIG_UNTRUSTED ((int)0x80000008)   /* the chain is refused for another reason */
#define VESK_DEMAIL_SIG_LINK ((int)0x80002000)        /* a certificate's signature in the chain fails */
#define VESK_DEMAIL_SIG_DATE ((int)0x80004000)        /* Date outside the signer's validity, or no Date */
#define VESK_DEMAIL_SIG_NO_ANCHOR ((int)0x80010000)   /* no anchor in the CA file or directory */
#define VESK_DEMAIL_SIG_UNSUPPORTED ((int)0x80100000) /* the signature is of a key or digest no check */
                                                      /* verifies: not judged (chain and Date are) */

/* Codes of the listing and saving functions (negative). */
#define VESK_DEMAIL_E_FILE (-1101)      /* missing or unreadable file */
#define VESK_DEMAIL_E_TOO_LARGE (-1102) /* VESK_DEMAIL_MAX_FILE bytes or more */
#define VESK_DEMAIL_E_RANGE (-1103)     /* the range is not inside the mailbox */
#define VESK_DEMAIL_E_SAME_FILE (-1104) /* the target is the mailbox itself */
#define VESK_DEMAIL_E_WRITE (-1105)     /* the target cannot be written */
#define VESK_DEMAIL_E_NO_SIGNER (-1106) /* no header signature, or no certificate of its signer */
#define VESK_DEMAIL_E_MIME (-1107)      /* the MIME library (gmime) cannot be loaded: no message is read */

VESK_BEGIN_DECLS

/* Checks a whole message file. Arguments:
 *   path               the file
 *   unused2..unused4   not read
 *   version            100 bytes: the v text, NUL-terminated; empty when the file has no
 *                      integrity header or cannot be read
 *   mustBeSigned       always written: whether the message must carry a header signature
 *   date               256 bytes: the Date header, unfolded and trimmed; empty when absent or
 *                      longer than 255 bytes
 *   hashName           256 bytes: "SHA256", "SHA384" or "SHA512"; empty when a is unknown
 *   bodyHash, calculatedBodyHash, headerHash, calculatedHeaderHash
 *                      256 bytes each: the stated and the calculated hashes, raw bytes
 *   hashLength         the byte count of each hash that was written (32, 48 or 64), else 0;
 *                      a stated hash of the wrong length is not written (its bytes stay 0),
 *                      nor the calculated header hash when h is unusable
 *   info               1000 bytes: the names of the findings, NUL-terminated, ", " between
 *   signatureCode      the signature findings above are or-ed into it when a signature was
 *                      checked; untouched otherwise
 *   caFile, caDir      the trust anchors for the header signature: a PEM file of certificates
 *                      and a folder as vesk/chain.h reads it (the SSL family's); either may be
 *                      empty, or NULL beside the other. Both NULL: the plain family's trusted
 *                      store, the directory key store's ca/ folder (vesk/chain.h)
 * Returns 0 when the message is a sound De-Mail (also when it has no integrity header: then the
 * version stays empty), else VESK_DEMAIL_FINDING plus the finding bits. The only negative answers
 * tell that the message was not judged, and leave the buffers as they were: VESK_E_MEMORY when
 * memory ran out, VESK_DEMAIL_E_MIME when the MIME library that reads header sections cannot be
 * loaded (it is loaded at the first check; a library that is missing or lacks a function is not
 * tried again). NULL pointers for buffers are skipped. */
VESK_API int checkDeMailWithInfosSSL(const char* path, int unused2, int unused3, int unused4, char* version,
                                     bool* mustBeSigned, char* date, char* hashName, unsigned char* bodyHash,
                                     unsigned char* calculatedBodyHash, unsigned char* headerHash,
                                     unsigned char* calculatedHeaderHash, int* hashLength, char* info,
                                     int* signatureCode, const char* caFile, const char* caDir);

/* Checks the mailbox part [begin, end) of a mailbox file; the rest as checkDeMailWithInfosSSL. A
 * range outside the file gives VESK_DEMAIL_FINDING | VESK_DEMAIL_UNREADABLE. */
VESK_API int checkDeMailInBoxWithInfosSSL(const char* path, int64_t begin, int64_t end, int unused4,
                                          int unused5, int unused6, char* version, bool* mustBeSigned,
                                          char* date, char* hashName, unsigned char* bodyHash,
                                          unsigned char* calculatedBodyHash, unsigned char* headerHash,
                                          unsigned char* calculatedHeaderHash, int* hashLength, char* info,
                                          int* signatureCode, const char* caFile, const char* caDir);

/* The signer of a message's header signature (X-De-Mail-Signature): the certificate of the
 * SignedData's set that its first SignerInfo names (issuer and serial, or subject key
 * identifier), as DER, and the library's number of its digest algorithm (0 unknown, 1 SHA-1,
 * 2 RIPEMD-160, 3 MD5, 4 SHA-256, 5 SHA-384, 6 SHA-512) in *digestId (may be NULL).
 *   Size query: cert NULL; *certLen receives the certificate's length.
 *   Data call:  cert a buffer whose capacity is *certLen on entry; receives the certificate.
 * Nothing is judged: the check above verifies the signature. Codes: 0, VESK_E_ARGUMENT,
 * VESK_E_CAPACITY, VESK_DEMAIL_E_FILE, VESK_DEMAIL_E_TOO_LARGE, VESK_DEMAIL_E_NO_SIGNER; on
 * failure *certLen is 0. */
VESK_API int getDeMailSignerCert(const char* path, unsigned char* cert, int* certLen, int* digestId);

/* The same for the mailbox part [begin, end) (VESK_DEMAIL_E_RANGE for a range outside the file). */
VESK_API int getDeMailInBoxSignerCert(const char* path, int64_t begin, int64_t end, unsigned char* cert,
                                      int* certLen, int* digestId);

/* Number of parts of a mailbox file (0 when it has no From_ line), or VESK_DEMAIL_E_FILE,
 * VESK_DEMAIL_E_TOO_LARGE, VESK_E_ARGUMENT. Holds the same few kilobytes however many parts. */
VESK_API int getMailBoxItemCount(const char* path);

/* One part of a mailbox as walkMailBoxItems hands it over: its range and its From_ line without
 * the line end (valid UTF-8, NUL-terminated, at most VESK_DEMAIL_FROM_CAPACITY bytes, valid only
 * during the call). A nonzero answer ends the walk. It must not throw. */
typedef int (*VeskMailBoxVisitor)(void* context, int64_t begin, int64_t end, const char* from);

/* Hands every part of a mailbox file to `visit` (NULL: counts them only) with `context`, in file
 * order, each as soon as the scan finds its end: what the walk holds does not grow with the
 * parts. Returns the number of parts handed over (the one whose answer ended the walk included),
 * or VESK_DEMAIL_E_FILE, VESK_DEMAIL_E_TOO_LARGE, VESK_E_ARGUMENT, VESK_E_MEMORY. */
VESK_API int walkMailBoxItems(const char* path, VeskMailBoxVisitor visit, void* context);

/* Writes the message of the part [begin, end) of `mailbox` (without its From_ line, ">From"
 * lines unescaped) to `target`: a new file in the target's folder that takes the target's place
 * once complete (see Files out in vesk/platform.h), so the target is either untouched or whole;
 * mode 0600. Codes: 0, VESK_E_ARGUMENT,
 * VESK_DEMAIL_E_FILE, VESK_DEMAIL_E_TOO_LARGE, VESK_DEMAIL_E_RANGE, VESK_DEMAIL_E_SAME_FILE (the
 * two names reach one file), VESK_DEMAIL_E_WRITE. */
VESK_API int saveDeMailFromMailBox(const char* mailbox, const char* target, int64_t begin, int64_t end);

VESK_END_DECLS

#ifdef __cplusplus
/* C++ linkage: these hand out standard-library objects shared with the library. Each returns a
 * new map that the caller deletes, or NULL. */

/* The headers of a message file: key the header name as first written, value "Name: value" with
 * the value unfolded, trimmed and its encoded words decoded to UTF-8; the first occurrence of each
 * name (ASCII case ignored). NULL when the file cannot be read, its header section cannot be
 * parsed, or the MIME library cannot be loaded. */
VESK_API std::map<std::string, std::string>* getDeMailHeaderMap(const std::string& path);

/* The same for the mailbox part [begin, end). */
VESK_API std::map<std::string, std::string>* getDeMailInBoxHeaderMap(const char* path, int64_t begin,
                                                                     int64_t end);

/* The parts of a mailbox file: key "begin:end" in decimal, value the part's From_ line without its
 * line end (valid UTF-8, at most VESK_DEMAIL_FROM_CAPACITY bytes). An empty map for a file
 * without parts; NULL when the file cannot be read or is too large. */
VESK_API std::map<std::string, std::string>* getMailBoxItems(const char* path);
#endif

#endif
