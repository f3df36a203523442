#ifndef VESK_PDFSIGNATURES_H
#define VESK_PDFSIGNATURES_H

/*
 * Reading the signatures of a PDF document (libveskpdf.so.2).
 *
 * Signatures: the fields of the document's AcroForm (/Fields, descending into /Kids, /FT
 * inherited from a parent) whose type is /Sig and whose value /V is a dictionary. Document
 * timestamps (/V with /Type /DocTimeStamp) count as signatures; their contents are a timestamp
 * token. Fields without a value do not count. Signature n (0 to count-1) is the n-th in ascending
 * order of the position of its value dictionary, which holds /Contents, in the file, so the last
 * signature is the one added last.
 *
 * The header "%PDF-" may stand behind other bytes within the file's first kilobyte; the file's
 * offsets then count from the header (as other readers take them), a /ByteRange from the file's
 * first byte. A damaged cross-reference table is not rebuilt: VESK_PDF_E_DAMAGED.
 *
 * Documents encrypted with an empty user password (RC4 or AES, any key length) are read like any
 * other: texts come out decrypted, /Contents as the file holds it, whatever dictionary holds it
 * (ISO 32000 leaves it unencrypted, with or without /Type /Sig). One that needs a user password
 * gives VESK_PDF_E_PASSWORD. One encrypted for certificate holders (a public-key security
 * handler: /SubFilter adbe.pkcs7.s3, s4 or s5, or /Filter /Adobe.PubSec, whatever its recipients)
 * gives VESK_PDF_E_CERT_ENCRYPTED: its file key is enveloped to the recipients' certificates, and
 * no key of theirs is at hand here.
 *
 * Every function takes the document path (UTF-8) and, except GetNumSignature, the signature
 * number, and reads the version of it that the calling thread pinned (vesk/fileversion.h), else
 * the file the path names. A document is parsed once: later calls of the same pin, and later calls
 * for the same unchanged file (same device, inode, size, modification and change time) once it
 * had settled before it was read (its times 2 s in the past), use what was read then. The signed
 * bytes themselves are never kept: GetSignatureBlob reads them from the file on every call.
 *
 * Size queries: called with a NULL buffer, a function stores the length of its answer in the
 * length argument and returns 0. Called with a buffer, the length argument holds the buffer's
 * capacity on entry and the length written on return; an answer that does not fit gives
 * VESK_E_CAPACITY and leaves the buffer and the length untouched.
 *
 * Codes: 0 success; VESK_E_ARGUMENT (NULL path, key or length pointer, negative number);
 * VESK_E_CAPACITY; VESK_E_MEMORY; and the codes of this family below. GetNumSignature returns
 * these as its negative result.
 */

#include <vesk/platform.h>

#define VESK_PDF_E_FILE (-1001)           /* the file is missing or cannot be read */
#define VESK_PDF_E_NOT_PDF (-1002)        /* the file has no PDF header in its first kilobyte */
#define VESK_PDF_E_DAMAGED (-1003)        /* the PDF structure cannot be parsed */
#define VESK_PDF_E_SIGNED_BYTES (-1004)   /* the signed bytes of a signature cannot be read: its */
                                          /* /ByteRange is missing, is not four non-negative */
                                          /* integers or names bytes outside the file. No function */
                                          /* here returns it (GetSignatureBlob answers */
                                          /* VESK_PDF_E_BYTE_RANGE): it is the code of the library's */
                                          /* signature list and of a verification's result */
#define VESK_PDF_E_PASSWORD (-1005)       /* the document is encrypted and needs a user password */
#define VESK_PDF_E_CERT_ENCRYPTED (-1006) /* the document is encrypted for certificate holders and */
                                          /* cannot be opened without a recipient's key */
#define VESK_PDF_E_NO_SIGNATURE (-1011)   /* the document has no signature with this number */
#define VESK_PDF_E_NO_ENTRY (-1012)       /* the signature dictionary lacks the entry asked for, */
                                          /* or the entry has the wrong type */
#define VESK_PDF_E_BYTE_RANGE (-1013)     /* /ByteRange is not four non-negative integers naming */
                                          /* two ranges inside the file */
#define VESK_PDF_E_CONTENTS (-1014)       /* the bytes do not begin with a complete ASN.1 element */
/* How the byte ranges of a signature fail to frame its own value (CheckSignatureByteRange): */
#define VESK_PDF_E_RANGE_START (-1015)      /* the first range does not begin at the file's first byte */
#define VESK_PDF_E_RANGE_VALUE (-1016)      /* /Contents is no hex string of the dictionary as the */
                                            /* file holds it (a literal string, other bytes inside */
                                            /* the hex string, a reference, a value in an object */
                                            /* stream) */
#define VESK_PDF_E_RANGE_GAP (-1017)        /* the bytes between the ranges are not exactly the */
                                            /* /Contents string of the signature's own dictionary */
#define VESK_PDF_E_RANGE_DICTIONARY (-1018) /* the signature dictionary reaches beyond the signed bytes */

VESK_BEGIN_DECLS

/* Number of signatures of the document (0 or more), or a negative code: VESK_PDF_E_FILE,
 * VESK_PDF_E_NOT_PDF, VESK_PDF_E_DAMAGED, VESK_PDF_E_PASSWORD, VESK_PDF_E_CERT_ENCRYPTED,
 * VESK_E_ARGUMENT, VESK_E_MEMORY. */
VESK_API int GetNumSignature(const char* path);

/* One entry of the value dictionary of signature `n`, as NUL-terminated text in ISO-8859-1
 * (one byte per character; characters outside ISO-8859-1 become '?'). `*len` counts the
 * terminating NUL.
 * Keys (ASCII case ignored):
 *   "REASON", "LOCATION", "NAME"  /Reason, /Location, /Name: PDF text strings, transcoded from
 *                                 PDFDocEncoding, UTF-16BE (byte-order mark FE FF) or UTF-8
 *                                 (byte-order mark EF BB BF, or well-formed
 *                                 UTF-8 without it, as some signers write)
 *   "DATE"                        /M, a text string as above ("D:20100215103000+01'00'")
 *   "SUBFILTER"                   /SubFilter without the leading "/" ("adbe.pkcs7.detached")
 *   "BYTERANGE"                   /ByteRange as "[a b c d]" (the integers as they stand)
 *   "CONTENTS"                    /Contents as lower-case hexadecimal of all its bytes, padding
 *                                 included (twice as many digits as the string has bytes)
 * Codes: 0; VESK_E_ARGUMENT (unknown key); VESK_PDF_E_NO_SIGNATURE; VESK_PDF_E_NO_ENTRY (the
 * length is set to 0); the codes of GetNumSignature; VESK_E_CAPACITY. */
VESK_API int GetSignatureField(const char* path, int n, const char* key, unsigned char* buffer, int* len);

/* The same entry as UTF-8, nothing lost: the text strings decoded as a PDF reader decodes them
 * (PDFDocEncoding, UTF-16BE behind FE FF, UTF-16LE behind FF FE, UTF-8 behind EF BB BF or
 * well-formed without it), always well-formed UTF-8. What does not decode (a malformed sequence,
 * an unpaired surrogate, an odd byte at the end of UTF-16LE, a code PDFDocEncoding leaves
 * undefined) is U+FFFD; UTF-16BE is read in the whole code units the parser keeps of it (an odd
 * last byte is dropped). A text may hold NUL characters: `*len` counts the terminating NUL, so the
 * text is the first `*len` - 1 bytes. "SUBFILTER" and "BYTERANGE" are as GetSignatureField gives
 * them, with bytes that are no UTF-8 as U+FFFD. Keys and codes as GetSignatureField. */
VESK_API int GetSignatureFieldUTF8(const char* path, int n, const char* key, unsigned char* buffer, int* len);

/* The signed bytes of signature `n`: the two ranges of its /ByteRange [a b c d], bytes a to a+b-1
 * followed by bytes c to c+d-1, read from the file. The ranges must be four non-negative integers
 * with a+b and c+d inside the file (64-bit arithmetic); whether they frame the signature's value
 * is CheckSignatureByteRange's to say.
 * Codes: 0; VESK_PDF_E_NO_SIGNATURE; VESK_PDF_E_BYTE_RANGE; VESK_PDF_E_FILE (the file changed
 * or cannot be read); the codes of GetNumSignature; VESK_E_CAPACITY. */
VESK_API int GetSignatureBlob(const char* path, int n, unsigned char* buffer, int64_t* len);

/* Whether the /ByteRange of signature `n` frames the signature's own value, as it must for the
 * signature to be judged intact: two ranges [a b c d], the first starting at the file's first byte
 * (a = 0), the gap between them (bytes a+b to c-1) exactly the hexadecimal /Contents string of the
 * signature's own dictionary, its "<" and ">" included, or its hex digits alone with the delimiters
 * signed, nothing but hex digits and white space inside it, the second range ending inside the
 * file (c+d at most the file's size; below it for a signature over an earlier revision), and the
 * dictionary itself, from "<<" to ">>", inside the signed bytes. A CMS signature that verifies over
 * ranges of any other shape vouches for bytes that do not decide what a reader shows: ranges whose
 * gap holds objects besides /Contents (a wrapping attack), or ranges over bytes every document
 * shares ([0 10 20 30]).
 * Codes: 0 (framed); VESK_PDF_E_BYTE_RANGE (as GetSignatureBlob); VESK_PDF_E_RANGE_START,
 * VESK_PDF_E_RANGE_VALUE, VESK_PDF_E_RANGE_GAP, VESK_PDF_E_RANGE_DICTIONARY, the first that
 * applies in this order; VESK_PDF_E_NO_SIGNATURE; the codes of GetNumSignature. */
VESK_API int CheckSignatureByteRange(const char* path, int n);

/* The PKCS#7 (CMS ContentInfo) of signature `n`, or the timestamp token of a document
 * timestamp: the bytes of /Contents cut to its first ASN.1 element (DER, or BER with indefinite
 * lengths), without the zero padding behind it.
 * Codes: 0; VESK_PDF_E_NO_SIGNATURE; VESK_PDF_E_NO_ENTRY (no /Contents string);
 * VESK_PDF_E_CONTENTS; the codes of GetNumSignature; VESK_E_CAPACITY. */
VESK_API int GetSignaturePKCS7(const char* path, int n, unsigned char* buffer, int64_t* len);

/* The PKCS#1 signature of signature `n` (sub-filter adbe.x509.rsa_sha1): the bytes of /Contents
 * cut to their first ASN.1 element, the DER OCTET STRING that holds the signature value.
 * Codes: as GetSignaturePKCS7. */
VESK_API int GetSignaturePKCS1(const char* path, int n, unsigned char* buffer, int64_t* len);

/* Certificate `index` of the /Cert entry of signature `n` (a string, or an array of strings of
 * which the first is the signer's): its DER, cut to the first ASN.1 element.
 * Codes: 0; VESK_E_ARGUMENT (negative index); VESK_PDF_E_NO_SIGNATURE; VESK_PDF_E_NO_ENTRY (no
 * /Cert, or fewer certificates than index+1); VESK_PDF_E_CONTENTS; the codes of GetNumSignature;
 * VESK_E_CAPACITY. */
VESK_API int GetSignaturePKCS1Cert(const char* path, int n, int index, unsigned char* buffer, int64_t* len);

VESK_END_DECLS

#endif
