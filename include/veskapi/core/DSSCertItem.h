#ifndef VESKAPI_CORE_DSSCERTITEM_H
#define VESKAPI_CORE_DSSCERTITEM_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/list.h>
#include <wx/object.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace veskapi::core {

class CCertificateVerificationResult;

// Validation data of one certificate for a PDF's document security store: its DER bytes, with
// the DER of an OCSP response or of a CRL that speaks for it, and the signature they belong to.
// Each buffer is null with length 0, or an owned copy of positive length. Copies are deep.
class VESKAPI_EXPORT CDSSCertItem : public wxObject {
 public:
  CDSSCertItem();
  // The index and copies of the buffers of `other`; the defaults for null.
  explicit CDSSCertItem(CDSSCertItem* other);
  CDSSCertItem(const CDSSCertItem& other);
  CDSSCertItem& operator=(const CDSSCertItem& other);
  virtual ~CDSSCertItem();

  // The defaults (index -1, no buffers) without releasing anything.
  void doInit();

  // -1: the document as a whole; from 0: the signature as the PDF's signatures are counted.
  int GetSignatureIndex() const;
  void SetSignatureIndex(int index);

  // Borrowed; null when none.
  unsigned char* GetCertdata() const;
  unsigned char* GetOCSPRespdata() const;
  unsigned char* GetX509CRLdata() const;
  int GetCertdataLen() const;
  int GetOCSPRespdataLen() const;
  int GetX509CRLdataLen() const;
  // Replace a buffer by a copy of `length` bytes of `data` (which may be the held buffer itself);
  // null data or a length of 0 or less clears it. The caller keeps its bytes.
  void SetCertdata(unsigned char* data, int length);
  void SetOCSPRespdata(unsigned char* data, int length);
  void SetX509CRLdata(unsigned char* data, int length);

  // base64_encode of a buffer; "" when there is none.
  std::string GetCertdataBase64String() const;
  std::string GetOCSPRespdataBase64String() const;
  std::string GetX509CRLdataBase64String() const;

  static log4cxx::LoggerPtr m_logger;

 private:
  void copyFrom(const CDSSCertItem& other);
  void release();

  int m_iSignatureIndex;
  unsigned char* m_pCertdata;
  int m_iCertdataLen;
  unsigned char* m_pOCSPRespdata;
  int m_iOCSPRespdataLen;
  unsigned char* m_pX509CRLdata;
  int m_iX509CRLdataLen;
};

// A typed list of items. With DeleteContents(true) the list deletes its items when a node is
// deleted, the list cleared or destroyed; otherwise their owner does.
WX_DECLARE_USER_EXPORTED_LIST(CDSSCertItem, CDSSCertItemList, VESKAPI_EXPORT);

// The record the PDF library reads in place, one per item: the index and the three Base64 texts
// ("" for none). Its layout is the library's (104 bytes).
struct DSSCertRecord {
  int32_t signatureIndex;
  int32_t padding;
  std::string certificate;
  std::string ocspResponse;
  std::string crl;
};

// Appends the validation data of a certificate check that fully succeeded to `list`: the
// certificate with its OCSP response (revocation source OCSP) or CRL (any other source), then,
// when the answer came with a responder certificate, that certificate alone; both with index -1.
// False for null arguments or a verdict other than success (nothing added); true with nothing
// added when the result holds no certificate or no revocation data.
VESKAPI_EXPORT bool AddVerifyResultToDSSCertList(CCertificateVerificationResult* result,
                                                 CDSSCertItemList* list);

}  // namespace veskapi::core

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of `length` bytes; "" for none.
VESKAPI_EXPORT std::string base64_encode(const unsigned char* data, unsigned int length);

#endif
