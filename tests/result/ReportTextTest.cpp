#include <veskapi/Msg.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/ReportSettings.h>
#include <veskapi/core/XMLTools.h>

#include "FakeResult.h"
#include "support/Language.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using testutil::U;
using veskapi::core::CInputDescriptor;
using veskapi::core::CReportSettings;
using veskapi::core::XMLTools;

namespace {

// ---- tag builders

class TagBuilders : public ::testing::Test {
 protected:
  FakeResult r{static_cast<CInputDescriptor*>(nullptr)};
};

TEST_F(TagBuilders, LevelsAndLineEnds) {
  EXPECT_EQ(r.buildXMLLevel(wxS("x"), 0), wxS("x"));
  EXPECT_EQ(r.buildXMLLevel(wxS("x"), -3), wxS("x"));
  EXPECT_EQ(r.buildXMLLevel(wxS("x"), 3), wxS("\t\t\tx"));
  EXPECT_EQ(r.buildXMLLevel(wxString(), 1), wxS("\t"));
  EXPECT_EQ(r.buildXMLNewLine(wxS("x"), true), wxS("x\n"));
  EXPECT_EQ(r.buildXMLNewLine(wxS("x"), false), wxS("x"));
}

TEST_F(TagBuilders, Tags) {
  struct Case {
    wxString built;
    const char* expected;
  };
  const Case cases[] = {
      {r.buildXMLOpenTag(wxS("status"), 3, true), "\t\t\t<status>\n"},
      {r.buildXMLOpenTag(wxS("status"), 0, false), "<status>"},
      {r.buildXMLOpenTag(wxS("status"), -1, true), "<status>\n"},
      // Attribute text passed with the name is written verbatim.
      {r.buildXMLOpenTag(wxS("signature id=\"1\""), 2, true), "\t\t<signature id=\"1\">\n"},
      // The value of an attribute is not escaped: the caller's text goes in as given.
      {r.buildXMLOpenTag(wxS("size"), wxS("unit"), wxS("a<b"), 2, true), "\t\t<size unit=\"a<b\">\n"},
      {r.buildXMLOpenTag(wxS("hash"), wxS("algo"), wxString(), 0, false), "<hash algo=\"\">"},
      {r.buildXMLCloseTag(wxS("summary"), 2, true), "\t\t</summary>\n"},
      {r.buildXMLCloseTag(wxS("summary"), 0, false), "</summary>"},
      {r.buildXMLTag(wxS("hash"), wxString(), 3, true), "\t\t\t<hash/>\n"},
      {r.buildXMLTag(wxS("hash"), wxString(), 0, false), "<hash/>"},
      {r.buildXMLTag(wxS("name"), wxS("a<b&c"), 1, true), "\t<name>a&lt;b&amp;c</name>\n"},
      {r.buildXMLTag(wxS("name"), wxS("\"x' > y\""), 0, true), "<name>&quot;x&apos; &gt; y&quot;</name>\n"},
      // Umlauts become references, and so does what ISO-8859-1 cannot hold; a control character
      // that XML cannot hold becomes "?".
      {r.buildXMLTag(wxS("name"), U("M\xC3\xBCller \xE2\x82\xAC"), 0, false),
       "<name>M&#252;ller &#8364;</name>"},
      {r.buildXMLTag(wxS("name"),
                     U("a\x01"
                       "b\tc"),
                     0, false),
       "<name>a?b\tc</name>"},
      // A carriage return stays one: a parser reads a raw one as a line feed.
      {r.buildXMLTag(wxS("name"), U("a\r\nb"), 0, false), "<name>a&#13;\nb</name>"},
      // A blank is a value, not an empty one.
      {r.buildXMLTag(wxS("name"), wxS(" "), 0, false), "<name> </name>"},
      {r.buildXMLTag(wxS("count"), 0, 2, true), "\t\t<count>0</count>\n"},
      {r.buildXMLTag(wxS("count"), -1, 2, true), "\t\t<count>-1</count>\n"},
      {r.buildXMLTag(wxS("count"), INT_MIN, 0, false), "<count>-2147483648</count>"},
      {r.buildXMLTag(wxS("count"), 1234567, -2, false), "<count>1234567</count>"},
  };
  for (const Case& c : cases) EXPECT_EQ(testutil::B(c.built), c.expected);
}

TEST_F(TagBuilders, ReplaceSpecialCharsIsTheFormattersEscape) {
  const wxString text = U("<a href='x'>\"T\xC3\xB6\xC3\x9F\" & \xE2\x82\xAC</a>");
  EXPECT_EQ(r.replaceSpecialChars(text), XMLTools::replaceSpecialChars(text));
  EXPECT_EQ(r.replaceSpecialChars(wxS("a&b")), wxS("a&amp;b"));
  EXPECT_EQ(r.replaceSpecialChars(wxString()), wxString());
}

// ---- date formatters

using testutil::Language;

// A zone with daylight saving time, whatever the machine's.
class DateFormatters : public ::testing::Test {
 protected:
  testutil::ScopedEnv tz{"TZ", "Europe/Berlin"};
  FakeResult r{static_cast<CInputDescriptor*>(nullptr)};
  CReportSettings settings;
};

TEST_F(DateFormatters, FixedDefaultsInEveryLanguage) {
  const wxDateTime d = testutil::localInstant(2021, 3, 4, 5, 6, 7);
  for (int language : {0, 1, 2}) {
    Language l(language);
    SCOPED_TRACE(language);
    EXPECT_EQ(r.DateTimeToXML(d, wxString(), true), wxS("04.03.2021, 05:06:07"));
    EXPECT_EQ(r.DateToXML(d, wxString(), true), wxS("04.03.2021"));
    EXPECT_EQ(r.TimeToXML(d, wxString(), true), wxS("05:06:07"));
    EXPECT_EQ(r.SuitabilityDateToXML(d, wxString(), true), wxS("04.03.2021"));
  }
  // A pattern of the caller replaces the default.
  EXPECT_EQ(r.DateTimeToXML(d, wxS("%Y-%m-%dT%H:%M"), false), wxS("2021-03-04T05:06"));
  EXPECT_EQ(r.DateToXML(d, wxS("%1d.%1m.%y"), false), wxS("4.3.21"));
  EXPECT_EQ(r.TimeToXML(d, wxS("%1H h"), false), wxS("5 h"));
}

TEST_F(DateFormatters, HourOffset) {
  struct Case {
    double offset;
    const char* dateTime;
  };
  const Case cases[] = {
      {1.5, "04.03.2021, 06:36:07"},    {-2, "04.03.2021, 03:06:07"},  {0.005, "04.03.2021, 05:06:07"},
      {24, "04.03.2021, 05:06:07"},     {-24, "04.03.2021, 05:06:07"}, {23.5, "05.03.2021, 04:36:07"},
      {0.0251, "04.03.2021, 05:07:07"},
  };
  const wxDateTime d = testutil::localInstant(2021, 3, 4, 5, 6, 7);
  r.AttachReportSettings(&settings);
  for (const Case& c : cases) {
    settings.setTimeOffset(c.offset);
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(testutil::B(r.DateTimeToXML(d, wxString(), true)), c.dateTime);
    // Suitability dates are never moved.
    EXPECT_EQ(r.SuitabilityDateToXML(testutil::localInstant(2021, 3, 4, 23, 30, 0), wxString(), true),
              wxS("04.03.2021"));
  }
  settings.setTimeOffset(1.5);
  EXPECT_EQ(r.TimeToXML(d, wxString(), true), wxS("06:36:07"));
  EXPECT_EQ(r.DateToXML(testutil::localInstant(2021, 3, 4, 23, 0, 0), wxString(), true), wxS("05.03.2021"));
}

TEST_F(DateFormatters, UtcWithoutMarker) {
  r.AttachReportSettings(&settings);
  settings.setTimeUTC(true);
  // Berlin is one hour ahead of UTC in winter and two in summer.
  EXPECT_EQ(r.DateTimeToXML(testutil::localInstant(2021, 3, 4, 5, 6, 7), wxString(), true),
            wxS("04.03.2021, 04:06:07"));
  EXPECT_EQ(r.DateTimeToXML(testutil::localInstant(2021, 7, 4, 5, 6, 7), wxString(), true),
            wxS("04.07.2021, 03:06:07"));
  EXPECT_EQ(r.TimeToXML(testutil::localInstant(2021, 7, 4, 1, 0, 0), wxString(), true), wxS("23:00:00"));
  EXPECT_EQ(r.DateToXML(testutil::localInstant(2021, 7, 4, 1, 0, 0), wxString(), true), wxS("03.07.2021"));
  EXPECT_EQ(r.SuitabilityDateToXML(testutil::localInstant(2021, 7, 4, 1, 0, 0), wxString(), true),
            wxS("04.07.2021"));
  // With an offset the moved time is converted.
  settings.setTimeOffset(1);
  EXPECT_EQ(r.DateTimeToXML(testutil::localInstant(2021, 3, 4, 5, 6, 7), wxString(), true),
            wxS("04.03.2021, 05:06:07"));
}

TEST_F(DateFormatters, SettingsPatterns) {
  const wxDateTime d = testutil::localInstant(2021, 3, 4, 5, 6, 7);
  r.AttachReportSettings(&settings);
  settings.setDatetimeFormat(wxS("%Y/%m/%d %H.%M"));
  // Plain dates and times fall back to the date-time pattern.
  EXPECT_EQ(r.DateTimeToXML(d, wxS("%d"), true), wxS("2021/03/04 05.06"));
  EXPECT_EQ(r.DateToXML(d, wxString(), true), wxS("2021/03/04 05.06"));
  EXPECT_EQ(r.TimeToXML(d, wxString(), true), wxS("2021/03/04 05.06"));
  EXPECT_EQ(r.SuitabilityDateToXML(d, wxString(), true), wxS("2021/03/04 05.06"));
  settings.setDateFormat(wxS("%d/%m"));
  settings.setTimeFormat(wxS("%H-%M"));
  EXPECT_EQ(r.DateToXML(d, wxString(), true), wxS("04/03"));
  EXPECT_EQ(r.SuitabilityDateToXML(d, wxString(), true), wxS("04/03"));
  EXPECT_EQ(r.TimeToXML(d, wxString(), true), wxS("05-06"));
  EXPECT_EQ(r.DateTimeToXML(d, wxString(), true), wxS("2021/03/04 05.06"));
}

TEST_F(DateFormatters, YearNineThousandNineHundredNinetyNineIsNoEnd) {
  struct Case {
    int language;
    const char* text;
  };
  const Case cases[] = {{0, "31.12.9999"}, {1, "9999.12.31"}, {2, "9999.12.31"}};
  const wxDateTime noEnd = testutil::localInstant(9999, 12, 31, 0, 0, 0);
  r.AttachReportSettings(&settings);
  settings.setDateFormat(wxS("%d %m %Y"));
  settings.setTimeOffset(5);
  settings.setTimeUTC(true);
  for (const Case& c : cases) {
    Language l(c.language);
    SCOPED_TRACE(c.language);
    // Whatever pattern is in force, in local time.
    EXPECT_EQ(testutil::B(r.SuitabilityDateToXML(noEnd, wxString(), true)), c.text);
    EXPECT_EQ(testutil::B(r.SuitabilityDateToXML(noEnd, wxS("%Y"), true)), c.text);
    // A plain date keeps the pattern, the offset and the UTC flag.
    EXPECT_EQ(r.DateToXML(noEnd, wxString(), true), wxS("31 12 9999"));
    // Other years keep the pattern in force.
    EXPECT_EQ(r.SuitabilityDateToXML(testutil::localInstant(2030, 12, 31, 0, 0, 0), wxString(), true),
              wxS("31 12 2030"));
  }
}

TEST_F(DateFormatters, EscapingOnce) {
  const wxDateTime d = testutil::localInstant(2021, 3, 4, 5, 6, 7);
  r.AttachReportSettings(&settings);
  settings.setDatetimeFormat(wxS("%d & %m <%Y>"));
  EXPECT_EQ(r.DateTimeToXML(d, wxString(), true), wxS("04 &amp; 03 &lt;2021&gt;"));
  EXPECT_EQ(r.DateTimeToXML(d, wxString(), false), wxS("04 & 03 <2021>"));
  EXPECT_EQ(r.DateToXML(d, wxString(), true), wxS("04 &amp; 03 &lt;2021&gt;"));
  EXPECT_EQ(r.TimeToXML(d, wxString(), false), wxS("04 & 03 <2021>"));
  EXPECT_EQ(r.SuitabilityDateToXML(d, wxString(), true), wxS("04 &amp; 03 &lt;2021&gt;"));
}

TEST_F(DateFormatters, UnsetDatesAreEmpty) {
  r.AttachReportSettings(&settings);
  for (bool withSettings : {false, true}) {
    settings.setDatetimeFormat(withSettings ? wxS("%Y") : wxString());
    settings.setTimeOffset(withSettings ? 2 : 0);
    settings.setTimeUTC(withSettings);
    for (bool escape : {false, true}) {
      EXPECT_EQ(r.DateTimeToXML(wxDefaultDateTime, wxString(), escape), wxString());
      EXPECT_EQ(r.DateToXML(wxDefaultDateTime, wxString(), escape), wxString());
      EXPECT_EQ(r.TimeToXML(wxDefaultDateTime, wxS("%H"), escape), wxString());
      EXPECT_EQ(r.SuitabilityDateToXML(wxDefaultDateTime, wxString(), escape), wxString());
    }
  }
}

TEST_F(DateFormatters, SettingsAreReadAtEveryCall) {
  const wxDateTime d = testutil::localInstant(2021, 3, 4, 5, 6, 7);
  r.AttachReportSettings(&settings);
  EXPECT_EQ(r.DateToXML(d, wxString(), true), wxS("04.03.2021"));
  settings.setDateFormat(wxS("%Y"));
  EXPECT_EQ(r.DateToXML(d, wxString(), true), wxS("2021"));
  r.AttachReportSettings(nullptr);
  EXPECT_EQ(r.DateToXML(d, wxString(), true), wxS("04.03.2021"));
}

}  // namespace
