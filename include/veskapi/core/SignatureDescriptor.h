#ifndef VESKAPI_CORE_SIGNATUREDESCRIPTOR_H
#define VESKAPI_CORE_SIGNATUREDESCRIPTOR_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/string.h>

// Kind of signature, as bits and whole values of the descriptor's properties.
typedef int SignatureProperties;
// Which page a visible signature goes on.
typedef int FormfieldPageID;
// Digest of the signature: 0 SHA-1, 1 SHA-256, 2 SHA-384, 3 SHA-512, 4 RIPEMD-160.
typedef int SignatureHashAlgo;

namespace veskapi::core {

// Bits: a PDF-embedded signature (visible with SP_VISIBLE), a timestamp from the descriptor's URL,
// an enveloping PKCS#7 file, a TIFF-embedded signature.
constexpr SignatureProperties SP_EMBEDDED = 0x01;
constexpr SignatureProperties SP_VISIBLE = 0x02;
constexpr SignatureProperties SP_TIMESTAMPED = 0x04;
constexpr SignatureProperties SP_ENVELOPED = 0x08;
constexpr SignatureProperties SP_TIFF_EMBEDDED = 0x40;
// Whole values: SP_DIGEST alone signs a hash read from the input file (raw PKCS#1).
constexpr SignatureProperties SP_TIMESTAMP = 0x10;
constexpr SignatureProperties SP_IGNORE = 0x20;
constexpr SignatureProperties SP_DIGEST = 0x80;

// FP_LAST_PAGE puts the signature on the last page, FP_PAGE_NUMBER on the descriptor's page number
// (counted from 1); any other id is handed to the PDF library as the page itself.
constexpr FormfieldPageID FP_LAST_PAGE = 1;
constexpr FormfieldPageID FP_PAGE_NUMBER = 2;

constexpr SignatureHashAlgo SIG_HASH_SHA1 = 0;
constexpr SignatureHashAlgo SIG_HASH_SHA256 = 1;
constexpr SignatureHashAlgo SIG_HASH_SHA384 = 2;
constexpr SignatureHashAlgo SIG_HASH_SHA512 = 3;
constexpr SignatureHashAlgo SIG_HASH_RIPEMD160 = 4;

class CSignatureFormField;

// How a document is to be signed: kind of signature, reason and location, the visible box, page and
// layout, the timestamp server, the digest and padding, and flags for the PDF library. Defaults:
// properties 0 (detached PKCS#7), SHA-1, padding 1, everything else 0, false or empty.
//
// The descriptor owns a deep copy of its layout; copies and assignments of the descriptor copy it
// deeply too. The user name, account id and password are only stored; the password is never
// logged.
class VESKAPI_EXPORT CSignatureDescriptor {
 public:
  CSignatureDescriptor();
  CSignatureDescriptor(const CSignatureDescriptor& other);
  CSignatureDescriptor& operator=(const CSignatureDescriptor& other);
  ~CSignatureDescriptor();

  int getProperties() const;
  void setProperties(int properties);
  // Single bits.
  bool isEmbeddedSignature() const;
  bool isVisibleSignature() const;
  bool isTimestampedSignature() const;
  bool isEnvelopedSignature() const;
  bool isTiffEmbeddedSignature() const;
  // The whole value: 0x81 is no digest signature.
  bool isTimestamp() const;
  bool isIgnore() const;
  bool isDigestSignature() const;

  wxString getReason() const;
  void setReason(wxString reason);
  wxString getLocation() const;
  void setLocation(wxString location);

  // The visible box: anchor code, origin and size in the PDF library's units.
  void setFormfieldOrigin(int anchor, int x, int y, int width, int height);
  int getFormfieldAnchor() const;
  int getFormfieldXOrigin() const;
  int getFormfieldYOrigin() const;
  int getFormfieldBoxWidth() const;
  int getFormfieldBoxHeight() const;
  void setFormfieldPage(int pageId, int pageNumber);
  int getPageID() const;
  int getPageNumber() const;

  // Holds a deep copy of `layout` in place of the one held (NULL: none); box and page stay.
  void setFormfields(CSignatureFormField* layout);
  // The held layout itself, owned by the descriptor; NULL when none.
  CSignatureFormField* getFormfields() const;
  // Drops the layout and sets box and page values to 0.
  void clearFormfields();

  wxString getTimestampURL() const;
  void setTimestampURL(wxString url);
  wxString getUsername() const;
  void setUsername(wxString name);
  wxString getAccountID() const;
  void setAccountID(wxString id);
  wxString getPassword() const;
  void setPassword(wxString password);

  bool isShowAdobeLayer() const;
  void setShowAdobeLayer(bool show);

  int getSignatureHashAlgo() const;
  void setSignatureHashAlgo(int algo);
  // Stores decodeSignatureHashAlgo(name): an unknown name selects SHA-1, which is unsuitable for
  // new signatures. Test a name from outside with checkSignatureHashAlgo first.
  void setSignatureHashAlgo(wxString name);
  // "SHA-1", "SHA-256", "SHA-384", "SHA-512", "RIPEMD-160" (letter case ignored) give 0 .. 4; any
  // other text gives 0 (SHA-1) and a warning naming it.
  int decodeSignatureHashAlgo(wxString name) const;
  // The same names give 0 .. 4; any other text gives -1.
  int checkSignatureHashAlgo(wxString name) const;

  // RSA padding code; not 0 means padding on.
  int getRASSignatuePadding() const;
  bool isRASSignatuePadding() const;
  void setRASSignatuePadding(int padding);

  bool isLockAfterSign() const;
  void setLockAfterSign(bool lock);
  // The lock action of the PDF signing calls: 1 to lock after signing, else 0.
  int getLockAfterSignLockAction() const;

  bool isIgnorePNGTransparency() const;
  void setIgnorePNGTransparency(bool ignore);

  static log4cxx::LoggerPtr m_logger;

 private:
  void copyFrom(const CSignatureDescriptor& other);

  int m_properties = 0;
  wxString m_reason;
  wxString m_location;
  int m_formfieldAnchor = 0;
  int m_formfieldXOrigin = 0;
  int m_formfieldYOrigin = 0;
  int m_formfieldBoxWidth = 0;
  int m_formfieldBoxHeight = 0;
  int m_pageID = 0;
  int m_pageNumber = 0;
  CSignatureFormField* m_formfields = nullptr;
  wxString m_timestampURL;
  wxString m_username;
  wxString m_accountID;
  wxString m_password;
  bool m_showAdobeLayer = false;
  int m_signatureHashAlgo = SIG_HASH_SHA1;
  int m_rsaSignaturePadding = 1;
  bool m_lockAfterSign = false;
  bool m_ignorePNGTransparency = false;
};

}  // namespace veskapi::core

#endif
