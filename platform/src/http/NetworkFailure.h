#ifndef VESK_HTTP_NETWORKFAILURE_H
#define VESK_HTTP_NETWORKFAILURE_H

// Why the calling thread's last network step failed (a CRL download, an OCSP request, a timestamp
// request): the step, the address and the cause, for GetNetworkFailure (vesk/proxy.h) and the
// platform's log. Every step begins with beginNetworkStep, so that a step which succeeds leaves no
// note of an earlier one behind.
//
// Kept once for the process: defined in libveskapi.so.2 alone (see common/ProcessSettings.h), so
// that a step of any object is read through the one function the library calls.

#include <vesk/platform.h>

#include <string>

namespace vesk {

VESK_API void beginNetworkStep();

// Notes "<step> <address>: <cause>" for the calling thread and writes it to the card layer's log
// (SC_InitLogging), the platform's one log, at the level of failures. The address is shown as
// httpAddressForLog shows it; `cause` must hold no credentials.
VESK_API void noteNetworkFailure(const std::string& step, const std::string& url, const std::string& cause);

// The calling thread's note; empty when its last step succeeded or it made none.
VESK_API std::string networkFailure();

}  // namespace vesk

#endif
