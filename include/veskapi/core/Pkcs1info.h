#ifndef VESKAPI_CORE_PKCS1INFO_H
#define VESKAPI_CORE_PKCS1INFO_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

class CCertRaw;
class CMailBoxItem;

// A raw PKCS#1 (RSA) signature of a PDF field (sub-filter adbe.x509.rsa_sha1) with its signer
// certificate and the digest the signature carries; or, for the header signature of a De-Mail
// message, a record of that signature's signer alone: its certificate and digest algorithm (the
// De-Mail family verifies the signature itself). Read in the constructor; afterwards only
// setPkcs1blob and setDatablob change it. Where a PKCS#7 record has more to tell, this one answers
// with fixed empty values.
//
// getError: 0, or -34 when the signature or its certificate cannot be read.
class VESKAPI_EXPORT CPkcs1info : public wxObject {
 public:
  // (document path, signature number, a flag without effect, SSL flag, CA path, De-Mail flag,
  // mailbox part). With the De-Mail flag only the header signature's signer is read, of the
  // mailbox part when one is given (initDeMailSigner).
  CPkcs1info(wxString path, int sigNumber, bool unused, bool sslActive, wxString caPath, bool deMail,
             CMailBoxItem* mailBoxItem);
  // A deep copy (NULL gives an empty record). The copy always holds a certificate: the empty one
  // when the source has none.
  explicit CPkcs1info(CPkcs1info* other);
  virtual ~CPkcs1info();

  CPkcs1info(const CPkcs1info&) = delete;
  CPkcs1info& operator=(const CPkcs1info&) = delete;

  // The read: signature contents, signer certificate, and the digest inside the signature.
  void initPkcs1(wxString path, int sigNumber, bool unused, bool sslActive, wxString caPath);
  // The signer of a De-Mail message's header signature (of the part [begin, end) of a mailbox
  // when `part` is given): its certificate, with the SSL flag and CA path, and its digest
  // algorithm. No certificate, and no error, when the message has no such signature.
  void initDeMailSigner(wxString path, bool sslActive, wxString caPath, const CMailBoxItem* part);
  void Init();  // does nothing

  // Keeps the contents of a DER OCTET STRING (tag 0x04, short or long length form) as the
  // signature value: at most as many octets as its length says and the input holds. Anything
  // else (shorter than two octets, another tag, a length form it cannot read) gives an empty
  // value.
  void setPkcs1blob(unsigned char* der, unsigned int size);
  // Replaces the digest by a copy of the bytes.
  void setDatablob(unsigned char* data, unsigned int size);

  unsigned char* getPkcs1blob() const;
  unsigned int getPkcs1size() const;
  unsigned char* getDataValue() const;
  unsigned int getDataSize() const;
  CCertRaw* getSignerCert() const;  // borrowed; NULL when none was read
  int getDigestAlgo() const;        // HashAlgorithmId; 0 when unknown
  // 1970-01-01 00:00 UTC for a document signature (such signatures hold no time); invalid for a
  // De-Mail record.
  wxDateTime getSigningTime() const;
  bool getSSLactive() const;
  wxString getSSLCApath() const;
  int getError() const;
  bool isTimeStamp() const;                      // false
  unsigned char* getHashValue() const;           // NULL
  unsigned char* getTimeStampHashValue() const;  // NULL
  unsigned int getHashSize() const;              // 0
  unsigned int getTimeStampHashSize() const;     // 0
  int getVersion() const;                        // 0

  static log4cxx::LoggerPtr m_logger;

 private:
  void release();

  unsigned char* m_sig = nullptr;
  unsigned int m_sigSize = 0;
  unsigned char* m_data = nullptr;
  unsigned int m_dataSize = 0;
  bool m_sslActive = false;
  wxString m_caPath;
  wxDateTime m_signingTime;
  CCertRaw* m_signerCert = nullptr;
  int m_digestAlgo = 0;
  int m_error = 0;
};

}  // namespace veskapi::core

#endif
