// The date texts of foundation/DateText against wxDateTime::Format, in several process zones:
// daylight-saving changes, leap days, years before 1970, the end of the C library's range and the
// year 9999, at local time and at fixed offsets.
#include "foundation/DateText.h"

#include <veskapi/core/XMLTools.h>

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <string>
#include <vector>

using testutil::U;
using veskapi::core::XMLTools;

namespace {

wxDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
               int millisecond = 0) {
  return testutil::utcInstant(year, month, day, hour, minute, second, millisecond);
}

std::vector<wxDateTime> dates() {
  return {
      utc(1970, 1, 1),
      utc(1969, 12, 31, 23, 59, 59),
      utc(1969, 12, 31, 23, 59, 59, 500),
      utc(1969, 7, 20, 20, 17, 40),
      utc(1900, 3, 1, 12),
      utc(1600, 2, 29, 0, 0, 1),
      utc(1000, 6, 15, 8, 9, 10),
      utc(1, 1, 2, 3, 4, 5),
      utc(2000, 2, 29, 12),
      utc(2023, 2, 28, 23, 59, 59),
      utc(2024, 2, 29, 23, 30),
      utc(2024, 5, 5, 10, 11, 12, 999),
      // Daylight saving in Europe, the USA and Lord Howe Island begins and ends.
      utc(2024, 3, 31, 0, 59, 59),
      utc(2024, 3, 31, 1),
      utc(2024, 10, 27, 0, 59, 59),
      utc(2024, 10, 27, 1),
      utc(2024, 3, 10, 6, 59, 59),
      utc(2024, 3, 10, 7),
      utc(2024, 11, 3, 5, 59, 59),
      utc(2024, 11, 3, 6),
      utc(2024, 4, 6, 14, 59, 59),
      utc(2024, 4, 6, 15),
      utc(1996, 10, 27, 0, 30),
      // The last second of the C library's range and the first beyond it.
      utc(2038, 1, 19, 3, 14, 6),
      utc(2038, 1, 19, 3, 14, 7),
      utc(2038, 1, 19, 3, 14, 8),
      utc(2050, 7, 1, 12),
      utc(9999, 12, 31, 12),
      utc(9999, 12, 31, 23, 59, 59),
      wxDateTime(31, wxDateTime::Dec, 9999),
      wxDateTime(1, wxDateTime::Jan, 2000),
  };
}

const char* const kPatterns[] = {
    "%d.%m.%Y, %H:%M:%S",
    "%d.%m.%Y",
    "%Y-%m-%dT%H:%M:%SZ",
    "D:%Y%m%d%H%M%S+00'00'",
    "%y|%I|%%|%H",
    "100%% am %d. um %H Uhr f\xC3\xBCr %M",
    // Conversions the helper leaves to wxWidgets.
    "%A, %d. %B %Y",
    "%j",
};

const wxDateTime::TimeZone kFixedZones[] = {
    wxDateTime::TimeZone(wxDateTime::UTC), wxDateTime::TimeZone::Make(19800),
    wxDateTime::TimeZone::Make(-12600), wxDateTime::TimeZone::Make(14 * 3600),
    wxDateTime::TimeZone::Make(-12 * 3600)};

std::string describe(const wxDateTime& date) { return std::to_string(date.GetValue().GetValue()) + " ms"; }

// Every case runs with the parameter as the process's zone.
class DateText : public ::testing::TestWithParam<const char*> {
 protected:
  testutil::ScopedEnv m_zone{"TZ", GetParam()};
};

TEST_P(DateText, LocalTextIsWxWidgetsText) {
  for (const wxDateTime& date : dates()) {
    for (const char* pattern : kPatterns) {
      EXPECT_EQ(veskapi::detail::formatDate(date, U(pattern), wxDateTime::Local),
                date.Format(U(pattern), wxDateTime::Local))
          << describe(date) << " " << pattern;
    }
  }
}

TEST_P(DateText, FixedOffsetTextIsWxWidgetsText) {
  for (const wxDateTime::TimeZone& zone : kFixedZones) {
    for (const wxDateTime& date : dates()) {
      for (const char* pattern : kPatterns) {
        EXPECT_EQ(veskapi::detail::formatDate(date, U(pattern), zone), date.Format(U(pattern), zone))
            << describe(date) << " " << pattern << " offset " << zone.GetOffset();
      }
    }
  }
}

// The report texts with the "%1" tokens, filled before from one reading, as each token through its
// own wxDateTime::Format gave them.
TEST_P(DateText, ReportTextsWithoutLeadingZeros) {
  const char* const patterns[] = {"%1d.%1m.%Y %1H:%1M:%1S", "%1I %p|%1d%%", "%d.%m.%Y, %H:%M:%S"};
  const auto perToken = [](const wxDateTime& date, wxString pattern, const wxDateTime::TimeZone& zone) {
    const char* const tokens[][2] = {{"%1d", "%d"}, {"%1m", "%m"}, {"%1H", "%H"},
                                     {"%1I", "%I"}, {"%1M", "%M"}, {"%1S", "%S"}};
    for (const auto& t : tokens) pattern.Replace(t[0], XMLTools::removeLeadingZero(date.Format(t[1], zone)));
    return date.Format(pattern, zone);
  };
  for (const wxDateTime& date : dates()) {
    for (const char* pattern : patterns) {
      EXPECT_EQ(XMLTools::DateTimeAsString(date, U(pattern), 0, false),
                perToken(date, U(pattern), wxDateTime::Local))
          << describe(date) << " " << pattern;
      EXPECT_EQ(XMLTools::DateTimeAsString(date, U(pattern), 0, true),
                perToken(date, U(pattern), wxDateTime::UTC))
          << describe(date) << " " << pattern;
    }
  }
}

TEST_P(DateText, LocalDayStartIsWxWidgetsDay) {
  struct Day {
    int day;
    wxDateTime::Month month;
    int year;
  };
  const Day days[] = {{31, wxDateTime::Mar, 2024}, {27, wxDateTime::Oct, 2024}, {10, wxDateTime::Mar, 2024},
                      {1, wxDateTime::Jan, 1970},  {31, wxDateTime::Dec, 1969}, {29, wxDateTime::Feb, 2000},
                      {31, wxDateTime::Dec, 2037}, {1, wxDateTime::Jan, 2038},  {31, wxDateTime::Dec, 9999}};
  // Twice: the second round is answered from what the thread remembers.
  for (int round = 0; round < 2; ++round) {
    for (const Day& d : days) {
      EXPECT_EQ(veskapi::detail::localDayStart(d.day, d.month, d.year),
                wxDateTime(static_cast<wxDateTime::wxDateTime_t>(d.day), d.month, d.year))
          << d.year << "-" << d.month + 1 << "-" << d.day << " round " << round;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, DateText,
                         ::testing::Values("Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                                           "Asia/Kolkata", "UTC", "EST5EDT,M3.2.0,M11.1.0"),
                         [](const auto& info) {
                           std::string name;
                           for (const char* c = info.param; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST(DateTextDays, CivilDaysAreTheCLibraryDays) {
  for (int year : {1, 4, 100, 1582, 1600, 1899, 1900, 1969, 1970, 2000, 2024, 2038, 2100, 9999}) {
    for (int month = 1; month <= 12; ++month) {
      for (int day : {1, 28, 29}) {
        if (day == 29 && month == 2 && !wxDateTime::IsLeapYear(year)) continue;
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        const std::int64_t days = static_cast<std::int64_t>(timegm(&tm)) / 86400;
        EXPECT_EQ(
            veskapi::detail::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)),
            days)
            << year << "-" << month << "-" << day;
        const veskapi::detail::CivilDay civil = veskapi::detail::civilFromDays(days);
        EXPECT_EQ(civil.year, year);
        EXPECT_EQ(civil.month, static_cast<unsigned>(month));
        EXPECT_EQ(civil.day, static_cast<unsigned>(day));
      }
    }
  }
}

// The remembered days follow a change of the TZ variable within one thread.
TEST(DateTextDays, LocalDayStartFollowsTheZone) {
  const wxDateTime berlin = [] {
    testutil::ScopedEnv zone("TZ", "Europe/Berlin");
    return veskapi::detail::localDayStart(31, wxDateTime::Mar, 2024);
  }();
  testutil::ScopedEnv zone("TZ", "America/New_York");
  const wxDateTime newYork = veskapi::detail::localDayStart(31, wxDateTime::Mar, 2024);
  EXPECT_EQ(newYork, wxDateTime(31, wxDateTime::Mar, 2024));
  EXPECT_EQ((newYork - berlin).GetHours(), 5);  // CET against EDT
}

}  // namespace
