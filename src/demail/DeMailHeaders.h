#ifndef VESKAPI_DEMAIL_DEMAILHEADERS_H
#define VESKAPI_DEMAIL_DEMAILHEADERS_H

#include <array>

namespace veskapi::detail {

// The message headers a De-Mail report carries, in report order.
extern const std::array<const char*, 18> kReportedDeMailHeaders;

}  // namespace veskapi::detail

#endif
