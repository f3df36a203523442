#ifndef VESKAPI_CORE_SIGNATUREINFO_H
#define VESKAPI_CORE_SIGNATUREINFO_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/list.h>
#include <wx/string.h>

namespace veskapi::detail {
struct RecordHandover;
}  // namespace veskapi::detail

namespace veskapi::core {

class CMailBoxItem;
class CSignatureInfoItem;

// Every signature of one input, one CSignatureInfoItem each: the embedded signatures of a PDF or
// TIFF document, the signature file of a detached or enveloping signature, or the header
// signature of a De-Mail message. Built completely by the constructor; an item that reports an
// error while it is built is left out, and its error kept.
//
// getError: 0; the negative count of the PDF or TIFF reader when the document cannot be
// examined (no items then); or the error of the last signature that failed.
class VESKAPI_EXPORT CSignatureInfo {
 public:
  // (document path, signature-file path, SSL flag, CA path, TIFF flag, De-Mail flag, mailbox
  // part or NULL). A signature-file path chooses the detached reader whatever the flags say;
  // else the TIFF flag the TIFF reader; else the De-Mail flag the De-Mail reader; else the PDF
  // reader. The mailbox part stays the caller's.
  CSignatureInfo(wxString document, wxString signatureFile, bool sslActive, wxString sslCaPath, bool isTiff,
                 bool isDeMail, CMailBoxItem* mailBoxItem);
  // An empty list.
  CSignatureInfo();
  virtual ~CSignatureInfo();

  CSignatureInfo(const CSignatureInfo&) = delete;
  CSignatureInfo& operator=(const CSignatureInfo&) = delete;

  // The item at `index` (0 .. getSignaturesNum() - 1), owned by the list; NULL outside.
  CSignatureInfoItem* getSignature(int index);
  int getSignaturesNum();
  int getError();

  void initializeDetached(wxString document, wxString signatureFile);
  void initializeEmedded(wxString document);
  void initializeTiff(wxString document);
  void initializeDeMail(wxString document, CMailBoxItem* mailBoxItem);

  static log4cxx::LoggerPtr m_logger;

 private:
  // Takes items out of the list, leaving their places empty.
  friend struct detail::RecordHandover;

  // Lists `item`, or deletes it and keeps its error.
  void take(CSignatureInfoItem* item);
  // One item per signature of a PDF (isTiff false) or TIFF document; `count` is the reader's.
  void initializeCounted(const wxString& document, int count, bool isTiff);

  wxList m_items;  // of CSignatureInfoItem*, owned
  int m_error = 0;
  bool m_sslActive = false;
  wxString m_sslCaPath;
};

}  // namespace veskapi::core

#endif
