#ifndef VESKAPI_SIGDATA_TIMESTAMPSERVICETIMEOUT_H
#define VESKAPI_SIGDATA_TIMESTAMPSERVICETIMEOUT_H

#include <veskapi/Export.h>

namespace veskapi::timestamp::detail {

// Tests only: the deadline of CTimestampService's exchanges in milliseconds instead of its
// TIMEOUT_SECONDS (0 restores that), so that servers which stall cost a test little.
VESKAPI_EXPORT void setServiceTimeoutMsForTesting(unsigned int milliseconds);

}  // namespace veskapi::timestamp::detail

#endif
