// Every date of this subsystem is a local calendar day. The suite runs in one fixed zone with
// daylight saving time, so nothing depends on the zone of the machine it runs on.
#include <cstdlib>
#include <ctime>

namespace {
const bool kZoneSet = [] {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  return true;
}();
}  // namespace
