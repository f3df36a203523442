#ifndef VESKAPI_TESTS_SUPPORT_OPENSSLBASE64_H
#define VESKAPI_TESTS_SUPPORT_OPENSSLBASE64_H

#include <string>

namespace testutil {

// Standard Base64 of `bytes` on one line, made by the openssl command-line tool.
std::string opensslBase64(const std::string& bytes);

}  // namespace testutil

#endif
