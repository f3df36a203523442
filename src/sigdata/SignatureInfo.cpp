/*
 * Builds the list of signature records for one document. The constructor pins both files, then
 * takes exactly one path, in the order detached signature file, TIFF, De-Mail, embedded. Each path
 * creates CSignatureInfoItem records and passes them to take, which keeps the good ones and keeps
 * only the error code of a failed one. The TIFF and embedded paths first ask the platform how many
 * signatures there are, and a negative count becomes the list's error. The destructor deletes
 * every kept record.
 */
#include <veskapi/core/SignatureInfo.h>

#include <veskapi/core/SignatureInfoItem.h>

#include <vesk/pdf.h>
#include <vesk/tiff.h>

#include "foundation/Log.h"
#include "foundation/PinnedFile.h"
#include "sigdata/RecordUtil.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CSignatureInfo::m_logger, "CSignatureInfo");

CSignatureInfo::CSignatureInfo(wxString document, wxString signatureFile, bool sslActive, wxString sslCaPath,
                               bool isTiff, bool isDeMail, CMailBoxItem* mailBoxItem)
    : m_sslActive(sslActive), m_sslCaPath(sslCaPath) {
  VLOG_INFO(m_logger, "entering CSignatureInfo ctor");
  // The list and every record in it are read from one version of each file (a caller's pins of
  // the same names, made for a longer call, are joined).
  const detail::PinnedFile documentVersion(document);
  const detail::PinnedFile signatureVersion(signatureFile);
  // A non-empty signature file wins over both flags, so the detached path runs even when isTiff or
  // isDeMail is set.
  if (!signatureFile.IsEmpty()) {
    initializeDetached(document, signatureFile);
  } else if (isTiff) {
    initializeTiff(document);
  } else if (isDeMail) {
    initializeDeMail(document, mailBoxItem);
  } else {
    initializeEmedded(document);
  }
  VLOG_INFO(m_logger, "leaving CSignatureInfo ctor");
}

CSignatureInfo::CSignatureInfo() {
  VLOG_INFO(m_logger, "entering CSignatureInfo ctor");
  VLOG_INFO(m_logger, "leaving CSignatureInfo ctor");
}

CSignatureInfo::~CSignatureInfo() {
  VLOG_INFO(m_logger, "entering CSignatureInfo dtor");
  deleteAll<CSignatureInfoItem>(m_items);
  VLOG_INFO(m_logger, "leaving CSignatureInfo dtor");
}

CSignatureInfoItem* CSignatureInfo::getSignature(int index) {
  return elementAt<CSignatureInfoItem>(m_items, index);
}

int CSignatureInfo::getSignaturesNum() { return static_cast<int>(m_items.GetCount()); }

int CSignatureInfo::getError() { return m_error; }

// take owns the item from here on. A failed record is deleted and only its code survives, and a
// later failure overwrites an earlier code. Good records taken before or after a failure stay in
// the list, so getError can be non-zero while getSignaturesNum is not.
void CSignatureInfo::take(CSignatureInfoItem* item) {
  if (item->getError() != 0) {
    m_error = item->getError();
    delete item;
    return;
  }
  m_items.Append(item);
}

void CSignatureInfo::initializeCounted(const wxString& document, int count, bool isTiff) {
  // A negative count is the reader's code for a document it cannot examine. Kept as the list's
  // error for TIFF documents too: an unreadable TIFF must not pass for an unsigned one.
  if (count < 0) {
    m_error = count;
    return;
  }
  // Failed records leave gaps in the numbering. With count 3 and signature 1 failing, signatures 0
  // and 2 sit at places 0 and 1, so an index given to getSignature is not always the document's
  // signature number.
  for (int i = 0; i < count; ++i) {
    take(new CSignatureInfoItem(document, i, m_sslActive, m_sslCaPath, isTiff, false, nullptr));
  }
}

void CSignatureInfo::initializeEmedded(wxString document) {
  VLOG_INFO(m_logger, "entering CSignatureInfo::initializeEmedded");
  initializeCounted(document, GetNumSignature(document.utf8_str().data()), false);
  VLOG_INFO(m_logger, "leaving CSignatureInfo::initializeEmedded");
}

void CSignatureInfo::initializeTiff(wxString document) {
  VLOG_INFO(m_logger, "entering CSignatureInfo::initializeTiff");
  initializeCounted(document, getTiffSignatureCount(document.utf8_str().data()), true);
  VLOG_INFO(m_logger, "leaving CSignatureInfo::initializeTiff");
}

void CSignatureInfo::initializeDeMail(wxString document, CMailBoxItem* mailBoxItem) {
  VLOG_INFO(m_logger, "entering CSignatureInfo::initializeDeMail");
  // A De-Mail document always yields one record, with signature number 0.
  take(new CSignatureInfoItem(document, 0, m_sslActive, m_sslCaPath, false, true, mailBoxItem));
  VLOG_INFO(m_logger, "leaving CSignatureInfo::initializeDeMail");
}

void CSignatureInfo::initializeDetached(wxString document, wxString signatureFile) {
  VLOG_INFO(m_logger, "entering CSignatureInfo::initializeDetached");
  take(new CSignatureInfoItem(document, signatureFile, m_sslActive, m_sslCaPath));
  VLOG_INFO(m_logger, "leaving CSignatureInfo::initializeDetached");
}

}  // namespace veskapi::core
