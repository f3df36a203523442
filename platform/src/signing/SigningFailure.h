#ifndef VESK_SIGNING_SIGNINGFAILURE_H
#define VESK_SIGNING_SIGNINGFAILURE_H

// Why the calling thread's last remote signing step or DSS append failed, beyond its code: which
// check refused the client's answer, which file could not be read or written and why. Kept per
// thread for GetSigningFailure (vesk/signing.h) and written to the platform's log (the card
// layer's, SC_InitLogging) at the level of failures. Every such call begins with
// beginSigningStep, so that one which succeeds leaves no note of an earlier one behind.

#include "files/OutputFile.h"

#include <optional>
#include <string>

namespace vesk {

void beginSigningStep();
// Notes `text` and returns `code`, so that a refusal reads `return refuse(CODE, "why")`.
int refuse(int code, const std::string& text);
// "<path> <what>: <the system's words for error>".
std::string fileFailure(const std::string& path, const std::string& what, int error);

// The new file that is to take `path`'s place (OutputFile::create); nothing, noted with the
// reason, when it cannot be made.
std::optional<OutputFile> createOutput(const std::string& path);
// out.commitOr(VESK_SIGN_E_OUTPUT), noted with the reason when the file cannot take `path`'s place.
int commitOutput(OutputFile& out, const std::string& path);

}  // namespace vesk

#endif
