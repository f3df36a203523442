/*
 * Tests XMLTools' date and time text: the UTC offset label, shifting by an offset, the
 * strftime-style patterns with the "%1" form that drops a leading zero, and the ToXML wrappers
 * that pick a pattern from an argument, a CReportSettings or the current language. The fixture
 * fixes TZ to Europe/Berlin, so winter time, summer time and the clock times skipped or repeated
 * at each switch behave the same on every machine. Across the cases, an unset date gives empty
 * text, an offset that is NaN, at most a hundredth of an hour or at least 24 hours is ignored, a
 * year-9999 date skips the given patterns, and escaping runs over the whole formatted text.
 */
#include <veskapi/Msg.h>
#include <veskapi/core/ReportSettings.h>
#include <veskapi/core/XMLTools.h>

#include "support/HostLocale.h"
#include "support/Language.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <string>

using testutil::U;
using veskapi::core::CReportSettings;
using veskapi::core::XMLTools;

namespace {

// Used to show that a NaN offset counts as no offset, both in the label and in AddTimeOffset.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every test here runs in a zone with daylight saving time, whatever the machine's zone.
class XMLToolsDate : public ::testing::Test {
 protected:
  // As a member it sets TZ before each test body runs and holds it for the whole test, including
  // local instants built inside the cases.
  testutil::ScopedEnv tz{"TZ", "Europe/Berlin"};
};

using testutil::Language;

// The expected texts are Berlin local times: 12:00 UTC shows as 13:00 in January (CET) and 14:00
// in July (CEST).
wxDateTime utc(int year, int month, int day, int hour, int minute, int second) {
  return testutil::utcInstant(year, month, day, hour, minute, second);
}

// The marker is held as UTF-8 because the fraction signs are non-ASCII.
struct UtcLabelCase {
  double hours;
  const char* marker;  // UTF-8
};
// Worked rules: a magnitude of at most 0.01, of 24 or more, or NaN gives the bare " [UTC]"; whole
// hours print as integers (12.004 gives 12); quarters, halves and three quarters print as fraction
// signs, and 2.26 still counts as a quarter while 2.3 does not; anything else gets one decimal,
// rounded, so 1.995 gives "2.0" and 0.011 gives "0.0".
const UtcLabelCase kUtcLabels[] = {
    {0, " [UTC]"},
    {0.01, " [UTC]"},
    {-0.01, " [UTC]"},
    {24, " [UTC]"},
    {-24, " [UTC]"},
    {30, " [UTC]"},
    {kNaN, " [UTC]"},
    {0.011, " [UTC+0.0]"},
    {23.99, " [UTC+24.0]"},
    {1, " [UTC+1]"},
    {-5, " [UTC-5]"},
    {12.004, " [UTC+12]"},
    {5.5, " [UTC+5\xC2\xBD]"},
    {-3.5, " [UTC-3\xC2\xBD]"},
    {5.75, " [UTC+5\xC2\xBE]"},
    {0.25, " [UTC+0\xC2\xBC]"},
    {-0.5, " [UTC-0\xC2\xBD]"},
    {2.26, " [UTC+2\xC2\xBC]"},
    {2.3, " [UTC+2.3]"},
    {1.995, " [UTC+2.0]"},
    {-9.75, " [UTC-9\xC2\xBE]"},
};

// Shared by the plain test and the locale test so both check exactly the same table.
void expectUtcLabels() {
  for (const UtcLabelCase& c : kUtcLabels)
    EXPECT_EQ(XMLTools::FormatUTCString(c.hours), U(c.marker)) << c.hours;
}

// Runs under the process's own locale.
TEST(XMLToolsDateText, FormatUTCString) { expectUtcLabels(); }

// The same labels under each locale a host may have set: a point before the fraction, never the
// locale's comma.
class UtcLabelsUnderHostLocale : public testutil::HostLocaleTest {};

TEST_P(UtcLabelsUnderHostLocale, AsUnderC) { expectUtcLabels(); }

// One run per entry of kHostLocales, each named by LocaleName, so a locale with a decimal comma
// would show up as "+2,3" instead of "+2.3".
INSTANTIATE_TEST_SUITE_P(XMLToolsDateText, UtcLabelsUnderHostLocale,
                         ::testing::ValuesIn(testutil::kHostLocales), testutil::LocaleName{});

TEST_F(XMLToolsDate, AddTimeOffsetMovesByWholeMinutesWithinTheRange) {
  struct Case {
    double hours;
    long minutes;
  };
  const Case cases[] = {{1.0, 60}, {-3.5, -210}, {5.75, 345}, {2.26, 135}, {-2.26, -135}, {23.99, 1439},
                        {0.01, 0}, {0.0, 0},     {24, 0},     {-24, 0},    {-30, 0},      {kNaN, 0}};
  // Nonzero minutes and seconds make sure the difference is measured on the exact instant, not a
  // rounded one.
  const wxDateTime base = utc(2024, 3, 5, 8, 4, 9);
  for (const auto& c : cases) {
    EXPECT_EQ((XMLTools::AddTimeOffset(base, c.hours) - base).GetMinutes(), c.minutes) << c.hours;
  }
  // An invalid date stays invalid instead of being shifted.
  EXPECT_FALSE(XMLTools::AddTimeOffset(wxDateTime(), 1.0).IsValid());
}

// Only one zero is removed, and only when more characters follow it: "007" gives "07", and "0"
// stays "0".
TEST(XMLToolsDateText, RemoveLeadingZero) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},      {"0", "0"},   {"05", "5"}, {"00", "0"},
                                                       {"007", "07"}, {"10", "10"}, {"a0", "a0"}};
  for (const auto& c : cases) EXPECT_EQ(XMLTools::removeLeadingZero(U(c.first)), U(c.second)) << c.first;
}

// "%1" drops the leading zero of d, m, H, M, S and I; "%1d%1d" gives "55", so each token is
// handled on its own. At midnight %1H gives 0, while the 12-hour %1I gives 12. Non-ASCII text in
// the pattern passes through unchanged.
TEST_F(XMLToolsDate, FormatDateTimeTokensWithoutLeadingZeros) {
  struct Case {
    wxDateTime date;
    const char* pattern;
    const char* text;
  };
  const Case cases[] = {
      {testutil::localInstant(2024, 3, 5, 8, 4, 9), "%1d.%1m.%Y %1H:%1M", "5.3.2024 8:4"},
      {testutil::localInstant(2024, 3, 5, 8, 4, 9), "%d.%m.%Y", "05.03.2024"},
      {testutil::localInstant(2024, 3, 5, 8, 4, 9), "%1S|%1I|%1d%1d", "9|8|55"},
      {testutil::localInstant(2024, 3, 5, 0, 0, 0), "%1H:%1M:%1S", "0:0:0"},
      {testutil::localInstant(2024, 3, 5, 0, 0, 0), "%1I", "12"},
      {testutil::localInstant(2024, 12, 25, 13, 30, 10), "%1d.%1m. %1I:%1M:%1S %p", "25.12. 1:30:10 PM"},
      {testutil::localInstant(2024, 7, 1, 12, 0, 0), "Stunde %H \xC3\xBC \xE2\x82\xAC",
       "Stunde 12 \xC3\xBC \xE2\x82\xAC"},
      // A local time is shown in the zone's summer or winter time.
      {utc(2024, 1, 15, 12, 0, 0), "%H:%M %Z", "13:00 CET"},
      {utc(2024, 7, 15, 12, 0, 0), "%H:%M %Z", "14:00 CEST"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(XMLTools::formatDateTime(c.date, U(c.pattern)), U(c.text)) << c.pattern;
  // An empty pattern gives a fixed weekday-month-day-time-year layout with the day padded by a
  // blank, not the language default that the ToXML functions use.
  EXPECT_EQ(XMLTools::formatDateTime(testutil::localInstant(2024, 3, 5, 8, 4, 9), wxString()),
            wxS("Tue Mar  5 08:04:09 2024"));
}

// The settings ask for UTC and an offset, to show that even those paths return empty text for an
// unset date.
TEST_F(XMLToolsDate, DatesThatAreNotSetGiveTheEmptyText) {
  const wxDateTime unset;
  CReportSettings settings;
  settings.setTimeUTC(true);
  settings.setTimeOffset(2);
  const std::function<wxString()> calls[] = {
      [&] { return XMLTools::formatDateTime(unset, wxS("%d")); },
      [&] { return XMLTools::formatDateTime(unset, wxString()); },
      [&] { return XMLTools::DateTimeAsString(unset, wxString(), 0, false); },
      [&] { return XMLTools::DateTimeAsString(unset, wxString(), 1, true); },
      [&] { return XMLTools::TimeAsString(unset, wxString(), 1, true); },
      [&] { return XMLTools::DateAsString(unset, wxString(), 1, true, false); },
      [&] { return XMLTools::DateAsString(unset, wxString(), 0, false, true); },
      [&] { return XMLTools::DateTimeToXML(unset, wxS("%d"), &settings, true); },
      [&] { return XMLTools::TimeToXML(unset, wxString(), &settings, true); },
      [&] { return XMLTools::DateToXML(unset, wxString(), &settings, true, true); },
  };
  // The index in the message tells which call in the list failed.
  for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), wxS("")) << i;
}

// With utc false, the offset is added to the local time: 12:00 UTC in July is 14:00 local, plus 1
// gives 15:00. With utc true the offset is added to UTC instead (12:00 - 3.5 h = 08:30), and the
// marker is appended only when the pattern is empty. 23:30 UTC plus 1 hour crosses into the 16th.
TEST_F(XMLToolsDate, UtcConversionInWinterAndSummer) {
  struct Case {
    wxDateTime date;
    const char* pattern;
    double offset;
    bool utc;
    const char* text;
  };
  // The DST cases: 02:30 UTC on 31 March is fine in UTC mode even though 02:30 local does not
  // exist that day; 00:30 and 01:30 UTC on 27 October are both 02:30 local and differ only in %Z.
  const Case cases[] = {
      {utc(2024, 1, 15, 12, 0, 0), "", 0, false, "15.01.2024 13:00:00"},
      {utc(2024, 1, 15, 12, 0, 0), "", 0, true, "15.01.2024 12:00:00 [UTC]"},
      {utc(2024, 7, 15, 12, 0, 0), "", 0, false, "15.07.2024 14:00:00"},
      {utc(2024, 7, 15, 12, 0, 0), "", 0, true, "15.07.2024 12:00:00 [UTC]"},
      {utc(2024, 7, 15, 12, 0, 0), "", 1, true, "15.07.2024 13:00:00 [UTC+1]"},
      {utc(2024, 7, 15, 12, 0, 0), "", -3.5, true, "15.07.2024 08:30:00 [UTC-3\xC2\xBD]"},
      {utc(2024, 7, 15, 12, 0, 0), "", 1, false, "15.07.2024 15:00:00"},
      {utc(2024, 7, 15, 12, 0, 0), "", 30, true, "15.07.2024 12:00:00 [UTC]"},
      {utc(2024, 7, 15, 23, 30, 0), "%d.%m.%Y", 1, true, "16.07.2024"},
      {utc(2024, 7, 15, 12, 0, 0), "%1H:%M", 0, true, "12:00"},
      // UTC clock times that do not exist, or exist twice, as local times in Berlin.
      {utc(2024, 3, 31, 2, 30, 0), "", 0, true, "31.03.2024 02:30:00 [UTC]"},
      {utc(2024, 10, 27, 0, 30, 0), "", 0, true, "27.10.2024 00:30:00 [UTC]"},
      {utc(2024, 10, 27, 1, 30, 0), "", 0, true, "27.10.2024 01:30:00 [UTC]"},
      {utc(2024, 10, 27, 0, 30, 0), "%H:%M %Z", 0, false, "02:30 CEST"},
      {utc(2024, 10, 27, 1, 30, 0), "%H:%M %Z", 0, false, "02:30 CET"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XMLTools::DateTimeAsString(c.date, U(c.pattern), c.offset, c.utc), U(c.text)) << c.text;
  }
}

// Language sets the current language for the scope of each case; 0 uses day.month.year, 1 and 2
// use year.month.day, and the time layout is the same for all. 06:05:04 UTC is 08:05:04 local in
// July.
TEST_F(XMLToolsDate, DefaultPatternsFollowTheLanguageAtFormattingTime) {
  const wxDateTime date = utc(2024, 7, 15, 6, 5, 4);
  struct Case {
    int language;
    const char* dateTime;
    const char* dateOnly;
    const char* timeOnly;
  };
  const Case cases[] = {{0, "15.07.2024 08:05:04", "15.07.2024", "08:05:04"},
                        {1, "2024.07.15 08:05:04", "2024.07.15", "08:05:04"},
                        {2, "2024.07.15 08:05:04", "2024.07.15", "08:05:04"}};
  // Settings with empty patterns behave like no settings, so the language default is used.
  CReportSettings settings;  // empty patterns: the language decides
  for (const auto& c : cases) {
    Language language(c.language);
    EXPECT_EQ(XMLTools::DateTimeAsString(date, wxString(), 0, false), U(c.dateTime)) << c.language;
    EXPECT_EQ(XMLTools::DateTimeToXML(date, wxString(), &settings, false), U(c.dateTime)) << c.language;
    EXPECT_EQ(XMLTools::DateToXML(date, wxString(), &settings, false, false), U(c.dateOnly)) << c.language;
    EXPECT_EQ(XMLTools::TimeToXML(date, wxString(), nullptr, false), U(c.timeOnly)) << c.language;
  }
}

// Traced precedence: DateTimeToXML takes the settings date-time pattern, then the argument, then
// the default; TimeToXML and DateToXML take their own settings pattern, then the settings
// date-time pattern, then the argument, then the default. With "only own patterns" this gives A08
// for the date-time, T08 for the time and D08 for the date.
TEST_F(XMLToolsDate, PatternPrecedence) {
  const wxDateTime date = utc(2024, 7, 15, 6, 5, 4);  // 08 local
  struct Case {
    const char* what;
    const char* datetimeFormat;
    const char* dateFormat;
    const char* timeFormat;
    bool withSettings;
    const char* argument;
    const char* dateTime;  // DateTimeToXML
    const char* time;      // TimeToXML
    const char* dateOnly;  // DateToXML
  };
  const Case cases[] = {
      {"all set", "S%H", "D%H", "T%H", true, "A%H", "S08", "T08", "D08"},
      {"own patterns empty", "S%H", "", "", true, "A%H", "S08", "S08", "S08"},
      {"only own patterns", "", "D%H", "T%H", true, "A%H", "A08", "T08", "D08"},
      {"settings empty", "", "", "", true, "A%H", "A08", "A08", "A08"},
      {"no settings", "", "", "", false, "A%H", "A08", "A08", "A08"},
      {"nothing given", "", "", "", true, "", "15.07.2024 08:05:04", "08:05:04", "15.07.2024"},
      {"null settings, no pattern", "", "", "", false, "", "15.07.2024 08:05:04", "08:05:04", "15.07.2024"},
  };
  for (const auto& c : cases) {
    CReportSettings settings;
    settings.setDatetimeFormat(U(c.datetimeFormat));
    settings.setDateFormat(U(c.dateFormat));
    settings.setTimeFormat(U(c.timeFormat));
    // A null settings pointer is handled like settings with every pattern empty.
    CReportSettings* s = c.withSettings ? &settings : nullptr;
    EXPECT_EQ(XMLTools::DateTimeToXML(date, U(c.argument), s, false), U(c.dateTime)) << c.what;
    EXPECT_EQ(XMLTools::TimeToXML(date, U(c.argument), s, false), U(c.time)) << c.what;
    EXPECT_EQ(XMLTools::DateToXML(date, U(c.argument), s, false, false), U(c.dateOnly)) << c.what;
    EXPECT_EQ(XMLTools::DateToXML(date, U(c.argument), s, false, true), U(c.dateOnly)) << c.what;
  }
  // Emptying a pattern again gives the default back.
  CReportSettings settings;
  settings.setDatetimeFormat(wxS("S%H"));
  settings.setDatetimeFormat(wxString());
  EXPECT_EQ(XMLTools::DateTimeToXML(date, wxString(), &settings, false), wxS("15.07.2024 08:05:04"));
}

// UTC with a 5.5 hour offset: 06:05:04 UTC plus 5:30 is 11:35:04, and this shift also applies to
// the time and date texts.
TEST_F(XMLToolsDate, OffsetAndUtcMarkerFromSettings) {
  const wxDateTime date = utc(2024, 7, 15, 6, 5, 4);
  CReportSettings settings;
  settings.setTimeUTC(true);
  settings.setTimeOffset(5.5);
  // Only the date-time text with neither a settings pattern nor an argument carries the marker.
  EXPECT_EQ(XMLTools::DateTimeToXML(date, wxString(), &settings, false),
            U("15.07.2024 11:35:04 [UTC+5\xC2\xBD]"));
  EXPECT_EQ(XMLTools::DateTimeToXML(date, wxS("%H:%M"), &settings, false), wxS("11:35"));
  EXPECT_EQ(XMLTools::TimeToXML(date, wxString(), &settings, false), wxS("11:35:04"));
  EXPECT_EQ(XMLTools::DateToXML(date, wxString(), &settings, false, false), wxS("15.07.2024"));
  // Once a settings date-time pattern is set, even one equal to the default layout, the marker is
  // no longer added.
  settings.setDatetimeFormat(wxS("%d.%m.%Y %H:%M:%S"));
  EXPECT_EQ(XMLTools::DateTimeToXML(date, wxString(), &settings, false), wxS("15.07.2024 11:35:04"));
  // The time falls back to the date-time pattern of the settings.
  EXPECT_EQ(XMLTools::TimeToXML(date, wxString(), &settings, false), wxS("15.07.2024 11:35:04"));

  // With utc false the offset is applied to local time: 08:05 - 1 h gives 07:05.
  settings.setDatetimeFormat(wxString());
  settings.setTimeUTC(false);
  settings.setTimeOffset(-1);
  EXPECT_EQ(XMLTools::TimeToXML(date, wxS("%H:%M"), &settings, false), wxS("07:05"));
}

// With noEndCheck true, a date in year 9999 ignores both the settings "%Y" and the argument "%m"
// and is printed with the language's default date pattern. With the check on, the offset and UTC
// are not applied to other dates either. With the check off, 23:30 CET is 22:30 UTC, and adding 5
// hours reaches 03:30 on 1 January 2026.
TEST_F(XMLToolsDate, NoEndYearAndNoEndCheck) {
  CReportSettings shifting;
  shifting.setTimeOffset(5);
  shifting.setTimeUTC(true);
  shifting.setDateFormat(wxS("%Y"));
  const wxDateTime noEnd = testutil::localInstant(9999, 12, 31, 0, 0, 0);
  const wxDateTime lateEvening = testutil::localInstant(2025, 12, 31, 23, 30, 0);
  struct Case {
    int language;
    wxDateTime date;
    bool noEndCheck;
    const char* text;
  };
  const Case cases[] = {
      {0, noEnd, true, "31.12.9999"},
      {1, noEnd, true, "9999.12.31"},
      {2, noEnd, true, "9999.12.31"},
      {0, testutil::localInstant(9999, 1, 1, 0, 30, 0), true, "01.01.9999"},
      {0, noEnd, false, "9999"},
      {0, lateEvening, true, "2025"},   // the pattern applies, the offset and UTC do not
      {0, lateEvening, false, "2026"},  // shifted by five hours, in UTC
  };
  for (const auto& c : cases) {
    Language language(c.language);
    EXPECT_EQ(XMLTools::DateToXML(c.date, wxS("%m"), &shifting, false, c.noEndCheck), U(c.text)) << c.text;
  }
  Language german(0);
  shifting.setDateFormat(wxString());
  EXPECT_EQ(XMLTools::DateToXML(lateEvening, wxString(), &shifting, false, true), wxS("31.12.2025"));
  EXPECT_EQ(XMLTools::DateToXML(lateEvening, wxString(), &shifting, false, false), wxS("01.01.2026"));
  // DateAsString follows the same year-9999 rule despite its own pattern and offset.
  EXPECT_EQ(XMLTools::DateAsString(noEnd, wxS("%Y-%m"), 5, true, true), wxS("31.12.9999"));
}

// Escaping runs after formatting, so the &, <, > and ' written in the pattern itself are escaped,
// and ü becomes &#252;. With escaping off, the same pattern comes back unchanged.
TEST_F(XMLToolsDate, EscapingAppliesToTheWholeText) {
  const wxDateTime date = utc(2024, 7, 15, 6, 5, 4);
  EXPECT_EQ(XMLTools::DateTimeToXML(date, wxS("%d.%m.%Y, %H:%M:%S"), nullptr, false),
            wxS("15.07.2024, 08:05:04"));
  EXPECT_EQ(XMLTools::DateTimeToXML(date, wxS("%d & <%H>"), nullptr, true), wxS("15 &amp; &lt;08&gt;"));
  EXPECT_EQ(XMLTools::DateTimeToXML(date, wxS("%d & <%H>"), nullptr, false), wxS("15 & <08>"));
  EXPECT_EQ(XMLTools::TimeToXML(date, U("%H Uhr f\xC3\xBCr"), nullptr, true), wxS("08 Uhr f&#252;r"));
  EXPECT_EQ(XMLTools::DateToXML(date, wxS("'%Y'"), nullptr, true, false), wxS("&apos;2024&apos;"));
}

// The result is [CEST] while daylight saving is in effect now and [CET] otherwise, whatever the
// zone abbreviations in TZ; the rule "J1/0,J365/25" keeps daylight saving on for the whole year.
// There is no fixture here, so TZ is set per case.
TEST(XMLToolsDateText, TimeZoneStringFollowsDaylightSavingNow) {
  struct Case {
    const char* tz;
    const char* text;
  };
  const Case cases[] = {
      {"UTC0", "[CET]"},
      {"CET-1", "[CET]"},
      // Summer time all year round.
      {"CET-1CEST-2,J1/0,J365/25", "[CEST]"},
      {"XXX5YYY4,J1/0,J365/25", "[CEST]"},
  };
  for (const auto& c : cases) {
    testutil::ScopedEnv tz("TZ", c.tz);
    EXPECT_EQ(XMLTools::getTimeZoneString(), U(c.text)) << c.tz;
  }
}

}  // namespace
