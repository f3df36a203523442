#ifndef VESKAPI_CORE_REPORTSETTINGS_H
#define VESKAPI_CORE_REPORTSETTINGS_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

// A client's choices for the dates and times of verification reports. Patterns use the notation of
// wxDateTime::Format plus "%1d", "%1m", "%1H", "%1I", "%1M" and "%1S" for values without a leading
// zero. An empty pattern lets the formatting choose: the caller's pattern, else the active
// language's. A date falls back to the date-time pattern when its own is empty, and so does a time.
// The offset takes effect only when its absolute value lies strictly between 0.01 and 24 hours.
// Nothing is validated. The library only borrows these objects and never changes them.
class VESKAPI_EXPORT CReportSettings : public wxObject {
 public:
  CReportSettings();
  // A copy of `settings`, or a default object for a null pointer.
  CReportSettings(CReportSettings* settings);
  virtual ~CReportSettings();

  void init();

  void setDatetimeFormat(wxString format);
  void setDateFormat(wxString format);
  void setTimeFormat(wxString format);
  void setTimeOffset(double hours);
  void setTimeUTC(bool utc);

  wxString getDatetimeFormat() const;
  wxString getDateFormat() const;
  wxString getTimeFormat() const;
  double getTimeOffset() const;
  bool getTimeUTC() const;

  static log4cxx::LoggerPtr m_logger;

 protected:
  wxString datetimeFormat;
  wxString dateFormat;
  wxString timeFormat;
  double timeOffset;
  bool timeUTC;
};

}  // namespace veskapi::core

#endif
