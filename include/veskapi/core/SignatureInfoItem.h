#ifndef VESKAPI_CORE_SIGNATUREINFOITEM_H
#define VESKAPI_CORE_SIGNATUREINFOITEM_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/object.h>
#include <wx/string.h>

#include <cstdint>
#include <string>

namespace veskapi::core {

class CMailBoxItem;
class CPkcs1info;
class CPkcs7info;

// The kind of a signature item (getSigType()). 3 and 6 are not used.
enum SignatureKind {
  SIGKIND_PDF_PKCS7 = 1,       // PDF, adbe.pkcs7.detached or a sub-filter not named below
  SIGKIND_DETACHED = 2,        // a document with a separate PKCS#7 signature file
  SIGKIND_PDF_PKCS1 = 4,       // PDF, adbe.x509.rsa_sha1
  SIGKIND_PDF_PKCS7_SHA1 = 5,  // PDF, adbe.pkcs7.sha1
  SIGKIND_ENVELOPING = 7,      // a PKCS#7 file carrying the document
  SIGKIND_TIFF = 8,
  SIGKIND_DEMAIL = 9,     // De-Mail message, PKCS#1
  SIGKIND_PDF_CADES = 10  // PDF, ETSI.CAdES.detached
};

// One signature of one document: its kind, its parsed record, the texts of a PDF signature
// dictionary, the digest the signature carries and the one computed here, the file sizes and
// times, and the checks a verification asks of it.
//
// Signed bytes are held only while they are needed: a PDF or TIFF item digests them and checks the
// CMS signature over them while it is built, then releases them (getSignedHash() is NULL
// afterwards, getSignedHashSize() still tells their length). A detached item holds its document
// below 100 MiB and reads a larger one from its file. Copies never carry signed bytes.
class VESKAPI_EXPORT CSignatureInfoItem : public wxObject {
 public:
  // Reads signature `signum` of the document. With neither flag set, the document is a PDF.
  CSignatureInfoItem(wxString docFilename, int signum, bool sslActive, wxString sslCaPath, bool tiff,
                     bool demail, CMailBoxItem* mailBoxItem);
  // A document with a separate PKCS#7 signature file (kind 2), or an enveloping PKCS#7 file that
  // carries the document (kind 7: both paths name the same file). Errors: 0x81000002 the
  // signature file is missing or cannot be read; 0x84000000 the document of a detached signature
  // is missing or cannot be read.
  CSignatureInfoItem(wxString docFilename, wxString sigFilename, bool sslActive, wxString sslCaPath);
  // A deep copy of `source` (its records included, its signed bytes not).
  explicit CSignatureInfoItem(CSignatureInfoItem* source);
  virtual ~CSignatureInfoItem();

  // Reads one PDF signature.
  void Init(wxString docFilename, int signum);
  // Reads signature `signum` of a TIFF document (kind 8; the item's number is 0 whatever `signum`).
  void initializeTiffInfoItem(wxString docFilename, int signum, bool sslActive, wxString sslCaPath);
  // The header signature of a De-Mail message or mailbox part (kind 9); `signum` is not used.
  void initializeDeMailInfoItem(wxString docFilename, int signum, bool sslActive, wxString sslCaPath,
                                CMailBoxItem* mailBoxItem);

  // ---- dates, document hash, file information
  wxDateTime getDateFromStr(bool pkcs1Form);
  wxDateTime getDateFromPDF();
  wxDateTime getDateFromPkcs1();
  // The date text; an empty date field gets the signing time formatted in UTC.
  wxString getDateString();
  // The signing time: the record's, else the date text's; 1970-01-01 00:00 UTC when none is found.
  wxDateTime getDate();
  // Digest of the signed bytes by HashAlgorithmId; always 0.
  int CalculateHash(int nAlgoID);
  void retrieveFileInfo();

  // ---- checks
  // True only when a check of the signed bytes ran and passed (De-Mail items: always true; the
  // De-Mail check judges them) and, for a PDF signature, its byte ranges frame its own value
  // (CheckSignatureByteRange of vesk/pdf.h: the first range starts the file, the gap between the
  // two is exactly its dictionary's /Contents hex string, the dictionary lies in the signed bytes):
  // a CMS that verifies over ranges of another shape vouches for bytes that do not decide what a
  // reader shows.
  bool CheckIntegrity();
  // After CheckIntegrity: true when the signed bytes could not be judged, as a signer's signature
  // or digest algorithm is one verification does not support (docs/verification.md lists those it
  // does); CheckIntegrity is false then. False for a signature that was judged, intact or not, and
  // for a timestamp token whose imprint is not the document's digest (a changed document).
  bool isAlgorithmUnsupported() const;
  // True when the signer certificate was valid at `at` (when valid) or at getDate(); false
  // without a signer certificate.
  bool CheckTime(int unused, wxDateTime* at);
  // True when the dictionary's signer name equals the value of the signer certificate's first
  // common name as the certificate holds it (not its DN text, which escapes "=" and "\"), case
  // ignored as wxString::IsSameAs ignores it.
  bool CheckPerson();
  // PDF: the byte ranges frame the signature's own value (see CheckIntegrity) and the second one
  // reaches the end of the file: nothing is left out but the signature's own /Contents. False for a
  // signature over an earlier revision, whose ranges end where later updates begin.
  bool sigCoversDoc();
  // PDF: how the byte ranges fail to frame the signature's own value, as a verification's
  // description says it ("the bytes between the byte ranges [0 840 9034 1200] are not exactly the
  // signature's /Contents: ..."); empty when they frame it, and for items of other kinds.
  wxString getByteRangeFinding() const;

  wxString ConvertToISO(wxString text) const;

  // ---- accessors
  int getSigType() const;
  CPkcs7info* getPkcs7Info() const;
  CPkcs1info* getPkcs1Info() const;
  wxString getDocFilename() const;
  wxString getSigFilename() const;
  wxString getByteRange() const;
  wxString getContents() const;
  // The PDF dictionary's texts whole, decoded as a PDF reader decodes them; a NUL character and
  // what follows it included.
  wxString getReason() const;
  wxString getLocation() const;
  wxString getSignername() const;
  wxString getSubFilter() const;
  wxString getSignercontact() const;
  wxString getSignfieldname() const;
  wxString getSignedHashStr() const;
  wxString getCalculatedHashStr() const;
  unsigned char* getCalculatedHash() const;
  uint64_t getCalculatedHashSize() const;
  unsigned char* getSignedHash() const;
  uint64_t getSignedHashSize() const;
  int getSignaturenNum() const;
  bool isEmbedded() const;
  bool isSslActive() const;
  wxString getSslCaPath() const;
  wxDateTime getDtSigCreated() const;
  wxDateTime getDtSigLastChanged() const;
  wxDateTime getDtCreated() const;
  wxDateTime getDtLastChanged() const;
  int64_t getFilesize() const;
  int64_t getSigFilesize() const;
  int getError() const;

  // Hex text of a byte string: two upper-case digits per byte, separated by one blank.
  static wxString hexText(const unsigned char* bytes, uint64_t size);

  static log4cxx::LoggerPtr m_logger;

 private:
  CSignatureInfoItem(const CSignatureInfoItem&) = delete;
  CSignatureInfoItem& operator=(const CSignatureInfoItem&) = delete;

  void setDefaults(bool sslActive, const wxString& sslCaPath);
  std::string readFieldBytes(const wxScopedCharBuffer& path, const char* key);
  wxString readField(const wxScopedCharBuffer& path, const char* key);
  wxString readText(const wxScopedCharBuffer& path, const char* key);
  bool fetchSignedBytes(const wxScopedCharBuffer& path);
  void takeCarriedDigest();
  void checkCms();
  void releaseSignedBytes();
  void computeCoversDoc();
  bool readDetachedDocument();
  void takeSignerDigest();
  void clearDictionaryTexts();
  void setContents(std::string text);

  int sigType = SIGKIND_PDF_PKCS7;
  CPkcs7info* pkcs7info = nullptr;
  CPkcs1info* pkcs1info = nullptr;
  wxString docFilename;
  wxString sigFilename;
  wxString byteRange;
  // The /Contents hex text as the platform gives it, one ISO-8859-1 byte per character, less
  // the run of "0" that pads the container at its end, which is only counted: it is the longest
  // text of an item, and mostly padding.
  std::string contents;
  size_t contentsPadding = 0;
  wxString reason;
  wxString location;
  wxString date;
  wxString signername;
  wxString subFilter;
  wxString signercontact;
  wxString signfieldname;
  wxString signedHashStr;
  wxString calculatedHashStr;
  unsigned char* calculatedHash = nullptr;
  uint64_t calculatedHashSize = 0;
  unsigned char* signedHash = nullptr;
  uint64_t signedHashSize = 0;
  int signatureNum = 0;
  bool embedded = false;
  wxDateTime dtSigCreated, dtSigLastChanged;
  wxDateTime dtCreated, dtLastChanged;
  int64_t filesize = 0;
  int64_t sigFilesize = 0;
  bool coversDoc = true;
  // What the platform says of a PDF signature's byte ranges: 0 when they frame its value, else
  // the code of how they fail (VESK_PDF_E_RANGE_... of vesk/pdf.h).
  int rangeFrame = 0;
  int error = 0;
  bool sslActive = false;
  wxString sslCaPath;
  // The CMS check over the signed bytes, run before they are released (cmsResult 0: valid).
  bool cmsChecked = false;
  int cmsResult = 0;
};

}  // namespace veskapi::core

#endif
