#ifndef VESKAPI_TESTS_SUITABILITY_SUITABILITYTESTUTIL_H
#define VESKAPI_TESTS_SUITABILITY_SUITABILITYTESTUTIL_H

#include <wx/datetime.h>
#include <wx/string.h>

#include <string>

namespace suitabilitytest {

// Local midnight of a calendar day, the way built-in and catalogue dates are made.
inline wxDateTime day(int d, int month, int y) {
  return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(d), static_cast<wxDateTime::Month>(month - 1), y);
}

// "YYYY-MM-DD HH:MM" in local time, or "invalid": readable in assertion messages.
inline std::string show(const wxDateTime& d) {
  if (!d.IsValid()) return "invalid";
  return std::string(d.Format(wxS("%Y-%m-%d %H:%M"), wxDateTime::Local).utf8_str().data());
}

inline std::string str(const wxString& s) { return std::string(s.utf8_str().data()); }

}  // namespace suitabilitytest

#endif
