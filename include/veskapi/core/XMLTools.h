#ifndef VESKAPI_CORE_XMLTOOLS_H
#define VESKAPI_CORE_XMLTOOLS_H

#include <veskapi/Export.h>

#include <wx/datetime.h>
#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

class CReportSettings;

// Report values as text for the XML verification reports: escaping, booleans, narrowing to
// ISO-8859-1, and dates and times with offset and UTC marking. Everything is static and stateless.
//
// Date patterns use the notation of wxDateTime::Format, evaluated in the local time zone, plus
// "%1d", "%1m", "%1H", "%1I", "%1M" and "%1S" for the values without a leading zero. Empty patterns
// fall back to the active language's patterns at the moment of formatting. A date that is not set
// (the invalid wxDateTime) gives the empty text.
class VESKAPI_EXPORT XMLTools : public wxObject {
 public:
  XMLTools() = default;
  virtual ~XMLTools() = default;

  // Escapes & < > " ' as entities and the German umlauts and sharp s as numeric references
  // (&#196; &#214; &#220; &#228; &#246; &#252; &#223;). Nothing else is touched.
  static wxString replaceSpecialChars(wxString text);
  // "true" or "false".
  static wxString convertToXMLString(bool value);
  // Every character above U+00FF becomes one blank, then replaceSpecialChars applies. The text ends
  // at a U+0000.
  static wxString convertToXMLString(wxString text);
  // A string literal would silently pick the bool overload and give "true".
  static wxString convertToXMLString(const char*) = delete;
  static wxString convertToXMLString(const wchar_t*) = delete;

  // The date moved by whole minutes of `hours`, when 0.01 < |hours| < 24; else unchanged.
  static wxDateTime AddTimeOffset(wxDateTime date, double hours);
  // " [UTC]", or with an effective offset " [UTC+1]", " [UTC-3½]", " [UTC+5¾]", " [UTC+2.3]".
  static wxString FormatUTCString(double hours);
  // "[CEST]" while daylight saving time is in force in the process's zone now, else "[CET]".
  static wxString getTimeZoneString();
  // The text without one leading "0" when it has at least two characters.
  static wxString removeLeadingZero(wxString text);
  // The date in local time under `pattern`; wxWidgets' default format for an empty pattern.
  static wxString formatDateTime(wxDateTime date, wxString pattern);

  static wxString DateTimeAsString(wxDateTime date, wxString pattern, double offset, bool utc);
  static wxString TimeAsString(wxDateTime date, wxString pattern, double offset, bool utc);
  // With noEndCheck, a date in the year 9999 (no end) is shown as it is in the language's date
  // pattern, and other dates in local time without offset or UTC conversion.
  static wxString DateAsString(wxDateTime date, wxString pattern, double offset, bool utc, bool noEndCheck);

  // Report texts: the settings' patterns (the own one, then the date-time pattern) take precedence
  // over `pattern`, which takes precedence over the language's; offset and UTC flag come from the
  // settings. A null `settings` means none. With `escape`, replaceSpecialChars applies.
  static wxString DateTimeToXML(wxDateTime date, wxString pattern, CReportSettings* settings, bool escape);
  static wxString TimeToXML(wxDateTime date, wxString pattern, CReportSettings* settings, bool escape);
  static wxString DateToXML(wxDateTime date, wxString pattern, CReportSettings* settings, bool escape,
                            bool noEndCheck);
};

}  // namespace veskapi::core

#endif
