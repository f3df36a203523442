// The provider's texts of visible-signature elements and its PDF date text of the current moment.

#include <veskapi/core/SignatureProvider.h>

#include <veskapi/core/XMLTools.h>

#include "provider/VisibleSignatureContent.h"

namespace veskapi::core {

wxString CSignatureProvider::decodeFormFieldEntry(int contentId, wxString content,
                                                  CSignatureDescriptor* descriptor, CCertRaw* signer,
                                                  wxDateTime date, wxString pattern,
                                                  double offsetHours) const {
  return detail::expandContent(contentId, content, descriptor, signer, date, pattern, offsetHours);
}

wxString CSignatureProvider::decodeFormFieldEntryRemoteSign(int contentId, wxString content,
                                                            CSignatureDescriptor* descriptor,
                                                            CRemoteSignCertificate* signer, wxDateTime date,
                                                            wxString pattern, double offsetHours) const {
  return detail::expandContent(contentId, content, descriptor, signer, date, pattern, offsetHours);
}

wxString CSignatureProvider::formatDateTime(wxDateTime date, wxString pattern) const {
  return XMLTools::formatDateTime(date, pattern);
}

wxString CSignatureProvider::removeLeadingZero(wxString text) const {
  return XMLTools::removeLeadingZero(text);
}

wxString CSignatureProvider::getTimeZoneString() const { return XMLTools::getTimeZoneString(); }

void CSignatureProvider::PDFnow(char* buffer) const { detail::pdfNow(buffer); }

}  // namespace veskapi::core
