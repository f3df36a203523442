/*
 * Builds a certificate record from C strings read as ISO-8859-1. Subject and issuer DN texts are
 * split into key/value pairs held in two CCertEntry objects, and validity texts of the form
 * year.month.day hour:minute:second become wxDateTime objects. A key usage bitmask becomes a list
 * of message texts. The record owns its key usage list, entries and dates on the heap, deep-copies
 * them and deletes them in the destructor, while m_x509 is only shared. checkCertStatus and
 * checkPrivateKey fill the cached flags that isValid reports, and toXML renders the record as XML.
 */
#include <veskapi/core/Certificate.h>

#include <vesk/signsession.h>
#include <veskapi/Msg.h>
#include <veskapi/core/CertEntry.h>
#include <veskapi/core/KeyUsageFlag.h>

#include "cert/XmlText.h"
#include "foundation/DateText.h"
#include "foundation/Log.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CCertificate::m_logger, "CCertificate");

namespace {

// A null pointer gives an empty string. Each byte is taken as one ISO-8859-1 character.
wxString latin1(const char* text) { return text ? wxString(text, wxConvISO8859_1) : wxString(); }

// Blanks and commas end a DN value; decode uses them to find where the next key starts.
bool isSeparator(wxUniChar c) { return c == ' ' || c == ','; }

// A number as strtol reads it (leading white space and a sign, digits up to the first other
// character, none giving 0), held to the range of int so that an overlong number cannot wrap
// into a plausible one.
int number(const wxString& text) {
  const wxScopedCharBuffer bytes = text.utf8_str();
  // "12ab" gives 12, "" or "x" gives 0, and " -3" gives -3. On overflow strtol returns LONG_MAX or
  // LONG_MIN, which the clamps below bring to the int limits.
  const long value = std::strtol(bytes.data(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The three parts of `text` around its first and last `separator`. Without a separator each
// part is the whole text; with one, the middle and the last part are both the text after it.
void splitThree(const wxString& text, wxUniChar separator, wxString& first, wxString& middle,
                wxString& last) {
  const int firstPos = text.Find(separator);
  const int lastPos = text.Find(separator, true);
  first = firstPos == wxNOT_FOUND ? text : text.Left(static_cast<size_t>(firstPos));
  const size_t middleStart = static_cast<size_t>(firstPos + 1);
  const int middleLength = lastPos - firstPos - 1;
  middle =
      middleLength < 0 ? text.Mid(middleStart) : text.Mid(middleStart, static_cast<size_t>(middleLength));
  last = lastPos == wxNOT_FOUND ? text : text.Mid(static_cast<size_t>(lastPos + 1));
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12, which isValidDateTime checks before calling. Year 1900 is divisible by
  // 100 but not by 400, so month 2 has 28 days; in 2000 it has 29.
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Whether the parts name a date and time that wxDateTime::Set takes without complaint. Years are
// held to four digits, as the text form writes them.
bool isValidDateTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  if (day < 1 || day > daysInMonth(year, month)) return false;
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// One key usage bit and the id of the message text that stands for it.
struct KeyUsageText {
  int bit;
  unsigned int message;
};

// Table order is the order in which setKeyusage adds texts to m_keyusage.
const KeyUsageText kKeyUsageTexts[] = {
    {digitalSignature, 6}, {nonRepudiation, 5}, {keyEncipherment, 7},
    {dataEncipherment, 8}, {keyAgreement, 9},   {keyCertSign, 10},
    {cRLSign, 11},         {encipherOnly, 12},  {decipherOnly, 13},
};
// Message id used when no bit of the table is set.
constexpr unsigned int kUnknownKeyUsage = 14;

wxString formatted(const wxDateTime& date, const wxChar* pattern) {
  // Dates are written in the local time zone, matching the local time wxDateTime::Set uses in
  // decodeDate.
  return detail::formatDate(date, pattern, wxDateTime::Local);
}

}  // namespace

// ---- construction ----------------------------------------------------------------------------

CCertificate::CCertificate(int nID, char* szUser, char* szDisplayName, char* szIssuer, char* szValidFrom,
                           char* szValidTo, char* szFingerprint, char* szSerialNumber, bool bCheck) {
  // Fields are parsed before the optional status check, which reads m_validTo.
  init(nID, szUser, szDisplayName, szIssuer, szValidFrom, szValidTo, szFingerprint, szSerialNumber);
  if (bCheck) checkCertStatus();
}

CCertificate::CCertificate(void* pX509, int nReaderID, int nSlotID, char* szCertID, char* szUser,
                           char* szDisplayName, char* szIssuer, char* szValidFrom, char* szValidTo,
                           char* szFingerprint, char* szSerialNumber, bool bCheck) {
  // The numeric id is always 0 in this form.
  init(0, szUser, szDisplayName, szIssuer, szValidFrom, szValidTo, szFingerprint, szSerialNumber);
  // Stored as given. The destructor never deletes it, and copies share the same pointer.
  m_x509 = pX509;
  // With this flag set, checkPrivateKey and checkSigningPermitted report true without opening a
  // sign session.
  m_sslActive = true;
  m_sslReaderID = nReaderID;
  m_sslSlotID = nSlotID;
  m_sslCertID = latin1(szCertID);
  // The check runs after m_sslActive is set, so that checkSigningPermitted sees it.
  if (bCheck) checkCertStatus();
}

void CCertificate::init(int nID, char* szUser, char* szDisplayName, char* szIssuer, char* szValidFrom,
                        char* szValidTo, char* szFingerprint, char* szSerialNumber) {
  VLOG_INFO(m_logger, "entering CCertificate::CCertificate");
  VLOG_INFO(m_logger, "CCertificate.version = $Id:$");
  // The key usage list starts empty; init never calls setKeyusage.
  m_keyusage = new wxArrayString();
  m_id = nID;
  m_displayName = latin1(szDisplayName);
  m_user = new CCertEntry();
  m_issuer = new CCertEntry();
  // Both DN texts are parsed into the fresh entries; a null or empty text leaves its entry empty.
  decode(szUser, FIELD_USER);
  decode(szIssuer, FIELD_ISSUER);
  // A missing or unparsable date leaves the pointer as it was, so getValidFrom and getValidTo may
  // return null.
  decodeDate(szValidFrom, FIELD_VALID_FROM);
  decodeDate(szValidTo, FIELD_VALID_TO);
  m_serialNumber = latin1(szSerialNumber);
  m_fingerprint = latin1(szFingerprint);
}

CCertificate::CCertificate(CCertificate* pSource) {
  VLOG_INFO(m_logger, "entering CCertificate::CCertificate");
  // A null source gives an empty record with fresh containers, so the destructor and accessors
  // never meet null pointers for these three members.
  if (pSource) {
    copyFrom(*pSource);
  } else {
    m_keyusage = new wxArrayString();
    m_user = new CCertEntry();
    m_issuer = new CCertEntry();
  }
}

CCertificate::CCertificate(const CCertificate& other) : wxObject() {
  VLOG_INFO(m_logger, "entering CCertificate::CCertificate");
  copyFrom(other);
}

CCertificate& CCertificate::operator=(const CCertificate& other) {
  if (this != &other) {
    // Copy-and-swap: if the copy throws, *this is left unchanged. Otherwise the old members end up
    // in copy and are freed when it goes out of scope.
    CCertificate copy(other);
    swap(copy);
  }
  return *this;
}

void CCertificate::copyFrom(const CCertificate& source) {
  // Only constructors call this, so it overwrites the owning pointers without deleting anything.
  m_keyusage = new wxArrayString();
  m_id = source.getID();
  // The key usage texts are rebuilt from the source's bitmask rather than taken from its list.
  setKeyusage(source.getKeyusageId());
  m_displayName = source.m_displayName;
  m_serialNumber = source.m_serialNumber;
  m_fingerprint = source.m_fingerprint;
  // Each date gets its own copy, so the two records never delete the same wxDateTime; an unset
  // source date stays unset.
  if (source.m_validFrom) m_validFrom = new wxDateTime(*source.m_validFrom);
  if (source.m_validTo) m_validTo = new wxDateTime(*source.m_validTo);
  m_expired = source.m_expired;
  m_hasPrivateKey = source.m_hasPrivateKey;
  m_signingPermitted = source.m_signingPermitted;
  m_sslActive = source.m_sslActive;
  m_sslCertID = source.m_sslCertID;
  m_sslReaderID = source.m_sslReaderID;
  m_sslSlotID = source.m_sslSlotID;
  // The X.509 handle is shared: both records point at the same object and neither deletes it.
  m_x509 = source.m_x509;
  m_user = new CCertEntry(source.m_user);
  m_issuer = new CCertEntry(source.m_issuer);
}

// Exchanges every field, pointers included, so ownership of the heap members moves with them;
// operator= relies on this.
void CCertificate::swap(CCertificate& other) noexcept {
  using std::swap;
  swap(m_id, other.m_id);
  swap(m_displayName, other.m_displayName);
  swap(m_user, other.m_user);
  swap(m_issuer, other.m_issuer);
  swap(m_validFrom, other.m_validFrom);
  swap(m_validTo, other.m_validTo);
  swap(m_fingerprint, other.m_fingerprint);
  swap(m_serialNumber, other.m_serialNumber);
  swap(m_keyusage, other.m_keyusage);
  swap(m_signingPermitted, other.m_signingPermitted);
  swap(m_expired, other.m_expired);
  swap(m_hasPrivateKey, other.m_hasPrivateKey);
  swap(m_keyusageId, other.m_keyusageId);
  swap(m_x509, other.m_x509);
  swap(m_sslActive, other.m_sslActive);
  swap(m_sslCertID, other.m_sslCertID);
  swap(m_sslSlotID, other.m_sslSlotID);
  swap(m_sslReaderID, other.m_sslReaderID);
}

CCertificate::~CCertificate() {
  VLOG_INFO(m_logger, "entering CCertificate::~CCertificate");
  // The list is emptied before deletion. m_x509 is not deleted here.
  if (m_keyusage) m_keyusage->Clear();
  delete m_keyusage;
  delete m_user;
  delete m_issuer;
  delete m_validFrom;
  delete m_validTo;
}

// ---- accessors -------------------------------------------------------------------------------

int CCertificate::getID() const { return m_id; }
wxString CCertificate::getDisplayname() const { return m_displayName; }
// The returned entries and dates stay owned by this record and become invalid when it is destroyed
// or assigned to.
CCertEntry* CCertificate::getUser() const { return m_user; }
CCertEntry* CCertificate::getIssuer() const { return m_issuer; }
// Null when the text was missing or not a valid date.
wxDateTime* CCertificate::getValidFrom() const { return m_validFrom; }
wxDateTime* CCertificate::getValidTo() const { return m_validTo; }
wxString CCertificate::getFingerprint() const { return m_fingerprint; }
wxString CCertificate::getSerialNumber() const { return m_serialNumber; }
bool CCertificate::hasPrivateKey() const { return m_hasPrivateKey; }
// Cached flag, set only by checkCertStatus; it does not look at the clock.
bool CCertificate::isExpired() const { return m_expired; }
bool CCertificate::isSigningPermitted() const { return m_signingPermitted; }
int CCertificate::getKeyusageId() const { return m_keyusageId; }
wxArrayString* CCertificate::getKeyusage() const { return m_keyusage; }
int CCertificate::getSSLReaderID() { return m_sslReaderID; }
int CCertificate::getSSLSlotID() { return m_sslSlotID; }
wxString CCertificate::getSSLCertID() { return m_sslCertID; }
void* CCertificate::getSSLx509Cert() { return m_x509; }
bool CCertificate::getSSLActive() { return m_sslActive; }
void CCertificate::setSSLReaderID(int nReaderID) { m_sslReaderID = nReaderID; }
void CCertificate::setSSLSlotID(int nSlotID) { m_sslSlotID = nSlotID; }
void CCertificate::setSSLCertID(wxString strCertID) { m_sslCertID = strCertID; }

// ---- parsing ---------------------------------------------------------------------------------

void CCertificate::decode(char* szInput, int nFieldID) {
  // Splits a DN text such as "CN=A B, O=C" into pairs. In the first round p is 2 and the next '='
  // is at 9. Scanning back from there, the blank at 7 is the nearest separator, so key O starts at
  // 8 and the blank inside "A B" is left alone. Trailing blanks and commas are cut, giving the
  // entry "CN=A B", and the last round takes "O=C" whole.
  const wxString input = latin1(szInput);
  VLOG_INFO(m_logger, "entering CCertificate::decode szInput=" << input);
  wxString rest = input;
  for (;;) {
    const size_t p = rest.find('=');
    bool last = true;
    size_t keyStart = rest.length();
    // The next pair's key begins after the last blank or comma before the next "=". When there
    // is none between the two "=" signs, the second one is part of this pair's value and the
    // search goes on at the "=" after it; so every round consumes text and the loop ends.
    for (size_t q = p == wxString::npos ? p : rest.find('=', p + 1); q != wxString::npos;
         q = rest.find('=', q + 1)) {
      size_t found = wxString::npos;
      // The character right after this pair's '=' is the earliest one checked; the '=' itself
      // never is.
      for (size_t i = q - 1; i > p + 1; --i) {
        if (isSeparator(rest[i - 1])) {
          found = i - 1;
          break;
        }
      }
      if (found != wxString::npos) {
        keyStart = found + 1;
        last = false;
        break;
      }
    }
    // Drop the blanks and commas between this value and the next key.
    size_t valueEnd = keyStart;
    while (valueEnd > 0 && isSeparator(rest[valueEnd - 1])) --valueEnd;
    wxString entry = rest.Left(valueEnd);
    rest = rest.Mid(keyStart);

    entry.Trim(true).Trim(false);
    // A piece without '=' is dropped, and so is input with no '=' at all.
    const int e = entry.Find('=');
    if (e != wxNOT_FOUND) {
      // Only leading blanks are trimmed from the key, so "CN =x" keeps the blank in its key.
      wxString key = entry.Left(static_cast<size_t>(e));
      key.Trim(false);
      wxString value = entry.Mid(static_cast<size_t>(e) + 1);
      value.Trim(false);
      // Surrounding quotes are removed only when the value both starts and ends with '"'; a lone
      // '"' becomes empty.
      if (!value.empty() && value.Last() == '"' && value[0] == '"') {
        value.RemoveLast();
        if (!value.empty()) value.Remove(0, 1);
      }
      VLOG_DEBUG(m_logger, "key=" << key << " value=" << value);
      saveEntry(key, value, nFieldID);
    }
    if (last) break;
  }
}

void CCertificate::saveEntry(wxString strKey, wxString strValue, int nFieldID) {
  // Any other field id is ignored and the pair is lost.
  if (nFieldID == FIELD_USER) {
    m_user->addValue(strKey, strValue);
  } else if (nFieldID == FIELD_ISSUER) {
    m_issuer->addValue(strKey, strValue);
  }
}

void CCertificate::decodeDate(char* szInput, int nFieldID) {
  const wxString text = latin1(szInput);
  VLOG_INFO(m_logger,
            "entering CCertificate::decodeDate(szInput=" << text << ", nFieldID=" << nFieldID << ")");
  // The text is split at its first blank into date and time; with no blank, nothing is set.
  const int blank = text.Find(' ');
  if (text.empty() || blank == wxNOT_FOUND) return;
  const wxString datePart = text.Left(static_cast<size_t>(blank));
  const wxString timePart = text.Mid(static_cast<size_t>(blank) + 1);
  VLOG_INFO(m_logger, "date part = " << datePart);
  VLOG_INFO(m_logger, "time part = " << timePart);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  decodeDatePart(datePart, year, month, day);
  decodeTimePart(timePart, hour, minute, second);
  VLOG_INFO(m_logger, " year=" << year << " month=" << month << " day=" << day << " hour=" << hour
                               << " min=" << minute << " sec=" << second);
  // wxDateTime::Set asserts on impossible parts and wraps them into some other date.
  if (!isValidDateTime(year, month, day, hour, minute, second)) {
    VLOG_INFO(m_logger, "no valid date and time: " << text);
    return;
  }
  auto date = std::make_unique<wxDateTime>();
  date->Set(static_cast<wxDateTime::wxDateTime_t>(day), static_cast<wxDateTime::Month>(month - 1), year,
            static_cast<wxDateTime::wxDateTime_t>(hour), static_cast<wxDateTime::wxDateTime_t>(minute),
            static_cast<wxDateTime::wxDateTime_t>(second), 0);
  // The old date is deleted only once a valid replacement exists; on any failure the previous
  // value stays.
  if (!date->IsValid()) return;
  if (nFieldID == FIELD_VALID_TO) {
    delete m_validTo;
    m_validTo = date.release();
  } else if (nFieldID == FIELD_VALID_FROM) {
    delete m_validFrom;
    m_validFrom = date.release();
  }
}

void CCertificate::decodeDatePart(wxString strDatePart, int& year, int& month, int& day) {
  VLOG_INFO(m_logger, "entering CCertificate::decodeDatePart(strDatePart=" << strDatePart << ")");
  wxString yearText, monthText, dayText;
  // Parts are read in year, month, day order. A text without '.' gives the same number for all
  // three, which the range checks then judge.
  splitThree(strDatePart, '.', yearText, monthText, dayText);
  year = number(yearText);
  month = number(monthText);
  day = number(dayText);
  VLOG_INFO(m_logger, "tokenized result Year=" << yearText << ", Month=" << monthText << ", Day=" << dayText);
}

void CCertificate::decodeTimePart(wxString strTimePart, int& hour, int& minute, int& second) {
  VLOG_INFO(m_logger, "entering CCertificate::decodeTimePart(" << strTimePart << ")");
  wxString hourText, minuteText, secondText;
  // Parts are hour, minute, second. A text without ':' gives the same number for all three.
  splitThree(strTimePart, ':', hourText, minuteText, secondText);
  hour = number(hourText);
  minute = number(minuteText);
  second = number(secondText);
  VLOG_INFO(m_logger,
            "tokenized result: hour=" << hourText << ", minute=" << minuteText << ", second=" << secondText);
}

void CCertificate::setKeyusage(int nKeyusage) {
  VLOG_INFO(m_logger, "entering setKeyusage");
  m_keyusageId = nKeyusage;
  m_keyusage->Clear();
  for (const KeyUsageText& usage : kKeyUsageTexts) {
    // For a mask with digitalSignature and keyCertSign set, the list holds those two texts in
    // table order; bits not in the table add nothing.
    if (nKeyusage & usage.bit) m_keyusage->Add(I18N::CMsg::GetRessString(usage.message));
  }
  // A mask with no known bit, including 0, still yields one entry: the unknown-usage text.
  if (m_keyusage->IsEmpty()) m_keyusage->Add(I18N::CMsg::GetRessString(kUnknownKeyUsage));
}

// ---- checks ----------------------------------------------------------------------------------

void CCertificate::checkPrivateKey() {
  // checkCertStatus does not call this, so callers must call it themselves to set m_hasPrivateKey.
  VLOG_INFO(m_logger, "entering CCertificate::checkPrivateKey()");
  if (m_sslActive) {
    m_hasPrivateKey = true;
    return;
  }
  // Being able to open a sign session for m_id is the test for a private key; the session is
  // closed again at once.
  void* session = OpenSignSession(m_id);
  if (session) {
    m_hasPrivateKey = true;
    CloseSignSession(session);
    VLOG_INFO(m_logger, "private key exists for cert " << m_id);
  } else {
    m_hasPrivateKey = false;
    VLOG_INFO(m_logger, "cert " << m_id << " has no private key");
  }
}

void CCertificate::checkSigningPermitted() {
  VLOG_INFO(m_logger, "CCertificate::CheckSigningPermitted for cert = " << m_id);
  if (m_sslActive) {
    m_signingPermitted = true;
    return;
  }
  // Outside SSL mode, m_signingPermitted keeps whatever value it already had.
  VLOG_INFO(m_logger, "leaving CCertificate::CheckSigningPermitted()");
}

void CCertificate::checkCertStatus() {
  VLOG_INFO(m_logger, "entering CCertificate::checkCertStatus()");
  VLOG_INFO(m_logger, "cert is valid until " << (m_validTo ? formatted(*m_validTo, wxS("%d%m%y %H%M%S"))
                                                           : wxString(wxS("(not set)"))));
  // m_expired is only ever set to true here, never cleared. An unset end date never marks the
  // certificate expired.
  if (m_validTo && m_validTo->IsEarlierThan(wxDateTime::Now())) {
    VLOG_INFO(m_logger, "certificate " << m_id << " is expired");
    m_expired = true;
  }
  VLOG_INFO(m_logger, "now checking signing permission");
  checkSigningPermitted();
  VLOG_INFO(m_logger, "leaving CCertificate::checkCertStatus()");
}

// Reads only the cached flags, so it reflects the last checkCertStatus call and not the current
// time.
bool CCertificate::isValid() const { return !m_expired && m_signingPermitted; }

wxString CCertificate::toXML() {
  using cert::xmlEscaped;
  wxString xml;
  xml << wxS("\t\t\t<certificate>\n");
  // Text fields are escaped; the two entries write their own XML, given the labels Owner and
  // Issuer.
  xml << wxS("\t\t\t\t<displayname>") << xmlEscaped(m_displayName) << wxS("</displayname>\n");
  xml << m_user->toXML(wxS("Owner"));
  xml << m_issuer->toXML(wxS("Issuer"));
  xml << wxS("\t\t\t\t<serialnumber>") << xmlEscaped(m_serialNumber) << wxS("</serialnumber>\n");
  xml << wxS("\t\t\t\t<fingerprint>") << xmlEscaped(m_fingerprint) << wxS("</fingerprint>\n");
  xml << wxS("\t\t\t\t<validityperiod>\n");
  // An unset date becomes an empty element rather than being left out, so validityperiod always
  // has both children.
  if (m_validFrom) {
    xml << wxS("\t\t\t\t\t<beginning>") << formatted(*m_validFrom, wxS("%d.%m.%Y, %H:%M:%S"))
        << wxS("</beginning>\n");
  } else {
    xml << wxS("\t\t\t\t\t<beginning/>\n");
  }
  if (m_validTo) {
    xml << wxS("\t\t\t\t\t<end>") << formatted(*m_validTo, wxS("%d.%m.%Y, %H:%M:%S")) << wxS("</end>\n");
  } else {
    xml << wxS("\t\t\t\t\t<end/>\n");
  }
  xml << wxS("\t\t\t\t</validityperiod>\n");
  xml << wxS("\t\t\t</certificate>\n");
  return xml;
}

}  // namespace veskapi::core
