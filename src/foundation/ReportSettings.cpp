#include <veskapi/core/ReportSettings.h>

#include "foundation/Log.h"

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CReportSettings::m_logger, "CReportSettings");

CReportSettings::CReportSettings() {
  VLOG_DEBUG(m_logger, "entering CReportSettings ctor");
  init();
}

CReportSettings::CReportSettings(CReportSettings* settings) {
  VLOG_DEBUG(m_logger, "entering CReportSettings copy");
  init();
  if (settings) {
    datetimeFormat = settings->datetimeFormat;
    dateFormat = settings->dateFormat;
    timeFormat = settings->timeFormat;
    timeOffset = settings->timeOffset;
    timeUTC = settings->timeUTC;
  }
}

CReportSettings::~CReportSettings() { VLOG_DEBUG(m_logger, "entering CReportSettings dtor"); }

void CReportSettings::init() {
  VLOG_DEBUG(m_logger, "entering CReportSettings::init()");
  datetimeFormat.clear();
  dateFormat.clear();
  timeFormat.clear();
  timeOffset = 0.0;
  timeUTC = false;
}

void CReportSettings::setDatetimeFormat(wxString format) { datetimeFormat = format; }
void CReportSettings::setDateFormat(wxString format) { dateFormat = format; }
void CReportSettings::setTimeFormat(wxString format) { timeFormat = format; }
void CReportSettings::setTimeOffset(double hours) { timeOffset = hours; }
void CReportSettings::setTimeUTC(bool utc) { timeUTC = utc; }

wxString CReportSettings::getDatetimeFormat() const { return datetimeFormat; }
wxString CReportSettings::getDateFormat() const { return dateFormat; }
wxString CReportSettings::getTimeFormat() const { return timeFormat; }
double CReportSettings::getTimeOffset() const { return timeOffset; }
bool CReportSettings::getTimeUTC() const { return timeUTC; }

}  // namespace veskapi::core
