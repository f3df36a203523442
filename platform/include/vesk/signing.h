#ifndef VESK_SIGNING_H
#define VESK_SIGNING_H

/*
 * Document signing of both families (libveskpdf.so.2): embedded PDF signatures (invisible and
 * visible), TIFF signatures, enveloping and detached CMS files, read-only form fields, and each
 * family's timestamp server.
 *
 * Keys. The plain family names its signer by the key-store id (index in the key store's "my"
 * folder, signsession.h), the ssl family by an OpenSSL certificate handle (X509*, x509handles.h).
 * The key comes from the session handle (signsession.h). Without a session the plain family
 * opens the key-store entry only when it needs no passphrase (the key store's rule), and the
 * ssl family has no key: VESK_SIGN_E_KEY, never a prompt. An entry whose PKCS#12 file asks for
 * key derivations beyond the key store's bound (platform/README.md: an iteration count above
 * 5,000,000, or those of one opening above 20,000,000 together) gives VESK_SIGN_E_KEY_COST, and
 * the sign sessions' log (SC_InitLogging) names the file. A session whose certificate is not
 * the signer's gives VESK_SIGN_E_KEY as well. A token key that asks for the PIN before every
 * signature asks for it once per call (smartcard.h); when it gets none or a wrong one the call
 * fails with the card layer's code (VESK_SC_E_PIN_INCORRECT, VESK_SC_E_PIN_LOCKED,
 * VESK_SC_E_NO_PIN for a declined dialog, VESK_SC_E_NO_CONTEXT_PIN) and writes nothing.
 * Every signature value a key gives, a token's or a software key's, is verified against the
 * signer's certificate before it goes into the signature: one that does not verify fails the
 * call with VESK_SC_E_SIGNATURE, and nothing is written (in place: the input stays as it was).
 * Any other failure of a token's key is VESK_SIGN_E_SIGN. SC_GetLastFailure (smartcard.h) tells
 * why a key failed: the PKCS#11 function, the token's answer and what it means, the module.
 *
 * Chains. `chain` holds `chainSize` entries, each the DER of one certificate; they go into the
 * signature's certificate set after the signer's own and are not kept after the call. NULL with
 * size 0 is no chain.
 *
 * Hash. 0 SHA-1, 1 SHA-256, 2 SHA-384, 3 SHA-512, 4 RIPEMD-160; any other value (5 names no
 * digest) gives VESK_SIGN_E_HASH.
 *
 * CMS. SignedData, content streamed from the file (memory does not grow with the file), signed
 * attributes contentType, messageDigest, signingCertificateV2 and signingTime; PDF signatures
 * with SHA-2 or RIPEMD-160 leave signingTime out (the time is in the signature dictionary's /M).
 * With a timestamp server for the call (CallTimestampServer below, else the family's
 * process-wide server), every signature carries a signature timestamp (unsigned attribute
 * id-aa-signatureTimeStampToken) from it, whose token keeps the whole authority rule of
 * vesk/timestamp.h: its authority must chain to a trust anchor of the family's store (the key
 * store's ca/ folder; for the ssl family the CA directory that CallTimestampServer names, and
 * none without one). A timestamp that cannot be had or does not keep the rule fails the call with
 * VESK_SIGN_E_TIMESTAMP, and nothing is written.
 *
 * Outputs. An output is written to a new file in the output's folder that takes the output's
 * place only when complete (see Files out in vesk/platform.h): a failing call leaves no output
 * and an existing output untouched.
 * The output gets mode 0666 less the process's file-creation mask. An output naming the input updates it in
 * place (PDF, TIFF, enveloping); for a detached signature that is refused with VESK_SIGN_E_OUTPUT.
 *
 * PDF. Incremental updates only: the earlier file stays byte for byte and the update holds only
 * the objects it adds or changes, followed by a cross-reference section of the kind of the newest
 * one before it (a stream after a stream, a table after a table) whose trailer names that section
 * in /Prev; behind leading bytes before the header, the update counts its offsets from the header
 * as the file does, the byte ranges from the file's first byte. A document encrypted with an empty
 * user password is updated with its own key and method (strings and streams of the new objects
 * encrypted; /Contents, as ISO 32000 leaves it, is not); one that needs a user password gives
 * VESK_PDF_E_PASSWORD of pdf.h, one encrypted for certificate holders VESK_PDF_E_CERT_ENCRYPTED
 * (PDF signing, form fields, the document security store and remote preparation alike), and
 * nothing is written. What the document's author or its encryption does not permit is not done:
 * a document certified by its author (the signature its catalog names in /Perms /DocMDP) with /P
 * 1 of the DocMDP transform, which permits no change, is neither signed nor given form fields, and
 * one certified with /P 2 or 3 (or none, which counts as 2) is signed but given no form fields:
 * VESK_SIGN_E_CERTIFIED. Validation data is no change under any /P (ISO 32000-2, Table 257). A document
 * encrypted with an empty user password whose permissions (/P of /Encrypt, ISO 32000-1 Table 22) lack bit 4
 * or 6 is neither signed (a signature always comes in a new field, never in one the document has) nor given
 * form fields, and one whose permissions lack bit 4 is given no validation data: VESK_SIGN_E_PERMISSIONS. The
 * certification is judged first; GetSigningFailure (below) says why, and nothing is written. These calls, and
 * every call of pdfutil.h that writes a PDF, refuse a document alike (here VESK_SIGN_E_INPUT) whose
 * signatures do not read as GetNumSignature reads them, whose page tree does not read or holds no page, or
 * whose form or pages' widgets do not read; the calls that put a widget on a page also refuse that page's
 * /Annots or (for a visible box) /MediaBox where they do not read. SubFilter ETSI.CAdES.detached
 * for SHA-2 and RIPEMD-160, adbe.pkcs7.detached for SHA-1. `signingDate`
 * ("D:YYYYMMDDHHmmSS+HH'mm'", NULL or not of that form: the current time in UTC) goes to /M.
 * Reason, location and signer name go to /Reason, /Location and /Name as PDF text strings. The
 * signature field is named "Signature<n>" with the first n from 1 that no field of the document
 * uses: no field of its form, and no field a reader finds through the widget annotations of its
 * pages (a widget's /T after the partial names of its /Parent chain, joined by "."), where a form
 * may have lost a field its page still shows. A document without a form (no /AcroForm, or one
 * that is null or names nothing) gets one. The space reserved for the CMS is sized from the
 * certificates, the key and the timestamp; a CMS that does not fit is made once more with the
 * exact size, never cut. Lock action 1 adds /Lock << /Type /SigFieldLock /Action /All >> to the
 * field; 0 adds none; other values: VESK_E_ARGUMENT.
 * The token buffer (VESK_TOKEN_CAPACITY bytes) receives the signature timestamp's token and
 * *tokenLen its length; without a timestamp server *tokenLen is 0.
 *
 * Visible appearance. Units are PDF points. `page` counts from 0; -1 is the last page; a page that
 * does not exist gives VESK_E_ARGUMENT. Anchor 0: x and y place the lower-left corner of the box
 * from the page's lower-left corner (y upward); anchor 1: they place its upper-left corner from
 * the page's upper-left corner (y downward). Element records (the 560-byte records of the library,
 * VESK_ELEMENT_RECORD_SIZE) place their box inside the signature box with their own anchor the
 * same way. Text position: 0 left, 1 centred, 2 right, each at the top of the element's box;
 * text size in points (0 or less: 8); each line break (LF, CR, CR LF, NEL, VT, FF, U+2028,
 * U+2029: the mandatory breaks of the Unicode line breaking algorithm) begins a new line, 1.2 times
 * the size below. Nothing of an element's text is drawn outside its box. A line wider than the box
 * keeps its beginning in reading order: it begins one point inside the box's left edge when its
 * paragraph reads from left to right, inside its right edge when the paragraph reads from right to
 * left (its direction as the bidirectional algorithm finds it), whatever the text position, and its
 * end is cut at the box's other edge. A line that fits stands where its text position puts it. The
 * box's height holds a line for each 1.2 times the size: the line its bottom edge crosses is cut
 * there, the lines below are not drawn, and GetAppearanceNote names them ("element 2: lines 3 to 5
 * do not fit its height", elements counted from 1 in the order of the records); a box of no width
 * or no height (0 or less) draws none of its text, and the note says so ("element 2: its box has no
 * width, its text is not drawn"). A soft hyphen (U+00AD) is not drawn, but for a hyphen at the end
 * of a line that ends at it before a line break.
 * Font: 0 Helvetica, 1 Times, 2 Courier (other values: Helvetica); style bit 0 bold, bit 1
 * italic. A text whose every character but its line breaks WinAnsiEncoding holds is drawn with
 * that Base-14 font, nothing embedded. Any other text is drawn in every script: each line laid out
 * by the Unicode bidirectional algorithm (FriBidi) and shaped (HarfBuzz), in the Liberation font
 * of the number and style (Sans, Serif, Mono: the metric twins of the Base-14 fonts), and for the
 * characters that font lacks in the fonts fontconfig finds for them (in Chinese, Japanese, Korean,
 * Arabic and Hebrew it prefers fonts of that language), each embedded once per update as a
 * subset of the glyphs drawn (Type 0, Identity-H, with a /ToUnicode map back to the characters).
 * Alignment is measured on the shaped glyphs. A character no installed font draws is drawn as
 * U+FFFD (or "?" where no font has that) and still copies as itself; control characters and
 * ill-formed UTF-8 are drawn so too; a character an element's field holds only in part at its end
 * is left out; a line is drawn up to 65,536 bytes; without any installed font such texts are
 * drawn in WinAnsi with "?" as before. A font that fails (its file damaged or cut short, or
 * hb-subset cannot cut it) is passed over for the rest of the process, logged once, and the next
 * font of fontconfig's order that has its characters draws them, a twin of it (DejaVu Sans
 * Condensed for DejaVu Sans) included. Each cluster (a letter and its marks, a ligature)
 * copies as its characters: several glyphs or a long text through /ActualText. GetAppearanceNote
 * below tells what was not drawn as written. With the background flag set, the
 * background text names a PNG or JPEG file drawn first, stretched over the whole box; "ignore PNG
 * transparency" 1 drops a PNG's alpha channel (the image is drawn opaque). "Show Adobe layer" 1
 * builds the appearance from the layers /n0 (blank) and /n2 (the content) inside /FRM, as older
 * viewers expect; 0 draws the content directly.
 */

#include <vesk/platform.h>

#include <stddef.h>

VESK_BEGIN_DECLS

/* One chain certificate as the library hands it: the DER bytes and their length. */
typedef struct vesk_chain_entry {
  const unsigned char* der;
  uint32_t length;
  uint32_t padding;
} vesk_chain_entry;

/* Capacity of the token buffer of the PDF calls. */
#define VESK_TOKEN_CAPACITY 10000
/* Size of one element record (library layout: int32 background flag, 256-byte field name,
 * 256-byte content, int32 page, anchor, x, y, width, height, text position, text size, font name,
 * font style, reserved; little-endian; texts NUL-terminated UTF-8, a text that fills its field
 * without a NUL ends before a character the field holds only in part). */
#define VESK_ELEMENT_RECORD_SIZE 560
/* Capacity of the background text of the visible calls, NUL included. */
#define VESK_BACKGROUND_CAPACITY 2048

/* Codes of the signing calls (besides VESK_OK and the generic codes of platform.h). */
#define VESK_SIGN_E_KEY (-101)         /* no usable key for the signer (see Keys above) */
#define VESK_SIGN_E_HASH (-102)        /* the hash value names no digest */
#define VESK_SIGN_E_INPUT (-103)       /* the input cannot be read or is not a document of the kind */
#define VESK_SIGN_E_OUTPUT (-104)      /* the output cannot be written (no folder, no rights, full, */
                                       /* no regular file, names the input of a detached signature) */
#define VESK_SIGN_E_TIMESTAMP (-105)   /* the timestamp server gave no token that checks */
#define VESK_SIGN_E_SIGN (-106)        /* the key refused to sign */
#define VESK_SIGN_E_UNAVAILABLE (-107) /* this build offers no such signature, or this installation */
                                       /* cannot draw the texts of its box or fields: the text */
                                       /* engine's module (libvesktext.so.2, beside libveskpdf.so.2) */
                                       /* or a library it needs cannot be loaded; GetAppearanceNote */
                                       /* says why, nothing is written */
#define VESK_SIGN_E_KEY_COST (-108)    /* the key file's key derivations are beyond the bound */
#define VESK_SIGN_E_CERTIFIED (-109)   /* the author's certification of the PDF does not permit */
                                       /* the change (see PDF above) */
#define VESK_SIGN_E_PERMISSIONS (-110) /* the permissions of the encrypted PDF do not allow the */
                                       /* change (see PDF above) */

/* The timestamp server of the plain family (setTsServerUrl) and of the ssl family
 * (setTsServerUrlSSL), process-wide, under a lock, for the signing calls of threads that have no
 * CallTimestampServer of the family. NULL or "" withdraws it. Returns 0, or
 * VESK_E_ARGUMENT for a text that is not an http or https address (the setting is withdrawn
 * then, so no signature goes out without the timestamp the caller asked for: signing with the
 * family then fails with VESK_SIGN_E_TIMESTAMP until the next call). */
VESK_API int setTsServerUrl(const char* url);
VESK_API int setTsServerUrlSSL(const char* url);

/* Invisible PDF signatures. */
VESK_API int SignPDFDocument2008(const char* input, const char* output, int signerId, const char* reason,
                                 const char* location, const char* signerName, const char* signingDate,
                                 void* session, int hash, const vesk_chain_entry* chain, int chainSize,
                                 unsigned char* token, uint32_t* tokenLen, int lockAction);
VESK_API int SignPDFDocumentSSL2008(const char* input, const char* output, const char* reason,
                                    const char* location, const char* signerName, const char* signingDate,
                                    void* signer, void* session, int hash, const vesk_chain_entry* chain,
                                    int chainSize, unsigned char* token, uint32_t* tokenLen, int lockAction);

/* Visible PDF signatures: the box (page, anchor, x, y, width, height; width and height above 0),
 * `elementCount` records at `elements`, the background. In the plain family argument 10 is
 * unused; in the ssl family argument 9 is. */
VESK_API int SignPDFDocumentVisible2008(const char* input, const char* output, int page, int anchor, int x,
                                        int y, int width, int height, int signerId, int unused,
                                        const char* reason, const char* location, const char* signerName,
                                        const char* signingDate, void* session, int showAdobeLayer,
                                        int backgroundFlag, const char* backgroundText, const void* elements,
                                        int elementCount, int hash, const vesk_chain_entry* chain,
                                        int chainSize, unsigned char* token, uint32_t* tokenLen,
                                        int lockAction, int ignorePngTransparency);
VESK_API int SignPDFDocumentVisibleSSL2008(const char* input, const char* output, int page, int anchor, int x,
                                           int y, int width, int height, int unused, const char* reason,
                                           const char* location, const char* signerName,
                                           const char* signingDate, void* signer, void* session,
                                           int showAdobeLayer, int backgroundFlag, const char* backgroundText,
                                           const void* elements, int elementCount, int hash,
                                           const vesk_chain_entry* chain, int chainSize, unsigned char* token,
                                           uint32_t* tokenLen, int lockAction, int ignorePngTransparency);

/* TIFF signatures: one more detached CMS (signingTime included) over the file's content serialisation (image
 * data and every tag but the signature tag, platform/doc/tiff-signatures.md) appended to the signature tag of
 * the first directory. The file is copied and a new first directory is appended to the copy: every entry of
 * the old one copied as it stands, the signature tag set, the header pointed at it; strips, other
 * directories and earlier signatures stay byte for byte. Both byte orders, classic TIFF and BigTIFF. The
 * output may name the input (atomic in-place update). An input that is no TIFF or is damaged, or a classic
 * file that would grow past 4 GiB: VESK_SIGN_E_INPUT. `unused` is ignored. */
VESK_API int SignTIFFDocument(const char* input, const char* output, int signerId, const void* unused,
                              void* session, int hash, const vesk_chain_entry* chain, int chainSize);
VESK_API int SignTIFFDocumentSSL(const char* input, const char* output, const void* unused, void* signer,
                                 void* session, int hash, const vesk_chain_entry* chain, int chainSize);

/* Enveloping CMS files: the DER of a SignedData that holds the input's bytes. */
VESK_API int SignDocumentEnveloped2008(const char* input, const char* output, int signerId, void* session,
                                       int hash, const vesk_chain_entry* chain, int chainSize);
VESK_API int SignDocumentEnvelopedSSL2008(const char* input, const char* output, void* signer, void* session,
                                          int hash, const vesk_chain_entry* chain, int chainSize);

/* Detached CMS files: the DER of a SignedData over the input's bytes, without them. */
VESK_API int SignDocumentDetached2008(const char* input, const char* output, int signerId, void* session,
                                      int hash, const vesk_chain_entry* chain, int chainSize);
VESK_API int SignDocumentDetachedSSL2008(const char* input, const char* output, void* signer, void* session,
                                         int hash, const vesk_chain_entry* chain, int chainSize);

/* Read-only text fields added to the PDF `file` in one incremental update, in place (atomically:
 * on failure the file stays as it was). Each of the `count` records names its field, content,
 * page (from 0; -1 the last page) and box; the box is placed inside the box (anchor, x, y, width,
 * height) on that page as the elements of a visible signature are. The record flagged as
 * background (content: a PNG or JPEG path) is drawn first, under every other field, as the
 * appearance of a read-only field of its own. Records that share a field name become one field
 * with one widget per record (its value is the first record's content). Field names that the
 * document uses already (as the signature field's name is chosen above) are refused with
 * VESK_E_ARGUMENT. Returns 0 or a code as the signing calls. */
VESK_API int AddFormFields(const char* file, const void* records, int count, int anchor, int x, int y,
                           int width, int height);

/* What the calling thread's last call that drew text (a visible signature of the calls of this
 * header, AddFormFields, the title page of CreatePdfCollection) could not draw as written:
 * "characters drawn as U+FFFD (no installed font draws them, or they are controls): U+E000 ..."
 * ("?" in place of U+FFFD where no font has that), the fonts that failed and were passed over
 * ("fonts that failed are passed over: FILE (its file is damaged or cut short)", "FILE (hb-subset
 * could not cut it)"), the font that drew their characters in their place ("drawn with FILE in
 * their place: U+0627 ...") or the characters only they draw ("characters drawn as U+FFFD (only
 * fonts that failed draw them): ..."), that no installed font was found, ill-formed UTF-8, a
 * character cut short at the end of a text, characters drawn as .notdef once a font gave out its
 * 65,535 codes, or that hb-subset could not cut a font even after the drawing was made again with
 * the fonts that failed left out (the call failed then with VESK_E_INTERNAL and wrote nothing),
 * that a title did not fit on its page ("the title does not fit on its page: it is drawn up to its
 * line 22, the rest is left out"), or what of an element's text its box does not show ("element 2:
 * lines 3 to 5 do not fit its height", "element 4: its box has no width, its text is not drawn";
 * 16 elements named, the others counted); or why nothing could be drawn ("texts cannot be drawn:
 * /usr/lib/libvesktext.so.2 cannot be loaded: ...", the call failed with VESK_SIGN_E_UNAVAILABLE, or
 * VESK_E_NOT_SUPPORTED for a title page). NULL when it drew every character or drew nothing. Each
 * such text is also written to the card layer's log (SC_InitLogging) at level 1. */
VESK_API const char* GetAppearanceNote(void);

/* ---- single-call signing: the older entries of the plain family --------------------------------
 *
 * Thin entries into the calls above for a signer named by its key-store id (-1 or a negative id:
 * VESK_E_ARGUMENT). The key comes from the session where one is taken and given; otherwise from
 * the store entry itself, only when it opens without a passphrase (see Keys): a locked key gives
 * VESK_SIGN_E_KEY. Arguments marked reserved must be 0 (NULL); any other value gives
 * VESK_E_ARGUMENT. Outputs, the plain family's timestamp server (the call's or the process-wide
 * one) and the codes are those of the calls above; the signing time is the current time.
 *
 * SignPDFDocument: an invisible signature with the session's SignatureHashAlgo (SHA-256 when the
 * session recorded none, and without a session); /Reason and /Location; no /Name, no chain.
 *
 * SignPDFDocumentVisible: SHA-256, the box on page `page` with `anchor`, `x`, `y`, `width` and
 * `height` as SignPDFDocumentVisible2008 takes them. The box shows four lines of Helvetica 8 pt
 * (drawn as the elements of SignPDFDocumentVisible2008 are, so in any script):
 * "Signer: " and the signer name, "Reason: " and the reason, "Location: " and the location,
 * "Date: " and the signing time as "YYYY-MM-DD HH:MM:SS UTC" (the instant of /M). /Name is the
 * signer name. No chain.
 *
 * SignDocumentDetached: the DER of a detached SignedData over the input, SHA-256, with the key
 * store's issuers of the signer (found in its ca/ folder, nearest first, up to the trust anchor)
 * after the signer's certificate. The output must not name the input (VESK_SIGN_E_OUTPUT).
 */
VESK_API int SignPDFDocument(const char* input, const char* output, int signerId, const char* reason,
                             const char* location, const void* reserved1, const void* reserved2,
                             void* session);
VESK_API int SignPDFDocumentVisible(const char* input, const char* output, int page, int anchor, int x, int y,
                                    int width, int height, int signerId, int reserved1, const char* reason,
                                    const char* location, const char* signerName, const void* reserved2,
                                    const void* reserved3);
VESK_API int SignDocumentDetached(const char* input, const char* output, int signerId, const void* reserved);
/* Remote two-step PDF signing: the document is prepared for a CMS made elsewhere, then completed
 * with it. Nothing is kept between the steps but the files.
 *
 * Step 1 writes `output` (through a new file and a rename, so `output` may name `input`): `input`
 * with an incremental update as the PDF signing calls write it (earlier signatures untouched,
 * field name, /Filter, /SubFilter by `hash`, /M from `signingDate` or now, /Reason, /Location and
 * /Name, lock action), whose /Contents holds VESK_REMOTE_CAPACITY zero bytes. The field is visible
 * as in SignPDFDocumentVisible2008 (box, records, background, show-layer flag; PNG transparency
 * kept) unless width, height, elementCount and backgroundFlag are all 0: then it is invisible, a
 * 0x0 widget on the first page, and page, anchor, x and y are not used. Beside it,
 * "<output>.hash" holds the raw digest of the two byte ranges under `hash` (0 SHA-1, 1 SHA-256,
 * 2 SHA-384, 3 SHA-512, 4 RIPEMD-160; other values: VESK_SIGN_E_HASH before anything is
 * written), the messageDigest the CMS must carry; its name is 5 bytes longer than `output`'s,
 * so `output`'s own name must leave room for them (a failure is VESK_SIGN_E_OUTPUT, with
 * nothing written). When the calling thread names the signer (vesk::CallRemoteSigner below),
 * "<output>.signer" records it: the certificate in PEM ("CERTIFICATE"), or the names as the
 * PEM ("SIGNER NAMES") of the DER of a Name whose attributes are UTF8Strings; its name is 7
 * bytes longer than `output`'s. A certificate that does not parse whole, a name type that is
 * neither a short name nor a dotted OID, or a record of more than 64 KiB (a certificate larger
 * than the placeholder could sign nothing) gives VESK_E_ARGUMENT before anything is written.
 * Without a signer named, a "<output>.signer" left by an earlier Step 1 is removed once
 * `output` is written. The side files are written whole or not at all, before `output`; when
 * `output` cannot be written they are removed. `*capacity`, when not NULL, receives
 * VESK_REMOTE_CAPACITY on success and is never read. Arguments 9, 10, 15 and 24 are unused.
 * Returns 0 or a code of the signing calls.
 *
 * Step 2 completes `output`. Note the order: the CMS length first, then the capacity Step 1 gave,
 * then the hash value given to Step 1. `signature` is the Base64 text (blanks, tabs and line
 * breaks ignored) of a CMS ContentInfo holding a SignedData without content. Before anything is
 * written: the newest signature of `output` must be a Step-1 placeholder (byte range from 0 to
 * the end of the file, /Contents exactly `capacity` zero bytes), else VESK_REMOTE_E_NOT_PREPARED;
 * `cmsLength` must not exceed `capacity` (VESK_REMOTE_E_TOO_LARGE); the text must decode to
 * exactly `cmsLength` bytes (VESK_REMOTE_E_TEXT); those bytes must be one SignedData without
 * content and with one signer with signed attributes, whose digest algorithm is `hash`'s; its
 * signer certificate is the one the verification of vesk/pkcs7.h takes (the one certificate of
 * the set its SignerIdentifier names, which a signingCertificate(V2) attribute, where there is
 * one, must name too: PKCS7_GetSignerCertIndex), its signature over the signed attributes must
 * verify with that certificate's key and its messageDigest must be the digest of the byte
 * ranges (VESK_REMOTE_E_MISMATCH). A side file of Step 1 that is there must be read whole
 * (else VESK_REMOTE_E_NOT_PREPARED): the byte ranges must still digest to "<output>.hash"
 * (else VESK_REMOTE_E_NOT_PREPARED: the file changed, or `hash` is not the value given to Step
 * 1), and the signer certificate must be the one "<output>.signer" records, the same DER, or
 * its subject must carry every name recorded there, an attribute of the same type whose value,
 * as UTF-8, is the same text (VESK_REMOTE_E_SIGNER). Then the CMS, in hexadecimal, fills the
 * placeholder (no other byte changes), `output` is replaced through a new file and a rename,
 * and "<output>.hash" and "<output>.signer" are removed. A refused or failed call leaves
 * `output` and its side files byte for byte, ready for another try. NULL `output` or
 * `signature`: VESK_E_ARGUMENT; `hash` outside 0..4: VESK_SIGN_E_HASH. */

/* The bytes Step 1 reserves for the CMS. */
#define VESK_REMOTE_CAPACITY 30720

#define VESK_REMOTE_E_NOT_PREPARED (-71) /* no Step-1 placeholder is the newest signature, or */
                                         /* the file is no longer as Step 1 left it */
#define VESK_REMOTE_E_TEXT (-72)         /* the text is not Base64 of exactly cmsLength bytes */
#define VESK_REMOTE_E_TOO_LARGE (-73)    /* the CMS is larger than the placeholder */
#define VESK_REMOTE_E_MISMATCH (-74)     /* the CMS is not a signature over these byte ranges */
#define VESK_REMOTE_E_SIGNER (-75)       /* the CMS is signed by another than the signer */
                                         /* Step 1 recorded */

VESK_API int SignPDFDocument_RidiDiz_Step1(const char* input, const char* output, int page, int anchor, int x,
                                           int y, int width, int height, int unused9, int unused10,
                                           const char* reason, const char* location, const char* signerName,
                                           const char* signingDate, int unused15, uint32_t hash,
                                           uint32_t* capacity, const void* elements, int elementCount,
                                           int showAdobeLayer, int backgroundFlag, const char* backgroundText,
                                           int lockAction, int unused24);
VESK_API int SignPDFDocument_RidiDiz_Step2(const char* output, uint32_t cmsLength, uint32_t capacity,
                                           uint32_t hash, const char* signature);

/* Why the calling thread's last remote signing step, PDFAppendDSS (below), PDF signing call or
 * AddFormFields failed, in words: for Step 2 which check refused the answer (the newest signature
 * is no placeholder of Step 1, the file changed since Step 1, the text, the digest, the signer,
 * the signature), for the remote steps and PDFAppendDSS which file could not be read or written
 * and why, for every one of them which certification or permissions refused the document
 * (VESK_SIGN_E_CERTIFIED, VESK_SIGN_E_PERMISSIONS). UTF-8 in per-thread storage, valid until the
 * thread's next such call; NULL when that call met no such failure. The platform's log
 * (SC_InitLogging) has the same line. */
VESK_API const char* GetSigningFailure(void);

VESK_END_DECLS

#ifdef __cplusplus
#include <string>
#include <utility>
#include <vector>

namespace vesk {

/* The timestamp server of the signing calls that this thread makes while the object lives, so
 * that a caller's server travels with its calls whatever other threads set (the library's
 * provider signs this way). The signing calls of the family `family` (0 plain, 1 ssl) on this
 * thread take `url` (UTF-8; "": no timestamp) in place of the family's process-wide server, and
 * the ssl family anchors the token's authority in the CA directory `caDirectory` (the plain
 * family in the key store's ca/ folder; `caDirectory` is not read). An address that is no http
 * or https address fails the calls with VESK_SIGN_E_TIMESTAMP. Objects nest; the end of one
 * gives the thread back what it had before. */
class VESK_API CallTimestampServer {
 public:
  CallTimestampServer(int family, const std::string& url, const std::string& caDirectory = std::string());
  ~CallTimestampServer();
  CallTimestampServer(const CallTimestampServer&) = delete;
  CallTimestampServer& operator=(const CallTimestampServer&) = delete;

 private:
  int m_family;
  bool m_hadPrevious = false;
  std::string m_previousUrl;
  std::string m_previousCaDirectory;
};

/* The signer that Step 1 of remote signing (SignPDFDocument_RidiDiz_Step1) records in
 * "<output>.signer" for the calls this thread makes while the object lives (the library's
 * provider prepares this way). With `certificate` (DER) not empty, Step 2 accepts only a CMS
 * signed by that very certificate; otherwise only one whose signer's subject carries each of
 * `names`: pairs of an attribute type (a short name such as "CN", "O", "emailAddress", or a
 * dotted OID) and its UTF-8 value; pairs with an empty value are passed over, and without any
 * other the object names no signer. Objects nest; the end of one gives the thread back the one
 * before it. */
class VESK_API CallRemoteSigner {
 public:
  CallRemoteSigner(const std::string& certificate,
                   const std::vector<std::pair<std::string, std::string>>& names);
  ~CallRemoteSigner();
  CallRemoteSigner(const CallRemoteSigner&) = delete;
  CallRemoteSigner& operator=(const CallRemoteSigner&) = delete;

  const std::string& certificate() const { return m_certificate; }
  const std::vector<std::pair<std::string, std::string>>& names() const { return m_names; }

 private:
  std::string m_certificate;
  std::vector<std::pair<std::string, std::string>> m_names;
  const CallRemoteSigner* m_previous;
};

}  // namespace vesk

/* DSS data appended to a signed PDF (libveskpdf.so.2). C++ linkage: the records hold std::string
 * objects of the library, read in place (libstdc++'s layout, 32 bytes each).
 *
 * One record, 104 bytes: the signature it belongs to (-1: the document as a whole) and the
 * Base64 texts (standard alphabet, "=" padding, no line breaks; "" for none) of one DER
 * certificate, one DER OCSP response and one DER CRL. */
struct vesk_dss_record {
  int32_t signatureIndex;
  int32_t padding;
  std::string certificate;
  std::string ocspResponse;
  std::string crl;
};
static_assert(sizeof(std::string) == 32, "std::string of another layout than the library's");
static_assert(sizeof(vesk_dss_record) == 104, "DSS record layout");
// The members are read at these places on both sides; std::string makes the record a type whose
// member offsets the compiler reports with a warning only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(vesk_dss_record, signatureIndex) == 0, "DSS record layout");
static_assert(offsetof(vesk_dss_record, certificate) == 8, "DSS record layout");
static_assert(offsetof(vesk_dss_record, ocspResponse) == 40, "DSS record layout");
static_assert(offsetof(vesk_dss_record, crl) == 72, "DSS record layout");
#pragma GCC diagnostic pop

/* Appends the `count` records to the PDF `input` as a document security store, writing `output`
 * (which may name the input: an in-place update). One incremental update: /DSS in the catalog is
 * added, or the one there extended, with /Certs, /OCSPs and /CRLs as arrays of streams holding
 * the decoded bytes; bytes the store holds already in the same array are not added again but
 * referred to. A record with a signature index of 0 or more also goes into /VRI under the
 * upper-case hexadecimal SHA-1 of that signature's /Contents string (signatures counted as
 * GetNumSignature counts them), its /Cert, /OCSP and /CRL naming the same streams; index -1 goes
 * into the document-wide arrays only. Earlier revisions stay byte for byte; the update lists only
 * what it adds or changes. The output is written as the signing calls write theirs (see Outputs
 * above). `unused` is ignored.
 * Codes: VESK_E_ARGUMENT for NULL or empty names, NULL records, a count of 0 or less, an index
 * below -1 or naming no signature (or one without /Contents), a text that is not Base64 (nothing
 * is written then); VESK_SIGN_E_INPUT, VESK_SIGN_E_OUTPUT as the signing calls. */
VESK_API int PDFAppendDSS(const char* input, const char* output, const vesk_dss_record* records, int count,
                          int unused);
#endif

#endif
