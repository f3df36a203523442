/*
 * Turns calendar dates into day counts and back on the proleptic Gregorian calendar, and uses that
 * arithmetic to read clocks at fixed offsets without calling the C library. A local zone costs one
 * GetTm. formatClock fills a restricted strftime-like pattern from a ClockReading. formatDate
 * falls back to wxDateTime::Format when clockReading or formatClock refuses. localDayStart keeps
 * the days it has built in a thread_local list, which is cleared whenever the TZ environment value
 * changes.
 */
#include "foundation/DateText.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace veskapi::detail {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;
constexpr size_t kLongestPattern = 512;
// Once the list holds this many days it is emptied entirely rather than trimmed one by one.
constexpr size_t kRememberedDays = 32;

// Rounds toward negative infinity: floorDiv(-1, 86400000) gives -1, so the last millisecond before
// 1970 falls on the previous day instead of on day 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// wxDateTime's fixed-offset conversion, written out: the millisecond count moved by the offset,
// split into days and the time of day.
bool fixedOffsetReading(const wxDateTime& date, long offsetSeconds, ClockReading* clock) {
  // Offsets beyond a day are no zone; the years outside 1 to 9999 are left to wxWidgets.
  if (offsetSeconds > 86400 || offsetSeconds < -86400) return false;
  static const std::int64_t first = daysFromCivil(1, 1, 1) * kMillisecondsPerDay;
  static const std::int64_t last = (daysFromCivil(9999, 12, 31) + 1) * kMillisecondsPerDay - 1;
  const std::int64_t ms = date.GetValue().GetValue();
  // The one-day margin on both sides ensures that a shift of up to 86400 seconds stays within the
  // years 1 to 9999.
  if (ms < first + kMillisecondsPerDay || ms > last - kMillisecondsPerDay) return false;
  const std::int64_t shifted = ms + static_cast<std::int64_t>(offsetSeconds) * 1000;
  const std::int64_t days = floorDiv(shifted, kMillisecondsPerDay);
  // Example: ms = -1 at offset 0 gives days = -1 and secondOfDay = 86399, which reads as 23:59:59
  // on 1969-12-31.
  const auto secondOfDay = static_cast<int>((shifted - days * kMillisecondsPerDay) / 1000);
  const CivilDay civil = civilFromDays(days);
  clock->year = static_cast<int>(civil.year);
  clock->month = static_cast<int>(civil.month);
  clock->day = static_cast<int>(civil.day);
  clock->hour = secondOfDay / 3600;
  clock->minute = secondOfDay / 60 % 60;
  clock->second = secondOfDay % 60;
  return true;
}

void appendTwoDigits(wxString& text, int value) {
  // Values outside 0 to 99 keep their sign and every digit through Format; for example, -5 becomes
  // "-5".
  if (value < 0 || value > 99) {
    text << wxString::Format(wxS("%02d"), value);
    return;
  }
  text << static_cast<wxChar>('0' + value / 10) << static_cast<wxChar>('0' + value % 10);
}

void appendYear(wxString& text, int year) {
  if (year < 0 || year > 9999) {
    text << wxString::Format(wxS("%04d"), year);
    return;
  }
  // Writes the year as two two-digit halves: 2024 becomes "20" and "24", and 5 becomes "0005".
  appendTwoDigits(text, year / 100);
  appendTwoDigits(text, year % 100);
}

// What one thread remembers of localDayStart: the TZ value the answers hold for, and the answers.
struct RememberedDays {
  bool filled = false;
  bool zoneSet = false;
  std::string zone;
  struct Day {
    int day;
    wxDateTime::Month month;
    int year;
    wxDateTime start;
  };
  std::vector<Day> days;

  // Forgets everything once the TZ variable differs from the one the answers were found under.
  void follow(const char* tz) {
    // An unset TZ and an empty TZ count as different states, because zoneSet is compared as well
    // as the text.
    if (filled && zoneSet == (tz != nullptr) && (!tz || zone == tz)) return;
    filled = true;
    zoneSet = tz != nullptr;
    zone = tz ? tz : "";
    days.clear();
  }
};

}  // namespace

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so that 29 February ends the year. Example: daysFromCivil(1970,
  // 1, 1) works on year 1969 and gives era 4, yoe 369, doy 306 and doe 135080; then 4 * 146097 +
  // 135080 - 719468 = 0.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDay civilFromDays(std::int64_t days) {
  // This reverses daysFromCivil: the constant moves day 0 back to the March-based epoch, and each
  // era spans 146097 days, which is 400 Gregorian years.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2), month, day};
}

bool clockReading(const wxDateTime& date, const wxDateTime::TimeZone& zone, ClockReading* clock) {
  if (!date.IsValid()) return false;
  if (!zone.IsLocal()) return fixedOffsetReading(date, zone.GetOffset(), clock);
  const wxDateTime::Tm tm = date.GetTm(zone);
  clock->year = tm.year;
  // tm.mon counts from 0, while ClockReading months count from 1.
  clock->month = static_cast<int>(tm.mon) + 1;
  clock->day = tm.mday;
  clock->hour = tm.hour;
  clock->minute = tm.min;
  clock->second = tm.sec;
  return true;
}

bool formatClock(const ClockReading& clock, const wxString& pattern, wxString* text) {
  if (pattern.length() > kLongestPattern) return false;
  wxString out;
  // The extra room covers %Y, whose two pattern characters usually expand to four digits.
  out.reserve(pattern.length() + 8);
  for (wxString::const_iterator it = pattern.begin(); it != pattern.end(); ++it) {
    const wxUniChar c = *it;
    if (c == wxUniChar(0)) return false;
    if (c != wxUniChar('%')) {
      out << c;
      continue;
    }
    if (++it == pattern.end()) return false;
    switch (static_cast<wxUint32>((*it).GetValue())) {
      case 'd':
        appendTwoDigits(out, clock.day);
        break;
      case 'm':
        appendTwoDigits(out, clock.month);
        break;
      case 'Y':
        appendYear(out, clock.year);
        break;
      case 'y':
        // A negative year leaves a negative remainder here, which appendTwoDigits then writes with
        // its sign.
        appendTwoDigits(out, clock.year % 100);
        break;
      case 'H':
        appendTwoDigits(out, clock.hour);
        break;
      case 'I':
        appendTwoDigits(out, clock.hour12());
        break;
      case 'M':
        appendTwoDigits(out, clock.minute);
        break;
      case 'S':
        appendTwoDigits(out, clock.second);
        break;
      case '%':
        out << wxUniChar('%');
        break;
      default:
        return false;
    }
  }
  *text = out;
  return true;
}

wxString formatDate(const wxDateTime& date, const wxString& pattern, const wxDateTime::TimeZone& zone) {
  ClockReading clock;
  wxString text;
  // The conditions run left to right: an empty pattern never reaches clockReading, and any refusal
  // sends the whole pattern to Format.
  if (!pattern.empty() && clockReading(date, zone, &clock) && formatClock(clock, pattern, &text)) return text;
  return date.Format(pattern, zone);
}

wxDateTime localDayStart(int day, wxDateTime::Month month, int year) {
  thread_local RememberedDays remembered;
  remembered.follow(std::getenv("TZ"));
  for (const RememberedDays::Day& d : remembered.days) {
    if (d.day == day && d.month == month && d.year == year) return d.start;
  }
  const wxDateTime start(static_cast<wxDateTime::wxDateTime_t>(day), month, year);
  // Clearing before the push keeps the list at no more than kRememberedDays entries.
  if (remembered.days.size() >= kRememberedDays) remembered.days.clear();
  remembered.days.push_back({day, month, year, start});
  return start;
}

}  // namespace veskapi::detail
