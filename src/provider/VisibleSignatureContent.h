#ifndef VESKAPI_PROVIDER_VISIBLESIGNATURECONTENT_H
#define VESKAPI_PROVIDER_VISIBLESIGNATURECONTENT_H

// What the visible signing calls hand to the PDF library: the layout's elements as records with
// their keywords expanded, the background text, and the signing time that the signature records.

#include <veskapi/Export.h>
#include <veskapi/core/SignatureFormFieldElement.h>
#include <veskapi/core/VisibleSignatureElementRecord.h>

#include <wx/datetime.h>
#include <wx/string.h>

#include <cstddef>
#include <vector>

namespace veskapi::core {
class CCertRaw;
class CRemoteSignCertificate;
class CSignatureDescriptor;
class CSignatureFormField;
}  // namespace veskapi::core

namespace veskapi::detail {

// The text of an element: the certificate keywords from the signer (the certificate-preferring
// getters of a remote signer), reason and location from the descriptor, the date keywords from
// `date` moved by `hours` (see AddTimeOffset) under `pattern`, literal text as it is. A NULL signer
// or descriptor gives "" for the keywords that need it. The text ends at its first NUL.
VESKAPI_EXPORT wxString expandContent(FormFieldContentId id, const wxString& content,
                                      const core::CSignatureDescriptor* descriptor,
                                      const core::CCertRaw* signer, const wxDateTime& date,
                                      const wxString& pattern, double hours);
VESKAPI_EXPORT wxString expandContent(FormFieldContentId id, const wxString& content,
                                      const core::CSignatureDescriptor* descriptor,
                                      const core::CRemoteSignCertificate* signer, const wxDateTime& date,
                                      const wxString& pattern, double hours);

// The text up to its first NUL, unless that leaves nothing.
VESKAPI_EXPORT wxString decodeFromUTF8(const wxString& text);

// Clears 128 bytes of `buffer` and writes the current moment as a PDF date text in local time with
// the local offset. Nothing for NULL.
VESKAPI_EXPORT void pdfNow(char* buffer);

// The page argument of the PDF library for the descriptor's page id and number: -1 (last page)
// for id 1, the number counted from 0 for id 2, the id itself otherwise.
VESKAPI_EXPORT int pdfPageArgument(const core::CSignatureDescriptor& descriptor);

// Copies the UTF-8 form of `text` into a field of `capacity` bytes, NUL-terminated. A text that
// does not fit is cut at the last whole character that does; false then.
VESKAPI_EXPORT bool copyToField(char* field, std::size_t capacity, const wxString& text);

// The elements of a visible signature as the signing calls pass them.
struct VisibleSignatureContent {
  // The listed elements in iteration order; background and signature element give none.
  std::vector<core::VisibleSignatureElementRecord> records;
  // The background's content when backgroundFlag is 1.
  char backgroundText[core::kBackgroundTextSize] = {};
  int backgroundFlag = 0;
  // The PDF date text that the signature records as its signing time.
  char signingTime[core::kPdfDateTextSize] = {};

  // NULL when there is no record.
  core::VisibleSignatureElementRecord* recordArray() { return records.empty() ? nullptr : records.data(); }
  int recordCount() const { return static_cast<int>(records.size()); }
};

// The content of a visible signature made at `now` by `signer`. The first "SIG:DATEUTC" element
// fixes the signing time: `now` plus its offset, written in UTC and labelled with that offset;
// without one it is `now` in local time with the local offset.
VESKAPI_EXPORT VisibleSignatureContent visibleSignatureContent(const core::CSignatureFormField* layout,
                                                               const core::CSignatureDescriptor* descriptor,
                                                               const core::CCertRaw* signer,
                                                               const wxDateTime& now);
VESKAPI_EXPORT VisibleSignatureContent visibleSignatureContent(const core::CSignatureFormField* layout,
                                                               const core::CSignatureDescriptor* descriptor,
                                                               const core::CRemoteSignCertificate* signer,
                                                               const wxDateTime& now);

}  // namespace veskapi::detail

#endif
