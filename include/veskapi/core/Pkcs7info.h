#ifndef VESKAPI_CORE_PKCS7INFO_H
#define VESKAPI_CORE_PKCS7INFO_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/list.h>
#include <wx/object.h>
#include <wx/string.h>

#include <vector>

namespace veskapi::core {

class CCertRaw;
class CCRL;
class CSignerHashAlgo;

// One PKCS#7 / CMS SignedData, parsed once in the constructor: a PDF field's signature, a TIFF or
// detached signature, an enveloping signature, or an RFC 3161 timestamp token (a whole timestamp
// response is reduced to its token). Afterwards the record answers from what it kept; only
// setPkcs7blob changes it. Everything it holds it owns; returned pointers are borrowed and live as
// long as the record.
//
// Parse errors (getError): 0, -22 (the structure cannot be obtained or is not acceptable: no
// SignedData of version 1 to 5, no signer, an unreadable signer, certificate or attribute
// certificate), 0x81000002 (whole-file mode: the file is missing or cannot be read). A SignedData
// without any certificate is read (its signers have no certificate: getSignerCert is NULL), and so
// is one whose CRL set holds other formats than X.509 CRLs (OCSP answers, RFC 5940), which
// getCRLNum does not count.
class VESKAPI_EXPORT CPkcs7info : public wxObject {
 public:
  // An empty record; nothing is parsed.
  CPkcs7info();
  // Copies `size` bytes and parses them; `sslActive` and `caPath` go to every certificate made.
  CPkcs7info(unsigned char* blob, unsigned int size, bool sslActive, wxString caPath);
  // The bytes of signature `sigNumber` of the PDF document `path`, or with `wholeFile` the whole
  // file at `path` (then `sigNumber` is not used).
  CPkcs7info(wxString path, int sigNumber, bool wholeFile, bool sslActive, wxString caPath);
  // A deep copy of `other` (NULL gives the empty record). Nothing is parsed again except the
  // digest algorithms; the copy answers every accessor as its source does.
  explicit CPkcs7info(CPkcs7info* other);
  virtual ~CPkcs7info();

  CPkcs7info(const CPkcs7info&) = delete;
  CPkcs7info& operator=(const CPkcs7info&) = delete;

  // ---- the parse and its building blocks (each asks the platform about the current blob; the
  // objects returned are new and the caller's)
  void Init();
  int getVersionPKCS7() const;
  bool getTimeStampPKCS7() const;
  int getSignerCertPKCS7Num() const;
  int getCertPKCS7Num() const;
  int getCRLPKCS7Num() const;       // 0 in the SSL family
  int getAttrCertPKCS7Num() const;  // 0 in the SSL family
  int getSignedAttrCertPKCS7Num() const;
  CCertRaw* getSignerCertPKCS7(int index) const;       // kind SIGNER, or NULL
  CCertRaw* getCertPKCS7(int index) const;             // kind CERT, or NULL
  CCertRaw* getSignedAttrCertPKCS7(int index) const;   // kind ATTRIBUTE, or NULL
  CCertRaw* getAttrCertPKCS7(int index) const;         // kind ATTRIBUTE, or NULL
  CCRL* getCRLPKCS7(int index) const;                  // or NULL
  CSignerHashAlgo* getHashAlgoPKCS7(int index) const;  // never NULL
  // Replaces the signed digest: the TSTInfo's imprint for a token, else signer 0's messageDigest.
  int getSignedHashPKCS7();

  // ---- what the parse kept
  unsigned char* getPkcs7blob() const;
  unsigned int getPkcs7size() const;
  // Replaces the blob by a copy of the bytes; parses nothing.
  void setPkcs7blob(unsigned char* blob, unsigned int size);
  int getVersion() const;
  bool getSSLactive() const;
  wxString getSSLCApath() const;
  bool isTimeStamp() const;
  unsigned char* getHashValue() const;
  unsigned int getHashSize() const;
  // The TSTInfo of a timestamp token.
  unsigned char* getTimeStampHashValue() const;
  unsigned int getTimeStampHashSize() const;
  // The encapsulated content; NULL when the SignedData carries none.
  unsigned char* getDataValue() const;
  unsigned int getDataSize() const;
  // The token's time, or signer 0's signing time; invalid when none is known.
  wxDateTime getSigningTime() const;
  int getSignerCertNum() const;
  int getCertNum() const;
  int getAttrCertNum() const;
  int getCRLNum() const;
  // Element `index` of the certificate set, the attribute certificates and the signers' digest
  // algorithms; NULL outside 0 .. size-1.
  CCertRaw* getCert(int index) const;
  CCertRaw* getAttrCert(int index) const;
  CSignerHashAlgo* getDigestAlgo(int index) const;
  // The certificate of signer `index` from the certificate set: the one the platform verifies
  // that signer's signature with (PKCS7_GetSignerCertIndex: its SignerIdentifier matched by
  // RFC 5652's rules); NULL when the set holds none, or two different matching ones, or `index`
  // is out of range.
  CCertRaw* getSignerCert(int index) const;
  CCRL* getCRL() const;  // always NULL
  void addCRL();         // does nothing
  int getError() const;
  // The signature-algorithm OID of signer 0; empty when there is none.
  wxString getSignAlgoOID() const;
  // Writes the DER of signer `index`'s certificate (or of attribute certificate `index`) to
  // `path`, created or overwritten (0666 less the umask). 0; -1 no such certificate (no file is
  // touched); -2 the file cannot be created or written.
  int WriteSignerCert(int index, wxString path) const;
  int WriteAttrCert(int index, wxString path) const;

  static log4cxx::LoggerPtr m_logger;

 private:
  void clear();
  void loadFile(const wxString& path);
  void loadSignature(const wxString& path, int sigNumber);
  bool unwrap();
  void readTimestampInfo();
  void readContent();
  void readSigningTime();
  CCertRaw* extractCert(int (*fn)(const unsigned char*, int, int, unsigned char**, int*), int index,
                        int kind) const;
  void appendDigestAlgos();
  void appendCert(CCertRaw* cert);
  void appendAttrCert(CCertRaw* cert);
  CCertRaw* withFamily(CCertRaw* cert) const;
  int writeCert(const CCertRaw* cert, const wxString& path) const;

  unsigned char* m_hashValue = nullptr;
  unsigned int m_hashSize = 0;
  unsigned char* m_tsInfo = nullptr;
  unsigned int m_tsInfoSize = 0;
  bool m_timestamp = false;
  int m_attrCertNum = 0;
  wxList m_attrCerts;  // of CCertRaw*, owned
  unsigned char* m_blob = nullptr;
  unsigned int m_size = 0;
  unsigned char* m_data = nullptr;
  unsigned int m_dataSize = 0;
  bool m_sslActive = false;
  wxString m_caPath;
  wxDateTime m_signingTime;
  int m_version = -1;
  int m_signerNum = 0;
  wxList m_signers;      // of CCertRaw*, owned
  wxList m_digestAlgos;  // of CSignerHashAlgo*, owned
  int m_certNum = 0;
  wxList m_certs;  // of CCertRaw*, owned
  int m_crlNum = 0;
  wxList m_crls;  // of CCRL* (NULL for a CRL that could not be read), owned
  int m_error = 0;
  // What PKCS7_GetSignerCertIndex gives for each signer of the blob, learned in one call at the
  // parse (a call per signer would hash the whole blob once per signer); empty when not learned,
  // and emptied when the blob is replaced: then getSignerCert asks the platform.
  std::vector<int> m_signerCertIndexes;
  // The elements of m_certs and m_attrCerts by index, in list order (the lists own them): a
  // wxList finds an index only by walking to it from its head.
  std::vector<CCertRaw*> m_certAt;
  std::vector<CCertRaw*> m_attrCertAt;
};

}  // namespace veskapi::core

#endif
