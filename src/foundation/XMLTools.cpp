#include <veskapi/core/XMLTools.h>

#include <veskapi/Msg.h>
#include <veskapi/Utils.h>
#include <veskapi/core/ReportSettings.h>

#include "foundation/DateText.h"
#include "foundation/NumberText.h"
#include "foundation/TextLines.h"

#include <wx/strconv.h>

#include <cmath>
#include <ctime>
#include <vector>

namespace veskapi::core {

namespace {

// Message ids of the language's default patterns.
constexpr unsigned int kDatePattern = 40;
constexpr unsigned int kTimePattern = 41;
constexpr unsigned int kDateTimePattern = 58;

// A date in the local year 9999, the "no end" of suitability dates. The years of the C library's
// range (up to 2038) are not broken down for it.
bool isNoEnd(const wxDateTime& date) {
  return date.GetValue() >= wxLongLong(wxINT32_MAX) * 1000 && date.GetYear(wxDateTime::Local) == 9999;
}

// False for NaN as well.
bool isEffectiveOffset(double hours) {
  const double a = std::fabs(hours);
  return a > 0.01 && a < 24.0;
}

wxString languagePattern(unsigned int id) { return I18N::CMsg::GetRessString(id); }

wxString orDefault(const wxString& pattern, unsigned int id) {
  return pattern.empty() ? languagePattern(id) : pattern;
}

// formatDateTime in a given zone: the local zone for reports, UTC to show the UTC clock time of the
// same instant (which a local rendering cannot do inside a daylight-saving gap). The date is broken
// down once and every part of the pattern is filled from that one reading; only dates the reading
// does not cover go through wxDateTime::Format part by part.
wxString formatIn(const wxDateTime& date, const wxString& pattern, const wxDateTime::TimeZone& zone) {
  using detail::ClockReading;
  if (!date.IsValid()) return wxString();
  if (pattern.empty()) return date.Format(wxDefaultDateTimeFormat, zone);
  static const struct {
    const wchar_t* token;
    const wchar_t* plain;
    int (*value)(const ClockReading&);
  } kTokens[] = {{L"%1d", L"%d", [](const ClockReading& c) { return c.day; }},
                 {L"%1m", L"%m", [](const ClockReading& c) { return c.month; }},
                 {L"%1H", L"%H", [](const ClockReading& c) { return c.hour; }},
                 {L"%1I", L"%I", [](const ClockReading& c) { return c.hour12(); }},
                 {L"%1M", L"%M", [](const ClockReading& c) { return c.minute; }},
                 {L"%1S", L"%S", [](const ClockReading& c) { return c.second; }}};
  ClockReading clock;
  const bool read = detail::clockReading(date, zone, &clock);
  wxString working = pattern;
  for (const auto& t : kTokens) {
    if (working.find(t.token) == wxString::npos) continue;
    const wxString part = read ? wxString::Format(wxS("%02d"), t.value(clock)) : date.Format(t.plain, zone);
    working.Replace(t.token, XMLTools::removeLeadingZero(part));
  }
  wxString text;
  if (read && detail::formatClock(clock, working, &text)) return text;
  return date.Format(working, zone);
}

// Every character above U+00FF becomes one blank; the text ends at U+0000.
wxString narrowByCharacter(const wxString& text) {
  wxString out;
  out.reserve(text.length());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const wxUint32 c = static_cast<wxUint32>((*it).GetValue());
    if (c == 0) break;
    out += c <= 0xFF ? static_cast<wxUniChar>(c) : wxUniChar(' ');
  }
  return out;
}

}  // namespace

wxString XMLTools::replaceSpecialChars(wxString text) {
  wxString out;
  out.reserve(text.length() + text.length() / 8);
  veskapi::detail::appendEscaped(out, text, veskapi::detail::TextEscape::Special);
  return out;
}

wxString XMLTools::convertToXMLString(bool value) { return value ? wxS("true") : wxS("false"); }

wxString XMLTools::convertToXMLString(wxString text) {
  if (text.empty()) return text;
  const wxScopedCharBuffer utf8 = text.utf8_str();
  wxString narrowed;
  if (utf8.length() == 0) {
    // Characters beyond Unicode have no UTF-8 form.
    narrowed = narrowByCharacter(text);
  } else if (CUtils::is_utf8_byte_stream(utf8.data())) {
    // The narrowed text never has more bytes than its UTF-8 form.
    std::vector<char> scratch(utf8.length() + 1);
    CUtils::ConvertUTF8ToISO88591(utf8.data(), scratch.data());
    narrowed = wxString(scratch.data(), wxConvISO8859_1);
  } else {
    narrowed = text;
  }
  return replaceSpecialChars(narrowed);
}

wxDateTime XMLTools::AddTimeOffset(wxDateTime date, double hours) {
  if (!date.IsValid() || !isEffectiveOffset(hours)) return date;
  const long minutes = static_cast<long>(std::trunc(hours * 60.0));
  return date + wxTimeSpan::Minutes(minutes);
}

wxString XMLTools::FormatUTCString(double hours) {
  if (!isEffectiveOffset(hours)) return wxS(" [UTC]");
  const wxString sign = hours < 0 ? wxS("-") : wxS("+");
  const long whole = static_cast<long>(std::trunc(hours));
  const double fraction = std::fabs(hours - static_cast<double>(whole));
  const double magnitude = std::fabs(hours);
  const wxString wholeText = wxString::Format(wxS("%ld"), std::labs(whole));
  if (fraction <= 0.01) return wxS(" [UTC") + sign + veskapi::detail::decimalText(magnitude, 0) + wxS("]");
  if (std::fabs(fraction - 0.25) <= 0.01) return wxS(" [UTC") + sign + wholeText + wxUniChar(0xBC) + wxS("]");
  if (std::fabs(fraction - 0.5) <= 0.01) return wxS(" [UTC") + sign + wholeText + wxUniChar(0xBD) + wxS("]");
  if (std::fabs(fraction - 0.75) <= 0.01) return wxS(" [UTC") + sign + wholeText + wxUniChar(0xBE) + wxS("]");
  return wxS(" [UTC") + sign + veskapi::detail::decimalText(magnitude, 1) + wxS("]");
}

wxString XMLTools::getTimeZoneString() {
  // The daylight-saving flag of the broken-down local time; ftime's flag is always 0 on glibc.
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) && local.tm_isdst > 0) return wxS("[CEST]");
  return wxS("[CET]");
}

wxString XMLTools::removeLeadingZero(wxString text) {
  if (text.length() >= 2 && text[0] == wxUniChar('0')) return text.Mid(1);
  return text;
}

wxString XMLTools::formatDateTime(wxDateTime date, wxString pattern) {
  return formatIn(date, pattern, wxDateTime::Local);
}

wxString XMLTools::DateTimeAsString(wxDateTime date, wxString pattern, double offset, bool utc) {
  if (!date.IsValid()) return wxString();
  const wxDateTime shifted = AddTimeOffset(date, offset);
  const wxString p = orDefault(pattern, kDateTimePattern);
  if (!utc) return formatDateTime(shifted, p);
  wxString text = formatIn(shifted, p, wxDateTime::UTC);
  if (pattern.empty()) text += FormatUTCString(offset);
  return text;
}

wxString XMLTools::TimeAsString(wxDateTime date, wxString pattern, double offset, bool utc) {
  return DateTimeAsString(date, orDefault(pattern, kTimePattern), offset, utc);
}

wxString XMLTools::DateAsString(wxDateTime date, wxString pattern, double offset, bool utc, bool noEndCheck) {
  if (!date.IsValid()) return wxString();
  const wxString d = languagePattern(kDatePattern);
  if (noEndCheck) {
    // 9999 stands for "no end" in suitability dates; it is shown as it is.
    if (isNoEnd(date)) return detail::formatDate(date, d, wxDateTime::Local);
    return DateTimeAsString(date, pattern.empty() ? d : pattern, 0.0, false);
  }
  return DateTimeAsString(date, pattern.empty() ? d : pattern, offset, utc);
}

namespace {

// How the report settings format one kind of value: their offset and UTC flag, and their pattern
// for that kind, else their date-time pattern, else the caller's pattern.
struct Formatting {
  wxString pattern;
  double offset = 0.0;
  bool utc = false;
};

Formatting formattingOf(CReportSettings* settings, const wxString& pattern,
                        wxString (CReportSettings::*kindPattern)() const) {
  Formatting f{pattern};
  if (!settings) return f;
  f.offset = settings->getTimeOffset();
  f.utc = settings->getTimeUTC();
  const wxString own = kindPattern ? (settings->*kindPattern)() : wxString();
  if (!own.empty()) {
    f.pattern = own;
  } else if (!settings->getDatetimeFormat().empty()) {
    f.pattern = settings->getDatetimeFormat();
  }
  return f;
}

}  // namespace

wxString XMLTools::DateTimeToXML(wxDateTime date, wxString pattern, CReportSettings* settings, bool escape) {
  const Formatting f = formattingOf(settings, pattern, nullptr);
  const wxString text = DateTimeAsString(date, f.pattern, f.offset, f.utc);
  return escape ? replaceSpecialChars(text) : text;
}

wxString XMLTools::TimeToXML(wxDateTime date, wxString pattern, CReportSettings* settings, bool escape) {
  const Formatting f = formattingOf(settings, pattern, &CReportSettings::getTimeFormat);
  const wxString text = TimeAsString(date, f.pattern, f.offset, f.utc);
  return escape ? replaceSpecialChars(text) : text;
}

wxString XMLTools::DateToXML(wxDateTime date, wxString pattern, CReportSettings* settings, bool escape,
                             bool noEndCheck) {
  const Formatting f = formattingOf(settings, pattern, &CReportSettings::getDateFormat);
  const wxString text = DateAsString(date, f.pattern, f.offset, f.utc, noEndCheck);
  return escape ? replaceSpecialChars(text) : text;
}

}  // namespace veskapi::core
