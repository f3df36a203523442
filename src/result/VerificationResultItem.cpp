/*
 * Holds the outcome of verifying one signature: a code turned into a verdict and description, the
 * signer's name, reason, location and date text, an owned certificate copy, algorithm names and
 * owned suitability dates. Every constructor except the copying one with a non-null source runs
 * init first. It then fills the text fields from a signature record or from strings, and ends with
 * processTime, which parses the PDF-style date text into an instant and a zone offset. The item
 * deletes every pointer it owns in its destructor, so setters store copies of what they are given.
 * Date formatting passes through XMLTools with the report's default patterns.
 */
#include <veskapi/core/VerificationResultItem.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/VerificationError.h>
#include <veskapi/core/XMLTools.h>

#include "foundation/DateText.h"
#include "foundation/Log.h"
#include "result/SignElements.h"

#include <cstdint>
#include <ctime>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CVerificationResultItem::m_logger, "CVerificationResultItem");

namespace {

// `length` characters from `start`, cut at the end of the text; empty when `start` lies beyond it.
wxString slice(const wxString& text, size_t start, size_t length) {
  // Example: slice of "abc" from 1 for 5 gives "bc"; from 5 it gives an empty text rather than
  // handing Mid an out-of-range start.
  return start >= text.length() ? wxString() : text.Mid(start, length);
}

// A number as strtol reads it in base 10: leading blanks and one sign allowed, reading stops at
// the first character that is not a digit, no digits read 0. Slices hold at most four characters.
long number(const wxString& text) {
  size_t i = 0;
  while (i < text.length() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  bool negative = false;
  if (i < text.length() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long value = 0;
  for (; i < text.length() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Example: "-07" sets negative, reads 0 then 7, and returns -7; an empty slice returns 0.
    value = value * 10 + static_cast<long>(text[i].GetValue() - '0');
  }
  return negative ? -value : value;
}

// Gregorian rule: year 100 is not a leap year, year 400 is.
bool leapYear(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(long year, long month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1..12 to index the table; valid() checks that before calling here.
  return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

struct Fields {
  long year, month, day, hour, minute, second;

  // A second of 60 or 61 (a leap second as some signers write it) is accepted and counts on.
  bool valid() const {
    // The && chain short-circuits, so daysInMonth runs only once month is known to be in 1..12.
    return year >= 0 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
           second >= 0 && second <= 61;
  }

  // The instant of the fields read as a clock `offsetSeconds` east of UTC.
  wxDateTime at(long offsetSeconds) const {
    // Uses 64-bit arithmetic so the multiplications and the later *1000 cannot overflow long on
    // 32-bit builds. The offset is subtracted because a clock east of UTC reads ahead: at offset
    // 3600 a reading of 10:00 is 09:00 UTC.
    const std::int64_t seconds =
        detail::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        hour * 3600 + minute * 60 + second - offsetSeconds;
    // wxDateTime takes milliseconds since the Unix epoch here.
    return wxDateTime(wxLongLong(seconds * 1000));
  }

  // The instant of the fields read as local time of the process.
  wxDateTime local() const {
    // The wxDateTime constructor accepts seconds only up to 59, so a leap second is built at :59
    // and the rest added: second 61 becomes :59 plus 2 seconds.
    const long base = second > 59 ? 59 : second;
    wxDateTime date(static_cast<wxDateTime::wxDateTime_t>(day), static_cast<wxDateTime::Month>(month - 1),
                    static_cast<int>(year), static_cast<wxDateTime::wxDateTime_t>(hour),
                    static_cast<wxDateTime::wxDateTime_t>(minute),
                    static_cast<wxDateTime::wxDateTime_t>(base));
    if (date.IsValid() && second > base) date += wxTimeSpan::Seconds(second - base);
    return date;
  }
};

// Seconds east of UTC of the local zone at `date`, daylight saving time included.
long localOffsetAt(const wxDateTime& date) {
  // GetValue gives milliseconds; localtime_r needs whole seconds.
  const time_t ticks = static_cast<time_t>(date.GetValue().GetValue() / 1000);
  struct tm local {};
  // If conversion fails, the zone is taken as UTC. tm_gmtoff is the POSIX/glibc field of seconds
  // east of UTC.
  if (!localtime_r(&ticks, &local)) return 0;
  return local.tm_gmtoff;
}

}  // namespace

// Called only from constructors: m_xmlTools is assigned without freeing any earlier value. The
// description is looked up from the code through CVerificationError.
void CVerificationResultItem::init(unsigned int code) {
  m_xmlTools = new XMLTools();
  processResult(code);
  m_code = code;
  m_description = CVerificationError::GetErrorString(static_cast<int>(code), 0, false, false);
}

CVerificationResultItem::CVerificationResultItem(unsigned int code) {
  VLOG_INFO(m_logger, "entering CVerificationResultItem::CVerificationResultItem(unsigned int)");
  init(code);
}

CVerificationResultItem::CVerificationResultItem(unsigned int code, CSignatureInfoItem* si) {
  VLOG_DEBUG(m_logger,
             "entering CVerificationResultItem::CVerificationResultItem(unsigned int, CSignatureInfoItem*)");
  init(code);
  // The item keeps its own copy of si; the caller still owns si, which is used only as the source
  // of the text fields.
  if (si) holdRecord(new CSignatureInfoItem(si), si);
  processTime();
}

// The Adopted form takes ownership of record itself without copying it; the destructor deletes it.
CVerificationResultItem::CVerificationResultItem(unsigned int code, CSignatureInfoItem* record, Adopted) {
  VLOG_DEBUG(m_logger,
             "entering CVerificationResultItem::CVerificationResultItem(unsigned int, CSignatureInfoItem*)");
  init(code);
  if (record) holdRecord(record, record);
  processTime();
}

// held becomes owned through m_si. The certificate comes from the held record and is copied by
// setCertificate, so it stays valid independently of the record.
void CVerificationResultItem::holdRecord(CSignatureInfoItem* held, CSignatureInfoItem* source) {
  m_si = held;
  m_name = source->getSignername();
  m_reason = source->getReason();
  m_location = source->getLocation();
  m_date = source->getDateString();
  m_coversDoc = source->sigCoversDoc();
  setCertificate(detail::recordSigner(m_si));
}

// The sixth string is ignored. No record or certificate is set, so hasSignature() is false.
CVerificationResultItem::CVerificationResultItem(unsigned int code, wxString name, wxString reason,
                                                 wxString location, wxString date, wxString /*unused*/) {
  VLOG_INFO(m_logger, "entering CVerificationResultItem::CVerificationResultItem(unsigned int, wxString...)");
  init(code);
  m_name = name;
  m_reason = reason;
  m_location = location;
  m_date = date;
  processTime();
}

// Deep-copies the owned pointers and copies the parsed time and offsets as they stand, without
// calling processTime again. A null source yields an item with code 0 and an empty date.
CVerificationResultItem::CVerificationResultItem(CVerificationResultItem* src) {
  VLOG_INFO(m_logger, "entering CVerificationResultItem::CVerificationResultItem(CVerificationResultItem*)");
  if (!src) {
    init(0);
    processTime();
    return;
  }
  m_xmlTools = new XMLTools();
  m_result = src->m_result;
  m_code = src->m_code;
  m_name = src->m_name;
  m_reason = src->m_reason;
  m_location = src->m_location;
  m_description = src->m_description;
  m_date = src->m_date;
  m_signatureTime = src->m_signatureTime;
  m_offsetSign = src->m_offsetSign;
  m_offsetHours = src->m_offsetHours;
  m_offsetMinutes = src->m_offsetMinutes;
  if (src->m_certificate) m_certificate = new CCertRaw(src->m_certificate);
  m_cipherAlgoName = src->m_cipherAlgoName;
  m_digestAlgoName = src->m_digestAlgoName;
  m_signAlgoName = src->m_signAlgoName;
  // setDate skips null sources, so only suitability dates the source has are copied.
  setDate(m_cipherAlgoSuitability, src->m_cipherAlgoSuitability);
  setDate(m_digestAlgoSuitability, src->m_digestAlgoSuitability);
  setDate(m_signAlgoSuitability, src->m_signAlgoSuitability);
  setDate(m_cipherAlgoSuitabilityVerify, src->m_cipherAlgoSuitabilityVerify);
  setDate(m_digestAlgoSuitabilityVerify, src->m_digestAlgoSuitabilityVerify);
  setDate(m_signAlgoSuitabilityVerify, src->m_signAlgoSuitabilityVerify);
  m_coversDoc = src->m_coversDoc;
  if (src->m_si) m_si = new CSignatureInfoItem(src->m_si);
  m_signatureIndex = src->m_signatureIndex;
}

// Deletes every owned pointer; deleting a null pointer does nothing.
CVerificationResultItem::~CVerificationResultItem() {
  VLOG_DEBUG(m_logger, "entering CVerificationResultItem::~CVerificationResultItem()");
  delete m_certificate;
  delete m_si;
  delete m_cipherAlgoSuitability;
  delete m_digestAlgoSuitability;
  delete m_signAlgoSuitability;
  delete m_cipherAlgoSuitabilityVerify;
  delete m_digestAlgoSuitabilityVerify;
  delete m_signAlgoSuitabilityVerify;
  delete m_xmlTools;
}

wxString CVerificationResultItem::getName() { return m_name; }
wxString CVerificationResultItem::getReason() { return m_reason; }
wxString CVerificationResultItem::getLocation() { return m_location; }
wxString CVerificationResultItem::getDescription() { return m_description; }

void CVerificationResultItem::appendDescription(const wxString& note) {
  if (note.empty()) return;
  // Example: "A" plus note "B" gives "A; B"; an empty description gives just "B".
  m_description += (m_description.empty() ? wxString() : wxString(wxS("; "))) + note;
}
int CVerificationResultItem::getResult() { return m_result; }
wxDateTime CVerificationResultItem::getSignatureTime() { return m_signatureTime; }
bool CVerificationResultItem::sigCoversDoc() { return m_coversDoc; }
void CVerificationResultItem::setSignaturIndex(int index) { m_signatureIndex = index; }
int CVerificationResultItem::getSignaturIndex() { return m_signatureIndex; }

void CVerificationResultItem::setCertificate(CCertRaw* cert) {
  VLOG_INFO(m_logger, "entering CVerificationResultItem::setCertificate()");
  delete m_certificate;
  // Stores a copy; the caller keeps cert. A null cert clears the certificate.
  m_certificate = cert ? new CCertRaw(cert) : nullptr;
}

CCertRaw* CVerificationResultItem::getCertificate() { return m_certificate; }

void CVerificationResultItem::setSI(CSignatureInfoItem* si) {
  VLOG_INFO(m_logger, "entering CVerificationResultItem::setSI()");
  // A null record leaves the current one in place. The copy is made before the old record is
  // deleted.
  if (!si) return;
  CSignatureInfoItem* copy = new CSignatureInfoItem(si);
  delete m_si;
  m_si = copy;
}

// The item owns the returned pointer. It stays valid until setSI replaces it or the item is
// destroyed.
CSignatureInfoItem* CVerificationResultItem::getSI() { return m_si; }

bool CVerificationResultItem::hasSignature() const { return m_si != nullptr; }

void CVerificationResultItem::setCipherAlgoName(wxString name) { m_cipherAlgoName = name; }
wxString CVerificationResultItem::getCipherAlgoName() { return m_cipherAlgoName; }
void CVerificationResultItem::setDigestAlgoName(wxString name) { m_digestAlgoName = name; }
wxString CVerificationResultItem::getDigestAlgoName() { return m_digestAlgoName; }
void CVerificationResultItem::setSignAlgoName(wxString name) { m_signAlgoName = name; }
wxString CVerificationResultItem::getSignAlgoName() { return m_signAlgoName; }

void CVerificationResultItem::setDate(wxDateTime*& field, const wxDateTime* date) {
  // A null date leaves the field unchanged. Copying before deleting keeps the old value readable
  // while the copy is made.
  if (!date) return;
  wxDateTime* copy = new wxDateTime(*date);
  delete field;
  field = copy;
}

void CVerificationResultItem::setCipherAlgoSuitability(wxDateTime* date) {
  setDate(m_cipherAlgoSuitability, date);
}
wxDateTime* CVerificationResultItem::getCipherAlgoSuitability() { return m_cipherAlgoSuitability; }
void CVerificationResultItem::setDigestAlgoSuitability(wxDateTime* date) {
  setDate(m_digestAlgoSuitability, date);
}
wxDateTime* CVerificationResultItem::getDigestAlgoSuitability() { return m_digestAlgoSuitability; }
void CVerificationResultItem::setSignAlgoSuitability(wxDateTime* date) {
  setDate(m_signAlgoSuitability, date);
}
wxDateTime* CVerificationResultItem::getSignAlgoSuitability() { return m_signAlgoSuitability; }
void CVerificationResultItem::setCipherAlgoSuitabilityVerify(wxDateTime* date) {
  setDate(m_cipherAlgoSuitabilityVerify, date);
}
wxDateTime* CVerificationResultItem::getCipherAlgoSuitabilityVerify() {
  return m_cipherAlgoSuitabilityVerify;
}
void CVerificationResultItem::setDigestAlgoSuitabilityVerify(wxDateTime* date) {
  setDate(m_digestAlgoSuitabilityVerify, date);
}
wxDateTime* CVerificationResultItem::getDigestAlgoSuitabilityVerify() {
  return m_digestAlgoSuitabilityVerify;
}
void CVerificationResultItem::setSignAlgoSuitabilityVerify(wxDateTime* date) {
  setDate(m_signAlgoSuitabilityVerify, date);
}
wxDateTime* CVerificationResultItem::getSignAlgoSuitabilityVerify() { return m_signAlgoSuitabilityVerify; }

wxString CVerificationResultItem::getSignerName() {
  // The stated name wins; without one, the certificate's display name is used, or an empty text if
  // there is no certificate.
  if (!m_name.empty()) return m_name;
  return m_certificate ? m_certificate->getDisplayname() : wxString();
}

wxString CVerificationResultItem::getIssuerName() {
  return m_certificate ? m_certificate->getIssuerCN() : wxString();
}

void CVerificationResultItem::processResult(unsigned int code) { m_result = detail::verdictOfCode(code); }

// A PDF date states its zone: the instant is the stated clock reading less the stated offset, "Z"
// being UTC. Only a text without a zone is read as local time, and its display zone is then the
// local offset at that instant, so the report never shows a wall-clock time with a foreign zone.
void CVerificationResultItem::processTime() {
  VLOG_INFO(m_logger, "entering CVerificationResultItem::processTime()");
  VLOG_INFO(m_logger, "date=" << m_date);
  // No date text gives the epoch instant (time 0) rather than an invalid time.
  if (m_date.empty()) {
    m_signatureTime = wxDateTime(static_cast<time_t>(0));
    return;
  }
  const int colon = m_date.Find(wxUniChar(':'));
  // PDF dates look like D:YYYYMMDDHHmmSSOHH'mm'; the digits start after the first colon, or at the
  // start when there is none.
  const size_t start = colon == wxNOT_FOUND ? 0 : static_cast<size_t>(colon) + 1;
  // A shorter text leaves later fields as empty slices, which read as 0. For example, with only
  // year and month, day becomes 0, valid() fails and the time stays invalid.
  const wxString digits = slice(m_date, start, 14);
  VLOG_DEBUG(m_logger, "digits=" << digits);
  const Fields f{number(slice(digits, 0, 4)), number(slice(digits, 4, 2)),  number(slice(digits, 6, 2)),
                 number(slice(digits, 8, 2)), number(slice(digits, 10, 2)), number(slice(digits, 12, 2))};
  VLOG_INFO(m_logger, "year=" << f.year << " month=" << f.month << " day=" << f.day << " hour=" << f.hour
                              << " minute=" << f.minute << " second=" << f.second);
  // Up to seven characters, for example "+05'30'": the sign, hours at 1..2 and minutes at 4..5.
  const wxString zone = slice(m_date, start + 14, 7);
  VLOG_INFO(m_logger, "zone=" << zone);

  wxDateTime time;
  if (!zone.empty() && (zone[0] == '+' || zone[0] == '-')) {
    // m_offsetSign is 1 for zones west of UTC and 0 otherwise.
    m_offsetSign = zone[0] == '-' ? 1 : 0;
    const long hours = number(slice(zone, 1, 2));
    const long minutes = number(slice(zone, 4, 2));
    // The stated offset is kept for display even when it is out of range; in that case time is not
    // set.
    m_offsetHours = static_cast<int>(hours);
    m_offsetMinutes = static_cast<int>(minutes);
    if (f.valid() && hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59) {
      // Example: "-03'00'" gives -10800, and at(-10800) adds three hours to reach UTC.
      const long offset = (hours * 3600 + minutes * 60) * (m_offsetSign ? -1 : 1);
      time = f.at(offset);
    }
  } else if (!zone.empty() && (zone[0] == 'Z' || zone[0] == 'z')) {
    m_offsetSign = m_offsetHours = m_offsetMinutes = 0;
    if (f.valid()) time = f.at(0);
  } else {
    m_offsetSign = m_offsetHours = m_offsetMinutes = 0;
    // Reached with no zone, or with a first zone character that is neither a sign nor Z.
    if (f.valid()) time = f.local();
    if (time.IsValid()) {
      // Example: an offset of -18000 is stored as sign 1, 5 hours, 0 minutes.
      const long offset = localOffsetAt(time);
      m_offsetSign = offset < 0 ? 1 : 0;
      const long magnitude = offset < 0 ? -offset : offset;
      m_offsetHours = static_cast<int>(magnitude / 3600);
      m_offsetMinutes = static_cast<int>(magnitude % 3600 / 60);
    }
  }
  // A default wxDateTime is invalid, so fields or offsets that fail their range checks leave the
  // signing time invalid.
  m_signatureTime = time;
}

wxString CVerificationResultItem::SuitabilityDateToXML(wxDateTime date, CReportSettings* settings,
                                                       wxString pattern) const {
  // Differs from DateToXML only in the final flag passed to XMLTools::DateToXML. detail::patternOr
  // chooses between the given pattern and the report default.
  return XMLTools::DateToXML(date, detail::patternOr(pattern, detail::kReportDatePattern), settings, true,
                             true);
}

wxString CVerificationResultItem::DateTimeToXML(wxDateTime date, CReportSettings* settings,
                                                wxString pattern) const {
  // When no pattern is given, the report's date-time pattern from detail is used.
  return XMLTools::DateTimeToXML(date, detail::patternOr(pattern, detail::kReportDateTimePattern), settings,
                                 true);
}

wxString CVerificationResultItem::DateToXML(wxDateTime date, CReportSettings* settings,
                                            wxString pattern) const {
  return XMLTools::DateToXML(date, detail::patternOr(pattern, detail::kReportDatePattern), settings, true,
                             false);
}

}  // namespace veskapi::core
