// CCertRaw: where revocation information for the certificate is found (its distribution points
// and OCSP responder, read from the extension texts), and the revocation check.

#include <veskapi/core/CertRaw.h>

#include <veskapi/core/CertExtension.h>

#include "foundation/Log.h"

#include <atomic>

namespace veskapi::core {

namespace {

const wxString kCrlDistributionPoints(wxS("2.5.29.31"));
const wxString kAuthorityInfoAccess(wxS("1.3.6.1.5.5.7.1.1"));
const wxString kOcspMethod(wxS("1.3.6.1.5.5.7.48.1"));
const wxString kUriMark(wxS("URI"));
const wxString kCrlIssuerMark(wxS("cRLIssuer"));
const wxString kDescriptionMark(wxS("URI="));

// At most this many access descriptions of one extension are looked at.
constexpr size_t kMaxDescriptions = 10;

// The value texts of the certificate's extensions with this OID (letter case ignored), in order.
wxArrayString extensionTexts(CCertRaw& cert, const wxString& oid) {
  wxArrayString texts;
  for (int i = 0; i < cert.getExtensionNum(); ++i) {
    const CCertExtension* extension = cert.getExtension(i);
    if (extension && extension->getOID().IsSameAs(oid, false)) texts.Add(extension->getValue());
  }
  return texts;
}

// Text from `from` on; empty when `from` lies beyond the end.
wxString tail(const wxString& text, size_t from) {
  return from >= text.length() ? wxString() : text.substr(from);
}

// The access method of a description is the whole OCSP OID, not merely a longer OID that begins
// with its digits (1.3.6.1.5.5.7.48.10 would otherwise count).
bool isOcspDescription(const wxString& description) {
  const size_t n = kOcspMethod.length();
  if (description.length() < n || !description.substr(0, n).IsSameAs(kOcspMethod, false)) return false;
  if (description.length() == n) return true;
  const wxUniChar next = description[n];
  return !(next >= '0' && next <= '9') && next != '.';
}

}  // namespace

int CCertRaw::GetCrlNum() {
  int count = 0;
  const wxArrayString texts = extensionTexts(*this, kCrlDistributionPoints);
  for (const wxString& value : texts) {
    wxString text = value;
    for (size_t pos; (pos = text.find(kUriMark)) != wxString::npos;) {
      ++count;
      text = tail(text, pos + kUriMark.length());
    }
  }
  return count;
}

wxString CCertRaw::GetCrlUri(int index) {
  if (index < 0) return wxString();
  int count = 0;
  const wxArrayString texts = extensionTexts(*this, kCrlDistributionPoints);
  for (const wxString& value : texts) {
    wxString text = value;
    for (size_t pos; (pos = text.find(kUriMark)) != wxString::npos;) {
      const wxString candidate = tail(text, pos + kUriMark.length());
      if (count == index) {
        // The name ends two characters before the next mark ("], URI" between two names), or
        // with the text; its last character (the closing bracket) and its first two ("=[")
        // are not part of the address.
        size_t end = candidate.find(kUriMark);
        if (end == wxString::npos) end = candidate.find(kCrlIssuerMark);
        if (end == wxString::npos) {
          end = candidate.length();
        } else {
          end = end >= 2 ? end - 2 : 0;
        }
        wxString name = candidate.substr(0, end);
        if (!name.empty()) name.RemoveLast();
        return tail(name, 2);
      }
      ++count;
      text = candidate;
    }
  }
  return wxString();
}

wxString CCertRaw::GetOcspUri() {
  const wxArrayString texts = extensionTexts(*this, kAuthorityInfoAccess);
  for (const wxString& value : texts) {
    if (value.length() < 6) return wxString();
    wxArrayString descriptions;
    wxString text = value;
    while (descriptions.size() < kMaxDescriptions) {
      const size_t mark = text.find(kDescriptionMark);
      if (mark == wxString::npos) break;
      // "URI={": the description starts after the brace.
      const size_t start = mark + kDescriptionMark.length() + 1;
      const size_t close = text.find(wxS('}'));
      if (close == wxString::npos) {
        descriptions.Add(tail(text, start));
        break;
      }
      descriptions.Add(close >= start ? text.substr(start, close - start) : tail(text, start));
      text = tail(text, close + 1);
    }
    for (const wxString& description : descriptions) {
      if (!isOcspDescription(description)) continue;
      const size_t http = description.find(wxS("http"));
      return http == wxString::npos ? wxString() : description.substr(http);
    }
  }
  return wxString();
}

}  // namespace veskapi::core
