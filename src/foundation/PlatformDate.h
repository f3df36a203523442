#ifndef VESKAPI_FOUNDATION_PLATFORMDATE_H
#define VESKAPI_FOUNDATION_PLATFORMDATE_H

// Times from the platform (seconds since 1970 UTC, -1 when absent) as dates.

#include <vesk/platform.h>

#include <wx/datetime.h>

namespace veskapi {

// The instant `seconds` after 1970-01-01 UTC; the invalid date for -1 and for values whose
// millisecond count would leave wxLongLong (no certificate or signature date comes near).
inline wxDateTime dateFromPlatform(vesk_time seconds) {
  constexpr vesk_time kLimit = 9'000'000'000'000'000LL / 1000;
  if (seconds == VESK_TIME_ABSENT || seconds > kLimit || seconds < -kLimit) return wxDefaultDateTime;
  return wxDateTime(wxLongLong(seconds) * 1000);
}

}  // namespace veskapi

#endif
