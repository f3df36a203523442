/*
 * Helpers shared by single-signature results. Setters keep owned heap copies that replace earlier
 * ones. recordTimestamp turns a PKCS#7 record's signing time into the time the report shows.
 * openSignature writes the start of the one signature element, up to its status, before a result
 * adds its details.
 */
#include "result/SingleSignatureReport.h"

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs7info.h>

#include "foundation/ReportSink.h"
#include "result/SignElements.h"

namespace veskapi::detail {

namespace {

// Code of a PKCS#7 structure that could not be obtained, and the finding it stands for.
constexpr int kStructureFaulty = -22;
constexpr int kIntegrityBroken = static_cast<int>(0x80000001u);

}  // namespace

void replaceWithCopy(wxDateTime*& held, const wxDateTime* source) {
  if (!source) return;
  delete held;
  held = new wxDateTime(*source);
}

void replaceWithCopy(core::CCertRaw*& held, core::CCertRaw* source) {
  delete held;
  held = new core::CCertRaw(source);
}

void replaceWithCopy(core::CPkcs7info*& held, core::CPkcs7info* source) {
  if (!source) return;
  delete held;
  held = new core::CPkcs7info(source);
}

wxDateTime recordTimestamp(core::CPkcs7info* pkcs7) {
  if (!pkcs7) return wxDefaultDateTime;
  const wxDateTime time = pkcs7->getSigningTime();
  // A time that is valid but at the zero instant is treated like a missing record, so the
  // "timestamp" element gets the invalid date rather than the zero instant.
  if (time.IsValid() && time.GetValue() == 0) return wxDefaultDateTime;
  return time;
}

void openSignature(ReportSink& sink, int id, int checkStatus, int code, const wxString& description) {
  sink.open(wxS("signatures"));
  sink.open(wxS("signature"), wxS("id"), wxString::Format(wxS("%d"), id));
  signStatus(sink, StatusText::Plain, checkStatus, code == kStructureFaulty ? kIntegrityBroken : code, code,
             description, false, false);
}

}  // namespace veskapi::detail
