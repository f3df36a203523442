#ifndef VESKAPI_PROVIDER_NETWORKFAILURETEXT_H
#define VESKAPI_PROVIDER_NETWORKFAILURETEXT_H

// Why a timestamp or network step of the platform failed, in the status of the operation that made it.

#include <veskapi/core/SignatureStatus.h>

#include <log4cxx/logger.h>

namespace veskapi::detail {

// For an operation whose platform call just failed in a network step: the platform's text for the
// calling thread (the step, the address without user information, the cause), when it has one,
// goes into the log as an error line "<call>: <text>" and into the status description, in brackets
// after the code's own text.
void describeNetworkFailure(core::CSignatureStatus& status, const log4cxx::LoggerPtr& logger,
                            const char* call);

}  // namespace veskapi::detail

#endif
