#ifndef VESK_PDFUTIL_H
#define VESK_PDFUTIL_H

/*
 * PDF and file utilities (libveskpdf.so.2): the enveloping-signature file test, attaching a file
 * to a PDF, images to PDF, text positions in a PDF, and PDF collections (portfolios).
 *
 * Outputs. Image2Pdf and CreatePdfCollection write their output to a new file in the output's
 * folder that takes the output's place only when complete (see Files out in vesk/platform.h): a
 * failing call leaves no output and an existing output untouched. The output gets mode 0666 less the
 * process's file-creation mask. AttachFileToPDF appends to the PDF itself (see there).
 *
 * Embedded files (AttachFileToPDF, CreatePdfCollection): a /Type /Filespec dictionary
 * with /F and /UF the file's name (the part after the last "/", as a PDF text string), /EF
 * holding an /EmbeddedFile stream (Flate-compressed; /Params /Size the file's length, /ModDate its
 * modification time), entered in the catalog's /Names /EmbeddedFiles name tree under the file's
 * name. Regular files only, up to VESK_PDFUTIL_MAX_EMBEDDED bytes each.
 *
 * Codes: 0 success; VESK_E_ARGUMENT; VESK_E_MEMORY; VESK_E_INTERNAL; the PDF reading codes of
 * pdf.h for a PDF input (VESK_PDF_E_FILE, VESK_PDF_E_NOT_PDF, VESK_PDF_E_DAMAGED, which includes
 * an encrypted cover of a collection, VESK_PDF_E_PASSWORD for a document that needs a user
 * password, VESK_PDF_E_CERT_ENCRYPTED for one encrypted for certificate holders); and the codes
 * below. A document encrypted with an empty user password is searched, and attached to with its
 * own key and method, like any other.
 */

#include <vesk/platform.h>

/* Codes of this family. */
#define VESK_PDFUTIL_E_OUTPUT (-1201)     /* the output cannot be written (no folder, no rights, full, */
                                          /* no regular file) */
#define VESK_PDFUTIL_E_EXISTS (-1202)     /* the output exists and may not be replaced, or the name */
                                          /* is already taken in the document's embedded files */
#define VESK_PDFUTIL_E_INPUT (-1203)      /* a file to embed or convert is missing, not a regular */
                                          /* file, unreadable, or larger than the limit */
#define VESK_PDFUTIL_E_IMAGE (-1204)      /* the image is of no known kind, or damaged */
#define VESK_PDFUTIL_E_IMAGE_SIZE (-1205) /* the image exceeds the limits below */

/* Largest file that is embedded. */
#define VESK_PDFUTIL_MAX_EMBEDDED ((int64_t)1 << 30)
/* Image limits: pixels on either side, and pixels in all. */
#define VESK_PDFUTIL_MAX_IMAGE_SIDE 20000
#define VESK_PDFUTIL_MAX_IMAGE_PIXELS ((int64_t)1 << 28)

/* One place where the text was found (library layout: int32 page, then four doubles; 40 bytes).
 * `page` counts from 0. The box holds the found glyphs in the page's default user space (points,
 * origin at the lower-left corner of the coordinate system the page's boxes are given in): x and
 * y its lower-left corner, then its width and height. The box of a glyph spans its advance width
 * and the font's descent to ascent. */
typedef struct vesk_sig_pos {
  int32_t page;
  double x;
  double y;
  double width;
  double height;
} vesk_sig_pos;

VESK_BEGIN_DECLS

/* 0 when the file is an enveloping signature file: a CMS ContentInfo (DER, or BER with
 * indefinite lengths) holding a SignedData whose encapsulated content is present and not empty,
 * told from the head of the structure (the file is not read whole; a definite length must still
 * fit the file). 1 when the file can be read but is no such file (also a detached SignedData, one
 * with empty content, or a file of 2 GiB or more, which the enveloped-data readers do not take).
 * VESK_E_ARGUMENT for a NULL or empty path; VESK_PDF_E_FILE when the file cannot be opened. */
VESK_API int PKCS7_isPkcs7mFile(const char* path);

/* Attaches `file` to the PDF `pdf` as an embedded file (see the top), written as an incremental
 * update appended to `pdf` itself: the earlier bytes stay as they were, so signatures over them
 * stay valid. When the update cannot be written whole, `pdf` is cut back to its old length.
 * `reserved` must be 0. Codes: 0; VESK_E_ARGUMENT (NULL or empty names, `reserved` not 0, the
 * file to attach is the PDF itself); VESK_PDF_E_FILE, VESK_PDF_E_NOT_PDF, VESK_PDF_E_DAMAGED,
 * VESK_PDF_E_PASSWORD, VESK_PDF_E_CERT_ENCRYPTED; VESK_PDFUTIL_E_INPUT; VESK_PDFUTIL_E_EXISTS
 * (the document already embeds a file of that name); VESK_PDFUTIL_E_OUTPUT (the PDF cannot be
 * written, or changed while the update was made). */
VESK_API int AttachFileToPDF(const char* pdf, const char* file, int reserved);

/* Converts an image into a PDF with one page per image: JPEG (baseline or progressive, 8 bits,
 * gray, RGB or CMYK; its bytes are passed through as DCTDecode), PNG (any colour type and depth,
 * drawn at 8 bits per component), TIFF (every image of the file, one page each, in the order of
 * the file, through libtiff's RGBA reading; a chain of images that links on to one that cannot be
 * read is a damaged image, whose later pages would be lost, while a link back to an image read
 * already ends the chain). The kind is told from the content, never from the name. Transparency
 * is composed over white, as the page shows it. Each page is the size of its image at the image's
 * resolution (JPEG: JFIF density; PNG: pHYs; TIFF: XResolution and YResolution with their unit),
 * 72 dpi where none is given or it lies outside 1 to 100000 dpi.
 * Images wider or higher than VESK_PDFUTIL_MAX_IMAGE_SIDE pixels, or larger than
 * VESK_PDFUTIL_MAX_IMAGE_PIXELS in all, are refused. The pages stand in a balanced page tree; time
 * and memory grow with the pages linearly. Codes: 0; VESK_E_ARGUMENT (NULL or empty names, the
 * output names the image); VESK_PDFUTIL_E_INPUT; VESK_PDFUTIL_E_IMAGE; VESK_PDFUTIL_E_IMAGE_SIZE;
 * VESK_PDFUTIL_E_OUTPUT (also for a PDF that would hold more than 8,388,607 objects, some two
 * million pages, or pass 10^10 bytes). */
VESK_API int Image2Pdf(const char* image, const char* pdf);

/* Searches the pages of `pdf` for `text` (UTF-8) and writes where it stands. `*count` holds the
 * capacity of `positions` (in records) on entry and the number of records written on return (at
 * most that capacity; matches beyond it are not written). Matches are listed page by page, in the
 * order the page draws them.
 * The text is read from the pages' content streams (and the form XObjects they draw) with the
 * text operators, the text and graphics matrices, and the glyph widths of simple fonts (/Widths,
 * /MissingWidth, the Base-14 metrics) and of composite fonts (/W, /DW of the descendant font;
 * Identity-H/V and embedded CMaps). Characters are known through /ToUnicode, else the font's
 * encoding (/Differences and the standard encodings) for simple fonts. Runs of white space in
 * the text and on the page match each other, and a gap of more than a fifth of the font size
 * between two glyphs of a line counts as a space; letter case counts.
 * Returns 0 when the text was found, 1 when not, and a negative code: VESK_E_ARGUMENT (NULL
 * names, an empty text, NULL `count`, a negative capacity, NULL `positions` with a capacity
 * above 0); VESK_PDF_E_FILE, VESK_PDF_E_NOT_PDF, VESK_PDF_E_DAMAGED, VESK_PDF_E_PASSWORD,
 * VESK_PDF_E_CERT_ENCRYPTED. `*count` is 0 on failure. */
VESK_API int SearchSigPos_PDFDocument(const char* pdf, int* count, vesk_sig_pos* positions, const char* text);

/* Writes a PDF collection to `output`: the pages of the PDF `cover` (NULL or empty: one A4 page
 * showing `title` in Helvetica 24 pt, in lines between margins of 72 points as told at the end; a
 * title outside WinAnsi is drawn as the texts of visible signatures are, see vesk/signing.h, each
 * line in its paragraph's direction), the files named in `files`, one path per line ("\n", a "\r"
 * before it is dropped; a last line break is allowed), embedded under their names (see the top)
 * in that order, each with the line of the same place in `descriptions` as its /Desc (missing
 * lines: none); /Title, /Author and /Subject of the document information from `title`, `author`
 * and `subject` (empty: left as they are). The catalog's /Collection names `initial` as the file shown first
 * (/D; it must be one of the files, by its line or by its name; empty: the cover) and the view:
 * 0 details (/D), 1 tiles (/T), 2 hidden (/H), and its /PageMode is /UseAttachments. `replace` 1
 * replaces an existing output; 0 refuses one.
 * The output, by the cover:
 * - none: a new document of the title page;
 * - a cover without signatures: the cover written anew, whole, its objects keeping their numbers,
 *   with the files, /Collection, /PageMode and the information entries, and /ModDate in the
 *   document information;
 * - a cover with signatures (as GetNumSignature counts them, or a signed signature field's widget
 *   on a page, whose signature poppler counts even where the form has lost the field): the
 *   cover's own bytes, unchanged, followed by one incremental update (as AttachFileToPDF writes
 *   it) holding the embedded files, the catalog with /Collection and /PageMode, and the document
 *   information where an entry is given. Its signatures stay valid over the bytes they signed,
 *   which no longer reach the end of the file.
 * A cover is checked as the signing calls check a document they update (see vesk/signing.h: its
 * signatures, its page tree, which must hold a page, its form and its pages' widgets), and its
 * /EmbeddedFiles name tree must read, else VESK_PDF_E_DAMAGED; so is an encrypted cover.
 * Codes: 0; VESK_E_ARGUMENT (no output, no file, an empty line, more descriptions than files,
 * two files of the same name, or of a name the cover embeds already, `initial` not among the
 * files, `view` or `replace` out of range, the output names the cover or one of the files);
 * VESK_PDFUTIL_E_EXISTS; VESK_PDFUTIL_E_INPUT; the PDF reading codes for the cover (VESK_PDF_E_FILE
 * also when the cover changes while it is copied; VESK_PDF_E_DAMAGED also for a cover whose objects
 * do not read when they are written, as a stream whose /Length names nothing, is a name or a
 * reference to a reference); VESK_PDFUTIL_E_OUTPUT only when the output file cannot be written;
 * VESK_E_INTERNAL when a font for the title could not be embedded (GetAppearanceNote);
 * VESK_E_NOT_SUPPORTED when the title cannot be drawn at all, the text engine's module
 * (libvesktext.so.2, beside libveskpdf.so.2) or a library it needs not loading (GetAppearanceNote
 * says why).
 * The title's lines: each line break (LF, CR, CR LF, NEL, VT, FF, U+2028, U+2029) begins one, and
 * a line ends where the Unicode line breaking algorithm (UAX #14 of Unicode 15, by ICU) allows a
 * break (after spaces and hyphens, between Chinese or Japanese characters, never before a closing
 * mark or after an opening one, never inside a flag's pair of regional indicators or an emoji
 * sequence) and the line still fits, the spaces there left out; a word wider than a line is broken
 * between grapheme clusters. A soft hyphen (U+00AD) is drawn as a hyphen where a line ends at it
 * and text follows, and not at all elsewhere.
 * Each line stands at the margin where its paragraph begins: the left one, or the right one for a
 * right-to-left paragraph (Arabic, Hebrew). The page holds 22 lines from 120 points below its top, 30 points
 * apart, and a title is read up to 65,536 bytes (between whole characters): what the page cannot hold is left
 * out, and GetAppearanceNote says so. */
VESK_API int CreatePdfCollection(const char* output, const char* cover, const char* files, const char* title,
                                 const char* author, const char* subject, const char* initial,
                                 const char* descriptions, int view, int replace);

VESK_END_DECLS

#endif
