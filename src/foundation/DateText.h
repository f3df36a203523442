#ifndef VESKAPI_FOUNDATION_DATETEXT_H
#define VESKAPI_FOUNDATION_DATETEXT_H

// Dates as text and local calendar days with as few time-zone conversions of the C library as
// possible. glibc serialises every localtime_r, gmtime_r and mktime of a process on one lock, and a
// report formats some hundred dates: on several threads at once the threads queue on that lock.
// wxDateTime::Format converts once per call, so a pattern with n parts costs n conversions.
//
// Here a date in the local zone costs one conversion (wxDateTime::GetTm, which follows the
// process's zone with daylight saving time exactly as Format does), and a date at a fixed offset
// (UTC, a signer's stated zone) none: calendar arithmetic on the proleptic Gregorian calendar.

#include <veskapi/Export.h>

#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>

namespace veskapi::detail {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
struct CivilDay {
  std::int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};
VESKAPI_EXPORT std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
VESKAPI_EXPORT CivilDay civilFromDays(std::int64_t days);

// A date's clock reading in a zone, as wxDateTime::Format shows it.
struct ClockReading {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;

  // The hour on a twelve-hour clock, 12 for noon and midnight.
  int hour12() const { return hour > 12 ? hour - 12 : hour == 0 ? 12 : hour; }
};

// False for the invalid date, and at a fixed offset for dates beyond the years 1 to 9999 (wxWidgets
// itself then converts).
VESKAPI_EXPORT bool clockReading(const wxDateTime& date, const wxDateTime::TimeZone& zone,
                                 ClockReading* clock);

// `pattern` with the reading's values, as wxDateTime::Format fills it: %d %m %H %I %M %S %y with two
// digits, %Y with at least four, %% a percent sign, every other character as it is. False for any
// other conversion, a lone % at the end, a U+0000 or a pattern longer than 512 characters; the
// caller then leaves the pattern to wxDateTime::Format.
VESKAPI_EXPORT bool formatClock(const ClockReading& clock, const wxString& pattern, wxString* text);

// The text of date.Format(pattern, zone), with one conversion at most in the local zone and none at
// a fixed offset. What formatClock does not take (and an invalid date) goes to Format itself.
VESKAPI_EXPORT wxString formatDate(const wxDateTime& date, const wxString& pattern,
                                   const wxDateTime::TimeZone& zone);

// The start of the given day in the local zone, the date wxDateTime(day, month, year) gives. Fixed
// days (the built-in suitability dates) are asked for on every signature, and each wxDateTime
// construction is a mktime; this remembers the answers per thread, for as long as the TZ variable
// keeps the value it had.
VESKAPI_EXPORT wxDateTime localDayStart(int day, wxDateTime::Month month, int year);

}  // namespace veskapi::detail

#endif
