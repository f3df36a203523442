#include "provider/VisibleSignatureContent.h"

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/RemoteSignCertificate.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureFormField.h>
#include <veskapi/core/SigningDateTexts.h>
#include <veskapi/core/XMLTools.h>

#include "foundation/Log.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace veskapi::detail {

namespace {

using core::kPdfDateTextSize;

constexpr std::size_t kPdfNowBufferSize = 128;

// The whole minutes that AddTimeOffset moves a date by for `hours`: one rule for the displayed
// times and the recorded signing time.
long offsetMinutes(double hours) {
  const wxDateTime reference(static_cast<time_t>(0));
  return (core::AddTimeOffset(reference, hours) - reference).GetMinutes();
}

// Whole seconds since 1970, rounded down (a date's milliseconds may be negative).
long long secondsOf(const wxDateTime& date) {
  const long long ms = date.GetValue().GetValue();
  return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

// "D:YYYYMMDDHHmmSS+HH'mm'" from a clock reading and the offset it is labelled with; the empty text
// when the year has no four-digit form. Numbers are written the same under every locale.
std::string pdfDateText(const std::tm& clock, long offsetMinutes) {
  const long year = static_cast<long>(clock.tm_year) + 1900;
  if (year < 0 || year > 9999) return std::string();
  const long magnitude = std::labs(offsetMinutes);
  if (magnitude / 60 > 99) return std::string();
  char text[64];
  std::snprintf(text, sizeof text, "D:%04ld%02d%02d%02d%02d%02d%c%02ld'%02ld'", year, clock.tm_mon + 1,
                clock.tm_mday, clock.tm_hour, clock.tm_min, clock.tm_sec, offsetMinutes < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  return text;
}

// The clock reading of `seconds` in the local zone (re-read first) or in UTC.
bool clockAt(long long seconds, bool local, std::tm* clock) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  if (static_cast<long long>(t) != seconds) return false;
  if (local) {
    tzset();
    return localtime_r(&t, clock) != nullptr;
  }
  return gmtime_r(&t, clock) != nullptr;
}

// The local clock time of `seconds` labelled with the local zone's offset in force then.
std::string localPdfDate(long long seconds) {
  std::tm clock{};
  if (!clockAt(seconds, true, &clock)) return std::string();
  return pdfDateText(clock, clock.tm_gmtoff / 60);
}

// The clock time of `date` moved by the offset of `hours`, labelled with that offset.
std::string movedPdfDate(const wxDateTime& date, double hours, bool local) {
  if (!date.IsValid()) return std::string();
  const long minutes = offsetMinutes(hours);
  std::tm clock{};
  if (!clockAt(secondsOf(date) + minutes * 60LL, local, &clock)) return std::string();
  return pdfDateText(clock, minutes);
}

}  // namespace

}  // namespace veskapi::detail

namespace veskapi::core {

wxDateTime AddTimeOffset(wxDateTime date, double hours) { return XMLTools::AddTimeOffset(date, hours); }

wxString FormatUTCString(double hours) { return XMLTools::FormatUTCString(hours); }

wxString buildPDFSigningDateTimeStr(wxDateTime date, double offsetHours) {
  return wxString::FromUTF8(detail::movedPdfDate(date, offsetHours, true));
}

int buildPDFSigningDateTimeChr(char* buffer, wxDateTime date) {
  if (!buffer) return -1;
  std::memset(buffer, 0, kPdfDateTextSize);
  if (!date.IsValid()) return -1;
  // Dates before 1970 were never handed to the PDF library as such; they keep their old stand-in.
  const long long seconds = date.GetValue() >= 0 ? detail::secondsOf(date) : -1;
  const std::string text = detail::localPdfDate(seconds);
  if (text.size() != kPdfDateTextSize - 1) return -1;
  std::memcpy(buffer, text.data(), text.size());
  return 0;
}

}  // namespace veskapi::core

namespace veskapi::detail {

using core::CCertRaw;
using core::CRemoteSignCertificate;
using core::CSignatureDescriptor;
using core::CSignatureFormField;
using core::CSignatureFormFieldElement;
using core::XMLTools;

namespace {

const log4cxx::LoggerPtr& providerLogger() {
  static const log4cxx::LoggerPtr logger = classLogger("CSignatureProvider");
  return logger;
}

wxString certificateField(FormFieldContentId id, const CCertRaw* signer) {
  if (!signer) return wxString();
  switch (id) {
    case core::FFC_CERT_DN:
      return signer->getDisplayname();
    case core::FFC_CERT_SERIAL:
      return signer->getSerialNum();
    case core::FFC_CERT_ISSUER:
      return signer->getIssuer(wxS("commonName"));
    case core::FFC_CERT_ORG:
      return signer->getSubject(wxS("organizationName"));
    case core::FFC_CERT_OU:
      return signer->getSubject(wxS("organizationalUnitName"));
    case core::FFC_CERT_EMAIL:
      return signer->getSubject(wxS("emailAddress"));
    default:
      return signer->getHashSHA1();
  }
}

wxString certificateField(FormFieldContentId id, const CRemoteSignCertificate* signer) {
  if (!signer) return wxString();
  switch (id) {
    case core::FFC_CERT_DN:
      return signer->getSubjectDisplayname();
    case core::FFC_CERT_SERIAL:
      return signer->getCertSerialNum();
    case core::FFC_CERT_ISSUER:
      return signer->getIssuerCommonName();
    case core::FFC_CERT_ORG:
      return signer->getSubjectOrganization();
    case core::FFC_CERT_OU:
      return signer->getSubjectOrganizationalUnit();
    case core::FFC_CERT_EMAIL:
      return signer->getSubjectEMail();
    default:
      return signer->getCertFingerPrint();
  }
}

template <typename Signer>
wxString expand(FormFieldContentId id, const wxString& content, const CSignatureDescriptor* descriptor,
                const Signer* signer, const wxDateTime& date, const wxString& pattern, double hours) {
  wxString text;
  switch (id) {
    case core::FFC_CERT_DN:
    case core::FFC_CERT_SERIAL:
    case core::FFC_CERT_ISSUER:
    case core::FFC_CERT_ORG:
    case core::FFC_CERT_OU:
    case core::FFC_CERT_EMAIL:
    case core::FFC_CERT_FINGERPRINT:
      text = certificateField(id, signer);
      break;
    case core::FFC_SIG_DATE:
      text = XMLTools::DateTimeAsString(date, pattern, hours, false);
      break;
    case core::FFC_SIG_REASON:
      if (descriptor) text = descriptor->getReason();
      break;
    case core::FFC_SIG_LOCATION:
      if (descriptor) text = descriptor->getLocation();
      break;
    case core::FFC_SIG_DATETZ:
      text = XMLTools::DateTimeAsString(date, pattern, hours, false);
      if (date.IsValid() && pattern.empty()) text << wxS(" ") << XMLTools::getTimeZoneString();
      break;
    case core::FFC_SIG_DATEUTC:
      // The UTC clock of the instant itself, not a local rendering of a shifted one: that is an
      // hour wrong next to a daylight-saving change and cannot show the hour skipped in spring.
      text = XMLTools::DateTimeAsString(date, pattern, hours, true);
      break;
    default:
      text = content;
      break;
  }
  return decodeFromUTF8(text);
}

void copyWarned(char* field, std::size_t capacity, const wxString& text,
                const CSignatureFormFieldElement& element) {
  if (copyToField(field, capacity, text)) return;
  VLOG_WARN(providerLogger(), "text of form field element \"" << element.getFieldId() << "\" cut to "
                                                              << (capacity - 1) << " bytes");
}

template <typename Signer>
VisibleSignatureContent contentOf(const CSignatureFormField* layout, const CSignatureDescriptor* descriptor,
                                  const Signer* signer, const wxDateTime& now) {
  VisibleSignatureContent out;
  bool signingTimeFixed = false;
  if (layout) {
    if (const CSignatureFormFieldElement* background = layout->getBackground()) {
      copyWarned(out.backgroundText, sizeof out.backgroundText, background->getContent(), *background);
      out.backgroundFlag = 1;
    }
    out.records.reserve(static_cast<std::size_t>(layout->getElementCount()));
    int cursor = 0;
    for (const CSignatureFormFieldElement* e = layout->getFirstElement(&cursor); e;
         e = layout->getNextElement(&cursor)) {
      const FormFieldContentId id = e->getContentId();
      core::VisibleSignatureElementRecord record{};
      copyWarned(record.content, sizeof record.content,
                 expand(id, e->getContent(), descriptor, signer, now, e->getFormatStr(), e->getTimeOffset()),
                 *e);
      record.anchor = 1;
      record.xPosition = e->getXPosition();
      record.yPosition = e->getYPosition();
      record.width = e->getWidth();
      record.height = e->getHeight();
      record.textPos = e->getTextPos();
      record.textSize = e->getTextSize();
      record.fontName = e->getFontName();
      record.fontStyle = e->getFontStyle();
      out.records.push_back(record);
      if (id == core::FFC_SIG_DATEUTC && !signingTimeFixed) {
        const std::string text = movedPdfDate(now, e->getTimeOffset(), false);
        std::memcpy(out.signingTime, text.data(), std::min(text.size(), sizeof out.signingTime - 1));
        signingTimeFixed = true;
      }
    }
  }
  if (!signingTimeFixed) core::buildPDFSigningDateTimeChr(out.signingTime, now);
  return out;
}

}  // namespace

wxString expandContent(FormFieldContentId id, const wxString& content, const CSignatureDescriptor* descriptor,
                       const CCertRaw* signer, const wxDateTime& date, const wxString& pattern,
                       double hours) {
  return expand(id, content, descriptor, signer, date, pattern, hours);
}

wxString expandContent(FormFieldContentId id, const wxString& content, const CSignatureDescriptor* descriptor,
                       const CRemoteSignCertificate* signer, const wxDateTime& date, const wxString& pattern,
                       double hours) {
  return expand(id, content, descriptor, signer, date, pattern, hours);
}

wxString decodeFromUTF8(const wxString& text) {
  // Texts are Unicode throughout the library, never bytes of the locale: nothing to decode. Only
  // the cut at the first NUL remains, which the platform's C texts would make.
  const size_t nul = text.find(wxUniChar(0));
  if (nul == wxString::npos) return text;
  const wxString cut = text.Left(nul);
  return cut.empty() ? text : cut;
}

void pdfNow(char* buffer) {
  if (!buffer) return;
  std::memset(buffer, 0, kPdfNowBufferSize);
  const std::string text = localPdfDate(static_cast<long long>(std::time(nullptr)));
  std::memcpy(buffer, text.data(), std::min(text.size(), kPdfNowBufferSize - 1));
}

int pdfPageArgument(const CSignatureDescriptor& descriptor) {
  switch (descriptor.getPageID()) {
    case core::FP_LAST_PAGE:
      return -1;
    case core::FP_PAGE_NUMBER:
      // INT_MIN has no predecessor; no page has that number anyway.
      return descriptor.getPageNumber() == INT_MIN ? INT_MIN : descriptor.getPageNumber() - 1;
    default:
      return descriptor.getPageID();
  }
}

bool copyToField(char* field, std::size_t capacity, const wxString& text) {
  if (!field || capacity == 0) return false;
  const wxScopedCharBuffer utf8 = text.utf8_str();
  std::size_t n = utf8.length();
  const bool fits = n < capacity;
  if (!fits) {
    n = capacity - 1;
    // Back to the first byte of the character that would be split.
    while (n > 0 && (static_cast<unsigned char>(utf8.data()[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, utf8.data(), n);
  std::memset(field + n, 0, capacity - n);
  return fits;
}

VisibleSignatureContent visibleSignatureContent(const CSignatureFormField* layout,
                                                const CSignatureDescriptor* descriptor,
                                                const CCertRaw* signer, const wxDateTime& now) {
  return contentOf(layout, descriptor, signer, now);
}

VisibleSignatureContent visibleSignatureContent(const CSignatureFormField* layout,
                                                const CSignatureDescriptor* descriptor,
                                                const CRemoteSignCertificate* signer, const wxDateTime& now) {
  return contentOf(layout, descriptor, signer, now);
}

}  // namespace veskapi::detail
